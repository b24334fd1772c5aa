// The progress bar control, class "msctls_progress32": a range, a position
// clamped to it, and a bar filled in proportion, drawn one cell row high.
// Vertical and smooth styles, colours and marquee are left out: nothing on
// the device asks for them.
#pragma once

#include "platform/core/winuser.h"

#define PROGRESS_CLASSW u"msctls_progress32"

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

struct PBRANGE {
  int iLow;
  int iHigh;
};

namespace ce::controls {

LRESULT ProgressBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// How many of `cells` cells a bar at `pos` in [low, high] fills.
int ProgressCells(int low, int high, int pos, int cells);

}  // namespace ce::controls
