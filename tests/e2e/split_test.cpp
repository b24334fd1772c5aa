// Split archives through the real program (fixtures made by 7-Zip and
// Info-ZIP, tests/archive/fixtures/split/): listed, viewed and extracted as
// one archive; a part that is not there named in the message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "wait.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::BoxText;
using e2e::HasBox;
using e2e::Program;
using e2e::WaitFor;
using nlohmann::json;
using namespace std::chrono_literals;
using vl::testing::ReadBytes;

class SplitE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = e2e::FreshTestFolder("split"); }
  void TearDown() override { fs::remove_all(dir_); }

  void Copy(const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
      fs::copy_file(std::string(VL_FIXTURE_DIR) + "/split/" + part, dir_ / part);
  }
  std::unique_ptr<Program> Start(const std::string& part) {
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{(dir_ / part).string()},
                                     dir_ / "home");
  }
  static std::vector<std::string> Names(const json& s) {
    std::vector<std::string> names;
    for (const auto& row : s["list"]["rows"]) names.push_back(row[0].get<std::string>() + "|" + row[2].get<std::string>());
    return names;
  }

  fs::path dir_;
};

TEST_F(SplitE2eTest, AnInfoZipSetIsListedViewedAndExtractedAsOneArchive) {
  Copy({"set.z01", "set.z02", "set.zip"});
  auto p = Start("set.zip");
  json s = p->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"sample.txt|", "noise.bin|", "tail.txt|docs"}));

  // The last row, whose data is in the last part: its first line on the
  // screen.
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "DOWN", "SOFT2", "3"}));
  bool shown = false;
  for (const std::string& row : p->Screen()) shown = shown || row.find("000 soft smartphone") != std::string::npos;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p->Key("SOFT2"));  // Back to the list

  ASSERT_TRUE(p->Keys({"SOFT2", "1", "SOFT1"}));
  s = WaitFor(*p, [](const json& st) { return st["messagebox"].is_object(); });
  const fs::path dest = dir_ / "set";
  EXPECT_EQ(BoxText(s), "3 files written to " + dest.string() + ".");
  const std::string sample = ReadBytes(std::string(VL_FIXTURE_DIR) + "/sample.txt");
  EXPECT_EQ(ReadBytes((dest / "sample.txt").string()), sample);
  EXPECT_EQ(ReadBytes((dest / "docs/tail.txt").string()), sample);
  EXPECT_EQ(fs::file_size(dest / "noise.bin"), 135000u);
}

TEST_F(SplitE2eTest, SevenZipVolumesAreListedFromAMiddlePart) {
  Copy({"vol.zip.001", "vol.zip.002", "vol.zip.003"});
  auto p = Start("vol.zip.002");
  json s = p->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"tail.txt|docs", "sample.txt|", "small.bin|"}));
}

// The Open dialog offers a 7-Zip set by its first volume and an Info-ZIP
// set by its .zip, and neither's other parts; the first volume opens the
// whole set.
TEST_F(SplitE2eTest, TheOpenDialogOffersEachSetOnceAndItsFirstVolumeOpensIt) {
  Copy({"set.z01", "set.z02", "set.zip", "vol.zip.001", "vol.zip.002", "vol.zip.003"});
  auto p = std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{}, dir_ / "home",
                                     std::vector<std::string>{"HOME=" + dir_.string()});
  ASSERT_TRUE(p->Keys({"SOFT1", "1"}));  // File, Open...
  json s = p->State();
  ASSERT_TRUE(s["dialog"].is_object());
  std::vector<std::string> texts;
  for (const auto& item : s["tree"]["items"]) texts.push_back(item["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{dir_.string(), "home", "set.zip", "vol.zip.001", "/"}));
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "DOWN", "SOFT1"}));
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"tail.txt|docs", "sample.txt|", "small.bin|"}));
}

TEST_F(SplitE2eTest, APartThatIsNotThereIsNamed) {
  Copy({"set.z01", "set.zip"});
  auto p = Start("set.zip");
  json s = p->State();
  EXPECT_EQ(BoxText(s), "set.z02 is missing");
  ASSERT_TRUE(p->Key("ACTION"));
  EXPECT_EQ(p->State()["list"]["rows"].size(), 0u);
}

}  // namespace
