// The terminal's picture: the device screen framed and centred, with the
// key hints below. Pure cell work, so it can be checked without a terminal.
#include <algorithm>
#include <string>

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

}  // namespace

CellGrid ComposeTerminal(const CellGrid& screen, int columns, int rows) {
  CellGrid out(std::max(columns, 0), std::max(rows, 0));
  out.clear(kOutside);
  const int sc = screen.columns();
  const int sr = screen.rows();
  const bool framed = columns >= sc + 2 && rows >= sr + 2;
  const bool bare = !framed && columns >= sc && rows >= sr;
  if (!framed && !bare) {
    std::string need = "Terminal too small: need " + std::to_string(sc + 2) + "x" + std::to_string(sr + 2);
    PutText(out, 0, 0, std::u32string(need.begin(), need.end()), kOutside);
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
      Put(out, left + inset + c, top + inset + r, screen.at(c, r).ch, screen.at(c, r).style);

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
