// The dialog manager: DialogBoxIndirectParamW with the program's Open
// dialog template and with templates made for the case. Rectangles in
// dialog units, control identifiers, the order of the messages, the
// WM_INITDIALOG answer and the focus, EndDialog values, BACK as IDCANCEL
// (or an edit's erasing while it holds text), the platform's -1 when the
// dialog cannot be made, and the dialog's own soft-key bar. Keys come from a scripted display at the moments the
// platform is idle.
#include "platform/core/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/core/input.h"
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
using testing_display::ScriptedDisplay;

// What the dialog procedure does, and what it saw.
struct Behaviour {
  INT_PTR initAnswer = FALSE;
  bool makeBar = true;               // SHCreateMenuBar(110) in WM_INITDIALOG, as the Open dialog does
  UINT barId = IDR_OPENMENU;         // the bar it makes, and how
  DWORD barFlags = 0;
  std::optional<INT_PTR> endInInit;  // EndDialog while handling WM_INITDIALOG
  bool cancelEnds = false;           // IDCANCEL ends the dialog with IDCANCEL
};
// The dialog procedure is a plain callback without a context of its own, so its orders and its
// records live in globals. SetUp resets them before each case.
Behaviour g_behave;
HINSTANCE g_program;
std::vector<std::string> g_log;
std::vector<MSG> g_seen;  // the dialog procedure's messages, in order

// The dialog's soft-key bar, as the program's dialogs make theirs.
bool MakeBar(HWND hDlg, UINT id = IDR_OPENMENU, DWORD flags = 0) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = hDlg;
  info.nToolBarId = id;
  info.dwFlags = flags;
  info.hInstRes = g_program;
  return SHCreateMenuBar(&info);
}

INT_PTR TestDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{hDlg, msg, wParam, lParam, 0, {}});
  switch (msg) {
    case WM_SETFONT:
      g_log.push_back(GetDlgItem(hDlg, IDC_TREE) ? "setfont(controls made)" : "setfont");
      return FALSE;
    case WM_INITDIALOG: {
      g_log.push_back("initdialog");
      if (g_behave.makeBar) {
        EXPECT_TRUE(MakeBar(hDlg, g_behave.barId, g_behave.barFlags));
      }
      if (g_behave.endInInit) EndDialog(hDlg, *g_behave.endInInit);
      return g_behave.initAnswer;
    }
    case WM_COMMAND:
      g_log.push_back("command " + std::to_string(wParam));
      if (LOWORD(wParam) == IDM_OK || LOWORD(wParam) == IDM_BACK) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      if (wParam == IDCANCEL && g_behave.cancelEnds) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_USER + 5:
      SetWindowLongPtrW(hDlg, DWL_MSGRESULT, 42);
      return TRUE;
    case WM_DESTROY:
      g_log.push_back("destroy");
      return FALSE;
    default:
      return FALSE;
  }
}

// A standard template written byte by byte.
struct ItemTemplate {
  DWORD style;
  SHORT x, y, cx, cy;
  WORD id;
  std::u16string className;  // empty: classOrdinal
  WORD classOrdinal = 0;
};

// Writes the header, then the menu, class and title, then the font if there is one, then the
// items. The fields have no names in the bytes, so their order and widths must match what the
// dialog manager reads.
std::vector<std::byte> DialogBytes(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy,
                                   const std::vector<ItemTemplate>& items,
                                   const std::u16string& className = u"") {
  restest::Bytes b;
  b.Dword(style).Dword(0).Word(static_cast<unsigned>(items.size()));
  // The casts keep the bits of a negative coordinate, which the reader takes back as a signed
  // 16-bit value.
  b.Word(static_cast<WORD>(x))
      .Word(static_cast<WORD>(y))
      .Word(static_cast<WORD>(cx))
      .Word(static_cast<WORD>(cy));
  b.Word(0);  // no menu
  // A single zero word stands for the standard dialog class; a name asks for a class of its own.
  if (className.empty())
    b.Word(0);
  else
    b.Text(className);
  b.Text(u"Title");
  // The point size and face name are present only with DS_SETFONT. Written without the flag, they
  // would be read as the start of the first item.
  if (style & DS_SETFONT) b.Word(8).Text(u"System");
  for (const ItemTemplate& item : items) {
    // Each item starts on a DWORD boundary, and the strings before it can end on an odd word.
    // Without the padding the reader would take the style from the wrong place.
    b.AlignTo(4);
    b.Dword(item.style).Dword(0);
    b.Word(static_cast<WORD>(item.x)).Word(static_cast<WORD>(item.y));
    b.Word(static_cast<WORD>(item.cx)).Word(static_cast<WORD>(item.cy)).Word(item.id);
    // 0xFFFF announces that a class number follows instead of a name.
    if (item.className.empty())
      b.Word(0xFFFF).Word(item.classOrdinal);
    else
      b.Text(item.className);
    // The item has an empty title, and the zero word after it says that no creation data follows.
    b.Text(u"");
    b.Word(0);
  }
  return b.vector();
}

