// The static control, class "Static": a text that the user cannot change,
// left, centred or right aligned and wrapped at blanks to the control's
// width (SS_LEFTNOWORDWRAP: one line, cut at the edge). Left out: icons,
// bitmaps, frames and the notifications (SS_NOTIFY): nothing on the device
// asks for them.
#pragma once

#include "platform/core/winuser.h"

#define WC_STATICW u"Static"
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L
#define SS_LEFTNOWORDWRAP 0x000CL
#define SS_TYPEMASK 0x001FL
#define SS_NOPREFIX 0x0080L

namespace ce::controls {

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ce::controls
