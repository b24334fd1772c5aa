// Messages: sent messages are direct calls, posted ones go through one
// first-in first-out queue, painting happens when the queue is empty, and
// waiting for input happens in one place (WaitForInput), inside the
// display's wait call. Every message loop, modal ones included, runs on
// GetMessageW. PeekMessageW, which work done in steps on the GUI thread
// calls between steps, also draws the screen and takes one input event
// without waiting when the queue has nothing for it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "platform/core/display.h"
#include "platform/core/input.h"
#include "platform/core/internal.h"
#include "platform/core/pointer.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/kernel/device.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/termination.h"

namespace ce::core {

namespace {

struct Queue {
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
};

Queue& Q() {
  static Queue q;
  return q;
}

// The window's close button: every top-level window of the program that
// no other window owns is asked to close, as its own Exit would; menus and
// message boxes go with their owners or end with the quit. With none left,
// the program is told to quit.
void CloseProgram() {
  bool asked = false;
  for (HWND hwnd : TopLevelWindows()) {
    Window* w = Find(hwnd);
    if (!w || w->owner || w->className == kPopupMenuClass || w->className == u"ce_messagebox") continue;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    asked = true;
  }
  if (!asked) PostQuitMessage(0);
}

// Carries out the requests of other processes of the device. One for a
// window that is gone is left unanswered, so its sender knows it failed.
void HandleDeviceRequests() {
  for (kernel::DeviceRequest& r : kernel::TakeDeviceRequests()) {
    if (!Find(r.target)) continue;
    if (r.kind == kernel::DeviceRequest::Kind::Activate) {
      ActivateFromOtherProcess(r.target);
      r.Answer(TRUE);
      continue;
    }
    COPYDATASTRUCT cds{};
    cds.dwData = r.dwData;
    cds.cbData = static_cast<DWORD>(r.data.size());
    cds.lpData = r.data.empty() ? nullptr : r.data.data();
    r.Answer(SendMessageW(r.target, WM_COPYDATA, static_cast<WPARAM>(r.sender.value()),
                          reinterpret_cast<LPARAM>(&cds)));
  }
}

// A signal asked the process to end (a terminal gone, a kill): it ends as
// at the end of its input, with status 3. The program's at_quick_exit
// handlers run (a file half written is removed), destructors do not.
void EndIfAskedFromOutside() {
  if (!kernel::TerminationRequested()) return;
  if (display::Display* d = display::Current()) {
    d->finish();
    d->stop();
  }
  std::fflush(nullptr);
  std::quick_exit(3);
}

// Handles one input event: a queued key, a key from the display, a request
// from another process or a state query. Returns once one was handled, or
// at once when `poll` and nothing is there. With `holdKeys`, a key or
// character from the display is queued instead, for a later loop.
void WaitForInput(bool poll = false, bool holdKeys = false) {
  UINT vk = 0;
  EndIfAskedFromOutside();
  if (!holdKeys && RouteHeldKey(!poll)) return;
  if (!holdKeys && TakeQueuedKey(&vk)) {
    DeliverKey(vk);
    return;
  }
  display::Display* d = display::Current();
  if (!d) {
    std::fprintf(stderr, "ce: the program waits for input, but no display is running and no key is queued\n");
    std::abort();
  }
  std::vector<int> fds = kernel::ChannelFds();
  if (kernel::TerminationFd() >= 0) fds.push_back(kernel::TerminationFd());
  std::span<const int> wake(fds);
  // The title bar's clock moves on at the next minute.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto sinceMinute = std::chrono::duration_cast<std::chrono::milliseconds>(now % std::chrono::minutes(1));
  int untilMinute = static_cast<int>(60000 - sinceMinute.count());
  // The channel may have an idle connection to close before then.
  const int channelMs = kernel::ChannelWaitMs();
  const bool forChannel = channelMs >= 0 && channelMs < untilMinute;
  int timeout = forChannel ? channelMs : untilMinute;
  // A window's timer may be due sooner.
  const int timerMs = MsUntilNextTimer();
  const bool forTimer = timerMs >= 0 && timerMs < timeout;
  if (forTimer) timeout = timerMs;
  display::Event e = d->wait(poll ? 0 : timeout, wake);
  EndIfAskedFromOutside();
  switch (e.kind) {
    case display::Event::Kind::Key:
      if (holdKeys)
        PushKey(e.key);
      else
        DeliverKey(e.key);
      break;
    case display::Event::Kind::Char:
      if (holdKeys)
        PushChar(e.key);
      else
        DeliverChar(e.key);
      break;
    case display::Event::Kind::Resize:
      Invalidate(nullptr);
      break;
    case display::Event::Kind::StateQuery:
      d->reply(display::DescribeCurrentState());
      break;
    case display::Event::Kind::Timeout:
      if (!poll && !forChannel && !forTimer) Invalidate(nullptr);  // the clock
      break;
    case display::Event::Kind::Wake:
      break;
    case display::Event::Kind::Close:
      CloseProgram();
      break;
    case display::Event::Kind::Click:
      DeliverClick(e.x, e.y, e.key == 2, holdKeys);
      break;
    case display::Event::Kind::Wheel:
      DeliverWheel(static_cast<int>(e.key), holdKeys);
      break;
  }
  HandleDeviceRequests();
}

bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd && !IsSelfOrAncestor(hwnd, m.hwnd)) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

}  // namespace

