// File, Recover Entries... through the real program, on archives made by
// Info-ZIP and 7-Zip (tests/archive/fixtures/cut/) cut at lengths that
// fall in a local header, in data, in a data descriptor, just before the
// directory and inside it: the entries whose data is whole are listed and
// the summary counts them; one whose data was changed fails its CRC and is
// left out; View and Extract All read what was recovered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;
using namespace std::chrono_literals;
using vl::testing::ReadBytes;
using vl::testing::WriteBytes;

std::string Fixture(const std::string& name) {
  return ReadBytes(std::string(VL_FIXTURE_DIR) + "/" + name);
}

class RecoverE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = e2e::FreshTestFolder("recover"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start(const std::string& bytes) {
    archive_ = dir_ / "cut.zip";
    EXPECT_TRUE(WriteBytes(archive_.string(), bytes));
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()}, dir_ / "home");
  }
  static std::string BoxText(const json& s) {
    return s["messagebox"].is_object() ? s["messagebox"]["text"].get<std::string>() : "";
  }
  static std::vector<std::string> Rows(const json& s) {
    std::vector<std::string> rows;
    for (const auto& row : s["list"]["rows"])
      rows.push_back(row[2].get<std::string>().empty() ? row[0].get<std::string>()
                                                        : row[2].get<std::string>() + "/" + row[0].get<std::string>());
    return rows;
  }
  // The archive does not open ("NON VALIDE", or the listing's own message
  // when minizip takes the end record but the walk fails); File, Recover
  // Entries...: the summary.
  std::string Recover(Program& p) {
    json s = p.State();
    EXPECT_TRUE(BoxText(s) == "NON VALIDE" || BoxText(s) == "Unable to open file...") << BoxText(s);
    EXPECT_TRUE(p.Key("ACTION"));
    EXPECT_TRUE(p.Key("SOFT1"));
    // The command's number in the File popup, which other commands join too.
    json menu;
    for (int i = 0; i < 2000 && (menu = p.State()["menu"]).is_null(); ++i) std::this_thread::sleep_for(5ms);
    int number = 0;
    for (const auto& item : menu) {
      if (item == "") continue;
      number++;
      if (item == "Recover Entries...") break;
    }
    EXPECT_TRUE(p.Key(std::to_string(number)));
    for (int i = 0; i < 2000 && !(s = p.State())["messagebox"].is_object(); ++i) std::this_thread::sleep_for(5ms);
    const std::string text = BoxText(s);
    EXPECT_TRUE(p.Key("ACTION"));
    return text;
  }

  fs::path dir_;
  fs::path archive_;
};

std::string Found(size_t n) {
  if (n == 0) return "No entry was found whole: the archive is damaged.";
  return std::to_string(n) + (n == 1 ? " entry" : " entries") + " found whole: the archive is damaged.";
}

TEST_F(RecoverE2eTest, TheEntriesWhoseDataIsWholeAreListedAtEveryCut) {
  struct Case {
    const char* file;
    size_t length;
    const char* where;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> stream = {"sample.txt", "small.bin", "docs/tail.txt"};
  const std::vector<std::string> sized = {"docs/tail.txt", "sample.txt", "small.bin"};
  const Case cases[] = {
      {"stream.zip", 20, "in the first local header", {}},
      {"stream.zip", 500, "in the first entry's data", {}},
      {"stream.zip", 857, "in the first data descriptor", {}},
      {"stream.zip", 865, "right after the first descriptor", {stream[0]}},
      {"stream.zip", 880, "in the second local header", {stream[0]}},
      {"stream.zip", 4000, "in the second entry's data", {stream[0]}},
      {"stream.zip", 6915, "in the second data descriptor", {stream[0]}},
      {"stream.zip", 7793, "just before the directory", stream},
      {"stream.zip", 7850, "in the directory", stream},
      {"stream.zip", 7970, "in the end record", stream},
      {"sized.zip", 600, "in the first entry's data", {}},
      {"sized.zip", 4200, "in the third local header", {sized[0], sized[1]}},
      {"sized.zip", 10209, "a byte short of the third entry's data", {sized[0], sized[1]}},
      {"sized.zip", 10210, "just before the directory", sized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " cut " + c.where + " (" + std::to_string(c.length) + ")");
    auto p = Start(Fixture(c.file).substr(0, c.length));
    EXPECT_EQ(Recover(*p), Found(c.rows.size()));
    EXPECT_EQ(Rows(p->State()), c.rows);
  }
}

TEST_F(RecoverE2eTest, AnEntryWhoseDataFailsItsCrcIsLeftOut) {
  std::string bytes = Fixture("stream.zip").substr(0, 7793);
  bytes[3000] ^= 0x20;  // inside small.bin's deflate data
  auto p = Start(bytes);
  EXPECT_EQ(Recover(*p), Found(2));
  EXPECT_EQ(Rows(p->State()), (std::vector<std::string>{"sample.txt", "docs/tail.txt"}));
}

TEST_F(RecoverE2eTest, RecoveredEntriesAreViewedAndExtractedAndOpeningAgainSaysNonValide) {
  auto p = Start(Fixture("stream.zip").substr(0, 7000));
  EXPECT_EQ(Recover(*p), Found(2));
  // small.bin viewed: its header names it.
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "SOFT2", "3"}));
  bool shown = false;
  for (const std::string& row : p->Screen()) shown = shown || row.find("6,000 bytes") != std::string::npos;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p->Key("SOFT2"));

  ASSERT_TRUE(p->Keys({"SOFT2", "1", "SOFT1"}));
  json s;
  for (int i = 0; i < 2000 && !(s = p->State())["messagebox"].is_object(); ++i) std::this_thread::sleep_for(5ms);
  const fs::path dest = dir_ / "cut";
  EXPECT_EQ(BoxText(s), "2 files written to " + dest.string() + ".");
  EXPECT_EQ(ReadBytes((dest / "sample.txt").string()), Fixture("../sample.txt"));
  std::string small(6000, '\0');
  unsigned x = 5;
  for (char& c : small) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  EXPECT_EQ(ReadBytes((dest / "small.bin").string()), small);
  ASSERT_TRUE(p->Key("ACTION"));

  // The archive opened again is the damaged file it is.
  ASSERT_TRUE(p->Keys({"SOFT1", "1"}));
  ASSERT_TRUE(p->Key("SOFT1"));  // OK on the listed archive, selected
  EXPECT_EQ(BoxText(p->State()), "NON VALIDE");
}

}  // namespace
