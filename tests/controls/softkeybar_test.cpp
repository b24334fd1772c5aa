// The soft-key bar as the program meets it: SHCreateMenuBar on the program's
// own two bars (captions, popups, commands with a high half of 0), missing
// and malformed resources, the bar that is shown and driven when several
// windows have one, and the bar's life with its owner. Keys arrive through
// a scripted display at the moments the platform is idle, as a user's would.
#include "platform/controls/softkeybar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/controls/popupmenu.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/display/state.h"
#include "platform/kernel/fault.h"
#include "res/resource.h"
#include "tests/display/scripted_display.h"
#include "tests/res/res_bytes.h"

namespace {

using testing_display::InstallScript;
using testing_display::RunMessageLoop;
using testing_display::ScriptedDisplay;

// One WM_COMMAND as OwnerProc received it. The window is kept beside the parameters because
// several windows can share the class, and some cases check which of them a command reached.
struct Command {
  HWND hwnd;
  WPARAM wParam;
  LPARAM lParam;
};
// Filled by OwnerProc for whichever window gets the command. It outlives a case, so SetUp empties
// it before the main window is made.
std::vector<Command> g_commands;

// Commands are recorded and swallowed; the rest gets the default handling. That matters for
// WM_CLOSE, which the default procedure turns into the destruction of the window that
// OwnerDestroyedUnderAnOpenPopup waits for.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    g_commands.push_back(Command{hwnd, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Gives the whole wParam in order of arrival, so a command with anything in its high half would
// not compare equal to its plain identifier.
std::vector<WPARAM> CommandIds() {
  std::vector<WPARAM> ids;
  for (const Command& c : g_commands) ids.push_back(c.wParam);
  return ids;
}

// Narrows each UTF-16 unit to one char, which is right for ASCII alone. The captions compared
// through it are ASCII; one with an accent would come out damaged.
std::string Utf8(const std::u16string& s) {
  return std::string(s.begin(), s.end());
}

class SoftKeyBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    // The reset comes before the class and the window, since every case registers "Owner" again
    // and demands a nonzero answer.
    ce::core::ResetPlatform();
    ce::kernel::SetFailures("");
    g_commands.clear();
    program_ = restest::Program();
    script_ = &InstallScript();
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"Owner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    main_ = MakeWindow(u"Main");
  }
  void TearDown() override {
    ce::core::ResetPlatform();
    ce::kernel::SetFailures("");
    // Asked after the reset, so a case may leave its windows open; what must hold is that the
    // reset has destroyed them all.
    EXPECT_TRUE(ce::core::TopLevelWindows().empty()) << "a case leaked windows";
    // The expectations inside a Check run when the loop plays that step. A loop that ended early
    // would skip them silently, and this is what would tell. It is asked before the display is
    // detached, so script_ is not used afterwards.
    EXPECT_TRUE(script_->done()) << "the script was not played to its end";
    ce::display::SetCurrent(nullptr);
  }

  // A failure is recorded but does not stop the case, and the null handle is passed on. A window
  // made later lies above the earlier ones, which decides whose bar is shown.
  HWND MakeWindow(const char16_t* title) {
    HWND hwnd = CreateWindowExW(0, u"Owner", title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, program_, nullptr);
    EXPECT_TRUE(hwnd);
    return hwnd;
  }

  // SHCreateMenuBar as the program calls it: a zeroed record and four fields.
  HWND MakeBar(HWND owner, UINT id, HINSTANCE instance = HINSTANCE()) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = owner;
    info.nToolBarId = id;
    info.hInstRes = instance ? instance : program_;
    if (!SHCreateMenuBar(&info)) return nullptr;
    EXPECT_TRUE(info.hwndMB);
    return info.hwndMB;
  }

  // SendMessageW returns after the bar has answered, so the address of a local record can travel
  // in lParam.
  static ce::core::SoftKeyCaptions Captions(HWND bar) {
    ce::core::SoftKeyCaptions captions;
    EXPECT_EQ(SendMessageW(bar, ce::core::kMsgGetSoftKeys, 0, reinterpret_cast<LPARAM>(&captions)), TRUE);
    return captions;
  }

  // Parsed afresh at each call: a value taken earlier does not follow later changes. Text that is
  // not JSON makes parse throw, which fails the case.
  static nlohmann::json State() { return nlohmann::json::parse(ce::display::DescribeState()); }

  HINSTANCE program_;
  ScriptedDisplay* script_ = nullptr;
  HWND main_;
};

