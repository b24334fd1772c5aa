// The canvas drawing once into both targets: the cells and the pixels get
// the same fills, aligned text is placed by each target's own measure, and
// a window's clip holds on both.
#include "platform/core/canvas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ce::display::Align;
using ce::display::Canvas;
using ce::display::CellGrid;
using ce::display::Color;
using ce::display::Font;
using ce::display::FontRequest;
using ce::display::PixelFrame;
using ce::display::Rgb;
using ce::display::Style;

constexpr Style kText{Color::Black, Color::White};

// The leftmost and rightmost columns with ink in a band, or -1.
std::pair<int, int> InkColumns(const PixelFrame& f, int top, int bottom) {
  // Both stay -1 when the band holds no ink; a drawn column is never negative, so -1 also marks
  // that no left edge has been found yet.
  int left = -1, right = -1;
  // Columns are scanned from left to right, so the first one with ink fixes left and each later
  // one moves right. One pixel is enough to count a column. Ink is whatever differs from white, so
  // the band needs a white background.
  for (int x = 0; x < f.width(); ++x)
    for (int y = top; y < bottom; ++y)
      if (f.at(x, y) != 0xFFFFFF) {
        if (left < 0) left = x;
        right = x;
        break;
      }
  return {left, right};
}

TEST(CanvasTest, AlignedTextIsPlacedByEachTargetsMeasure) {
  struct Case {
    Align align;
    const char16_t* text;
  };
  for (const Case& c :
       {Case{Align::Right, u"20"}, Case{Align::Left, u"docs/img"}, Case{Align::Center, u"Wi"}}) {
    CellGrid grid(35, 18);
    PixelFrame pixels(176, 220);
    Canvas canvas(grid, &pixels, POINT{0, 0}, RECT{0, 0, 176, 220});
    // In cells of 5 x 12 pixels this box is columns 4 to 15 of row 1, twelve cells wide.
    const RECT box{20, 12, 80, 24};
    canvas.text(box, c.text, kText, c.align);
    const std::u16string s = c.text;
    const int cells = static_cast<int>(s.size());
    const int glyphs = Font::Get(FontRequest{}).measure(s);
    const int room = box.right - box.left;
    // The cell target counts 5 pixels for each character. "20" on the right starts at 80 - 10 =
    // 70, column 14; "Wi" in the centre starts at 20 + (60 - 10) / 2 = 45, column 9.
    const int cellX = c.align == Align::Left    ? 20
                      : c.align == Align::Right ? 80 - cells * 5
                                                : 20 + (room - cells * 5) / 2;
    // The same rule with the glyphs' real width, so the two targets may start the text at
    // different places.
    const int pixelX = c.align == Align::Left    ? 20
                       : c.align == Align::Right ? 80 - glyphs
                                                 : 20 + (room - glyphs) / 2;
    std::string row = grid.row_text(1);
    EXPECT_EQ(row.substr(cellX / 5, s.size()), std::string(s.begin(), s.end())) << row;
    auto [left, right] = InkColumns(pixels, 12, 24);
    EXPECT_GE(left, pixelX) << row;
    // A glyph may leave a little blank space before its ink, so the first inked column can lie up
    // to two pixels inside.
    EXPECT_LE(left, pixelX + 2) << row;
    EXPECT_LT(right, pixelX + glyphs) << row;
    EXPECT_LT(right, 80) << row;
  }
}

