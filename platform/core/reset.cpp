// The test fixtures' reset of the window system.
#include "platform/core/reset.h"

#include <vector>

#include "platform/core/gdi.h"
#include "platform/core/input.h"
#include "platform/core/internal.h"
#include "platform/core/window.h"

namespace ce::core {

namespace {

// Built on first use, so that static initialisers in other files can add steps before main.
std::vector<void (*)()>& Steps() {
  static std::vector<void (*)()> steps;
  return steps;
}

}  // namespace

void AddResetStep(void (*step)()) {
  Steps().push_back(step);
}

void ResetPlatform() {
  ClearKeys();
  DestroyAllWindows();
  // After the windows, so that anything posted while they are destroyed goes too.
  DiscardQueue();
  ResetFocus();
  ResetTimers();
  ResetCursor();
  // The list is kept, so every reset runs the steps again, in the order added.
  for (auto step : Steps()) step();
}

}  // namespace ce::core
