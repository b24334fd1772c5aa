// The mouse of a desktop window, or a script's `click`, mapped onto the
// device, through the same path as its keys: a click on a soft key's
// caption presses that soft key, a click in a window is WM_LBUTTONDOWN and
// WM_LBUTTONUP to the control under it (a list row, a tree item, a popup
// menu's item, a field), a double click that and then the Action key to
// it, a turn of the wheel the Up or Down key once a notch. While a modal
// element runs, clicks outside it are dropped. Internal to the platform.
#pragma once

#include "platform/types.h"

namespace ce::core {

// A click at (x, y) in screen pixels; twice for a double click. With
// `hold`, work runs that leaves input for later: a soft key is queued as
// its key, a click in a window is dropped.
void DeliverClick(int x, int y, bool twice, bool hold = false);
// The wheel turned `notches` away from the user (> 0, up) or towards (< 0).
void DeliverWheel(int notches, bool hold = false);

// The window that a click at (x, y) would reach, or null.
HWND WindowAtPoint(int x, int y);

}  // namespace ce::core
