// The listing of a large archive through the real program: the first
// screen is up while the walk goes on, `state` is answered during it with
// the wait cursor, typed keys wait for its end and then act, and the end of
// the input during the walk ends the program at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using vl::testing::BuildRawZip;
using vl::testing::RawEntry;

constexpr int kEntries = 400000;

class ListingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("listing");
    std::vector<RawEntry> entries;
    entries.reserve(kEntries);
    char name[32];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(name, sizeof name, "d%03d/f%07d.txt", i / 1000, i);
      entries.push_back({name, 0, 0, ""});
    }
    archive_ = dir_ / "big.zip";
    // More entries than the end record's 16-bit count holds: it says
    // 0xFFFF, which promises nothing, and the walk goes to the last record.
    std::string bytes = BuildRawZip(entries).bytes;
    for (size_t at : {bytes.size() - 14, bytes.size() - 12}) bytes[at] = bytes[at + 1] = '\xFF';
    ASSERT_TRUE(vl::testing::WriteBytes(archive_.string(), bytes));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Two threads: the walk takes long enough to be seen going on.
  std::unique_ptr<Program> Start() {
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()},
                                     dir_ / "home", std::vector<std::string>{"CE_POOL_THREADS=2"});
  }

  fs::path dir_;
  fs::path archive_;
};

bool ShowsRow(const std::vector<std::string>& screen, const std::string& text) {
  for (const std::string& row : screen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ListingE2eTest, TheFirstScreenIsUpWhileTheWalkGoesOnAndTypingWaitsForItsEnd) {
  auto p = Start();
  // The first answer comes once the first rows are drawn.
  const std::vector<std::string> first = p->Screen();
  EXPECT_TRUE(ShowsRow(first, "f000000")) << "the first rows are on the first screen";
  nlohmann::json during = p->State();
  ASSERT_TRUE(during.is_object());
  EXPECT_EQ(during["cursor"], "wait");
  EXPECT_GT(during["list"]["rows"].size(), 0u);
  EXPECT_LT(during["list"]["rows"].size(), static_cast<size_t>(kEntries)) << "answered during the walk";

  EXPECT_TRUE(ShowsRow(first, "\u231b")) << "the wait cursor is in the title bar";

  // Typed text is answered once it acted, after the walk: the type-ahead
  // finds the last row, which only a filled list holds.
  ASSERT_TRUE(p->Command("type f0399999").has_value());
  const std::vector<std::string> after = p->Screen();
  EXPECT_TRUE(ShowsRow(after, "f0399999")) << "the last row was found";
  EXPECT_FALSE(ShowsRow(after, "\u231b")) << "the walk has ended";
  p->CloseInput();
  EXPECT_EQ(p->Wait(), 3);
}

TEST_F(ListingE2eTest, CommandsSentBehindAKeyDuringTheWalkAreAnsweredAfterIt) {
  auto p = Start();
  ASSERT_FALSE(p->Screen().empty());  // the walk is under way
  // A script sends ahead without waiting: the key's answer must come first
  // and the screen after it must show the key's effect.
  std::optional<std::vector<std::string>> key = p->Command("key POUND\nscreen");
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(key->empty()) << "the first answer is the key's own";
  // A blank line asks nothing; this reads the screen's answer.
  std::optional<std::vector<std::string>> screen = p->Command("");
  ASSERT_TRUE(screen.has_value());
  EXPECT_TRUE(ShowsRow(*screen, "f0399999")) << "# moved to the last row";
  EXPECT_FALSE(ShowsRow(*screen, "\u231b")) << "the walk has ended";
  p->CloseInput();
  EXPECT_EQ(p->Wait(), 3);
}

TEST_F(ListingE2eTest, TheEndOfTheInputDuringTheWalkEndsTheProgramAtOnce) {
  auto p = Start();
  ASSERT_FALSE(p->Screen().empty());  // the walk is under way
  const auto before = std::chrono::steady_clock::now();
  p->CloseInput();
  EXPECT_EQ(p->Wait(std::chrono::seconds(5)), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
