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

const Font& Canvas::fontFor(Style style) const {
  FontSpec spec = font_;
  spec.bold = spec.bold || style.bold;
  return Font::Get(spec);
}

void Canvas::fill(const RECT& r, Style style) {
  if (pixels_) painter().fill(r, RgbOf(style.bg));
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
  cellText(x, y, s, style, maxWidth);
  if (pixels_) pixelText(x, y, s, style, maxWidth);
}

void Canvas::cellText(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  int limit = maxWidth < 0 ? (1 << 30) : maxWidth;
  for (size_t i = 0; i < s.size(); ++i) {
    int dx = static_cast<int>(i) * kCellWidth;
    if (dx + kCellWidth > limit) break;
    put(x + dx, y, s[i], style);
  }
}

void Canvas::pixelText(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  const Font& font = fontFor(style);
  size_t shown = maxWidth < 0 ? s.size() : font.fit(s, maxWidth);
  std::u32string_view part = s.substr(0, shown);
  Painter p = painter();
  p.fill(RECT{x, y, x + font.measure(part), y + font.height()}, RgbOf(style.bg));
  p.text(x, y, part, font, RgbOf(style.fg));
}

void Canvas::text(const RECT& box, std::u16string_view s, Style style, Align align) {
  const int room = box.right - box.left;
  if (room <= 0 || s.empty()) return;
  std::u32string chars = Decode(s);
  auto place = [&](int width) {
    if (width >= room || align == Align::Left) return static_cast<int>(box.left);
    return static_cast<int>(box.left) + (align == Align::Right ? room - width : (room - width) / 2);
  };
  cellText(place(static_cast<int>(chars.size()) * kCellWidth), box.top, chars, style,
           static_cast<int>(box.right) - place(static_cast<int>(chars.size()) * kCellWidth));
  if (pixels_) {
    int x = place(fontFor(style).measure(chars));
    pixelText(x, box.top, chars, style, static_cast<int>(box.right) - x);
  }
}

int Canvas::measure(std::u16string_view s, Style style) const {
  int cells = static_cast<int>(Decode(s).size()) * kCellWidth;
  return pixels_ ? std::max(cells, fontFor(style).measure(s)) : cells;
}

void Canvas::frame(const RECT& r, Style style) {
  if (pixels_) painter().outline(r, RgbOf(style.fg));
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

void Canvas::rule(int left, int right, int y, Style style) {
  if (right <= left) return;
  if (pixels_) painter().fill(RECT{left, y + kCellHeight / 2, right, y + kCellHeight / 2 + 1}, RgbOf(style.fg));
  for (int x = left; x + kCellWidth <= right; x += kCellWidth)
    put(x, y, x == left ? U'├' : x + 2 * kCellWidth > right ? U'┤' : U'─', style);
}

void Canvas::symbol(int x, int y, char32_t cell, const ImageView* picture, Style style) {
  put(x, y, cell, style);
  if (pixels_ && picture) painter().image(x, y, picture->width, picture->height, *picture);
}

void Canvas::image(int x, int y, int w, int h, const ImageView& image) {
  if (pixels_) painter().image(x, y, w, h, image);
}

Canvas Canvas::sub(const RECT& r) const {
  POINT origin{origin_.x + r.left, origin_.y + r.top};
  RECT clip{std::max(clip_.left, origin.x), std::max(clip_.top, origin.y),
            std::min(clip_.right, origin_.x + r.right), std::min(clip_.bottom, origin_.y + r.bottom)};
  Canvas c(grid_, pixels_, origin, clip);
  c.font_ = font_;
  return c;
}

}  // namespace ce::display