constexpr DWORD kPopup = WS_POPUP | WS_BORDER | DS_SETFONT;
constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a CE_HOME that the environment has already set.
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    ce::kernel::SetFailures("");
    g_behave = Behaviour{};
    g_log.clear();
    g_seen.clear();
    g_program = restest::Program();
    script_ = &InstallScript();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Main";
    ASSERT_NE(RegisterClassW(&wc), 0);
    main_ = CreateWindowExW(0, u"Main", u"Vandrelisk 1.0", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, g_program, nullptr);
    list_ = CreateWindowExW(0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 176, 100,
                            main_, HMENU(IDC_ENTRYLIST), g_program, nullptr);
    // Gives every case a known focus, so that its return after the dialog can be checked.
    SetFocus(list_);
  }
  void TearDown() override {
    EXPECT_FALSE(ce::core::OpenDialog()) << "a dialog is still running";
    ce::core::ResetPlatform();
    ce::kernel::SetFailures("");
    EXPECT_TRUE(ce::core::TopLevelWindows().empty()) << "a case leaked windows";
    // Steps left over mean that the dialog ended too early, so the checks inside them never ran.
    EXPECT_TRUE(script_->done()) << "the script was not played to its end";
    ce::display::SetCurrent(nullptr);
  }

  // The Open dialog's template, found and loaded as the program does.
  static LPCDLGTEMPLATEW OpenTemplate() {
    HRSRC found = FindResourceW(g_program, MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
    return static_cast<LPCDLGTEMPLATEW>(LoadResource(g_program, found));
  }

  // Blocks until the dialog ends, so the script must be queued before the call. A null owner is
  // replaced by main_; a case that wants no owner has to call DialogBoxIndirectParamW itself.
  INT_PTR Run(LPCDLGTEMPLATEW t, HWND owner = HWND(), LPARAM init = 0) {
    return DialogBoxIndirectParamW(g_program, t, owner ? owner : main_, TestDlgProc, init);
  }

  // Null when no dialog is running, so it is useful only inside a script's check, while Run is
  // still waiting.
  static HWND Dialog() {
    auto open = ce::core::OpenDialog();
    return open ? open->hwnd : HWND();
  }

  static nlohmann::json State() { return nlohmann::json::parse(ce::display::DescribeState()); }

  ScriptedDisplay* script_ = nullptr;
  HWND main_;
  HWND list_;
};

TEST_F(DialogTest, BaseUnits) {
  struct Case {
    int dlu, x, y;
  };
  // Results are rounded to the nearest pixel. The vertical ones follow 7 pixels for 4 units: 94
  // gives 164.5 and so 165, 95 gives 166.25 and so 166. Negative units mirror the positive ones.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 2, 2}, Case{4, 7, 7}, Case{80, 148, 140}, Case{94, 174, 165},
                        Case{95, 176, 166}, Case{109, 202, 191}, Case{-4, -7, -7}})
    EXPECT_EQ(std::make_pair(ce::core::DialogUnitsToPixelsX(c.dlu), ce::core::DialogUnitsToPixelsY(c.dlu)),
              std::make_pair(c.x, c.y))
        << c.dlu;
}

