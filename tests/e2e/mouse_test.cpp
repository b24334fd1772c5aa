// The mouse through the headless driver's `click`, `dclick` and `wheel`,
// in device pixels, on the real program: each click aimed where `screen`
// shows the text, as a user aims at what is drawn. Soft keys, popup items,
// list rows, the Open dialog's tree, a message box; clicks outside a
// running menu are lost; the commands' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("mouse");
    archive_ = dir_ / "m.zip";
    ASSERT_TRUE(vl::testing::WriteZip(archive_.string(), {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"},
                                                          {"d.txt", "d"}, {"e.txt", "e"}}));
    fs::create_directories(dir_ / "sub");
    ASSERT_TRUE(vl::testing::WriteZip((dir_ / "sub" / "other.zip").string(), {{"o.txt", "o"}}));
    p_ = std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()}, dir_ / "home");
    ASSERT_TRUE(p_->State().is_object());
  }
  void TearDown() override {
    p_.reset();
    fs::remove_all(dir_);
  }

  // The middle of the first cell (5 x 12 pixels) where the screen shows
  // `text`, searched from the bottom row up (menus and bars lie low).
  std::optional<std::pair<int, int>> Where(const std::string& text) {
    std::vector<std::string> rows = p_->Screen();
    for (size_t r = rows.size(); r-- > 0;)
      if (size_t at = rows[r].find(text); at != std::string::npos)
        return std::make_pair(static_cast<int>(at) * 5 + 2, static_cast<int>(r) * 12 + 6);
    return std::nullopt;
  }
  bool Click(const std::string& text, const char* how = "click") {
    auto at = Where(text);
    if (!at) {
      ADD_FAILURE() << "no " << text << " on the screen";
      return false;
    }
    auto answer = p_->Command(std::string(how) + " " + std::to_string(at->first) + " " + std::to_string(at->second));
    return answer && answer->empty();
  }
  int Selected() { return p_->State()["list"]["selected"]; }

  fs::path dir_;
  fs::path archive_;
  std::unique_ptr<Program> p_;
};

// A click on a soft key's caption presses it, one on a popup's item
// chooses it; a click on a row selects it; the wheel moves as Up and Down.
TEST_F(MouseTest, SoftKeysPopupItemsRowsAndTheWheel) {
  ASSERT_TRUE(Click("b.txt"));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(p_->State()["focus"]["class"], "SysListView32");
  ASSERT_EQ(p_->Command("wheel -3"), std::vector<std::string>{});
  EXPECT_EQ(Selected(), 4) << "three rows down";
  ASSERT_EQ(p_->Command("wheel 1"), std::vector<std::string>{});
  EXPECT_EQ(Selected(), 3);
  ASSERT_EQ(p_->Command("click 2 " + std::to_string(14 * 12 + 6)), std::vector<std::string>{});
  EXPECT_EQ(Selected(), 3) << "below the last row nothing is selected";

  ASSERT_TRUE(Click("Action"));
  EXPECT_TRUE(p_->State()["menu"].is_array());
  ASSERT_TRUE(Click("a.txt")) << "the row shows beside the menu";
  json s = p_->State();
  EXPECT_TRUE(s["menu"].is_array()) << "a click outside an open menu is lost";
  EXPECT_EQ(s["list"]["selected"], 3);
  ASSERT_TRUE(Click("Action"));
  EXPECT_EQ(p_->State()["menu"], nullptr) << "its soft key closes it";

  ASSERT_TRUE(Click("File"));
  s = p_->State();
  ASSERT_TRUE(s["menu"].is_array());
  EXPECT_EQ(s["menu"][0], "Open...");
  ASSERT_TRUE(Click("Exit"));
  EXPECT_EQ(p_->Wait(), 0) << "File, Exit by the mouse ends the program";
}

// In the Open dialog: a click selects a tree row, a double click is the
// Action key (a folder expands, an archive is listed); Back's caption
// leaves the dialog.
TEST_F(MouseTest, TheOpenDialogsTreeTakesClicksAndDoubleClicks) {
  ASSERT_TRUE(Click("File"));
  ASSERT_TRUE(Click("Open..."));
  json s = p_->State();
  ASSERT_EQ(s["dialog"]["id"], 109);
  auto items = [&] {
    std::vector<std::string> texts;
    const json state = p_->State();
    for (const auto& item : state["tree"]["items"]) texts.push_back(item["text"]);
    return texts;
  };
  std::vector<std::string> before = items();
  auto sub = std::find(before.begin(), before.end(), "sub");
  ASSERT_NE(sub, before.end());
  ASSERT_TRUE(Click("sub"));
  EXPECT_EQ(p_->State()["tree"]["selected"], sub - before.begin());
  ASSERT_TRUE(Click("sub", "dclick"));
  std::vector<std::string> after = items();
  ASSERT_EQ(after.size(), before.size() + 1) << "the folder expanded";
  EXPECT_EQ(after[static_cast<size_t>(sub - before.begin()) + 1], "other.zip");
  ASSERT_TRUE(Click("Back"));
  EXPECT_EQ(p_->State()["dialog"], nullptr);

  ASSERT_TRUE(Click("File"));
  ASSERT_TRUE(Click("Open..."));
  ASSERT_TRUE(Click("sub", "dclick"));
  ASSERT_TRUE(Click("other.zip", "dclick"));
  s = p_->State();
  EXPECT_EQ(s["dialog"], nullptr);
  ASSERT_EQ(s["list"]["rows"].size(), 1u);
  EXPECT_EQ(s["list"]["rows"][0][0], "o.txt");
}

// A message box's soft key is clicked as any other.
TEST_F(MouseTest, AMessageBoxIsDismissedByItsSoftKey) {
  ASSERT_TRUE(Click("Action"));
  ASSERT_TRUE(Click("Extract Selected"));
  json s = p_->State();
  ASSERT_TRUE(s["messagebox"].is_object()) << "no row selected";
  ASSERT_TRUE(Click("OK"));
  EXPECT_EQ(p_->State()["messagebox"], nullptr);
}

TEST_F(MouseTest, CommandsWithoutTheirNumbersAreErrors) {
  for (const char* bad : {"click", "click 5", "click 5 6 7", "dclick x y", "wheel", "wheel up"}) {
    auto answer = p_->Command(bad);
    ASSERT_TRUE(answer) << bad;
    ASSERT_EQ(answer->size(), 1u) << bad;
    EXPECT_EQ((*answer)[0].rfind("error: usage: ", 0), 0u) << bad << ": " << (*answer)[0];
  }
  ASSERT_EQ(p_->Command("click -5 9999"), std::vector<std::string>{}) << "off the screen: nothing";
  EXPECT_TRUE(p_->State().is_object());
}

}  // namespace
