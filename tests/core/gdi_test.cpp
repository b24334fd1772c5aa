// Measuring text through device contexts: the extents and metrics come from
// the font the screen draws with (DejaVu Sans at GDI's sizes), so a width
// measured is the width drawn.
#include <gtest/gtest.h>

#include "platform/ce.h"
#include "platform/pixels/font.h"

namespace {

using ce::display::Font;
using ce::display::FontRequest;

HFONT MakeFont(LONG height, LONG width, LONG weight, BYTE pitchAndFamily = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = pitchAndFamily;
  return CreateFontIndirectW(&lf);
}

SIZE Extent(HDC dc, const char16_t* text) {
  SIZE size{-1, -1};
  EXPECT_TRUE(
      GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size));
  return size;
}

TEST(TextExtent, IsTheFontsOwnWidthAndLineHeight) {
  HDC dc = GetDC(nullptr);
  ASSERT_TRUE(dc);
  const Font& system = Font::Get(FontRequest{});
  ASSERT_TRUE(system.hasFace()) << "fonts-dejavu-core is needed";
  // A new DC measures in the system font.
  SIZE s = Extent(dc, u"readme.txt");
  EXPECT_EQ(s.cx, system.measure(U"readme.txt"));
  EXPECT_EQ(s.cy, 12);

  // The list's font, then a bold one: each measures in its own face.
  HFONT list = MakeFont(12, 5, FW_NORMAL);
  HGDIOBJ old = SelectObject(dc, HGDIOBJ(list));
  EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(Extent(dc, u"readme.txt").cx, Font::Get(FontRequest{12, 5, false}).measure(U"readme.txt"));
  EXPECT_LT(Extent(dc, u"iiii").cx, Extent(dc, u"WWWW").cx) << "proportional";
  EXPECT_EQ(Extent(dc, u"").cx, 0);
  HFONT bold = MakeFont(-16, 0, FW_BOLD);
  EXPECT_EQ(SelectObject(dc, HGDIOBJ(bold)), HGDIOBJ(list));
  SIZE big = Extent(dc, u"readme.txt");
  EXPECT_GT(big.cx, s.cx);
  EXPECT_GT(big.cy, 16) << "an em of 16 pixels has a taller line";

  // A fixed pitch, or the modern family, measures every character alike.
  for (BYTE pitch : {BYTE(FIXED_PITCH), BYTE(FF_MODERN), BYTE(FIXED_PITCH | FF_MODERN)}) {
    SCOPED_TRACE(static_cast<int>(pitch));
    SelectObject(dc, HGDIOBJ(MakeFont(12, 5, FW_NORMAL, pitch)));
    EXPECT_EQ(Extent(dc, u"iiii").cx, Extent(dc, u"WWWW").cx);
    EXPECT_EQ(Extent(dc, u"00000000 48").cx, 11 * 5);
  }

  TEXTMETRICW tm{};
  SelectObject(dc, HGDIOBJ(list));
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 12);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 12);
  EXPECT_GT(tm.tmDescent, 0);
  EXPECT_EQ(tm.tmAveCharWidth, 5);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST(TextExtent, ExPointFitsWholeCharactersAndGivesEachEnd) {
  HDC dc = GetDC(nullptr);
  const char16_t text[] = u"ab\U0001F600c";  // five units, four characters
  int fit = -1;
  int dx[5] = {};
  SIZE size{};
  ASSERT_TRUE(GetTextExtentExPointW(dc, text, 5, 1 << 20, &fit, dx, &size));
  EXPECT_EQ(fit, 5);
  EXPECT_EQ(dx[4], size.cx);
  EXPECT_EQ(dx[2], dx[3]) << "both units of the pair end where the character ends";
  EXPECT_LT(dx[0], dx[1]);
  // Room for "ab" and part of the pair: the pair does not fit, whole.
  ASSERT_TRUE(GetTextExtentExPointW(dc, text, 5, dx[2] - 1, &fit, nullptr, &size));
  EXPECT_EQ(fit, 2);
  ASSERT_TRUE(GetTextExtentExPointW(dc, text, 5, 0, &fit, nullptr, nullptr));
  EXPECT_EQ(fit, 0);
  ReleaseDC(nullptr, dc);
}

TEST(TextExtent, BadArgumentsFail) {
  SIZE size{};
  EXPECT_FALSE(GetTextExtentPoint32W(HDC(0x12345678u), u"x", 1, &size)) << "no such DC";
  HDC dc = GetDC(nullptr);
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, nullptr, 3, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, nullptr));
  EXPECT_FALSE(GetTextMetricsW(dc, nullptr));
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), HGDIOBJ()) << "not a font";
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "released twice";
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, &size)) << "a released DC";
  EXPECT_FALSE(GetDC(HWND(0x2468u))) << "no such window";
}

}  // namespace
