// Drawing into a pixel frame, clipped.
#include "platform/pixels/painter.h"

#include <algorithm>
#include <cstdlib>

namespace ce::display {
namespace {

// Draws shapes, text and images into a frame by adding the painter's origin to local coordinates
// and cutting the result to its clip. The clip is held in frame pixels and cut to the frame once,
// in the constructor, which is what keeps the unchecked pixel writes in bounds. Lines and glyphs
// go through blend, which tests every pixel, while fill and image clip for themselves.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet collapse to zero size; fill would otherwise pass std::fill an end
  // before its start.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

// The frame is not owned. It must outlive the painter and keep its size, since the clip is not
// worked out again.
Painter::Painter(PixelFrame& frame, POINT origin, RECT clip)
    : frame_(&frame), origin_(origin), clip_(Intersect(clip, RECT{0, 0, frame.width(), frame.height()})) {}

void Painter::fill(const RECT& r, Rgb colour) {
  RECT s = Intersect(RECT{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y},
                     clip_);
  for (LONG y = s.top; y < s.bottom; ++y)
    std::fill(frame_->row(y) + s.left, frame_->row(y) + s.right, colour);
}

void Painter::blend(int sx, int sy, Rgb colour, unsigned alpha) {
  if (sx < clip_.left || sy < clip_.top || sx >= clip_.right || sy >= clip_.bottom || alpha == 0) return;
  Rgb& p = frame_->at(sx, sy);
  if (alpha >= 255) {
    p = colour;
    return;
  }
  Rgb out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    unsigned a = (colour >> shift) & 0xFF;
    unsigned b = (p >> shift) & 0xFF;
    // Each channel is mixed and rounded on its own: 200 over 100 at alpha 51 gives (10200 + 20400
    // + 127) / 255 = 120. It never exceeds 255, so nothing carries into the next channel.
    out |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  p = out;
}

void Painter::line(int x0, int y0, int x1, int y1, Rgb colour) {
  // Bresenham's walk, every step one pixel.
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // From (0,0) to (3,1) err starts at 2, and the walk visits (0,0), (1,0), (2,1), (3,1).
  int err = dx + dy;
  for (;;) {
    blend(x0 + origin_.x, y0 + origin_.y, colour, 255);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Painter::outline(const RECT& r, Rgb colour) {
  // Without this test an empty rectangle would still get one-pixel bands.
  if (r.right <= r.left || r.bottom <= r.top) return;
  fill(RECT{r.left, r.top, r.right, r.top + 1}, colour);
  fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
  fill(RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
  fill(RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

void Painter::glyph(int x, int baseline, const Glyph& g, Rgb colour, int right) {
  const int left = x + g.left;
  const int top = baseline - g.top;
  for (int gy = 0; gy < g.height; ++gy) {
    const int sy = top + gy;
    if (sy < clip_.top || sy >= clip_.bottom) continue;
    const std::uint8_t* cov = g.coverage.data() + static_cast<size_t>(gy) * g.width;
    for (int gx = 0; gx < g.width; ++gx) {
      const int sx = left + gx;
      if (sx >= right) break;
      blend(sx, sy, colour, cov[gx]);
    }
  }
}

int Painter::text(int x, int y, std::u32string_view s, const Font& font, Rgb colour, int maxWidth) {
  const int sx = x + origin_.x;
  const int baseline = y + origin_.y + font.ascent();
  const int limit = maxWidth < 0 ? clip_.right : std::min<int>(clip_.right, sx + maxWidth);
  // Rows wholly outside the clip draw nothing: only their width counts.
  const bool visible = y + origin_.y < clip_.bottom && y + origin_.y + font.height() > clip_.top;
  int pen = sx;
  for (char32_t c : s) {
    const Glyph& g = font.glyph(c);
    // With a limit, a character that would cross it is left out whole: advances of 5 and a
    // maxWidth of 12 draw two and return 10. Without one, the last character may be cut by the
    // clip.
    if (pen + g.advance > limit && maxWidth >= 0) break;
    if (pen >= clip_.right) break;
    if (visible) glyph(pen, baseline, g, colour, limit);
    pen += g.advance;
  }
  return pen - sx;
}

void Painter::image(int x, int y, int w, int h, const ImageView& img) {
  if (img.width <= 0 || img.height <= 0 || !img.pixels || w <= 0 || h <= 0) return;
  for (int dy = 0; dy < h; ++dy) {
    const int sy = y + dy + origin_.y;
    if (sy < clip_.top || sy >= clip_.bottom) continue;
    // Rounds down, so it stays below img.height: 2 rows drawn 4 high use rows 0, 0, 1, 1. Counting
    // from the unclipped top keeps a partly hidden image in place.
    const int iy = dy * img.height / h;
    for (int dx = 0; dx < w; ++dx) {
      const int sx = x + dx + origin_.x;
      if (sx < clip_.left || sx >= clip_.right) continue;
      const size_t i = static_cast<size_t>(iy) * img.width + static_cast<size_t>(dx * img.width / w);
      if (img.transparent && img.transparent[i]) continue;
      frame_->at(sx, sy) = img.pixels[i];
    }
  }
}

Painter Painter::sub(const RECT& r) const {
  POINT origin{origin_.x + r.left, origin_.y + r.top};
  // Cutting to the current clip means a nested painter can never draw outside its parent.
  RECT clip = Intersect(clip_, RECT{origin.x, origin.y, origin_.x + r.right, origin_.y + r.bottom});
  Painter p(*frame_, origin, clip);
  return p;
}

}  // namespace ce::display
