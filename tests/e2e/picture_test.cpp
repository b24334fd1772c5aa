// The screen's pixels as a user sees them: `shot` pictures of the real
// program on a small listing, read back with libpng. What matters is
// compared, not whole pictures: the size, the selected row's band in the
// highlight colour moving with Down, the texts' ink inside their column
// boxes, and the icon's pixels in the title bar.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;

using Rgb = std::uint32_t;
constexpr Rgb kNavy = 0x000080;  // the highlight and the title bar
constexpr int kRowHeight = 12;
constexpr int kFirstRow = 24;  // below the title bar and the list's header

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  std::vector<bool> transparent;
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture ReadPng(const fs::path& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    p.pixels.push_back((Rgb(rgba[i]) << 16) | (Rgb(rgba[i + 1]) << 8) | rgba[i + 2]);
    p.transparent.push_back(rgba[i + 3] < 128);
  }
  return p;
}

bool Dark(Rgb p) {
  return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 160;
}

int CountIn(const Picture& pic, int left, int top, int right, int bottom, bool (*pred)(Rgb)) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += pred(pic.at(x, y));
  return n;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("picture");
    archive_ = dir_ / "small.zip";
    zipFile zf = zipOpen64(archive_.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{{"readme.txt", 10},
                                                                                {"docs/img/logo.png", 20500},
                                                                                {"docs/guide.txt", 2100},
                                                                                {"src/main.c", 1500}}) {
      zip_fileinfo info{};
      ASSERT_EQ(zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
      std::string data(size, 'x');
      ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
      ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
    program_ =
        std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()}, dir_ / "home");
    state_ = program_->State();
    ASSERT_TRUE(state_.is_object());
  }
  void TearDown() override {
    program_.reset();
    fs::remove_all(dir_);
  }

  Picture Shot(const std::string& name) {
    fs::path path = dir_ / name;
    auto answer = program_->Command("shot " + path.string());
    EXPECT_TRUE(answer && answer->empty()) << "shot answered with an error";
    return ReadPng(path);
  }

  // The highlight's pixels in a row's band across the columns.
  int LitPixels(const Picture& pic, int row) {
    return CountIn(pic, 0, kFirstRow + row * kRowHeight, Total(), kFirstRow + (row + 1) * kRowHeight,
                   [](Rgb p) { return p == kNavy; });
  }
  int Total() {
    int total = 0;
    for (const auto& c : state_["list"]["columns"]) total += c["width"].get<int>();
    return total;
  }

  fs::path dir_;
  fs::path archive_;
  std::unique_ptr<Program> program_;
  json state_;
};

TEST_F(PictureTest, TheSelectedRowsBandIsInTheHighlightAndMovesWithDown) {
  Picture before = Shot("before.png");
  ASSERT_EQ(before.width, 176);
  ASSERT_EQ(before.height, 220);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(LitPixels(before, row), 0) << "nothing selected yet, row " << row;

  ASSERT_TRUE(program_->Key("DOWN"));
  Picture first = Shot("first.png");
  const int band = Total() * kRowHeight;
  // The band is the highlight but for its text, which is drawn in white.
  EXPECT_GT(LitPixels(first, 0), band * 3 / 4);
  EXPECT_LT(LitPixels(first, 0), band);
  EXPECT_EQ(LitPixels(first, 1), 0);

  ASSERT_TRUE(program_->Key("DOWN"));
  Picture second = Shot("second.png");
  EXPECT_EQ(LitPixels(second, 0), 0);
  EXPECT_GT(LitPixels(second, 1), band * 3 / 4);
  EXPECT_EQ(LitPixels(second, 2), 0);
}

TEST_F(PictureTest, EveryTextsInkLiesInsideItsColumnsBox) {
  Picture pic = Shot("list.png");
  ASSERT_EQ(pic.width, 176);
  const json& rows = state_["list"]["rows"];
  ASSERT_EQ(rows.size(), 4u);
  for (size_t row = 0; row < rows.size(); ++row) {
    const int top = kFirstRow + static_cast<int>(row) * kRowHeight;
    int x = 0;
    for (size_t col = 0; col < 3; ++col) {
      const int width = state_["list"]["columns"][col]["width"].get<int>();
      const bool empty = rows[row][col].get<std::string>().empty();
      const int ink = CountIn(pic, x, top, x + width - 5, top + kRowHeight, Dark);
      if (empty)
        EXPECT_EQ(ink, 0) << "row " << row << " column " << col;
      else
        EXPECT_GT(ink, 8) << "row " << row << " column " << col;
      // A character's space at the right of each column stays blank.
      EXPECT_EQ(CountIn(pic, x + width - 5, top, x + width, top + kRowHeight, Dark), 0)
          << "row " << row << " column " << col;
      x += width;
    }
    EXPECT_EQ(CountIn(pic, x, top, 176, top + kRowHeight, Dark), 0)
        << "row " << row << " right of the columns";
  }
  // The rows below the list are blank down to the soft-key bar, which
  // takes the last whole row of 12 pixels.
  const int bar = (220 / kRowHeight - 1) * kRowHeight;
  EXPECT_EQ(CountIn(pic, 0, kFirstRow + 4 * kRowHeight, 176, bar, Dark), 0);
  EXPECT_GT(CountIn(pic, 0, bar, 176, bar + kRowHeight, Dark), 176 * kRowHeight / 2) << "the black bar";
}

