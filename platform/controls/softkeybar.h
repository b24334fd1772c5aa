// The Smartphone shell's soft-key bar, made by SHCreateMenuBar from an
// SHMENUBAR resource: the first button is the left soft key, the second the
// right one. A drop-down button opens its popup from the named menu; any
// other button, and a chosen popup item, posts WM_COMMAND (identifier in the
// low half of wParam, 0 in the high half, lParam 0) to the window the bar
// was made for. The bar is a top-level window owned by that window's
// top-level window and goes with it. Button images are not drawn.
#pragma once

#include "platform/controls/aygshell.h"
#include "platform/core/winuser.h"

namespace ce::controls {

// The bar's window class, as the device's shell names it.
inline constexpr char16_t kSoftKeyBarClass[] = u"menu_worker";

LRESULT SoftKeyBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ce::controls
