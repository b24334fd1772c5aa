// How text takes cells (display width, drawable characters), the cell
// grid's writes and row text, and the UTF-8 encoding the displays write.
#include "platform/core/cells.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "platform/text/convert.h"

namespace ce::display {
namespace {

// wcwidth in a UTF-8 locale of its own, whatever locale the process runs
// in, so that every display measures alike.
int Width(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return c < 0x7F ? (c >= 0x20 ? 1 : -1) : 1;
  locale_t previous = uselocale(utf8);
  int w = ::wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  return w;
}

}  // namespace

char32_t Drawable(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return U'\uFFFD';                          // C0, DEL, C1
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return U'\uFFFD';  // bidi
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return U'\uFFFD';
  return Width(c) < 0 ? U'\uFFFD' : c;
}

int CharCells(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  int w = Width(c);
  return w < 0 ? 1 : std::min(w, 2);
}

std::u32string DrawableText(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += Drawable(text::NextChar(s, i));
  return out;
}

int TextCells(std::u32string_view s) {
  int cells = 0;
  for (char32_t c : s) {
    int w = CharCells(c);
    cells += w == 0 && cells == 0 ? 1 : w;
  }
  return cells;
}

int TextCells(std::u16string_view s) {
  // Printable ASCII, most names, takes a cell a unit: no conversion.
  if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; }))
    return static_cast<int>(s.size());
  return TextCells(DrawableText(s));
}

bool CellGrid::put(int col, int row, char32_t ch, Style style) {
  if (!contains(col, row)) return false;
  const bool wide = CharCells(ch) == 2;
  if (wide && !contains(col + 1, row)) return false;
  // Half of a wide character cannot stay on the screen alone.
  if (at(col, row).ch == kWideTail && contains(col - 1, row))
    at(col - 1, row) = Cell{U' ', at(col - 1, row).style};
  const int last = wide ? col + 1 : col;
  if (contains(last + 1, row) && at(last + 1, row).ch == kWideTail)
    at(last + 1, row) = Cell{U' ', at(last + 1, row).style};
  at(col, row) = Cell{ch, style};
  if (wide) at(col + 1, row) = Cell{kWideTail, style};
  return true;
}

void CellGrid::mark(int col, int row, char32_t mark) {
  if (!contains(col, row)) return;
  if (at(col, row).ch == kWideTail && contains(col - 1, row)) --col;
  for (char32_t& m : at(col, row).marks)
    if (m == 0) {
      m = mark;
      return;
    }
}

std::string CellGrid::row_text(int row) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  for (int col = 0; col < columns_; ++col) {
    const Cell& cell = at(col, row);
    if (cell.ch == kWideTail) continue;
    AppendUtf8(out, cell.ch);
    for (char32_t m : cell.marks)
      if (m) AppendUtf8(out, m);
  }
  return out;
}

}  // namespace ce::display
