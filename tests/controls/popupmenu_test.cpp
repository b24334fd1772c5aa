// Popup menus on their own, with menus made for the case: nested popups,
// greyed items, more items than numbers or rows, empty and separator-only
// menus, and a quit message arriving while one is open.
#include "platform/controls/popupmenu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "tests/display/scripted_display.h"

namespace {

using ce::res::MenuItem;
using testing_display::InstallScript;
using testing_display::ScriptedDisplay;

// These cases drive TrackSoftKeyPopup with menus built in memory and a display that plays prepared
// input. A case first queues keys and checks on the script, then calls Track, which runs the popup
// until it closes and returns the chosen item's id, or 0 when nothing was chosen. Queued checks
// therefore run inside Track, while the popup is still open. TearDown demands that the script was
// played to its end, so a popup that closes too early fails the case even if its answer was right.
MenuItem Item(WORD id, const char16_t* text, WORD flags = 0) {
  return MenuItem{flags, id, text, {}};
}
// A separator is the all-zero item: no flags, no id and no text. It still takes a row, and
// OpenPopupItems lists it as an empty string.
MenuItem Separator() {
  return MenuItem{};
}
MenuItem Popup(const char16_t* text, std::vector<MenuItem> items) {
  // Flag 0x10 marks an item that opens a nested menu; its id stays 0 because choosing it yields no
  // answer of its own.
  return MenuItem{0x10, 0, text, std::move(items)};
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    script_ = &InstallScript();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Host";
    ASSERT_NE(RegisterClassW(&wc), 0);
    owner_ = CreateWindowExW(0, u"Host", u"Host", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Asked before the reset, which removes the windows and would hide a popup left open.
    EXPECT_FALSE(ce::controls::OpenPopupItems());
    ce::core::ResetPlatform();
    EXPECT_TRUE(ce::core::TopLevelWindows().empty()) << "a case leaked windows";
    EXPECT_TRUE(script_->done()) << "the script was not played to its end";
    ce::display::SetCurrent(nullptr);
  }

  UINT Track(const std::vector<MenuItem>& items, UINT softKey = VK_TSOFT1) {
    return ce::controls::TrackSoftKeyPopup(items, owner_, softKey);
  }

  // Only queues the check. The texts are captured by value because the lambda runs later, inside
  // Track, when this parameter no longer exists.
  void ExpectOpen(std::vector<std::u16string> texts) {
    script_->Check([texts] {
      auto items = ce::controls::OpenPopupItems();
      ASSERT_TRUE(items);
      EXPECT_EQ(*items, texts);
    });
  }

  ScriptedDisplay* script_ = nullptr;
  HWND owner_;
};

// Row numbers and ids differ on purpose: '3' picks the third row, "B", whose id is 2.
const std::vector<MenuItem> kNested = {Item(1, u"A"), Popup(u"Sub", {Item(10, u"X"), Item(11, u"Y")}),
                                       Item(2, u"B")};

TEST_F(PopupMenuTest, RightOpensANestedPopupAndItsItemIsTheChoice) {
  script_->Key(VK_TDOWN).Key(VK_TRIGHT);
  ExpectOpen({u"X", u"Y"});
  script_->Key(VK_TDOWN).Key(VK_TACTION);
  EXPECT_EQ(Track(kNested), 11u);
}

TEST_F(PopupMenuTest, LeftAndBackCloseOneLevel) {
  // The number opens "Sub" directly. Left returns to the outer menu with "Sub" still highlighted,
  // so the action key reopens it; Back also closes just one level, leaving the outer menu to take
  // '3'.
  script_->Key('2');
  ExpectOpen({u"X", u"Y"});
  script_->Key(VK_TLEFT);
  ExpectOpen({u"A", u"Sub", u"B"});
  script_->Key(VK_TACTION);  // still on "Sub": opens it again
  ExpectOpen({u"X", u"Y"});
  script_->Key(VK_TBACK).Key('3');
  EXPECT_EQ(Track(kNested), 2u);
}

TEST_F(PopupMenuTest, SoftKeyAndHomeCloseEveryLevel) {
  for (UINT key : {UINT{VK_TSOFT1}, UINT{VK_TSOFT2}, UINT{VK_THOME}}) {
    script_->Key('2').Key(key);
    EXPECT_EQ(Track(kNested), 0u) << key;
    EXPECT_EQ(ce::core::TopLevelWindows().size(), 1u) << "both popup windows are gone";
  }
}

TEST_F(PopupMenuTest, GreyedItemsAreShownButNotChosen) {
  // Flag 0x01 greys an item. Neither the action key on the first row nor '1' closes the popup; Up
  // then wraps from "Off" to "On".
  std::vector<MenuItem> items = {Item(1, u"Off", 0x01), Item(2, u"On")};
  script_->Key(VK_TACTION).Key('1');
  ExpectOpen({u"Off", u"On"});
  script_->Key(VK_TUP).Key(VK_TACTION);
  EXPECT_EQ(Track(items), 2u);
}

// Numbers go up to 9; later items are reached with the arrows, and the
// popup scrolls when it is taller than the work area.
TEST_F(PopupMenuTest, ManyItems) {
  std::vector<MenuItem> items;
  std::vector<std::u16string> texts;
  for (WORD i = 1; i <= 20; ++i) {
    std::u16string text = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i - 1));
    texts.push_back(text);
    items.push_back(MenuItem{0, i, text, {}});
  }
  script_->Key('9');
  EXPECT_EQ(Track(items), 9u);
  // Up from the first row wraps to the last, the only short way to id 20, which has no number key.
  script_->Key(VK_TUP).Key(VK_TACTION);
  EXPECT_EQ(Track(items), 20u);
  script_->Check([] {
    HWND popup = ce::core::TopLevelWindows().back();
    RECT r{};
    GetWindowRect(popup, &r);
    RECT work = ce::core::WorkArea();
    EXPECT_GE(r.top, work.top);
    EXPECT_EQ(r.bottom, work.bottom);
  });
  script_->Key(VK_TBACK);
  EXPECT_EQ(Track(items, VK_TSOFT2), 0u);
}

TEST_F(PopupMenuTest, EmptyMenuDoesNotOpen) {
  EXPECT_EQ(Track({}), 0u);
  // No wait for input took place, so the empty menu returned without running a loop.
  EXPECT_EQ(script_->waits(), 0);
}

TEST_F(PopupMenuTest, SeparatorsOnlyOffersNothingToChoose) {
  script_->Key(VK_TDOWN).Key(VK_TACTION).Key('1');
  ExpectOpen({u"", u""});
  script_->Key(VK_TBACK);
  EXPECT_EQ(Track({Separator(), Separator()}), 0u);
}

TEST_F(PopupMenuTest, QuitMessageClosesThePopupAndReachesTheOuterLoop) {
  // The popup's loop must give up with 0 and leave the quit message, exit code 5 included, for the
  // caller's loop to find.
  script_->Check([] { PostQuitMessage(5); });
  EXPECT_EQ(Track(kNested), 0u);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_QUIT});
  EXPECT_EQ(msg.wParam, 5u);
}

}  // namespace
