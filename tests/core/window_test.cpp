// The window core: creation and destruction order, sent and posted
// messages, the quit message, focus, key routing, foreground and message
// boxes, as a program sees them.
#include "platform/core/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce.h"
#include "platform/controls/messagebox.h"
#include "platform/core/canvas.h"
#include "platform/core/input.h"
#include "platform/core/modal.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "tests/display/scripted_display.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What the test windows received, as "name:message" entries.
std::vector<std::string> g_log;
// What RecordingProc returns for WM_CREATE. SetUp puts it back to 0, so a case that sets -1 does
// not spoil the creations of the next one.
LRESULT g_createAnswer = 0;

// The log identifies a window by its title, so the windows of a case need different titles. The
// cast narrows each UTF-16 unit to a char: ASCII titles come through unchanged, and the buffer
// cuts a title after 63 characters.
std::string Name(HWND hwnd) {
  WCHAR text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  std::string out;
  for (WCHAR* p = text; *p; ++p) out += static_cast<char>(*p);
  return out;
}

// Messages without a case below leave no entry, so an exact ElementsAre on the log says nothing
// about painting, sizing or other traffic. To check a further message, give it a name here; all
// existing expectations that meet it then change too.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const char* what = nullptr;
  switch (msg) {
    case WM_CREATE:
      what = "create";
      break;
    case WM_DESTROY:
      what = "destroy";
      break;
    case WM_NCDESTROY:
      what = "ncdestroy";
      break;
    case WM_SETFOCUS:
      what = "setfocus";
      break;
    case WM_KILLFOCUS:
      what = "killfocus";
      break;
    case WM_KEYDOWN:
      what = "keydown";
      break;
    case WM_CHAR:
      what = "char";
      break;
    case WM_COMMAND:
      what = "command";
      break;
    case WM_USER:
      what = "user";
      break;
    default:
      break;
  }
  if (what) {
    // While WM_CREATE is handled the title is taken from the CREATESTRUCTW instead of the window,
    // so the entry does not rely on the window's text being set already. The "?" is cleared before
    // it is used.
    std::string name = msg == WM_CREATE ? std::string("?") : Name(hwnd);
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      name.clear();
      for (LPCWSTR p = cs->lpszName; p && *p; ++p) name += static_cast<char>(*p);
    }
    // The wParam is added where it tells entries apart: VK_TDOWN sent to "list" gives
    // "list:keydown=40", while a focus change gives just "list:setfocus".
    g_log.push_back(
        name + ":" + what +
        (msg == WM_CHAR || msg == WM_KEYDOWN || msg == WM_USER ? "=" + std::to_string(wParam) : ""));
  }
  // WM_CREATE is answered here and does not go on to DefWindowProcW, whose answer would hide the
  // one a case asked for.
  if (msg == WM_CREATE) return g_createAnswer;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WindowCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a CE_HOME that the environment already has; the temporary
    // directory is used when there is none.
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    // This must come before RegisterClassW: a class name still registered from the previous case
    // would make it answer 0 and stop the case at the assertion.
    ce::core::ResetPlatform();
    g_log.clear();
    g_createAnswer = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"Recorder";
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    // The reset runs before the check, so a case may leave its windows open. What fails here is a
    // top-level window that outlives the reset.
    ce::core::ResetPlatform();
    EXPECT_TRUE(ce::core::TopLevelWindows().empty()) << "a case leaked windows";
  }

  // A shown top-level window "main" whose child "list" has the focus, with
  // the log cleared.
  static std::pair<HWND, HWND> ShownWindowWithFocusedChild() {
    HWND main = Make(u"main");
    ShowWindow(main, SW_SHOW);
    HWND list = Make(u"list", main);
    SetFocus(list);
    g_log.clear();
    return {main, list};
  }

  // A parent adds WS_CHILD, and id then travels in the menu argument, which is the control
  // identifier for a child. WS_VISIBLE is not added, so a top-level window stays hidden until
  // ShowWindow. The default position and size are what the work area case measures.
  static HWND Make(const char16_t* title, HWND parent = nullptr, DWORD style = 0, int id = 0) {
    return CreateWindowExW(0, u"Recorder", title, style | (parent ? WS_CHILD : 0), CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, (HMENU)(UINT_PTR)id, nullptr,
                           nullptr);
  }
};