// The captions a bar resource should give. They are compared twice, with the bar's own answer and
// with the state the display describes.
struct BarCase {
  UINT id;
  const char* left;
  const char* right;
};

// GoogleTest finds this through the parameter's namespace. Without it a failing case would be
// described by the raw bytes of the record.
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << c.id;
}

class ProgramBarTest : public SoftKeyBarTest, public ::testing::WithParamInterface<BarCase> {};

// Follows a caption over its whole way: from the resource to the bar, from the bar's owner to the
// bar through menuBar, and from there into the described state. No popup has been opened, so the
// menu entry is null.
TEST_P(ProgramBarTest, CaptionsComeFromTheStringTable) {
  HWND bar = MakeBar(main_, GetParam().id);
  ASSERT_TRUE(bar);
  EXPECT_EQ(ce::core::Find(main_)->menuBar, bar);
  EXPECT_EQ(GetParent(bar), main_) << "the bar is owned by its window";
  ce::core::SoftKeyCaptions captions = Captions(bar);
  EXPECT_EQ(Utf8(captions.left), GetParam().left);
  EXPECT_EQ(Utf8(captions.right), GetParam().right);
  nlohmann::json state = State();
  EXPECT_EQ(state["softkeys"]["left"], GetParam().left);
  EXPECT_EQ(state["softkeys"]["right"], GetParam().right);
  EXPECT_TRUE(state["menu"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Resources, ProgramBarTest,
                         ::testing::Values(BarCase{IDR_MAINMENU, "File", "Action"},
                                           BarCase{IDR_OPENMENU, "OK", "Back"}));

TEST_F(SoftKeyBarTest, MissingResourcesAnswerZero) {
  // 999 exists nowhere; 108 and 109 are an icon group and a dialog, not bars.
  for (UINT id : {999u, unsigned{IDI_APP}, unsigned{IDD_OPEN}}) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = main_;
    info.nToolBarId = id;
    info.hInstRes = program_;
    EXPECT_EQ(SHCreateMenuBar(&info), FALSE) << id;
    // The record was zeroed before the call, so a null handle here shows that a refused call wrote
    // no window into it.
    EXPECT_FALSE(info.hwndMB) << id;
  }
  EXPECT_FALSE(ce::core::Find(main_)->menuBar);
  // The one window is main_. Bars are top-level windows too, so a bar made before its resource
  // turned out to be unusable would raise the count to 2.
  EXPECT_EQ(ce::core::TopLevelWindows().size(), 1u) << "no bar window is left behind";
}

// One record is mended step by step, so that each refusal has a single cause. The last call uses
// the same record and succeeds, which shows that no other field was to blame.
TEST_F(SoftKeyBarTest, BadCallsAnswerZero) {
  EXPECT_EQ(SHCreateMenuBar(nullptr), FALSE);
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.nToolBarId = IDR_MAINMENU;
  info.hInstRes = program_;
  EXPECT_EQ(SHCreateMenuBar(&info), FALSE) << "no parent window";
  info.hwndParent = HWND(0x7FFFFFFEu);
  EXPECT_EQ(SHCreateMenuBar(&info), FALSE) << "a parent that is no window";
  info.hwndParent = main_;
  info.cbSize = 20;
  EXPECT_EQ(SHCreateMenuBar(&info), FALSE) << "a record too short";
  info.cbSize = sizeof info;
  ce::kernel::SetFailures("SHCreateMenuBar");
  EXPECT_EQ(SHCreateMenuBar(&info), FALSE) << "CE_FAIL";
  ce::kernel::SetFailures("");
  EXPECT_EQ(SHCreateMenuBar(&info), TRUE);
}

// Resources that are there but do not hold together.
TEST_F(SoftKeyBarTest, MalformedResourcesAnswerZero) {
  // Builds one bar resource: the menu's identifier and the button count, then seven words a
  // button. One button makes 2 + 7 = 9 words. The 7 in each button is its caption's string
  // identifier, and the last word is the index of its popup in the menu.
  auto bar = [](unsigned menu, unsigned style, unsigned popup, int buttons = 1) {
    restest::Bytes b;
    b.Word(menu).Word(buttons);
    for (int i = 0; i < buttons; ++i)
      b.Word(0xFFFE).Word(100).Word(0x04).Word(style).Word(7).Word(0).Word(popup);
    return b.vector();
  };
  restest::Bytes menu;  // one popup "P" holding "A" (id 50)
  menu.Word(0).Word(0).Word(0x90).Text(u"P").Word(0x80).Word(50).Text(u"A");
  restest::Bytes strings;  // block 1: string 7 is "Cap"
  // String blocks hold 16 entries each, so identifier 7 is in block 7 / 16 + 1 = 1 at slot 7. An
  // unused slot still takes a zero length word; leaving one out would shift "Cap" to another
  // identifier.
  for (int slot = 0; slot < 16; ++slot) {
    if (slot == 7)
      strings.Word(3).Text(u"Cap", false);
    else
      strings.Word(0);
  }
  std::vector<std::byte> truncated = bar(20, 0x18, 0);
  // Cuts off the last two bytes, which belong to the button's popup index, while the count still
  // promises a whole button.
  truncated.resize(truncated.size() - 2);
  // Static, so the bytes stay valid for as long as the module loaded from them is in use.
  static std::vector<std::byte> file = restest::ResFile({
      {u"", 10, u"", 1, bar(20, 0x18, 1)},       // popup 1 of a menu with one popup
      {u"", 10, u"", 2, bar(21, 0x18, 0)},       // names a menu that is missing
      {u"", 10, u"", 3, truncated},              // shorter than its count says
      {u"", 10, u"", 4, bar(20, 0x18, 0)},       // sound
      {u"", 10, u"", 5, bar(21, 0x10, 0xFFFF)},  // no popup: the missing menu is never needed
      {u"", 10, u"", 6, bar(20, 0x18, 0, 0)},    // no buttons at all
      {u"", 4, u"", 20, menu.vector()},
      {u"", 6, u"", 1, strings.vector()},
  });
  std::optional<HINSTANCE> module = ce::res::LoadModule(file);
  ASSERT_TRUE(module);
  EXPECT_FALSE(MakeBar(main_, 1, *module));
  EXPECT_FALSE(MakeBar(main_, 2, *module));
  EXPECT_FALSE(MakeBar(main_, 3, *module));
  // Differs from the refused resource 1 in the popup index alone: the menu has one popup, so index
  // 0 exists and index 1 is past the end.
  HWND sound = MakeBar(main_, 4, *module);
  ASSERT_TRUE(sound);
  EXPECT_EQ(Utf8(Captions(sound).left), "Cap");
  EXPECT_EQ(Utf8(Captions(sound).right), "");
  // This bar already takes the place of the sound one, and the empty bar below then replaces this
  // one.
  EXPECT_TRUE(MakeBar(main_, 5, *module));
  HWND empty = MakeBar(main_, 6, *module);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Utf8(Captions(empty).left), "");
  EXPECT_FALSE(IsWindow(sound)) << "a window's new bar replaces its old one";
  ce::res::UnloadModule(*module);
}

