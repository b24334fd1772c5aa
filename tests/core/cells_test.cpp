// The cell grid on its own: the one rule from pixels to cells, and wide
// characters and combining marks kept whole when text overwrites them.
#include "platform/core/cells.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/canvas.h"

namespace {

using ce::display::Canvas;
using ce::display::CellAt;
using ce::display::CellGrid;
using ce::display::Style;

TEST(Cells, PixelsRoundDownToTheirCell) {
  struct Case {
    int pixel, cell;
  };
  for (Case c : {Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{66, 13}, Case{171, 34}, Case{176, 35}, Case{-1, -1},
                 Case{-5, -1}, Case{-6, -2}})
    EXPECT_EQ(CellAt(c.pixel, 5), c.cell) << c.pixel;
}

// A frame and a fill inside it meet at no cell, wherever the rectangle
// starts: the right edge of a window at x = 66 keeps its border.
TEST(Cells, FrameAndInnerFillShareNoCell) {
  for (int left : {0, 1, 3, 66}) {
    CellGrid grid(35, 4);
    Canvas canvas(grid, POINT{left, 0}, RECT{0, 0, 176, 48});
    const int width = 110;
    canvas.fill(RECT{0, 0, width, 48}, Style{});
    canvas.frame(RECT{0, 0, width, 48}, Style{});
    canvas.fill(RECT{5, 12, width - 5, 24}, Style{});
    std::u32string row;
    for (int c = 0; c < grid.columns(); ++c) row += grid.at(c, 1).ch;
    EXPECT_EQ(row.find(U'│'), static_cast<size_t>(CellAt(left, 5))) << left;
    EXPECT_EQ(row.rfind(U'│'), static_cast<size_t>(CellAt(left + width - 5, 5))) << left;
  }
}

TEST(Cells, WideCharactersAndMarksStayWhole) {
  struct Case {
    const char16_t* first;   // drawn at column 0
    int at;                  // column of the second text
    const char16_t* second;  // drawn over it
    std::string row;         // the row's text after both
  };
  const Case cases[] = {
      {u"\u6F22\u5B57", 1, u"x", " x\u5B57 "},          // over the right half: the left half goes too
      {u"\u6F22\u5B57", 2, u"x", "\u6F22x  "},          // over the left half: the right half goes too
      {u"ab", 1, u"\u6F22", "a\u6F22  "},               // a wide one takes two cells
      {u"e\u0301\u0302", 3, u"", "e\u0301\u0302    "},  // marks sit on their character
      {u"ab", 4, u"\u6F22", "ab   "},                   // no room for the right half: not drawn
  };
  for (const Case& c : cases) {
    CellGrid grid(5, 1);
    Canvas canvas(grid, POINT{0, 0}, RECT{0, 0, 25, 12});
    canvas.text(0, 0, std::u16string_view(c.first), Style{});
    canvas.text(c.at * 5, 0, std::u16string_view(c.second), Style{});
    EXPECT_EQ(grid.row_text(0), c.row) << c.at;
  }
}

}  // namespace