TEST_F(WindowCoreTest, HandlesAreNonNullWithBitZeroClearAndDecodeFromTheForegroundForm) {
  HWND a = Make(u"a");
  HWND b = Make(u"b");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ((DWORD)a & 1u, 0u);
  EXPECT_EQ((DWORD)b & 1u, 0u);
  ShowWindow(a, SW_SHOW);
  ShowWindow(b, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), b);
  // The second window is in front at this point, so the call has a visible effect. Since real
  // handles keep bit zero clear, setting it cannot turn one window's handle into another's; it has
  // to be masked off before the lookup.
  EXPECT_TRUE(SetForegroundWindow((HWND)((DWORD)a | 1)));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(ce::core::TopWindow(), a);
}

TEST_F(WindowCoreTest, CreateAnsweredMinusOneFailsTheCreationAfterTearingItDown) {
  g_createAnswer = -1;
  EXPECT_EQ(Make(u"main"), HWND());
  // A procedure that frees its data in WM_DESTROY or WM_NCDESTROY must expect them after a refused
  // creation as well. The title can still be read at that stage.
  EXPECT_THAT(g_log, ElementsAre("main:create", "main:destroy", "main:ncdestroy"));
  EXPECT_TRUE(ce::core::TopLevelWindows().empty());
}

TEST_F(WindowCoreTest, DestroyGoesOwnedWindowsFirstThenTheWindowThenItsChildren) {
  HWND main = Make(u"main");
  Make(u"child", main);
  // Without WS_CHILD the window passed as parent becomes the owner, so this is a separate
  // top-level window that goes with main, not a part of it.
  HWND owned =
      CreateWindowExW(0, u"Recorder", u"owned", WS_POPUP, 0, 0, 10, 10, main, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owned);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(main));
  // main hears WM_DESTROY while its child still exists and WM_NCDESTROY after the child is gone,
  // so data shared with children can be released in the latter.
  EXPECT_THAT(g_log, ElementsAre("owned:destroy", "owned:ncdestroy", "main:destroy", "child:destroy",
                                 "child:ncdestroy", "main:ncdestroy"));
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(DestroyWindow(main));
}

TEST_F(WindowCoreTest, DefaultSizedTopLevelWindowsFillTheWorkAreaAndChildrenAreFoundById) {
  HWND main = Make(u"main");
  RECT work = ce::core::WorkArea();
  RECT client{};
  ASSERT_TRUE(GetClientRect(main, &client));
  // The client area equals the whole work area, so a window made without border or caption styles
  // loses no pixels to a frame.
  EXPECT_EQ(client.right, work.right - work.left);
  EXPECT_EQ(client.bottom, work.bottom - work.top);
  EXPECT_EQ(work.right - work.left, 176);
  HWND child = Make(u"child", main, 0, 2000);
  EXPECT_EQ(GetDlgItem(main, 2000), child);
  EXPECT_EQ(GetDlgItem(main, 2001), HWND());
  EXPECT_EQ(GetDlgCtrlID(child), 2000);
  EXPECT_EQ(GetParent(child), main);
}