void DiscardPosted(HWND hwnd, UINT msg, WPARAM wParam) {
  std::erase_if(Q().posted,
                [&](const MSG& m) { return m.hwnd == hwnd && m.message == msg && m.wParam == wParam; });
}

void DiscardQueue() {
  Q().posted.clear();
  Q().quitPending = false;
}

}  // namespace ce::core

using ce::core::Find;

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ce::core::Window* w = Find(hwnd);
  if (!w) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, ce::kernel::kDeliveryTimeoutMs, &result);
    return static_cast<LRESULT>(result);
  }
  if (!w->proc) return 0;
  return w->proc(w->hwnd, msg, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result) {
  (void)flags;
  if (result) *result = 0;
  if (Find(hwnd)) {
    LRESULT r = SendMessageW(hwnd, msg, wParam, lParam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return TRUE;
  }
  // Of the messages to windows of other processes only WM_COPYDATA is
  // carried: it alone says what its pointer holds.
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (msg != WM_COPYDATA || !cds || !hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::optional<LRESULT> answer = ce::kernel::SendCopyData(hwnd, HWND(static_cast<std::uint32_t>(wParam)),
                                                           cds->dwData, cds->lpData, cds->cbData, timeout);
  if (!answer) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  if (result) *result = static_cast<DWORD_PTR>(*answer);
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  ce::core::Q().posted.push_back(m);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  ce::core::Q().quitPending = true;
  ce::core::Q().quitCode = exitCode;
}

namespace ce::core {
namespace {

BOOL PeekQueue(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  auto& q = Q();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!ce::core::Matches(*it, hwnd, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) q.posted.erase(it);
    return TRUE;
  }
  if (q.quitPending) {
    if (msg) {
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(q.quitCode);
    }
    if (remove & PM_REMOVE) q.quitPending = false;
    return TRUE;
  }
  return FALSE;
}

}  // namespace
}  // namespace ce::core

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (ce::core::PeekQueue(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
  if (ce::core::AnyInvalid()) ce::core::RenderScreen();
  if (ce::core::PostDueTimers() && ce::core::PeekQueue(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
  // A filter that leaves the keys out (work that only repaints, as the
  // listing's walk does) leaves them queued, in order, for a later loop.
  const bool holdKeys =
      (filterMin != 0 || filterMax != 0) && !(filterMin <= WM_KEYDOWN && WM_KEYDOWN <= filterMax);
  if (!holdKeys && ce::core::RouteHeldKey(false))
    return ce::core::PeekQueue(msg, hwnd, filterMin, filterMax, remove);
  // Input is taken only where a display runs; without one (unit tests)
  // queued keys still arrive.
  if (!ce::display::Current() && (holdKeys || !ce::core::KeysPending())) return FALSE;
  ce::core::WaitForInput(true, holdKeys);
  return ce::core::PeekQueue(msg, hwnd, filterMin, filterMax, remove);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  for (;;) {
    if (ce::core::PeekQueue(msg, hwnd, filterMin, filterMax, PM_REMOVE))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    if (ce::core::AnyInvalid()) {
      ce::core::RenderScreen();
      continue;
    }
    if (ce::core::PostDueTimers()) continue;
    ce::core::WaitForInput();
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WCHAR c = 0;
  UINT vk = static_cast<UINT>(msg->wParam);
  if (vk >= '0' && vk <= '9')
    c = static_cast<WCHAR>(vk);
  else if (vk == VK_TSTAR)
    c = u'*';
  else if (vk == VK_TPOUND)
    c = u'#';
  if (!c) return FALSE;
  // A field that makes its text from the keypad (multi-tap) takes the key
  // as it is; a character of it would be typed twice.
  if (SendMessageW(msg->hwnd, ce::core::kMsgComposesFromKeypad, vk, 0)) return FALSE;
  PostMessageW(msg->hwnd, WM_CHAR, c, msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
