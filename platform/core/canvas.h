// The drawing layer that windows paint through: pixel coordinates relative
// to the window, clipped to the window, drawn into the screen's pixels (in
// the window's font, through the painter) and mapped onto the screen's
// cells (5 x 12 pixels) for the terminal and the headless `screen`; also
// text wrapped to a width by any measure, for the controls. Every
// control draws once, here; each target lays out text by its own measure
// where the control asks for alignment. A WM_PAINT carries a Canvas* in
// wParam.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cells.h"
#include "platform/pixels/font.h"
#include "platform/pixels/frame.h"
#include "platform/pixels/painter.h"
#include "platform/types.h"

namespace ce::display {

enum class Align { Left, Right, Center };
// What becomes of text wider than its box: cut, cut to end in "...", or
// cut at its start to begin with "..." (a path, whose end tells most).
enum class Overflow { Cut, Ellipsis, Leading };

// A palette colour on the pixels.
constexpr Rgb RgbOf(Color c) {
  constexpr Rgb kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return kPalette[static_cast<int>(c) & 15];
}

class Canvas {
 public:
  // origin: the window's top-left corner on the screen, in pixels; clip:
  // the visible part of the window, in screen pixels. Without a pixel
  // frame only the cells are drawn.
  Canvas(CellGrid& grid, POINT origin, RECT clip) : Canvas(grid, nullptr, origin, clip) {}
  Canvas(CellGrid& grid, PixelFrame* pixels, POINT origin, RECT clip)
      : grid_(grid), pixels_(pixels), origin_(origin), clip_(clip) {}

  // The font that text is drawn in (the window's, set before WM_PAINT);
  // a bold style draws its bold face.
  void setFont(const FontRequest& font) { font_ = font; }
  const FontRequest& font() const { return font_; }

  // Fills r; on the cells, those that r holds (see CellAt).
  void fill(const RECT& r, Style style);
  // Text from (x, y) on its style's background, cut at maxWidth pixels
  // (or at the clip when maxWidth < 0): by display width on the cells (a
  // wide character takes two, a combining mark none; controls show as
  // U+FFFD), the font's glyphs on the pixels. Returns the pixel width
  // drawn on the cells.
  int text(int x, int y, std::u16string_view s, Style style, int maxWidth = -1);
  void text(int x, int y, std::u32string_view s, Style style, int maxWidth = -1);
  // Text in the box's width from its top, aligned and cut by each
  // target's own measure (with Ellipsis: as many whole characters as fit
  // with "..." after them; with Leading: "..." and as many of the last
  // characters as fit).
  void text(const RECT& box, std::u16string_view s, Style style, Align align,
            Overflow overflow = Overflow::Cut);
  // A frame just inside r: line characters one cell in on the cells, a
  // one-pixel line of the style's foreground on the pixels.
  void frame(const RECT& r, Style style);
  // The frame of a one-line field: a one-pixel line of the style's
  // foreground just inside r on the pixels; on the cells, which have no
  // room for lines around a row, `[` and `]` in the row's first and last
  // cells.
  void fieldFrame(const RECT& r, Style style);
  // Characters in slots of one cell each from (x, y), cut at maxWidth
  // pixels: on the pixels each glyph is centred in its slot and cut to it,
  // so line characters join up as they do on the cells (tree connectors).
  void tiles(int x, int y, std::u32string_view s, Style style, int maxWidth);
  // A separator across [left, right) of the row at y: line characters
  // joining a frame on the cells, a one-pixel line of the foreground
  // through the row's middle on the pixels.
  void rule(int left, int right, int y, Style style);
  // A symbol at (x, y): a character on the cells, a picture of a cell's
  // height on the pixels (none when null).
  void symbol(int x, int y, char32_t cell, const ImageView* picture, Style style);
  // A picture w by h at (x, y); drawn on the pixels only.
  void image(int x, int y, int w, int h, const ImageView& image);
  // A canvas for a part of this one (a child window), clipped to both.
  Canvas sub(const RECT& r) const;

  // The width that s needs on every target: the wider of its cells and
  // its glyphs in this canvas's font.
  int measure(std::u16string_view s, Style style) const;
  // The width that s takes on the cells.
  static int TextWidth(std::u16string_view s) { return TextCells(s) * kCellWidth; }

 private:
  bool shows(int col, int row) const;
  bool put(int x, int y, char32_t c, Style style);
  int cellText(int x, int y, std::u32string_view s, Style style, int maxWidth);
  void pixelText(int x, int y, std::u32string_view s, Style style, int maxWidth);
  const Font& fontFor(Style style) const;
  Painter painter() const { return Painter(*pixels_, origin_, clip_); }

  CellGrid& grid_;
  PixelFrame* pixels_;
  POINT origin_;
  RECT clip_;
  FontRequest font_;
};

// Lines of at most `columns` characters, broken at blanks where possible.
std::vector<std::u16string> WrapText(std::u16string_view text, size_t columns);
// The same by any measure: each line's width is at most maxWidth.
std::vector<std::u16string> WrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& width);

}  // namespace ce::display