TEST_F(WindowCoreTest, SentMessagesAreDirectPostedOnesKeepTheirOrderAndQuitComesLast) {
  HWND main = Make(u"main");
  g_log.clear();
  // The quit is asked for first on purpose: it must be held back until the posted messages have
  // been taken, or the loop would end with both WM_USER messages unread.
  PostQuitMessage(7);
  PostMessageW(main, WM_USER, 1, 0);
  PostMessageW(main, WM_USER, 2, 0);
  SendMessageW(main, WM_USER, 0, 0);
  // The sent message has run the procedure before SendMessageW returned, while the two posted
  // earlier still wait.
  EXPECT_THAT(g_log, ElementsAre("main:user=0"));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  // GetMessageW answers 0 for WM_QUIT, which ends the loop, but still fills msg, so the exit code
  // can be read from wParam.
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_THAT(g_log, ElementsAre("main:user=0", "main:user=1", "main:user=2"));
}

TEST_F(WindowCoreTest, FocusChangesAreAnnouncedToBothWindows) {
  HWND main = Make(u"main");
  HWND a = Make(u"a", main);
  HWND b = Make(u"b", main);
  g_log.clear();
  // SetFocus answers the window that had the focus before, which is null for the first call.
  EXPECT_EQ(SetFocus(a), HWND());
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_THAT(g_log, ElementsAre("a:setfocus", "a:killfocus", "b:setfocus"));
  // Destroying the focused window leaves the focus nowhere: it passes neither to the parent nor
  // back to the window that had it earlier.
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), HWND());
}

TEST_F(WindowCoreTest, KeysGoToTheFocusedWindowAndDigitsBecomeCharacters) {
  auto [main, list] = ShownWindowWithFocusedChild();
  ce::core::PushKey(VK_TDOWN);
  ce::core::PushKey('5');
  PostMessageW(main, WM_USER, 9, 0);  // something to stop at
  MSG msg;
  int users = 0;
  // All three conditions are needed: the posted message must have been seen, no key may be
  // waiting, and the queue must be empty, since TranslateMessage adds a WM_CHAR after the last
  // key. Calling GetMessageW once more with nothing left would abort, as there is no display to
  // wait on.
  while (users == 0 || ce::core::KeysPending() || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    if (msg.message == WM_USER) ++users;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The posted message comes first although it was posted after the keys: the queue is served
  // before waiting input is turned into messages. VK_TDOWN is 40 and gives no character; '5' is 53
  // and gives a key and a character.
  EXPECT_THAT(g_log, ElementsAre("main:user=9", "list:keydown=40", "list:keydown=53", "list:char=53"));
}

// A window's timer is a WM_TIMER once it is due, then again after each
// interval; set again, it starts over; killed (or its window gone), no
// WM_TIMER comes, not even one already posted. A bad call sets none.
TEST_F(WindowCoreTest, TimersPostWmTimerWhenDueUntilKilled) {
  HWND w = Make(u"w");
  HWND other = Make(u"other");
  // Takes out all WM_TIMER messages of one window and lists their ids, so an empty result means
  // none was due and two entries would mean one fired twice.
  auto timers = [](HWND hwnd) {
    std::vector<WPARAM> ids;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) ids.push_back(msg.wParam);
    return ids;
  };
  auto sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  EXPECT_EQ(SetTimer(w, 7, 200, nullptr), 7u);
  EXPECT_EQ(SetTimer(other, 1, 200, nullptr), 1u);
  EXPECT_EQ(SetTimer(HWND(0x7FFFFFFEu), 1, 200, nullptr), 0u) << "no such window";
  EXPECT_EQ(SetTimer(w, 0, 200, nullptr), 0u) << "no id";
  EXPECT_TRUE(timers(w).empty()) << "not due yet";
  // This timer would be due during the next sleep. The checks on w filter by window and could not
  // see it; the last peek, for any window, is the one that would.
  DestroyWindow(other);
  // Checks fall at about 260, 520 and 780 ms. With a 200 ms interval exactly one timer is due at
  // each, whether the next time counts from the due time or from when the message was taken.
  sleep(260);
  EXPECT_EQ(timers(w), std::vector<WPARAM>{7});
  EXPECT_TRUE(timers(w).empty()) << "once a due time";
  sleep(260);
  EXPECT_EQ(timers(w), std::vector<WPARAM>{7}) << "and again after the interval";
  sleep(260);
  ASSERT_TRUE(PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE));  // posts the due one
  EXPECT_TRUE(KillTimer(w, 7));
  EXPECT_FALSE(KillTimer(w, 7));
  EXPECT_TRUE(timers(w).empty()) << "the posted one went with it";
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "none for a window gone";
}

