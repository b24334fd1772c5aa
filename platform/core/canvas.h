// The drawing layer that windows paint through: pixel coordinates relative
// to the window, mapped onto screen cells (5 x 12 pixels) and clipped to the
// window. A WM_PAINT carries a Canvas* in wParam.
#pragma once

#include <string_view>

#include "platform/core/cells.h"
#include "platform/types.h"

namespace ce::display {

class Canvas {
 public:
  // origin: the window's top-left corner on the screen, in pixels; clip:
  // the visible part of the window, in screen pixels.
  Canvas(CellGrid& grid, POINT origin, RECT clip) : grid_(grid), origin_(origin), clip_(clip) {}

  // Fills the cells that r holds (see CellAt).
  void fill(const RECT& r, Style style);
  // Text from (x, y) by display width (a wide character takes two cells, a
  // combining mark none), cut before a character that would pass maxWidth
  // pixels or the clip. Returns the pixel width drawn.
  int text(int x, int y, std::u16string_view s, Style style, int maxWidth = -1);
  int text(int x, int y, std::u32string_view s, Style style, int maxWidth = -1);
  // A one-cell frame just inside r, drawn with line characters.
  void frame(const RECT& r, Style style);
  // A canvas for a part of this one (a child window), clipped to both.
  Canvas sub(const RECT& r) const;

  // The pixel width that text() takes for s.
  static int TextWidth(std::u16string_view s) { return TextCells(s) * kCellWidth; }

 private:
  bool shows(int col, int row) const;
  bool put(int x, int y, char32_t c, Style style);

  CellGrid& grid_;
  POINT origin_;
  RECT clip_;
};

}  // namespace ce::display