// Text too wide for its box, as each overflow makes it fit: cut at the
// right, dots at the end, or dots at the start and the text's end (a path).
TEST(CanvasTest, OverflowFitsTheBoxOnBothTargets) {
  using ce::display::Overflow;
  const std::u16string path = u"/home/user/deep/Photographs_from_the_trip";
  const struct {
    Overflow overflow;
    const char* cells;  // the box's 12 cells
  } cases[] = {
      {Overflow::Cut, "/home/user/d"},
      {Overflow::Ellipsis, "/home/use..."},
      {Overflow::Leading, "..._the_trip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    CellGrid grid(35, 18);
    PixelFrame pixels(176, 220);
    Canvas canvas(grid, &pixels, POINT{0, 0}, RECT{0, 0, 176, 220});
    canvas.text(RECT{20, 12, 80, 24}, path, kText, Align::Left, c.overflow);
    std::string row = grid.row_text(1);
    EXPECT_EQ(row.substr(4, 12), c.cells) << row;
    EXPECT_EQ(row.find_last_not_of(' '), 15u) << row;
    auto [left, right] = InkColumns(pixels, 12, 24);
    EXPECT_GE(left, 20);
    EXPECT_LT(right, 80) << "the glyphs stay in the box";
  }
  // The pixels fit their own measure: the path's end is drawn up to the
  // box's right, less than a letter short of it.
  CellGrid grid(35, 18);
  PixelFrame pixels(176, 220);
  Canvas canvas(grid, &pixels, POINT{0, 0}, RECT{0, 0, 176, 220});
  canvas.text(RECT{0, 12, 100, 24}, path, kText, Align::Left, Overflow::Leading);
  auto [left, right] = InkColumns(pixels, 12, 24);
  EXPECT_LT(right, 100);
  EXPECT_GT(right, 85) << "the last letter stands at the box's right";
}

TEST(CanvasTest, FillsAndClipsHoldOnBothTargets) {
  CellGrid grid(35, 18);
  PixelFrame pixels(176, 220);
  Canvas screen(grid, &pixels, POINT{0, 0}, RECT{0, 0, 176, 220});
  // A child window at (50, 24), 40 x 24, that paints past its edges.
  Canvas child = screen.sub(RECT{50, 24, 90, 48});
  // The rectangle is in the child's own coordinates and covers the whole screen from there, so
  // only the clip can hold the fill back.
  child.fill(RECT{-100, -100, 500, 500}, Style{Color::White, Color::Navy});
  child.text(0, 0, u"a text far wider than the window", Style{Color::White, Color::Navy});
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 176; ++x) {
      const bool inside = x >= 50 && x < 90 && y >= 24 && y < 48;
      const Rgb p = pixels.at(x, y);
      if (!inside) {
        // An assertion, so a broken clip stops at its first pixel instead of reporting thousands.
        ASSERT_EQ(p, 0xFFFFFFu) << x << "," << y;
      }
    }
  // The last pixel inside the clip. It lies below the single line of text, so it shows the plain
  // navy fill.
  EXPECT_EQ(pixels.at(89, 47), 0x000080u);
  for (int row = 0; row < 18; ++row)
    for (int col = 0; col < 35; ++col) {
      // The window's edges divided by the cell size: 50 / 5 = 10, 90 / 5 = 18, 24 / 12 = 2 and 48
      // / 12 = 4.
      const bool inside = col >= 10 && col < 18 && row >= 2 && row < 4;
      EXPECT_EQ(grid.at(col, row).style.bg == Color::Navy, inside) << col << "," << row;
    }
  EXPECT_EQ(grid.row_text(2).substr(10, 8), "a text f");
}

TEST(CanvasTest, TheWindowsFontSetsTheGlyphsSize) {
  CellGrid grid(35, 18);
  PixelFrame small(176, 220), large(176, 220);
  Canvas a(grid, &small, POINT{0, 0}, RECT{0, 0, 176, 220});
  Canvas b(grid, &large, POINT{0, 0}, RECT{0, 0, 176, 220});
  // Only b gets the taller font; a keeps the default one, so the two frames differ by the font
  // alone.
  b.setFont(FontRequest{24, 0, false});
  a.text(0, 0, u"Hello", kText);
  b.text(0, 0, u"Hello", kText);
  EXPECT_GT(InkColumns(large, 0, 24).second, InkColumns(small, 0, 24).second + 10);
  EXPECT_GT(b.measure(u"Hello", kText), a.measure(u"Hello", kText));
  EXPECT_GE(a.measure(u"Hello", kText), 5 * 5) << "never narrower than its cells";
}

}  // namespace
