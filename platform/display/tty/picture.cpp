// The terminal's picture: the device screen framed and centred, with the
// key hints below. Pure cell work, so it can be checked without a terminal.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/display/tty/tty.h"

namespace ce::display {
namespace {

constexpr Style kOutside{Color::Silver, Color::Black};
constexpr Style kFrame{Color::Silver, Color::Black, true};
constexpr Style kHint{Color::Grey, Color::Black};

void Put(CellGrid& grid, int col, int row, char32_t ch, Style style) {
  if (grid.contains(col, row)) grid.at(col, row) = Cell{ch, style};
}

void PutText(CellGrid& grid, int col, int row, std::u32string_view text, Style style) {
  for (size_t i = 0; i < text.size(); ++i) Put(grid, col + static_cast<int>(i), row, text[i], style);
}

// Words of `text` on lines of at most `columns`; empty when a word is
// longer than that or the lines are more than `rows`.
std::vector<std::string> Wrap(const std::string& text, int columns, int rows) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (static_cast<int>(word.size()) > columns) return {};
    if (!lines.empty() && static_cast<int>(lines.back().size() + 1 + word.size()) <= columns)
      lines.back() += " " + word;
    else
      lines.push_back(word);
  }
  if (static_cast<int>(lines.size()) > rows) return {};
  return lines;
}

// What the terminal lacks, in the longest form that fits: the size needed
// is always part of it.
void PutTooSmall(CellGrid& out, int needColumns, int needRows) {
  const std::string size = std::to_string(needColumns) + "x" + std::to_string(needRows);
  std::vector<std::string> lines;
  for (const std::string& text :
       {"Terminal too small: need " + size, "Too small: need " + size, "need " + size, size}) {
    lines = Wrap(text, out.columns(), out.rows());
    if (!lines.empty()) break;
  }
  if (lines.empty()) lines.push_back(size);  // cut: no room for even the size
  for (size_t i = 0; i < lines.size(); ++i)
    PutText(out, 0, static_cast<int>(i), std::u32string(lines[i].begin(), lines[i].end()), kOutside);
}

}  // namespace

bool ScreenFits(const CellGrid& screen, int columns, int rows) {
  return columns >= screen.columns() && rows >= screen.rows();
}

CellGrid ComposeTerminal(const CellGrid& screen, int columns, int rows) {
  CellGrid out(std::max(columns, 0), std::max(rows, 0));
  out.clear(kOutside);
  const int sc = screen.columns();
  const int sr = screen.rows();
  const bool framed = columns >= sc + 2 && rows >= sr + 2;
  const bool bare = !framed && ScreenFits(screen, columns, rows);
  if (!framed && !bare) {
    PutTooSmall(out, sc + 2, sr + 2);
    return out;
  }
  const int width = framed ? sc + 2 : sc;
  const int height = framed ? sr + 2 : sr;
  const bool hints = framed && rows >= height + 1;
  const int left = (columns - width) / 2;
  const int top = (rows - height - (hints ? 1 : 0)) / 2;
  const int inset = framed ? 1 : 0;

  if (framed) {
    for (int c = 1; c < width - 1; ++c) {
      Put(out, left + c, top, U'─', kFrame);
      Put(out, left + c, top + height - 1, U'─', kFrame);
    }
    for (int r = 1; r < height - 1; ++r) {
      Put(out, left, top + r, U'│', kFrame);
      Put(out, left + width - 1, top + r, U'│', kFrame);
    }
    Put(out, left, top, U'╭', kFrame);
    Put(out, left + width - 1, top, U'╮', kFrame);
    Put(out, left, top + height - 1, U'╰', kFrame);
    Put(out, left + width - 1, top + height - 1, U'╯', kFrame);
  }
  for (int r = 0; r < sr; ++r)
    for (int c = 0; c < sc; ++c)
      if (out.contains(left + inset + c, top + inset + r))
        out.at(left + inset + c, top + inset + r) = screen.at(c, r);

  if (hints) {
    // Under the left and right soft keys, and the other keys in between.
    const int row = top + height;
    std::u32string leftHint = U"F1/[";
    std::u32string rightHint = U"]/F2";
    std::u32string middle = U"Enter=Action Esc=Back";
    PutText(out, left, row, leftHint, kHint);
    PutText(out, left + width - static_cast<int>(rightHint.size()), row, rightHint, kHint);
    int room = width - static_cast<int>(leftHint.size() + rightHint.size());
    if (room >= static_cast<int>(middle.size()) + 2)
      PutText(out, left + static_cast<int>(leftHint.size()) + (room - static_cast<int>(middle.size())) / 2,
              row, middle, kHint);
  }
  return out;
}

}  // namespace ce::display
