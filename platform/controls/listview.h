// The list view control, class "SysListView32", in report mode: columns
// with a header row, rows of subitem texts ending in "..." where they do
// not fit, selection and the focused row, each row's lParam, full-row
// highlight, and the keys of a device's list: Up and Down, the page keys,
// Home and End, Left and Right scrolling sideways (the header with the
// rows) when the columns are wider than the window, the keypad's digits
// (2 abc ... 9 wxyz; 0 and 1 anything but a letter) finding the next row
// by its Name, and type-ahead of typed characters (WM_CHAR) within a
// second. Letters are compared without case or accents. The parent is
// told of every key (LVN_KEYDOWN) and of Action (NM_RETURN). With
// LVS_EX_CHECKBOXES a row's state image 2 is its check, drawn before the
// Name while any row is checked. This platform's own messages (commctrl.h)
// sort and filter the rows in a view: the indexes of every other message
// are the rows shown. Not offered: the icon and list modes, images,
// LVM_SORTITEMS, in-place editing and the other notifications.
//
// Rows are compact: each subitem is a 32-bit reference into one text pool
// of the control, in which a text that recurs (the folder of neighbouring
// rows, a size) is stored once, so a row of an archive's entry takes 21
// bytes beside its texts (three references, the selection and lParam), and
// 8 more once it has sort keys (LVM_SETITEMKEYS), as the listing gives;
// LVM_INSERTROWSW adds a batch of whole rows in one message.
// LVM_SETITEMCOUNT makes room for a fill ahead; the arrays grow without
// copies (mapped_array.h). LVSCW_AUTOSIZE uses the widest text kept while
// the rows were filled.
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
