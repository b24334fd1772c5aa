// SetTimer and KillTimer: a window's timers, each turned into one WM_TIMER
// (wParam the timer's id) when it is due and the queue has nothing else,
// then due again after its interval, as on the device. No timer
// procedures: every timer is a window's.
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/core/internal.h"
#include "platform/core/window.h"

namespace ce::core {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds interval;
  Clock::time_point due;
};

std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}

}  // namespace

bool PostDueTimers() {
  auto& timers = Timers();
  std::erase_if(timers, [](const Timer& t) { return !Find(t.hwnd); });
  const Clock::time_point now = Clock::now();
  bool posted = false;
  for (Timer& t : timers) {
    if (t.due > now) continue;
    PostMessageW(t.hwnd, WM_TIMER, t.id, 0);
    t.due = now + t.interval;
    posted = true;
  }
  return posted;
}

int MsUntilNextTimer() {
  const Clock::time_point now = Clock::now();
  int soonest = -1;
  for (const Timer& t : Timers()) {
    if (!Find(t.hwnd)) continue;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
    int wait = static_cast<int>(std::clamp<long long>(ms, 0, 24 * 3600 * 1000));
    if (soonest < 0 || wait < soonest) soonest = wait;
  }
  return soonest;
}

void ResetTimers() {
  Timers().clear();
}

}  // namespace ce::core

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (!ce::core::Find(hwnd) || proc || id == 0) return 0;
  auto& timers = ce::core::Timers();
  const auto interval = std::chrono::milliseconds(std::max<UINT>(elapse, 10));
  const auto due = ce::core::Clock::now() + interval;
  for (ce::core::Timer& t : timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.interval = interval;
      t.due = due;
      return id;
    }
  timers.push_back(ce::core::Timer{hwnd, id, interval, due});
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& timers = ce::core::Timers();
  const size_t before = timers.size();
  std::erase_if(timers, [&](const ce::core::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (timers.size() == before) return FALSE;
  ce::core::DiscardPosted(hwnd, WM_TIMER, id);  // one posted and not yet taken goes too
  return TRUE;
}