TEST_F(SoftKeyBarTest, PlainButtonsPostTheirCommandsToTheOwner) {
  MakeBar(main_, IDR_OPENMENU);
  script_->Key(VK_TSOFT1)
      .Key(VK_TSOFT2)
      .Check([&] {
        // ASSERT leaves the lambda, not the whole case. It is needed here because the lines below
        // index the vector, which would be out of range with fewer than two commands.
        ASSERT_EQ(g_commands.size(), 2u);
        for (const Command& c : g_commands) {
          EXPECT_EQ(c.hwnd, main_);
          EXPECT_EQ(c.lParam, 0);
        }
        // The whole wParam: the identifier with 0 in the high half.
        EXPECT_EQ(g_commands[0].wParam, WPARAM{IDM_OK});
        EXPECT_EQ(g_commands[1].wParam, WPARAM{IDM_BACK});
        EXPECT_FALSE(ce::controls::OpenPopupItems());
      })
      .Quit();
  RunMessageLoop();
}

TEST_F(SoftKeyBarTest, DropDownKeysOpenTheirPopupsAboveTheBar) {
  MakeBar(main_, IDR_MAINMENU);
  script_->Key(VK_TSOFT1)
      .Check([&] {
        auto items = ce::controls::OpenPopupItems();
        ASSERT_TRUE(items);
        // A separator appears as an empty text, so the popup has three rows but two items that can
        // be chosen.
        EXPECT_EQ(*items, (std::vector<std::u16string>{u"Open...", u"", u"Exit"}));
        nlohmann::json state = State();
        EXPECT_EQ(state["menu"], nlohmann::json::array({"Open...", "", "Exit"}));
        EXPECT_EQ(state["softkeys"]["left"], "File") << "the bar stays shown under its popup";
        EXPECT_TRUE(g_commands.empty()) << "a drop-down key sends no command of its own";
        // The popup is a window of its own, over the work area's bottom.
        HWND popup = ce::core::TopLevelWindows().back();
        ASSERT_EQ(ce::core::Find(popup)->className, ce::core::kPopupMenuClass);
        RECT r{};
        GetWindowRect(popup, &r);
        // The popup's bottom edge is the bar's top edge: it stands on the bar without covering it.
        EXPECT_EQ(r.bottom, ce::core::SoftKeyBarRect().top);
        EXPECT_EQ(r.left, 0) << "the left key's popup is against the left edge";
      })
      .Key(VK_TBACK)
      .Key(VK_TSOFT2)
      .Check([&] {
        auto items = ce::controls::OpenPopupItems();
        ASSERT_TRUE(items);
        EXPECT_EQ(*items, (std::vector<std::u16string>{u"Extract All...", u"Extract Selected", u"",
                                                       u"View Selected"}));
        HWND popup = ce::core::TopLevelWindows().back();
        RECT r{};
        GetWindowRect(popup, &r);
        EXPECT_EQ(r.right, ce::core::WorkArea().right) << "the right key's popup is against the right edge";
      })
      .Key(VK_TBACK)
      .Check([&] {
        EXPECT_FALSE(ce::controls::OpenPopupItems());
        EXPECT_TRUE(State()["menu"].is_null());
        EXPECT_TRUE(g_commands.empty());
        // The two that remain are main_ and its bar, which counts as a top-level window.
        EXPECT_EQ(ce::core::TopLevelWindows().size(), 2u) << "the popup window is gone";
      })
      .Quit();
  RunMessageLoop();
}

