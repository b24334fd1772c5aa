// Commands joined to the soft keys' popups at run time, as the device's
// shell offers it: the bar gives a popup's menu (SHCMBM_GETSUBMENU) and
// items are appended to it, their texts from the string table.
#include "app/cmdmenu.h"

// GetMainMenuBar gives the main window's soft-key bar, or NULL before it
// is made.
HWND GetMainMenuBar(void) {
  if (g_hwndList == NULL) return NULL;
  return SHFindMenuBar(GetParent(g_hwndList));
}

// GetPopupMenu gives the popup of the bar's drop-down key idButton
// (IDM_FILE, IDM_ACTION), or NULL.
HMENU GetPopupMenu(HWND hwndMenuBar, UINT idButton) {
  if (hwndMenuBar == NULL) return NULL;
  return (HMENU)(UINT)SendMessageW(hwndMenuBar, SHCMBM_GETSUBMENU, 0, (LPARAM)idButton);
}

// AddMenuCommand appends command idCmd with the text of string idsText.
BOOL AddMenuCommand(HMENU hMenu, UINT idCmd, UINT idsText) {
  WCHAR szText[64];

  if (hMenu == NULL || LoadStringW(g_hInst, idsText, szText, 64) <= 0) return FALSE;
  return AppendMenuW(hMenu, MF_STRING, idCmd, szText);
}

// AddPopupCommand appends command idCmd, with the text of string idsText,
// to the popup of soft key idButton; it sends idCmd to the bar's window.
BOOL AddPopupCommand(HWND hwndMenuBar, UINT idButton, UINT idCmd, UINT idsText) {
  return AddMenuCommand(GetPopupMenu(hwndMenuBar, idButton), idCmd, idsText);
}

// AddPopupSeparator appends a separator to the popup of soft key idButton.
BOOL AddPopupSeparator(HWND hwndMenuBar, UINT idButton) {
  HMENU hMenu = GetPopupMenu(hwndMenuBar, idButton);

  if (hMenu == NULL) return FALSE;
  return AppendMenuW(hMenu, MF_SEPARATOR, 0, NULL);
}

// AddPopupSubmenu appends a nested popup named by string idsText to the
// popup of soft key idButton and gives its menu, for AddMenuCommand; NULL
// when it could not.
HMENU AddPopupSubmenu(HWND hwndMenuBar, UINT idButton, UINT idsText) {
  HMENU hMenu = GetPopupMenu(hwndMenuBar, idButton);
  HMENU hSub;
  WCHAR szText[64];

  if (hMenu == NULL || LoadStringW(g_hInst, idsText, szText, 64) <= 0) return NULL;
  hSub = CreatePopupMenu();
  if (hSub == NULL) return NULL;
  if (!AppendMenuW(hMenu, MF_POPUP, (UINT_PTR)hSub, szText)) {
    DestroyMenu(hSub);
    return NULL;
  }
  return hSub;
}