// Typed characters travel the queue in turn with the keys, each as WM_CHAR
// to the focused window, one past U+FFFF as its surrogate pair.
TEST_F(WindowCoreTest, TypedCharactersReachTheFocusedWindowInTurnWithKeys) {
  auto [main, list] = ShownWindowWithFocusedChild();
  ce::core::PushChar(U'a');
  ce::core::PushKey(VK_TDOWN);
  ce::core::PushChar(U'\u00e9');
  ce::core::PushChar(U'\U0001F600');
  PostMessageW(main, WM_USER, 9, 0);
  MSG msg;
  int users = 0;
  while (users == 0 || ce::core::KeysPending() || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    if (msg.message == WM_USER) ++users;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Characters and keys keep the order in which they were pushed. U+1F600 becomes 0xD83D and
  // 0xDE00, that is 55357 and 56832, as two messages with the high half first.
  EXPECT_THAT(g_log, ElementsAre("main:user=9", "list:char=97", "list:keydown=40", "list:char=233",
                                 "list:char=55357", "list:char=56832"));

  // A disabled window, or a modal element on top, takes no characters.
  g_log.clear();
  // The focused child is not disabled itself; its disabled parent is enough to stop the character.
  // RouteChar is called directly so that the decision is tested without the input queue.
  EnableWindow(main, FALSE);
  ce::core::RouteChar(U'b');
  EnableWindow(main, TRUE);
  // An empty handler stands in for an open modal element. It must be removed again, or later keys
  // would go to it and not to the focused window.
  int handler = ce::core::AddKeyHandler([](UINT) {});
  ce::core::RouteChar(U'c');
  ce::core::RemoveKeyHandler(handler);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_THAT(g_log, ::testing::Not(::testing::Contains(::testing::HasSubstr("char"))));
}

TEST_F(WindowCoreTest, WindowsMadeDisabledStartDisabled) {
  HWND main = Make(u"main");
  // The style given at creation must have the same effect as EnableWindow, and must not spread to
  // the parent.
  HWND child = Make(u"child", main, WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(WindowCoreTest, KeysForADisabledWindowAreDropped) {
  HWND main = Make(u"main");
  HWND list = Make(u"list", main);
  // The focus is set while the window is still enabled and remains on the list, so the key has a
  // target and is dropped because of the disabled parent, not for want of focus.
  SetFocus(list);
  EnableWindow(main, FALSE);
  g_log.clear();
  ce::core::RouteKey(VK_TDOWN);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

// Work done in steps calls PeekMessageW between them: input waiting for
// the program arrives through it, without a GetMessageW.
TEST_F(WindowCoreTest, PeekMessageTakesWaitingInput) {
  auto [main, list] = ShownWindowWithFocusedChild();
  ce::core::PushKey(VK_TDOWN);
  MSG msg;
  // The key is not yet a message when this is called: the peek itself must route it to the focused
  // window, which is why hwnd is checked too.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(msg.hwnd, list);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_TDOWN));
}

struct BoxCase {
  UINT type;
  UINT key;
  int answer;
};

// Lets a failing case print its type and key instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << "type " << c.type << " key " << c.key;
}

class MessageBoxAnswerTest : public WindowCoreTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxAnswerTest, AnswersTheKeyThatDismissedIt) {
  // The key is queued before the box opens because MessageBoxW does not return until it is
  // dismissed; its own loop finds the key waiting.
  ce::core::PushKey(GetParam().key);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", GetParam().type), GetParam().answer);
  EXPECT_FALSE(ce::controls::OpenMessageBox());
  EXPECT_EQ(ce::controls::MessageBoxCount(), 1);
}

// BACK gives the answer that declines: Cancel where there is one, No for Yes/No, and OK when that
// is the sole answer. Yes/No/Cancel has three answers for two soft keys, so they take Yes and No
// and Cancel is reached through BACK. The action key gives the first answer.
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxAnswerTest,
    ::testing::Values(BoxCase{MB_OK, VK_TACTION, IDOK}, BoxCase{MB_OK, VK_TSOFT1, IDOK},
                      BoxCase{MB_OK, VK_TBACK, IDOK}, BoxCase{MB_OKCANCEL, VK_TSOFT2, IDCANCEL},
                      BoxCase{MB_OKCANCEL, VK_TBACK, IDCANCEL}, BoxCase{MB_YESNO, VK_TSOFT1, IDYES},
                      BoxCase{MB_YESNO, VK_TBACK, IDNO}, BoxCase{MB_RETRYCANCEL, VK_TACTION, IDRETRY},
                      BoxCase{MB_YESNOCANCEL, VK_TSOFT1, IDYES}, BoxCase{MB_YESNOCANCEL, VK_TACTION, IDYES},
                      BoxCase{MB_YESNOCANCEL, VK_TSOFT2, IDNO}, BoxCase{MB_YESNOCANCEL, VK_TBACK, IDCANCEL}));

TEST_F(WindowCoreTest, MessageBoxIgnoresOtherKeysShowsItsSoftKeyAndKeepsFocus) {
  auto [main, list] = ShownWindowWithFocusedChild();
  ce::core::PushKey(VK_TDOWN);
  ce::core::PushKey('3');
  ce::core::PushKey(VK_TACTION);
  EXPECT_EQ(MessageBoxW(nullptr, u"NON VALIDE", u"CREATION", MB_OK), IDOK);
  // The empty log also shows that the list received no WM_KILLFOCUS while the box was up.
  EXPECT_TRUE(g_log.empty()) << "the box took every key";
  EXPECT_EQ(GetFocus(), list);
  EXPECT_EQ(GetForegroundWindow(), main) << "the box gave the front back";
  auto last = ce::controls::LastMessageBox();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, u"NON VALIDE");
  EXPECT_EQ(last->caption, u"CREATION");
  // The owner is recorded as passed, null, and not replaced by the window that was in front.
  EXPECT_EQ(last->owner, HWND());
}