TEST_F(DialogTest, OpenDialogFromTheProgramsTemplate) {
  // Kept outside the check, because the handle is tested again after the dialog has gone.
  HWND bar;
  // These steps are only queued here and run inside Run, while the dialog waits for input.
  // Capturing locals by reference works because Run returns before they go out of scope.
  script_
      ->Check([&] {
        HWND dlg = Dialog();
        ASSERT_TRUE(dlg);
        RECT r{};
        GetWindowRect(dlg, &r);
        RECT work = ce::core::WorkArea();
        // 95 x 109 units: the screen's width and 191 of the work area's rows.
        EXPECT_EQ(r.left, work.left);
        EXPECT_EQ(r.top, work.top);
        EXPECT_EQ(r.right - r.left, 176);
        EXPECT_EQ(r.bottom - r.top, 191);
        EXPECT_LE(r.bottom, work.bottom);
        HWND tree = GetDlgItem(dlg, IDC_TREE);
        ASSERT_TRUE(tree);
        WCHAR cls[32] = {};
        GetClassNameW(tree, cls, 32);
        EXPECT_EQ(std::u16string(cls), u"SysTreeView32");
        EXPECT_EQ(GetDlgCtrlID(tree), IDC_TREE);
        auto init = std::find_if(g_seen.begin(), g_seen.end(),
                                 [](const MSG& m) { return m.message == WM_INITDIALOG; });
        ASSERT_NE(init, g_seen.end());
        // wParam is wider than a handle on a 64-bit host, so it is narrowed before the handle is
        // rebuilt from it.
        EXPECT_EQ(HWND(static_cast<std::uint32_t>(init->wParam)), tree) << "the first tab stop";
        EXPECT_EQ(init->lParam, 1234);
        GetWindowRect(tree, &r);
        // x 0, y 1, 94 x 80 units.
        EXPECT_EQ(r.left - work.left, 0);
        EXPECT_EQ(r.top - work.top, 2);
        EXPECT_EQ(r.right - r.left, 174);
        EXPECT_EQ(r.bottom - r.top, 140);
        // The upper half is WS_CHILD, WS_VISIBLE, WS_BORDER and WS_TABSTOP, the same as
        // kTreeStyle; the low 0x23 holds the tree view's own style bits.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(tree, GWL_STYLE)), 0x50810023u);

        EXPECT_FALSE(IsWindowEnabled(main_)) << "the owner is disabled";
        EXPECT_EQ(GetFocus(), dlg) << "WM_INITDIALOG answered FALSE: no control was given the focus";
        bar = ce::core::Find(dlg)->menuBar;
        EXPECT_TRUE(IsWindow(bar));

        nlohmann::json state = State();
        EXPECT_EQ(state["dialog"]["id"], IDD_OPEN);
        EXPECT_EQ(state["dialog"]["controls"],
                  nlohmann::json::parse(R"([{"class": "SysTreeView32", "id": 1000}])"));
        EXPECT_EQ(state["softkeys"], nlohmann::json::parse(R"({"left": "OK", "right": "Back"})"));
        EXPECT_EQ(state["focus"]["class"], "Dialog");
        EXPECT_EQ(state["foreground"], "");
      })
      .Key(VK_TSOFT1);
  EXPECT_EQ(Run(OpenTemplate(), main_, 1234), IDM_OK);

  // The order matters: the controls exist before the font is sent, and the font comes before
  // WM_INITDIALOG, so that the procedure finds a finished dialog there.
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"setfont(controls made)", "initdialog", "command 40012", "destroy"}));
  ASSERT_FALSE(g_seen.empty());
  // The first message recorded went to the dialog, so its handle can be read from there after the
  // call.
  EXPECT_FALSE(IsWindow(g_seen.front().hwnd)) << "the dialog is gone when the call returns";
  EXPECT_FALSE(IsWindow(bar)) << "its bar went with it";
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(GetFocus(), list_) << "the focus is back where it was";
  EXPECT_EQ(GetForegroundWindow(), main_);
  EXPECT_TRUE(State()["dialog"].is_null());
}

