// The one modal loop of the platform. Dialogs, popup menus and message
// boxes each run it (and so can any other modal element): it disables the
// owner, shows the element's window, pumps messages until the element ends
// or its window is gone, then enables the owner again and destroys the
// window. Ending only records the result; the loop does the rest. What
// else the element restores (focus, foreground) is its own affair.
// Internal to the platform.
#pragma once

#include <functional>

#include "platform/core/input.h"
#include "platform/core/winuser.h"

namespace ce::core {

struct ModalLoop {
  HWND window;   // shown when the loop starts; the loop ends once it is destroyed
  HWND disable;  // disabled while the loop runs, when it was enabled (the owner)
  // When set, takes every key while the loop runs.
  KeyHandler keys;
  // When set, sees each message first; true when it took the message,
  // which is then not dispatched (the dialog's BACK key).
  std::function<bool(const MSG&)> filter;
  // When set, runs each time before the loop waits for a message; it may
  // end the loop or run a nested one (a popup menu's submenu).
  std::function<void()> step;
  // The result when WM_QUIT ends the loop; the quit is posted again for the
  // loop outside.
  INT_PTR quitResult = 0;

  bool ended = false;
  INT_PTR result = 0;

  // Records the result; the loop sees it when it next looks, so whoever
  // ends it from outside a message posts one to wake it.
  void End(INT_PTR value) {
    ended = true;
    result = value;
  }
};

// Runs the loop and returns the result. A loop that has ended before it
// starts (or whose window is gone) neither disables the owner nor shows
// the window.
INT_PTR RunModalLoop(ModalLoop& loop);

}  // namespace ce::core
