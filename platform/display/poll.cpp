// One poll over the input and the wake descriptors.
#include "platform/display/poll.h"

#include <poll.h>

#include <vector>

namespace ce::display {

// The input takes slot 0 and the wake descriptors follow, so the slot alone tells them apart
// afterwards. poll skips a negative input and reports no events for it, which is how the headless
// display waits on the wake descriptors alone while a key is held.
PollResult PollInput(int input, std::span<const int> wakeFds, std::chrono::steady_clock::time_point deadline,
                     bool limited) {
  std::vector<pollfd> fds;
  fds.push_back(pollfd{input, POLLIN, 0});
  for (int fd : wakeFds) fds.push_back(pollfd{fd, POLLIN, 0});
  int wait = -1;
  if (limited) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // A deadline already past gives 0, a single check without blocking; a negative timeout would
    // make poll wait without limit.
    wait = left > 0 ? static_cast<int>(left) : 0;
  }
  PollResult result;
  result.ready = ::poll(fds.data(), fds.size(), wait);
  if (result.ready <= 0) return result;
  result.inputEvents = fds[0].revents;
  for (size_t i = 1; i < fds.size(); ++i)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) result.woken = true;
  return result;
}

}  // namespace ce::display
