// The tree view control, class "SysTreeView32": items with parents and
// children, insertion (first, last, sorted, after an item), deletion,
// expansion, selection, keyboard navigation and scrolling, drawn one item
// per cell row. Images, label editing, drag and drop and check boxes are
// left out: nothing on the device asks for them.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/core/winuser.h"

namespace ce::controls {

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What TVN_SELCHANGEDW carries in lParam, in the common controls' layout.
struct TreeViewNotify {
  NMHDR hdr;
  UINT action;  // 0 unknown, 2 by keyboard
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};

}  // namespace ce::controls
