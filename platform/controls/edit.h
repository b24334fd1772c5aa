// The edit control, class "Edit", single line: typed characters (WM_CHAR)
// go in at the caret, backspace (typed, or the BACK key while the field
// holds text: in a dialog it asks for that key then) takes the one before
// it, Left and Right move the caret; ES_PASSWORD shows each character as the password character,
// ES_NUMBER takes digits only, ES_READONLY takes nothing; EM_LIMITTEXT caps
// the length. The text is the window text (WM_GETTEXT, WM_SETTEXT); a
// change is told to the parent with EN_CHANGE. Left out: ES_MULTILINE (the
// control stays one line), selections (the caret is an empty selection),
// the clipboard and undo.
#pragma once

#include "platform/core/winuser.h"

#define WC_EDITW u"Edit"
#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5

#define EN_CHANGE 0x0300
#define EN_MAXTEXT 0x0501

namespace ce::controls {

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ce::controls
