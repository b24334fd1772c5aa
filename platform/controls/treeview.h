// The tree view control, class "SysTreeView32": items with parents and
// children, insertion (first, last, sorted, after an item), deletion,
// expansion, selection, keyboard navigation and scrolling, drawn one item
// per cell row. Images, label editing, drag and drop and check boxes are
// left out: nothing on the device asks for them.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/commctrl.h"
#include "platform/core/winuser.h"

namespace ce::controls {

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What TVN_SELCHANGEDW and TVN_ITEMEXPANDINGW carry in lParam.
using TreeViewNotify = NMTREEVIEWW;

// The rows a tree shows, in display order, for the driver's state.
struct TreeRow {
  std::u16string text;
  int level = 0;  // 0 for a top-level item
  bool expanded = false;
  bool selected = false;
};
std::vector<TreeRow> VisibleTreeRows(HWND tree);

}  // namespace ce::controls
