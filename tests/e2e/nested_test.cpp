// An archive inside an archive through the real program (fixture
// tests/archive/fixtures/nested/outer.zip, made by Info-ZIP): View Selected
// and the centre key on a stored archive list its entries; an entry two
// levels in is viewed and extracted; Back returns level by level with the
// entry that was opened selected. A deflated one (packed.zip) is read from
// a copy that has no name in the temporary folder.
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

class NestedE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("nested");
    fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/outer.zip", dir_ / "outer.zip");
    fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/packed.zip", dir_ / "packed.zip");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::string> Names(const json& s) {
    std::vector<std::string> names;
    for (const auto& row : s["list"]["rows"]) names.push_back(row[0].get<std::string>());
    return names;
  }
  static json WaitForBox(Program& p) {
    json s;
    for (int i = 0; i < 4000 && !(s = p.State())["messagebox"].is_object(); ++i) std::this_thread::sleep_for(5ms);
    return s;
  }

  fs::path dir_;
};

TEST_F(NestedE2eTest, InnerArchivesAreListedViewedExtractedAndLeftWithBack) {
  Program p(VANDRELISK_EXE, {(dir_ / "outer.zip").string()}, dir_ / "home");
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  // View Selected on middle.zip, then the centre key on inner.zip.
  ASSERT_TRUE(p.Keys({"DOWN", "SOFT2", "3"}));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.txt", "inner.zip"}));
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));

  // inner.txt viewed, then back to the inner list.
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  bool shown = false;
  for (const std::string& row : p.Screen()) shown = shown || row.rfind("inner", 0) == 0;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p.Key("SOFT2"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));

  // Extract All, beside the outermost archive.
  ASSERT_TRUE(p.Keys({"SOFT2", "1", "SOFT1"}));
  const json s = WaitForBox(p);
  const fs::path dest = dir_ / "inner";
  EXPECT_EQ(s["messagebox"]["text"], "2 files written to " + dest.string() + ".");
  EXPECT_EQ(ReadBytes((dest / "inner.txt").string()), "inner\n");
  EXPECT_EQ(ReadBytes((dest / "sample.txt").string()), ReadBytes(std::string(VL_FIXTURE_DIR) + "/sample.txt"));
  ASSERT_TRUE(p.Key("ACTION"));

  // Back, level by level, the opened entry selected.
  ASSERT_TRUE(p.Key("BACK"));
  json back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"middle.txt", "inner.zip"}));
  EXPECT_EQ(back["list"]["selected"], 1);
  ASSERT_TRUE(p.Key("BACK"));
  back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  EXPECT_EQ(back["list"]["selected"], 0);
  // At the outermost, Back leaves the list as it is.
  ASSERT_TRUE(p.Key("BACK"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  // A stored entry that is not an archive is viewed as before.
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  bool viewer = false;
  for (int i = 0; i < 2000 && !viewer; ++i) {
    const json state = p.State();
    for (const auto& w : state["windows"]) viewer = viewer || w["class"] == "VandreliskViewer";
    if (!viewer) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(viewer);
}

TEST_F(NestedE2eTest, ACompressedInnerArchiveIsReadFromACopyThatLeavesNothingBehind) {
  fs::create_directories(dir_ / "tmp");
  Program p(VANDRELISK_EXE, {(dir_ / "packed.zip").string()}, dir_ / "home",
            {"TMPDIR=" + (dir_ / "tmp").string()});
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  const json s = WaitForBox(p);
  EXPECT_EQ(s["messagebox"]["text"],
            "This archive is compressed inside the other: it is read from a copy in the temporary folder, removed "
            "when it is left.");
  ASSERT_TRUE(p.Key("ACTION"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the copy has no name while it is read";
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "SOFT2", "3"}));
  bool shown = false;
  for (const std::string& row : p.Screen()) shown = shown || row.rfind("inner", 0) == 0;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p.Keys({"SOFT2", "BACK"}));
  const json back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"inner.zip"}));
  EXPECT_EQ(back["list"]["selected"], 0);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

}  // namespace