// A text taller than the box scrolls with Up and Down, as far as there is
// more, an arrow in the right margin where more lies above or below; the
// screen as last drawn, before the key that dismissed the box.
TEST_F(WindowCoreTest, AMessageBoxTallerThanTheScreenScrollsWithUpAndDown) {
  std::u16string text;
  for (int i = 1; i <= 30; ++i)
    text += u"line " +
            std::u16string{static_cast<char16_t>(u'0' + i / 10), static_cast<char16_t>(u'0' + i % 10)} +
            u"\n";
  const struct {
    int downs;
    int ups;
    const char* first;  // the first line shown, or the last
    const char* last;
    bool above;
    bool below;
  } cases[] = {
      {0, 0, "line 01", nullptr, false, true},  {3, 0, "line 04", nullptr, true, true},
      {3, 2, "line 02", nullptr, true, true},   {3, 5, "line 01", nullptr, false, true},
      {60, 0, nullptr, "line 30", true, false},  // the last line at the bottom, then no further
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.downs << " down, " << c.ups << " up");
    for (int i = 0; i < c.downs; ++i) ce::core::PushKey(VK_TDOWN);
    for (int i = 0; i < c.ups; ++i) ce::core::PushKey(VK_TUP);
    ce::core::PushKey(VK_TACTION);
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), u"Extract", MB_OK), IDOK);
    const auto& frame = ce::core::LastFrame();
    std::vector<std::string> lines;
    for (int r = 0; r < frame.rows(); ++r)
      if (frame.row_text(r).find("line ") != std::string::npos) lines.push_back(frame.row_text(r));
    ASSERT_GT(lines.size(), 5u);
    ASSERT_LT(lines.size(), 30u) << "more than the screen holds";
    if (c.first) {
      // The slice starts at 1 to step over what the row holds before the text.
      EXPECT_EQ(lines.front().substr(1, 7), c.first);
    } else {
      EXPECT_EQ(lines.back().substr(1, 7), c.last);
    }
    EXPECT_EQ(lines.front().find("\u25B2") != std::string::npos, c.above) << lines.front();
    EXPECT_EQ(lines.back().find("\u25BC") != std::string::npos, c.below) << lines.back();
  }
}