struct EndCase {
  const char* name;
  std::vector<UINT> keys;
  bool cancelEnds;
  INT_PTR result;
  std::vector<std::string> commands;
  // The dialog's bar: none, or which and how it is made.
  bool makeBar = true;
  UINT barId = IDR_OPENMENU;
  DWORD barFlags = 0;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class DialogEndTest : public DialogTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DialogEndTest, EndsWithTheValueGivenToEndDialog) {
  g_behave.cancelEnds = GetParam().cancelEnds;
  g_behave.makeBar = GetParam().makeBar;
  g_behave.barId = GetParam().barId;
  g_behave.barFlags = GetParam().barFlags;
  for (UINT vk : GetParam().keys) script_->Key(vk);
  EXPECT_EQ(Run(OpenTemplate()), GetParam().result);
  std::vector<std::string> commands;
  for (const std::string& entry : g_log)
    if (entry.rfind("command", 0) == 0) commands.push_back(entry);
  EXPECT_EQ(commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogEndTest,
                         ::testing::Values(EndCase{"Ok", {VK_TSOFT1}, false, IDM_OK, {"command 40012"}},
                                           EndCase{"Back", {VK_TSOFT2}, false, IDM_BACK, {"command 40018"}},
                                           // BACK presses the soft key captioned Back, from a
                                           // bar resource or a bar made from a menu.
                                           EndCase{"BackIsTheBackSoftKey", {VK_TBACK}, true, IDM_BACK,
                                                   {"command 40018"}},
                                           EndCase{"BackIsTheBackSoftKeyOfAMenu", {VK_TBACK}, true,
                                                   IDM_BACK, {"command 40018"}, true, IDR_OPENMENU,
                                                   SHCMBF_HMENU},
                                           // Without such a key BACK becomes IDCANCEL, which this
                                           // procedure ignores or ends with: no bar, a bar whose
                                           // Back lies in a popup, a bar without one.
                                           EndCase{"BackIgnored",
                                                   {VK_TBACK, VK_TDOWN, VK_TSOFT1},
                                                   false,
                                                   IDM_OK,
                                                   {"command 2", "command 40012"},
                                                   true,
                                                   IDR_DESTMENU},
                                           EndCase{"BackWithoutABar", {VK_TBACK}, true, IDCANCEL,
                                                   {"command 2"}, false},
                                           EndCase{"BackInAPopupOnly", {VK_TBACK}, true, IDCANCEL,
                                                   {"command 2"}, true, IDR_DESTMENU},
                                           EndCase{"BackWithCancelOnly", {VK_TBACK}, true, IDCANCEL,
                                                   {"command 2"}, true, IDR_PROGRESSMENU}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// wParam of WM_INITDIALOG is the first control that is visible, enabled and
// a tab stop; TRUE gives it the focus.
TEST_F(DialogTest, InitDialogFocus) {
  // Each control before the fourth misses one condition: 1 is no tab stop, 2 is not visible and 3
  // is disabled. That leaves 4 as the first that qualifies.
  std::vector<std::byte> t = DialogBytes(kPopup, 0, 0, 95, 109,
                                         {
                                             {WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, 1, u"SysListView32"},
                                             {WS_CHILD | WS_TABSTOP, 0, 10, 10, 10, 2, u"SysTreeView32"},
                                             {kTreeStyle | WS_DISABLED, 0, 20, 10, 10, 3, u"SysTreeView32"},
                                             {kTreeStyle, 0, 30, 10, 10, 4, u"SysTreeView32"},
                                         });
  for (INT_PTR answer : {TRUE, FALSE}) {
    g_behave.initAnswer = answer;
    g_seen.clear();
    script_
        ->Check([&] {
          HWND dlg = Dialog();
          HWND first = GetDlgItem(dlg, 4);
          auto init = std::find_if(g_seen.begin(), g_seen.end(),
                                   [](const MSG& m) { return m.message == WM_INITDIALOG; });
          ASSERT_NE(init, g_seen.end());
          EXPECT_EQ(HWND(static_cast<std::uint32_t>(init->wParam)), first);
          // wParam names the same control in both rounds; only the answer decides whether it gets
          // the focus.
          EXPECT_EQ(GetFocus(), answer ? first : dlg) << answer;
          nlohmann::json state = State();
          EXPECT_TRUE(state["dialog"]["id"].is_null()) << "the template is no resource";
          EXPECT_EQ(state["dialog"]["controls"].size(), 4u);
          EXPECT_EQ(state["dialog"]["controls"][1]["id"], 2);
        })
        .Key(VK_TSOFT2);
    EXPECT_EQ(Run(reinterpret_cast<LPCDLGTEMPLATEW>(t.data())), IDM_BACK);
  }
}

// BACK in a focused edit that holds text erases the character before the
// caret, as a typed backspace does; only in an empty or a read-only field
// does it reach the dialog as IDCANCEL.
TEST_F(DialogTest, BackErasesInAnEditWithTextAndCancelsOnceEmpty) {
  constexpr WORD kField = 7;
  auto text = [] {
    WCHAR buffer[16] = {};
    GetWindowTextW(GetDlgItem(Dialog(), kField), buffer, 16);
    return std::u16string(buffer);
  };
  auto cancels = [] { return static_cast<int>(std::count(g_log.begin(), g_log.end(), "command 2")); };
  g_behave.initAnswer = TRUE;  // the focus to the field
  g_behave.cancelEnds = true;
  g_behave.makeBar = false;  // no Back soft key: BACK is IDCANCEL
  std::vector<std::byte> t = DialogBytes(
      kPopup, 0, 0, 95, 40, {{WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 2, 10, 90, 8, kField, u"Edit"}});
  // In 123 mode the keypad's digits are digits.
  script_->Key(VK_TPOUND).Key(VK_TPOUND).Key('1').Key('2').Key('3').Key(VK_TLEFT).Key(VK_TLEFT).Key(VK_TLEFT)
      .Key(VK_TBACK)
      .Check([&] {
        EXPECT_EQ(text(), u"123") << "nothing before the caret: nothing erased";
        EXPECT_EQ(cancels(), 0) << "and the dialog stays";
      })
      .Key(VK_TRIGHT).Key(VK_TRIGHT)
      .Key(VK_TBACK)
      .Check([&] {
        EXPECT_EQ(text(), u"13");
        EXPECT_EQ(cancels(), 0);
        ce::core::PushChar(U'\b');  // a keyboard's backspace, typed
      })
      .Check([&] { EXPECT_EQ(text(), u"3"); })
      .Key(VK_TRIGHT)
      .Key(VK_TBACK)
      .Check([&] {
        EXPECT_EQ(text(), u"");
        EXPECT_EQ(cancels(), 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(Dialog(), kField));
      })
      .Key(VK_TBACK);  // the field empty: the dialog goes back
  EXPECT_EQ(Run(reinterpret_cast<LPCDLGTEMPLATEW>(t.data())), IDCANCEL);
  EXPECT_EQ(cancels(), 1);

  // A read-only field keeps its text; BACK is the dialog's at once.
  g_log.clear();
  t = DialogBytes(kPopup, 0, 0, 95, 40,
                  {{WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY, 2, 10, 90, 8, kField, u"Edit"}});
  script_->Check([&] { SetWindowTextW(GetDlgItem(Dialog(), kField), u"kept"); })
      .Key(VK_TBACK);
  EXPECT_EQ(Run(reinterpret_cast<LPCDLGTEMPLATEW>(t.data())), IDCANCEL);
  EXPECT_EQ(g_log, (std::vector<std::string>{"setfont", "initdialog", "command 2", "destroy"}));
}

TEST_F(DialogTest, EndDialogDuringInitDialog) {
  // The dialog is ended before its loop starts, so no keys are scripted and the value must still
  // come back.
  g_behave.endInInit = 77;
  EXPECT_EQ(Run(OpenTemplate()), 77);
  EXPECT_EQ(script_->waits(), 0) << "the loop never ran";
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(GetFocus(), list_);
  // An ended dialog must not flash up on the screen, so it may not even be told that it is shown.
  for (const MSG& m : g_seen) EXPECT_NE(m.message, UINT{WM_SHOWWINDOW}) << "never shown";
}

TEST_F(DialogTest, SecondDialogGetsANewBar) {
  HWND bars[2];
  for (HWND& bar : bars) {
    script_
        ->Check([&] {
          bar = ce::core::Find(Dialog())->menuBar;
          EXPECT_TRUE(IsWindow(bar));
          EXPECT_EQ(State()["softkeys"]["left"], "OK");
        })
        .Key(VK_TSOFT1);
    EXPECT_EQ(Run(OpenTemplate()), IDM_OK);
    // Checked in each round, so the second bar is made when the first is already gone.
    EXPECT_FALSE(IsWindow(bar));
  }
  EXPECT_NE(bars[0], bars[1]);
  EXPECT_TRUE(State()["softkeys"].is_null()) << "the main window has no bar in this case";
}

TEST_F(DialogTest, PlacementInTheWorkArea) {
  struct Case {
    DWORD style;
    SHORT x, y, cx, cy;
    RECT expected;  // relative to the work area
  };
  RECT work = ce::core::WorkArea();
  int ww = work.right - work.left, wh = work.bottom - work.top;
  // 50 units become 93 pixels across and 88 down, and 20 become 37 and 35. In the second case 40
  // units are 74 pixels wide, which would pass the right edge from x = 90, so the dialog is moved
  // left until it ends there.
  const Case cases[] = {
      {kPopup, 50, 50, 20, 20, RECT{93, 88, 93 + 37, 88 + 35}},
      {kPopup, 90, 0, 40, 20, RECT{ww - 74, 0, ww, 35}},  // kept inside on the right
      {kPopup, 0, 0, 200, 200, RECT{0, 0, ww, wh}},       // cut to the work area
      {kPopup | DS_CENTER, 0, 0, 20, 20,
       RECT{(ww - 37) / 2, (wh - 35) / 2, (ww - 37) / 2 + 37, (wh - 35) / 2 + 35}},
  };
  g_behave.makeBar = false;
  for (const Case& c : cases) {
    // The dialog manager reads the template through a bare pointer, so the bytes must live until
    // Run returns.
    std::vector<std::byte> t = DialogBytes(c.style, c.x, c.y, c.cx, c.cy, {});
    script_->Check([&] {
      RECT r{};
      GetWindowRect(Dialog(), &r);
      EXPECT_EQ(r.left - work.left, c.expected.left);
      EXPECT_EQ(r.top - work.top, c.expected.top);
      EXPECT_EQ(r.right - work.left, c.expected.right);
      EXPECT_EQ(r.bottom - work.top, c.expected.bottom);
      // Ends the dialog from outside its procedure. Without a bar there is no soft key that could
      // do it.
      EndDialog(Dialog(), 5);
    });
    EXPECT_EQ(Run(reinterpret_cast<LPCDLGTEMPLATEW>(t.data())), 5);
  }
}

TEST_F(DialogTest, DialogResultOfHandledMessages) {
  script_
      ->Check([&] {
        EXPECT_EQ(SendMessageW(Dialog(), WM_USER + 5, 0, 0), 42) << "a handled message answers DWL_MSGRESULT";
        // The procedure answers FALSE to this one, so the result is the default 0 and not a
        // leftover 42.
        EXPECT_EQ(SendMessageW(Dialog(), WM_USER + 6, 0, 0), 0);
        EXPECT_EQ(SendMessageW(Dialog(), WM_GETFONT, 0, 0),
                  SendMessageW(GetDlgItem(Dialog(), IDC_TREE), WM_GETFONT, 0, 0))
            << "the dialog and its controls got the same font";
        EXPECT_NE(SendMessageW(Dialog(), WM_GETFONT, 0, 0), 0);
        EXPECT_FALSE(EndDialog(main_, 3)) << "not a dialog";
      })
      .Key(VK_TSOFT2);
  EXPECT_EQ(Run(OpenTemplate()), IDM_BACK);
  EXPECT_FALSE(EndDialog(g_seen.front().hwnd, 3)) << "a dialog that is gone";
}

TEST_F(DialogTest, QuitMessageEndsTheDialogAndReachesTheOuterLoop) {
  // The dialog's own loop takes WM_QUIT first. It must end with 0 and post the message again, or
  // the program's outer loop would never learn that it should stop.
  script_->Check([] { PostQuitMessage(7); });
  EXPECT_EQ(Run(OpenTemplate()), 0);
  EXPECT_TRUE(IsWindowEnabled(main_));
  // Only main_ is left; list_ is its child and does not count as a top-level window.
  EXPECT_EQ(ce::core::TopLevelWindows().size(), 1u);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_QUIT});
  EXPECT_EQ(msg.wParam, 7u);
}

// Templates that cannot become a dialog answer -1 and leave nothing behind.
TEST_F(DialogTest, FailuresAnswerMinusOne) {
  std::span<const std::byte> open = restest::ProgramResource(5, IDD_OPEN);
  restest::Bytes extended;
  // The leading 1 and 0xFFFF mark the extended dialog format, which has a different layout from
  // the one DialogBytes writes.
  extended.Word(1).Word(0xFFFF).Dword(0).Dword(0).Dword(kPopup).Word(0).Word(0).Word(0).Word(10).Word(10);
  extended.Word(0).Word(0).Word(0);
  // Ids 1 to 5 each carry one reason to fail: a cut template, an unknown control class, a control
  // class given by number, a dialog class of its own and the extended format. Id 6 is sound. The
  // bytes are static, so they outlive the module and the pointers taken from it.
  static std::vector<std::byte> file = restest::ResFile({
      {u"", 5, u"", 1, restest::Copy(open, 60)},  // cut inside the control
      {u"", 5, u"", 2, DialogBytes(kPopup, 0, 0, 95, 109, {{kTreeStyle, 0, 0, 10, 10, 1, u"NoSuchClass"}})},
      {u"", 5, u"", 3, DialogBytes(kPopup, 0, 0, 95, 109, {{kTreeStyle, 0, 0, 10, 10, 1, u"", 0x80}})},
      {u"", 5, u"", 4, DialogBytes(kPopup, 0, 0, 95, 109, {}, u"MyDialogClass")},
      {u"", 5, u"", 5, extended.vector()},
      {u"", 5, u"", 6, DialogBytes(kPopup, 0, 0, 95, 109, {{kTreeStyle, 0, 0, 10, 10, 1, u"SysTreeView32"}})},
  });
  std::optional<HINSTANCE> module = ce::res::LoadModule(file);
  ASSERT_TRUE(module);
  auto load = [&](int id) {
    return static_cast<LPCDLGTEMPLATEW>(
        LoadResource(*module, FindResourceW(*module, MAKEINTRESOURCEW(id), RT_DIALOG)));
  };
  // Besides the -1, each round checks that no window was left behind, that the owner is enabled
  // and that the focus has not moved.
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(DialogBoxIndirectParamW(*module, load(id), main_, TestDlgProc, 0), -1) << id;
    EXPECT_EQ(ce::core::TopLevelWindows().size(), 1u) << id;
    EXPECT_TRUE(IsWindowEnabled(main_)) << id;
    EXPECT_EQ(GetFocus(), list_) << id;
  }
  EXPECT_TRUE(g_log.empty()) << "the procedure never ran";

  EXPECT_EQ(DialogBoxIndirectParamW(*module, nullptr, main_, TestDlgProc, 0), -1) << "no template";
  // From here on the sound template is used, so only the argument under test can be the cause of
  // the -1.
  EXPECT_EQ(DialogBoxIndirectParamW(*module, load(6), main_, nullptr, 0), -1) << "no procedure";
  EXPECT_EQ(DialogBoxIndirectParamW(*module, load(6), HWND(0x7FFFFFFEu), TestDlgProc, 0), -1) << "bad owner";
  ce::kernel::SetFailures("DialogBoxIndirectParamW");
  EXPECT_EQ(DialogBoxIndirectParamW(*module, load(6), main_, TestDlgProc, 0), -1) << "CE_FAIL";
  // Cleared at once, or the forced failure would also hit the successful run below.
  ce::kernel::SetFailures("");

  // The sound one from this module: its resource id is found there.
  g_behave.makeBar = false;
  script_->Check([] {
    // A template that lies in a module's resources reports its id; one built in memory reports
    // null, as InitDialogFocus checks.
    EXPECT_EQ(State()["dialog"]["id"], 6);
    EndDialog(Dialog(), 9);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(*module, load(6), main_, TestDlgProc, 0), 9);
  // Unloaded only after the last dialog has returned, since the templates come from this module.
  ce::res::UnloadModule(*module);
}

// Without an owner nothing is disabled, and the dialog still runs. The
// main window brought forward (as another start does) does not cover it:
// the dialog takes the keys, so it stays on top.
TEST_F(DialogTest, NoOwner) {
  script_
      ->Check([&] {
        EXPECT_TRUE(IsWindowEnabled(main_));
        SetForegroundWindow(main_);
        // The list runs from bottom to top, so a larger index means a window nearer the user.
        auto z = ce::core::TopLevelWindows();
        auto at = [&](HWND h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
        EXPECT_GT(at(Dialog()), at(main_)) << "the dialog is above the main window";
        EXPECT_EQ(GetForegroundWindow(), Dialog());
      })
      .Key(VK_TSOFT1);
  // Called directly, because Run would put main_ in place of the null owner.
  EXPECT_EQ(DialogBoxIndirectParamW(g_program, OpenTemplate(), nullptr, TestDlgProc, 0), IDM_OK);
}

// A procedure whose OK shows a message box, or (while g_nest says so)
// opens the same dialog again inside it; Back ends it.
int g_nest = 0;
INT_PTR BoxDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    MakeBar(hDlg);
    return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDM_BACK) {
    EndDialog(hDlg, IDM_BACK);
    return TRUE;
  }
  if (LOWORD(wParam) != IDM_OK) return FALSE;
  if (g_nest > 0) {
    --g_nest;
    HRSRC found = FindResourceW(g_program, MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
    DialogBoxIndirectParamW(g_program, static_cast<LPCDLGTEMPLATEW>(LoadResource(g_program, found)), hDlg,
                            BoxDlgProc, 0);
  } else {
    MessageBoxW(hDlg, u"A folder cannot be named so", u"New Folder", MB_ICONEXCLAMATION);
  }
  return TRUE;
}

std::string ScreenText() {
  const ce::display::CellGrid& grid = ce::core::LastFrame();
  std::string text;
  for (int row = 0; row < grid.rows(); ++row) text += grid.row_text(row) + "\n";
  return text;
}

// A message box over a dialog, or over a dialog shown from a dialog, is
// the top window and its text is on the screen: none of the modal loops it
// runs inside comes over it. Once it is dismissed the dialog is back on top.
TEST_F(DialogTest, AMessageBoxOverDialogsIsDrawnOverThem) {
  for (int depth : {1, 2, 3}) {
    SCOPED_TRACE(depth);
    g_nest = depth - 1;
    for (int i = 0; i < depth; ++i) script_->Key(VK_TSOFT1);
    script_
        ->Check([] {
          ce::core::Window* top = ce::core::Find(ce::core::TopWindow());
          ASSERT_TRUE(top);
          EXPECT_EQ(top->className, u"ce_messagebox");
          EXPECT_NE(ScreenText().find("A folder cannot be named so"), std::string::npos) << ScreenText();
          EXPECT_EQ(State()["softkeys"]["left"], "OK") << "the box's own soft key";
        })
        .Key(VK_TACTION)
        .Check([] {
          EXPECT_EQ(ce::core::TopWindow(), Dialog());
          EXPECT_EQ(ScreenText().find("A folder cannot"), std::string::npos);
        });
    for (int i = 0; i < depth; ++i) script_->Key(VK_TSOFT2);
    EXPECT_EQ(DialogBoxIndirectParamW(g_program, OpenTemplate(), main_, BoxDlgProc, 0), IDM_BACK);
  }
}

}  // namespace