// Keys to press from a closed popup, and the commands that should follow in that order. An empty
// command list means the popup closes without a choice. The name also becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct PopupCase {
  const char* name;
  std::vector<UINT> keys;
  std::vector<WPARAM> commands;
};

void PrintTo(const PopupCase& c, std::ostream* os) {
  *os << c.name;
}

class PopupKeysTest : public SoftKeyBarTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupKeysTest, ChoosesOrCloses) {
  MakeBar(main_, IDR_MAINMENU);
  // The keys are only queued here; they are played once RunMessageLoop is running and idle. The
  // final Check therefore sees the result of the whole sequence.
  for (UINT vk : GetParam().keys) script_->Key(vk);
  script_
      ->Check([&] {
        EXPECT_FALSE(ce::controls::OpenPopupItems()) << "the popup has closed";
        EXPECT_EQ(CommandIds(), GetParam().commands);
        for (const Command& c : g_commands) EXPECT_EQ(c.hwnd, main_);
      })
      .Quit();
  RunMessageLoop();
}

// File holds Open..., a separator and Exit; Action holds Extract All..., Extract Selected, a
// separator and View Selected. Digits count the items that can be chosen, so '3' in Action is View
// Selected although it stands in the fourth row. Pressing the other soft key closes the open popup
// without opening its own.
INSTANTIATE_TEST_SUITE_P(
    MainMenu, PopupKeysTest,
    ::testing::Values(
        PopupCase{"FirstItemIsHighlighted", {VK_TSOFT1, VK_TACTION}, {IDM_OPEN}},
        PopupCase{"DownSkipsTheSeparator", {VK_TSOFT1, VK_TDOWN, VK_TACTION}, {IDM_EXIT}},
        PopupCase{"UpWrapsToTheLast", {VK_TSOFT1, VK_TUP, VK_TACTION}, {IDM_EXIT}},
        PopupCase{"DownWrapsToTheFirst", {VK_TSOFT1, VK_TDOWN, VK_TDOWN, VK_TACTION}, {IDM_OPEN}},
        PopupCase{"NumberOne", {VK_TSOFT1, '1'}, {IDM_OPEN}},
        PopupCase{"NumberTwoIsPastTheSeparator", {VK_TSOFT1, '2'}, {IDM_EXIT}},
        PopupCase{"NumberWithoutItemKeepsItOpen", {VK_TSOFT1, '3', VK_TBACK}, {}},
        PopupCase{"BackCloses", {VK_TSOFT1, VK_TBACK}, {}},
        PopupCase{"SameSoftKeyCloses", {VK_TSOFT1, VK_TSOFT1}, {}},
        PopupCase{"OtherSoftKeyCloses", {VK_TSOFT1, VK_TSOFT2}, {}},
        PopupCase{"ReopenedPopupStartsAtTheTop",
                  {VK_TSOFT1, VK_TDOWN, VK_TBACK, VK_TSOFT1, VK_TACTION},
                  {IDM_OPEN}},
        PopupCase{"ActionNumberThree", {VK_TSOFT2, '3'}, {IDM_VIEW_SELECTED}},
        PopupCase{"ActionSecondItem", {VK_TSOFT2, VK_TDOWN, VK_TACTION}, {IDM_EXTRACT_SELECTED}},
        PopupCase{"ActionPastItsSeparator", {VK_TSOFT2, VK_TUP, VK_TACTION}, {IDM_VIEW_SELECTED}},
        PopupCase{"TwoChoicesInTurn", {VK_TSOFT2, '1', VK_TSOFT1, '1'}, {IDM_EXTRACT_ALL, IDM_OPEN}}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return info.param.name; });