// The one modal loop that dialogs, popup menus and message boxes run: the
// element's window is shown and the owner disabled while it runs, keys go
// to its handler, and ending it enables the owner again and destroys the
// window; keys after the end are left for the loop outside.
TEST_F(WindowCoreTest, ModalLoopDisablesTheOwnerUntilEndedAndLeavesNothingBehind) {
  HWND owner = Make(u"owner");
  ShowWindow(owner, SW_SHOW);
  HWND element = Make(u"element");
  ce::core::ModalLoop loop;
  loop.window = element;
  loop.disable = owner;
  // The states are noted inside the handler because they hold just while the loop runs; by the
  // time RunModalLoop returns, the owner is enabled and the element destroyed.
  std::vector<UINT> keys;
  bool ownerDisabled = false, elementShown = false;
  loop.keys = [&](UINT vk) {
    keys.push_back(vk);
    ownerDisabled = !IsWindowEnabled(owner);
    elementShown = IsWindowVisible(element);
    if (vk == VK_TACTION) loop.End(7);
  };
  ce::core::PushKey('1');
  ce::core::PushKey(VK_TACTION);
  // Queued behind the key that ends the loop. It must neither reach the handler nor be thrown
  // away, hence the check that a key is still pending at the end.
  ce::core::PushKey('2');
  EXPECT_EQ(ce::core::RunModalLoop(loop), 7);
  EXPECT_THAT(keys, ElementsAre('1', VK_TACTION));
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(elementShown);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(element));
  EXPECT_TRUE(ce::core::KeysPending());
  DestroyWindow(owner);
}

// A quit ends the loop with its quit result and is posted again for the
// loop outside; an owner that another loop disabled stays disabled.
TEST_F(WindowCoreTest, ModalLoopEndedByQuitPassesTheQuitOnAndKeepsAnotherLoopsOwnerDisabled) {
  HWND owner = Make(u"owner");
  ShowWindow(owner, SW_SHOW);
  // Disabled before the loop starts, as by an outer modal loop. RunModalLoop must enable the owner
  // only if it was the one to disable it, or the window would take input under the outer element.
  EnableWindow(owner, FALSE);
  ce::core::ModalLoop loop;
  loop.window = Make(u"element");
  loop.disable = owner;
  // Different from the exit code 5, so the test can tell the loop's own result from the code that
  // travels on in WM_QUIT.
  loop.quitResult = 3;
  PostQuitMessage(5);
  EXPECT_EQ(ce::core::RunModalLoop(loop), 3);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(loop.window));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
  DestroyWindow(owner);
}

