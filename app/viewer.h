// View Selected: the selected row's entry in a full-screen viewer window of
// its own class, owned by the main window, as text or as a hex dump.
#pragma once

#include "app/vandrelisk.h"

#define VIEWER_CLASS TEXT("VandreliskViewer")

void ViewSelected(HWND hwndMain);
void CloseViewer(void);
LRESULT ViewerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
