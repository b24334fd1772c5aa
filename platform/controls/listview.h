// The list view control, class "SysListView32", in report mode: columns
// with a header row, rows of subitem texts, selection and the focused row,
// each row's lParam, the arrow keys, vertical scrolling and full-row
// highlight. Not offered: the icon and list modes, images, sorting,
// in-place editing, notifications to the parent and horizontal scrolling.
//
// Rows are compact: each subitem is a 32-bit reference into one text pool
// of the control, in which a text that recurs (the folder of neighbouring
// rows, a size) is stored once, so a million rows of archive entries take
// about 60 bytes each, texts and lParam included.
//
// Widths are in pixels and measured with the font from WM_SETFONT: a text
// is as wide as its characters times the font's cell width. Every column
// keeps one character of space at its right, so LVSCW_AUTOSIZE makes a
// column as wide as its widest text plus one character.
#pragma once

#include <cstddef>

#include "platform/core/winuser.h"

namespace ce::controls {

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The memory the list view holds for its rows, texts included, in bytes
// (0 for a window that is not a list view).
size_t ListViewRowBytes(HWND hwnd);

}  // namespace ce::controls