TEST_F(WindowCoreTest, WrapBreaksAtBlanksAndCutsLongWords) {
  using ce::display::WrapText;
  // "Unable to" is 9 wide and fits in 10; "open file..." would be 12, so it is split. The blank at
  // a break belongs to neither line.
  EXPECT_THAT(WrapText(u"Unable to open file...", 10), ElementsAre(u"Unable to", u"open", u"file..."));
  EXPECT_THAT(WrapText(u"abcdefghij", 4), ElementsAre(u"abcd", u"efgh", u"ij"));
  // An empty line between two newlines is kept as a line of its own.
  EXPECT_THAT(WrapText(u"a\n\nb", 4), ElementsAre(u"a", u"", u"b"));
  // By a measure of pixels (here W is three wide, the rest one): lines
  // break where the width runs out, and never inside a surrogate pair.
  auto widths = [](std::u16string_view t) {
    int n = 0;
    for (char16_t c : t) n += c == u'W' ? 3 : 1;
    return n;
  };
  // Two W are 6 wide and do not fit in 5, so the word is cut; the second W with a blank and "aa"
  // would be 6 again, so "aa" starts a new line.
  EXPECT_THAT(WrapText(u"WW aa", 5, widths), ElementsAre(u"W", u"W", u"aa"));
  // "aa W" would be 6 wide and fit in 7, yet the long word is not begun on that line: it starts on
  // its own and is cut there after two W.
  EXPECT_THAT(WrapText(u"aa WWW", 7, widths), ElementsAre(u"aa", u"WW", u"W"));
  // The measure counts UTF-16 units, so "a" and half of the pair would just fit in 2. The pair
  // moves whole to the next line, which it fills.
  EXPECT_THAT(WrapText(u"a\U0001F600b", 2, [](std::u16string_view t) { return static_cast<int>(t.size()); }),
              ElementsAre(u"a", u"\U0001F600", u"b"));
}

// The wait cursor reaches the display at once, before the work that it
// announces keeps the thread from ever being idle.
TEST_F(WindowCoreTest, WaitCursorIsShownAtOnceAndKeptUntilRestored) {
  auto& script = testing_display::InstallScript();
  HWND main = Make(u"main");
  ShowWindow(main, SW_SHOW);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_TRUE(wait);
  HCURSOR previous = SetCursor(wait);
  EXPECT_EQ(previous, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_THAT(script.last().row_text(0), HasSubstr("\u231B")) << "drawn without waiting for idle time";
  // Counting frames shows that setting the same cursor again causes no redraw, so code may call
  // SetCursor repeatedly at no drawing cost.
  int frames = script.frames();
  EXPECT_EQ(SetCursor(wait), wait);
  EXPECT_EQ(script.frames(), frames) << "no change, nothing to draw";
  EXPECT_EQ(SetCursor(previous), wait);
  EXPECT_THAT(script.last().row_text(0), Not(HasSubstr("\u231B")));
  // This fixture's TearDown does not remove a display, so the case does it. A display left
  // installed would also undo the condition of the case that waits without one.
  ce::display::SetCurrent(nullptr);
}

TEST_F(WindowCoreTest, RegisteringAClassTwiceFailsAndUnknownClassesMakeNoWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = u"recorder";  // class names ignore case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            HWND());
}

TEST_F(WindowCoreTest, WindowsKeepTheClassNameAsRegisteredWhateverTheCaseAskedFor) {
  // A dialog template's class names can come in capitals.
  struct Case {
    const char16_t* asked;
    const char16_t* kept;
  };
  // The first class is the one SetUp registers, the other two are the platform's own controls. The
  // lookup ignores case, but the window reports the registered spelling, so code that compares
  // class names exactly keeps working.
  for (const Case& c : {Case{u"RECORDER", u"Recorder"}, Case{u"SYSTREEVIEW32", u"SysTreeView32"},
                        Case{u"syslistview32", u"SysListView32"}}) {
    HWND hwnd = CreateWindowExW(0, c.asked, u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, HWND());
    WCHAR name[64] = {};
    GetClassNameW(hwnd, name, 64);
    EXPECT_EQ(std::u16string(name), std::u16string(c.kept));
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowCoreTest, WaitingWithNothingQueuedAndNoDisplayAbortsInsteadOfHanging) {
  // The statement runs in a child process that must die with this text on its error output.
  // Without the abort, a test whose scripted input ran out would hang and not fail.
  EXPECT_DEATH(
      {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
      },
      "waits for input");
}

}  // namespace