// While a popup is open it takes every key; once closed, keys go to the
// focused window again.
TEST_F(SoftKeyBarTest, PopupTakesKeysOnlyWhileOpen) {
  // The window procedure must convert to a plain function pointer, so its lambda cannot capture
  // and the list has to be static. It is cleared because a static keeps its content if the case is
  // run again.
  static std::vector<WPARAM> keys;
  keys.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_KEYDOWN) keys.push_back(wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  };
  wc.lpszClassName = u"KeyTarget";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND child = CreateWindowExW(0, u"KeyTarget", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main_, HMENU(5),
                               nullptr, nullptr);
  SetFocus(child);
  MakeBar(main_, IDR_MAINMENU);
  // Four keys are pressed and one arrives. The first opens the popup, the second moves within it,
  // the third closes it, and the last, with no popup left, reaches the focused child.
  script_->Key(VK_TSOFT1)
      .Key(VK_TDOWN)
      .Key(VK_TBACK)
      .Key(VK_TDOWN)
      .Check([&] { EXPECT_EQ(keys, std::vector<WPARAM>{VK_TDOWN}); })
      .Quit();
  RunMessageLoop();
}

// The bar shown and driven is that of the topmost window that has one; a
// window without a bar shows the bar of the window below it.
TEST_F(SoftKeyBarTest, TopmostWindowWithABarDrivesTheSoftKeys) {
  MakeBar(main_, IDR_MAINMENU);
  // Made after main_, so it lies above it, and its bar becomes the one shown.
  HWND second = MakeWindow(u"Second");
  HWND secondBar = MakeBar(second, IDR_OPENMENU);
  script_
      ->Check([&] {
        EXPECT_EQ(State()["softkeys"]["left"], "OK");
        EXPECT_EQ(Utf8(ce::core::ShownSoftKeys()->right), "Back");
      })
      .Key(VK_TSOFT1)
      .Check([&] {
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].hwnd, second);
        EXPECT_EQ(g_commands[0].wParam, WPARAM{IDM_OK});
        // Destroyed from within the running loop. The next state must already come from the bar of
        // main_, without any key or message between them.
        DestroyWindow(second);
        EXPECT_FALSE(IsWindow(secondBar)) << "the bar goes with its window";
        EXPECT_EQ(State()["softkeys"]["left"], "File");
      })
      .Key(VK_TSOFT1)
      .Check([&] { EXPECT_TRUE(ce::controls::OpenPopupItems()); })
      .Key(VK_TSOFT1)
      .Quit();
  RunMessageLoop();
}