TEST_F(PictureTest, TheIconIsInTheTitleBarAsItsOwnPixels) {
  Picture pic = Shot("title.png");
  Picture icon = ReadPng(ICON16_PNG);  // the icon's 16 x 16 picture, enlarged
  ASSERT_GT(icon.width, 0);
  const int scale = icon.width / 16;
  const int size = 10;  // the title bar's height less a pixel above and below
  int opaque = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int ix = (x * 16 / size) * scale + scale / 2;
      const int iy = (y * 16 / size) * scale + scale / 2;
      const size_t i = static_cast<size_t>(iy) * icon.width + ix;
      const Rgb want = icon.transparent[i] ? kNavy : icon.pixels[i];
      opaque += !icon.transparent[i];
      EXPECT_EQ(pic.at(1 + x, 1 + y), want) << x << "," << y;
    }
  EXPECT_GT(opaque, 20);
}

// The icon theme's sizes are the pictures drawn by their nearest pixels:
// a whole multiple of the 32 pixel one where the size is one, else the 16
// pixel one; every pixel is one of the picture's, none blended.
TEST(ThemeIconTest, EachSizeIsAPictureByItsNearestPixels) {
  const Picture small = ReadPng(ICON16_PNG);  // each picture enlarged 8 times
  const Picture large = ReadPng(ICON32_PNG);
  ASSERT_EQ(small.width, 16 * 8);
  ASSERT_EQ(large.width, 32 * 8);
  struct Case {
    int side;
    const Picture* from;
    int pictureSide;
  };
  for (const Case& c : {Case{16, &small, 16}, Case{24, &small, 16}, Case{32, &large, 32}, Case{48, &small, 16},
                        Case{64, &large, 32}, Case{128, &large, 32}, Case{256, &large, 32}}) {
    SCOPED_TRACE(c.side);
    const std::string side = std::to_string(c.side);
    const Picture icon = ReadPng(fs::path(THEME_ICONS) / (side + "x" + side + ".png"));
    ASSERT_EQ(icon.width, c.side);
    ASSERT_EQ(icon.height, c.side);
    int wrong = 0;
    for (int y = 0; y < c.side; ++y)
      for (int x = 0; x < c.side; ++x) {
        const int sx = x * c.pictureSide / c.side * 8 + 4;
        const int sy = y * c.pictureSide / c.side * 8 + 4;
        const size_t i = static_cast<size_t>(sy) * c.from->width + sx;
        const size_t j = static_cast<size_t>(y) * icon.width + x;
        const bool clear = c.from->transparent[i];
        wrong += icon.transparent[j] != clear || (!clear && icon.pixels[j] != c.from->pixels[i]);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PictureTest, AShotThatCannotBeWrittenIsAnErrorAndTheProgramGoesOn) {
  auto answer = program_->Command("shot " + (dir_ / "no-such-folder" / "x.png").string());
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0].rfind("error: ", 0), 0u) << (*answer)[0];
  EXPECT_TRUE(program_->State().is_object());
}

// An archive that cannot be opened: its message box fills the work area
// under a caption bar, with the wait cursor that the listing set showing
// over it in the middle of the screen, as the device shows both.
TEST_F(PictureTest, AMessageBoxOverTheWaitCursor) {
  const fs::path junk = dir_ / "junk.zip";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an archive", f);
    std::fclose(f);
  }
  program_.reset();
  program_ =
      std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{junk.string()}, dir_ / "home2");
  json s = program_->State();
  ASSERT_TRUE(s["messagebox"].is_object()) << s.dump();
  Picture pic = Shot("box.png");
  ASSERT_EQ(pic.width, 176);
  constexpr Rgb kTeal = 0x008080;  // the box's caption bar
  EXPECT_GT(CountIn(pic, 0, 12, 176, 24, [](Rgb p) { return p == kTeal; }), 176 * 12 / 2);
  EXPECT_GT(CountIn(pic, 0, 36, 176, 48, Dark), 10) << "the text under the caption";
  constexpr Rgb kSand = 0xC08000;  // the hourglass
  EXPECT_GT(CountIn(pic, 76, 98, 100, 122, [](Rgb p) { return p == kSand; }), 10);
  EXPECT_EQ(CountIn(pic, 0, 24, 60, 200, [](Rgb p) { return p == kSand; }), 0) << "only in the middle";
}

}  // namespace
