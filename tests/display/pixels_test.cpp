// The pixel drawing layer on its own: the painter's clipping, text in the
// real font (its measures against what is drawn), and PNG output read back
// through libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pixels/font.h"
#include "platform/pixels/painter.h"
#include "platform/pixels/png.h"

namespace {

using ce::display::Font;
using ce::display::FontRequest;
using ce::display::Painter;
using ce::display::PixelFrame;
using ce::display::Rgb;

constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kRed = 0xFF0000;

int Count(const PixelFrame& f, const RECT& r, bool (*pred)(Rgb)) {
  int n = 0;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (f.contains(x, y) && pred(f.at(x, y))) ++n;
  return n;
}
bool IsRed(Rgb p) {
  return p == kRed;
}
bool NotWhite(Rgb p) {
  return p != kWhite;
}

TEST(Painter, FillsOnlyInsideTheClipAndTheFrame) {
  PixelFrame f(40, 30);
  Painter p(f, POINT{10, 5}, RECT{10, 5, 30, 20});
  p.fill(RECT{-100, -100, 100, 100}, kRed);
  EXPECT_EQ(Count(f, RECT{0, 0, 40, 30}, IsRed), 20 * 15);
  EXPECT_EQ(Count(f, RECT{10, 5, 30, 20}, IsRed), 20 * 15);

  // A part of it: its own origin, clipped to both.
  PixelFrame g(40, 30);
  Painter q = Painter(g, POINT{0, 0}, RECT{0, 0, 1000, 1000}).sub(RECT{30, 20, 60, 50});
  q.fill(RECT{0, 0, 5, 5}, kRed);
  q.fill(RECT{8, 8, 100, 100}, kRed);
  EXPECT_EQ(Count(g, RECT{30, 20, 35, 25}, IsRed), 25);
  EXPECT_EQ(Count(g, RECT{0, 0, 40, 30}, IsRed), 25 + 2 * 2);  // only 38..39 x 28..29 of the second
}

TEST(Painter, LinesAndOutlinesHitTheirEnds) {
  PixelFrame f(20, 20);
  Painter p(f, POINT{0, 0}, RECT{0, 0, 20, 20});
  p.line(2, 3, 12, 8, kRed);
  EXPECT_EQ(f.at(2, 3), kRed);
  EXPECT_EQ(f.at(12, 8), kRed);
  EXPECT_EQ(Count(f, RECT{0, 0, 20, 20}, IsRed), 11);  // one pixel per step along x
  PixelFrame g(20, 20);
  Painter(g, POINT{0, 0}, RECT{0, 0, 20, 20}).outline(RECT{1, 1, 11, 6}, kRed);
  EXPECT_EQ(Count(g, RECT{0, 0, 20, 20}, IsRed), 2 * 10 + 2 * 3);
  EXPECT_EQ(g.at(5, 3), kWhite);
}

TEST(Painter, ImagesScaleAndKeepTransparentPixels) {
  const Rgb pixels[4] = {kRed, 0x0000FF, 0x00FF00, kRed};
  const bool transparent[4] = {false, false, false, true};
  PixelFrame f(10, 10);
  Painter(f, POINT{1, 1}, RECT{0, 0, 10, 10})
      .image(0, 0, 4, 4, ce::display::ImageView{2, 2, pixels, transparent});
  EXPECT_EQ(f.at(1, 1), kRed);
  EXPECT_EQ(f.at(2, 2), kRed);
  EXPECT_EQ(f.at(3, 1), 0x0000FFu);
  EXPECT_EQ(f.at(1, 3), 0x00FF00u);
  EXPECT_EQ(f.at(3, 3), kWhite);  // transparent
}

TEST(FontTest, TheListFontIsTwelvePixelsWithRealProportions) {
  const Font& font = Font::Get(FontRequest{12, 5, false});
  ASSERT_TRUE(font.hasFace()) << "fonts-dejavu-core is needed";
  EXPECT_EQ(font.height(), 12);
  EXPECT_GT(font.ascent(), 7);
  EXPECT_LT(font.ascent(), 12);
  EXPECT_EQ(font.averageWidth(), 5);
  // A proportional face: narrow and wide letters differ, and a text's
  // width is the sum of its advances.
  EXPECT_LT(font.measure(U"iiii"), font.measure(U"WWWW"));
  EXPECT_EQ(font.measure(U"Wi"), font.advance(U'W') + font.advance(U'i'));
  EXPECT_EQ(font.measure(u"a\U0001F600"), font.advance(U'a') + font.advance(U'\U0001F600'));
  const std::u32string sample = U"readme.txt";
  int width = font.measure(sample);
  EXPECT_GT(width, 30);
  EXPECT_LT(width, 60);
  EXPECT_EQ(font.fit(sample, width), sample.size());
  EXPECT_EQ(font.fit(sample, width - 1), sample.size() - 1);
  EXPECT_EQ(font.fit(sample, 0), 0u);
  // Bold is wider than regular at the same size.
  EXPECT_GT(Font::Get(FontRequest{12, 0, true}).measure(sample),
            Font::Get(FontRequest{12, 0, false}).measure(sample));
}

// A fixed pitch is DejaVu Sans Mono: every character advances alike, at
// the width asked for (the terminal's cell, 5 pixels) or the face's own.
TEST(FontTest, AFixedPitchAdvancesEveryCharacterAlike) {
  for (int width : {5, 0}) {
    SCOPED_TRACE(width);
    const Font& font = Font::Get(FontRequest{12, width, false, true});
    ASSERT_TRUE(font.hasFace());
    EXPECT_EQ(font.height(), 12);
    const int step = font.advance(U'0');
    if (width > 0) {
      EXPECT_EQ(step, width);
    }
    for (char32_t c : std::u32string(U"iW.mA0F "))
      EXPECT_EQ(font.advance(c), step) << static_cast<char>(c);
    EXPECT_EQ(font.measure(U"00000000 48 65"), 14 * step);
  }
  EXPECT_NE(Font::Get(FontRequest{12, 5, false, true}).measure(U"iiii"),
            Font::Get(FontRequest{12, 5, false, false}).measure(U"iiii"))
      << "the proportional face stays as it was";
}

TEST(FontTest, TextInkStaysInsideItsMeasuredBoxAndItsLimit) {
  const Font& font = Font::Get(FontRequest{12, 5, false});
  const std::u32string text = U"Hello, gjpq";
  PixelFrame f(120, 30);
  Painter p(f, POINT{0, 0}, RECT{0, 0, 120, 30});
  int drawn = p.text(10, 5, text, font, 0x000000);
  EXPECT_EQ(drawn, font.measure(text));
  EXPECT_GT(Count(f, RECT{10, 5, 10 + drawn + 1, 17}, NotWhite), 30);
  EXPECT_EQ(Count(f, RECT{0, 0, 120, 30}, NotWhite), Count(f, RECT{9, 5, 10 + drawn + 1, 17}, NotWhite));

  // Cut at a width: whole glyphs only, nothing past the limit.
  PixelFrame g(120, 30);
  Painter q(g, POINT{0, 0}, RECT{0, 0, 120, 30});
  int cut = q.text(10, 5, text, font, 0x000000, 20);
  EXPECT_LE(cut, 20);
  EXPECT_EQ(cut, font.measure(text.substr(0, font.fit(text, 20))));
  EXPECT_EQ(Count(g, RECT{30, 0, 120, 30}, NotWhite), 0);
}

// Chinese, Japanese and Korean, which DejaVu lacks, come from the fallback
// face at the same size: each its own glyph (not one box for all), as wide
// as the two cells a wide character takes, with ink inside the line.
TEST(FontTest, CharactersTheFaceLacksComeFromTheFallbackFace) {
  for (bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    const Font& font = Font::Get(FontRequest{12, 0, bold});
    std::vector<std::vector<std::uint8_t>> seen;
    for (char32_t c : U"\u4E2D\u6587\u65E5\u3042\u30AB\uD55C\uAE00") {
      if (c == 0) continue;
      const auto& g = font.glyph(c);
      EXPECT_GE(g.advance, 9) << std::hex << static_cast<unsigned>(c);
      EXPECT_LE(g.advance, 12) << std::hex << static_cast<unsigned>(c);
      EXPECT_LE(g.top, font.ascent() + 1);
      for (const auto& other : seen) EXPECT_NE(g.coverage, other) << std::hex << static_cast<unsigned>(c);
      seen.push_back(g.coverage);
    }
  }
}

TEST(Png, WritesTheFrameAndReadsBackTheSame) {
  PixelFrame f(176, 220);
  Painter(f, POINT{0, 0}, RECT{0, 0, 176, 220}).fill(RECT{10, 20, 30, 40}, 0x123456);
  std::string path =
      (std::filesystem::temp_directory_path() / ("pixels-test-" + std::to_string(getpid()) + ".png"));
  std::string error;
  ASSERT_TRUE(ce::display::WritePng(f, path, &error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 176u);
  EXPECT_EQ(image.height, 220u);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto at = [&](int x, int y) {
    const png_byte* p = &rgb[(static_cast<size_t>(y) * 176 + x) * 3];
    return (Rgb(p[0]) << 16) | (Rgb(p[1]) << 8) | p[2];
  };
  EXPECT_EQ(at(10, 20), 0x123456u);
  EXPECT_EQ(at(29, 39), 0x123456u);
  EXPECT_EQ(at(30, 40), kWhite);
  std::remove(path.c_str());

  // A folder that is not there: a clear error and no file.
  EXPECT_FALSE(ce::display::WritePng(f, "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