TEST_F(SoftKeyBarTest, BarOfAChildBelongsToItsTopLevelWindow) {
  HWND child = CreateWindowExW(0, u"Owner", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main_, HMENU(7),
                               nullptr, nullptr);
  HWND bar = MakeBar(child, IDR_OPENMENU);
  ASSERT_TRUE(bar);
  // The bar is recorded at the top-level window even though the child was given as parent. The
  // child is remembered separately as the receiver of commands.
  EXPECT_EQ(ce::core::Find(main_)->menuBar, bar);
  script_->Key(VK_TSOFT2)
      .Check([&] {
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].hwnd, child) << "commands go to the window the bar was made for";
      })
      .Quit();
  RunMessageLoop();
}

// Destroying the owner while its popup is open closes the popup; the loop
// outside goes on.
TEST_F(SoftKeyBarTest, OwnerDestroyedUnderAnOpenPopup) {
  HWND bar = MakeBar(main_, IDR_MAINMENU);
  script_->Key(VK_TSOFT1)
      .Check([&] {
        ASSERT_TRUE(ce::controls::OpenPopupItems());
        // Posted, not sent: the owner is then destroyed by the loop after this step has returned,
        // while the popup is still open.
        PostMessageW(main_, WM_CLOSE, 0, 0);
      })
      .Check([&] {
        EXPECT_FALSE(IsWindow(main_));
        EXPECT_FALSE(IsWindow(bar));
        EXPECT_FALSE(ce::controls::OpenPopupItems());
        EXPECT_TRUE(ce::core::TopLevelWindows().empty());
        EXPECT_TRUE(g_commands.empty());
      })
      .Quit();
  RunMessageLoop();
}

}  // namespace

namespace {

// Asks the bar by the key's command identifier, passed in lParam. A null handle means that no
// drop-down key has this command. Handles are 32 bits wide here, hence the narrowing of the
// answer.
HMENU PopupOf(HWND bar, UINT button) {
  return HMENU(static_cast<UINT>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, static_cast<LPARAM>(button))));
}

