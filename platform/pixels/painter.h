// The painter: draws into a pixel frame through an origin and a clip
// rectangle, so a window paints in its own coordinates and never outside
// its visible part. Filled rectangles, lines, text in a Font, and images
// with transparency. Nothing here knows about windows or cells.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pixels/font.h"
#include "platform/pixels/frame.h"
#include "platform/types.h"

namespace ce::display {

// A picture to draw: width * height colours, top row first; a pixel whose
// `transparent` entry is set (when there are any) is left as it is.
struct ImageView {
  int width = 0;
  int height = 0;
  const Rgb* pixels = nullptr;
  const bool* transparent = nullptr;
};

class Painter {
 public:
  // origin: where (0, 0) is on the frame; clip: the frame pixels that may
  // be drawn, cut to the frame.
  Painter(PixelFrame& frame, POINT origin, RECT clip);

  void fill(const RECT& r, Rgb colour);
  // Both ends included.
  void line(int x0, int y0, int x1, int y1, Rgb colour);
  // A one-pixel outline along the inside of r.
  void outline(const RECT& r, Rgb colour);
  // Text with its line's top at y, cut at the clip and at maxWidth pixels
  // from x (no limit when maxWidth < 0). Returns the width drawn.
  int text(int x, int y, std::u32string_view s, const Font& font, Rgb colour, int maxWidth = -1);
  // The image scaled to w by h (nearest pixel), its top-left at (x, y).
  void image(int x, int y, int w, int h, const ImageView& image);
  // A painter for the part r of this one, r's top-left as the new origin.
  Painter sub(const RECT& r) const;

  const RECT& clip() const { return clip_; }

 private:
  void blend(int sx, int sy, Rgb colour, unsigned alpha);
  void glyph(int x, int baseline, const Glyph& g, Rgb colour, int right);

  PixelFrame* frame_;
  POINT origin_;
  RECT clip_;
};

}  // namespace ce::display
