// Drawing into the screen's cells.
#include "platform/core/canvas.h"

#include <algorithm>
#include <string>

namespace ce::display {

bool Canvas::shows(int col, int row) const {
  return col >= CellAt(clip_.left, kCellWidth) && col < CellAt(clip_.right, kCellWidth) &&
         row >= CellAt(clip_.top, kCellHeight) && row < CellAt(clip_.bottom, kCellHeight);
}

bool Canvas::put(int x, int y, char32_t c, Style style) {
  int col = CellAt(origin_.x + x, kCellWidth);
  int row = CellAt(origin_.y + y, kCellHeight);
  if (!shows(col, row) || (CharCells(c) == 2 && !shows(col + 1, row))) return false;
  return grid_.put(col, row, c, style);
}

void Canvas::fill(const RECT& r, Style style) {
  const int firstCol = CellAt(origin_.x + r.left, kCellWidth);
  const int endCol = CellAt(origin_.x + r.right, kCellWidth);
  const int firstRow = CellAt(origin_.y + r.top, kCellHeight);
  const int endRow = CellAt(origin_.y + r.bottom, kCellHeight);
  for (int row = firstRow; row < endRow; ++row)
    for (int col = firstCol; col < endCol; ++col)
      if (shows(col, row)) grid_.put(col, row, U' ', style);
}

int Canvas::text(int x, int y, std::u16string_view s, Style style, int maxWidth) {
  return text(x, y, std::u32string_view(DrawableText(s)), style, maxWidth);
}

int Canvas::text(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  const int limit = maxWidth < 0 ? (1 << 30) : maxWidth;
  const int row = CellAt(origin_.y + y, kCellHeight);
  int dx = 0;
  int base = -1;  // the cell of the character that takes the next mark, if it is shown
  bool first = true;
  for (char32_t c : s) {
    c = Drawable(c);
    int cells = CharCells(c);
    if (cells == 0 && !first) {
      if (base >= 0) grid_.mark(base, row, c);
      continue;
    }
    // A mark with nothing to sit on is shown on a dotted circle, as is usual.
    char32_t shown = cells == 0 ? U'\u25CC' : c;
    cells = std::max(cells, 1);
    if (dx + cells * kCellWidth > limit) break;
    base = put(x + dx, y, shown, style) ? CellAt(origin_.x + x + dx, kCellWidth) : -1;
    if (base >= 0 && shown != c) grid_.mark(base, row, c);
    first = false;
    dx += cells * kCellWidth;
  }
  return dx;
}

void Canvas::frame(const RECT& r, Style style) {
  int right = r.right - kCellWidth;
  int bottom = r.bottom - kCellHeight;
  for (int x = r.left + kCellWidth; x < right; x += kCellWidth) {
    put(x, r.top, U'─', style);
    put(x, bottom, U'─', style);
  }
  for (int y = r.top + kCellHeight; y < bottom; y += kCellHeight) {
    put(r.left, y, U'│', style);
    put(right, y, U'│', style);
  }
  put(r.left, r.top, U'┌', style);
  put(right, r.top, U'┐', style);
  put(r.left, bottom, U'└', style);
  put(right, bottom, U'┘', style);
}

Canvas Canvas::sub(const RECT& r) const {
  POINT origin{origin_.x + r.left, origin_.y + r.top};
  RECT clip{std::max(clip_.left, origin.x), std::max(clip_.top, origin.y),
            std::min(clip_.right, origin_.x + r.right), std::min(clip_.bottom, origin_.y + r.bottom)};
  return Canvas(grid_, origin, clip);
}

}  // namespace ce::display
