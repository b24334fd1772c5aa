// Waiting on a back end's input descriptor together with the descriptors
// the platform wants to be woken by (requests from other processes).
#pragma once

#include <chrono>
#include <span>

namespace ce::display {

struct PollResult {
  int ready = 0;          // poll's result: 0 on timeout, -1 on error (errno set)
  short inputEvents = 0;  // what happened on the input descriptor
  bool woken = false;     // one of the wake descriptors became readable
};

// Waits until `input` or a wake descriptor is ready, or until `deadline`
// when `limited` (else without limit).
PollResult PollInput(int input, std::span<const int> wakeFds, std::chrono::steady_clock::time_point deadline,
                     bool limited);

}  // namespace ce::display
