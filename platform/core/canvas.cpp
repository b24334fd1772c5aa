// Drawing into the screen's cells.
#include "platform/core/canvas.h"

#include <algorithm>

namespace ce::display {
namespace {

// UTF-16 units to one character each; unpaired surrogates show as U+FFFD.
std::u32string Decode(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      out += U'\uFFFD';
    } else if (u < 0x20 || u == 0x7F) {
      out += U'\uFFFD';
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace

void Canvas::put(int x, int y, char32_t c, Style style) {
  int sx = origin_.x + x;
  int sy = origin_.y + y;
  if (sx < clip_.left || sy < clip_.top || sx >= clip_.right || sy >= clip_.bottom) return;
  int col = sx / kCellWidth;
  int row = sy / kCellHeight;
  if (!grid_.contains(col, row)) return;
  grid_.at(col, row) = Cell{c, style};
}

void Canvas::fill(const RECT& r, Style style) {
  int firstCol = (origin_.x + r.left + kCellWidth - 1) / kCellWidth;
  int firstRow = (origin_.y + r.top + kCellHeight - 1) / kCellHeight;
  for (int row = firstRow; row * kCellHeight < origin_.y + r.bottom; ++row)
    for (int col = firstCol; col * kCellWidth < origin_.x + r.right; ++col)
      put(col * kCellWidth - origin_.x, row * kCellHeight - origin_.y, U' ', style);
}

int Canvas::text(int x, int y, std::u16string_view s, Style style, int maxWidth) {
  std::u32string chars = Decode(s);
  text(x, y, chars, style, maxWidth);
  return std::min<int>(static_cast<int>(chars.size()) * kCellWidth, maxWidth < 0 ? 1 << 30 : maxWidth);
}

void Canvas::text(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  int limit = maxWidth < 0 ? (1 << 30) : maxWidth;
  for (size_t i = 0; i < s.size(); ++i) {
    int dx = static_cast<int>(i) * kCellWidth;
    if (dx + kCellWidth > limit) break;
    put(x + dx, y, s[i], style);
  }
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