// Looks at one row at a time, so text broken over two rows is not found. The comparison is by
// bytes, so marks outside ASCII must be given in UTF-8.
bool ScreenHas(const ce::display::CellGrid& grid, const std::string& text) {
  for (int row = 0; row < grid.rows(); ++row)
    if (grid.row_text(row).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// The program joins commands to a drop-down key's popup after the bar is
// made: the bar gives the popup's menu, and what is appended there opens
// with the popup, numbered after the template's items, and is sent as
// they are; a nested popup opens from its item, a checked item shows its
// mark. A key without a popup, or a command of none, gives no menu.
TEST_F(SoftKeyBarTest, PopupsShowWhatTheProgramAddsToTheirMenus) {
  HWND bar = MakeBar(main_, IDR_MAINMENU);
  HMENU action = PopupOf(bar, IDM_ACTION);
  HMENU file = PopupOf(bar, IDM_FILE);
  ASSERT_TRUE(action);
  ASSERT_TRUE(file);
  EXPECT_NE(action, file);
  EXPECT_FALSE(PopupOf(bar, IDM_EXIT)) << "a popup's item is no drop-down key";
  EXPECT_FALSE(PopupOf(bar, 0));
  HWND other = MakeWindow(u"Other");
  EXPECT_FALSE(PopupOf(MakeBar(other, IDR_OPENMENU), IDM_OK));
  // It has to go before the script starts: it lies above main_, and the soft keys would drive its
  // bar instead.
  DestroyWindow(other);
  EXPECT_EQ(GetMenuItemCount(action), 4) << "the template's items";

  ASSERT_TRUE(AppendMenuW(action, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(action, MF_STRING, 44000, u"Find..."));
  HMENU sort = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(sort, MF_STRING, 44001, u"Name"));
  ASSERT_TRUE(AppendMenuW(sort, MF_STRING | MF_CHECKED, 44005, u"Archive order"));
  ASSERT_TRUE(AppendMenuW(action, MF_POPUP, static_cast<UINT_PTR>(sort), u"Sort by"));
  // Inserted before Exit, so File becomes Open..., separator, Info, Exit. That makes Info number
  // 2, which the '2' pressed later relies on to send 44100.
  ASSERT_TRUE(InsertMenuW(file, IDM_EXIT, MF_BYCOMMAND, 44100, u"Info"));

  // The template's three choices have the numbers 1 to 3, so Find... is 4 and Sort by is 5. The
  // '4' sends 44000, '5' opens the nested popup where '1' sends 44001, and the File popup adds
  // 44100.
  script_->Key(VK_TSOFT2)
      .Check([&] {
        auto items = ce::controls::OpenPopupItems();
        ASSERT_TRUE(items);
        EXPECT_EQ(*items, (std::vector<std::u16string>{u"Extract All...", u"Extract Selected", u"", u"View Selected",
                                                       u"", u"Find...", u"Sort by"}));
        EXPECT_TRUE(ScreenHas(script_->last(), "4 Find...")) << "numbered after the template's items";
        EXPECT_TRUE(ScreenHas(script_->last(), "5 Sort by >"));
      })
      .Key('4')
      .Key(VK_TSOFT2)
      .Key('5')
      .Check([&] {
        auto items = ce::controls::OpenPopupItems();
        ASSERT_TRUE(items);
        // With a nested popup open, the items reported are those of the inner one alone.
        EXPECT_EQ(*items, (std::vector<std::u16string>{u"Name", u"Archive order"}));
        EXPECT_TRUE(ScreenHas(script_->last(), "2 \u2713Archive order")) << "the checked item's mark";
        EXPECT_TRUE(ScreenHas(script_->last(), "1 Name"));
      })
      .Key('1')
      .Key(VK_TSOFT1)
      .Key('2')
      .Check([&] {
        EXPECT_FALSE(ce::controls::OpenPopupItems());
        EXPECT_EQ(CommandIds(), (std::vector<WPARAM>{44000, 44001, 44100}));
        for (const Command& c : g_commands) EXPECT_EQ(c.hwnd, main_);
      })
      .Quit();
  RunMessageLoop();
}

// The popups' menus go with their bar, a nested one with them; a bar made
// again for the window has menus of its own, as the template has them.
TEST_F(SoftKeyBarTest, PopupMenusGoWithTheirBar) {
  HWND bar = MakeBar(main_, IDR_MAINMENU);
  HMENU action = PopupOf(bar, IDM_ACTION);
  HMENU sort = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(action, MF_POPUP, static_cast<UINT_PTR>(sort), u"Sort by"));
  HWND again = MakeBar(main_, IDR_MAINMENU);
  EXPECT_FALSE(IsWindow(bar)) << "the new bar took the old one's place";
  // The handles are still held here, but the menus behind them are gone, and GetMenuItemCount
  // answers -1 for a handle that is no menu.
  EXPECT_EQ(GetMenuItemCount(action), -1);
  EXPECT_EQ(GetMenuItemCount(sort), -1);
  // Four, not five: the Sort by item joined to the old bar's menu is not carried over to the new
  // one.
  EXPECT_EQ(GetMenuItemCount(PopupOf(again, IDM_ACTION)), 4);
  script_->Quit();
  RunMessageLoop();
}
