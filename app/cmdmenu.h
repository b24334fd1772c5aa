// Commands joined to the soft keys' popups at run time: the resources'
// menus stay as they are, and each feature adds its own commands once the
// main window's bar is made.
#pragma once

#include "app/vandrelisk.h"

HWND GetMainMenuBar(void);
HMENU GetPopupMenu(HWND hwndMenuBar, UINT idButton);
BOOL AddMenuCommand(HMENU hMenu, UINT idCmd, UINT idsText);
BOOL AddPopupCommand(HWND hwndMenuBar, UINT idButton, UINT idCmd, UINT idsText);
BOOL AddPopupSeparator(HWND hwndMenuBar, UINT idButton);
HMENU AddPopupSubmenu(HWND hwndMenuBar, UINT idButton, UINT idsText);
