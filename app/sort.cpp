// Sort by: the list's rows by Name, Size, Path, Date or in the archive's
// order (as listed, the default). The list view sorts, stably, and keeps
// the selected entry selected; the popup checks the order in force.
#include "app/cmdmenu.h"
#include "app/list.h"
#include "app/listing.h"

static HMENU g_hmenuSort;  // the Sort by popup

// AddSortCommands joins Sort by, with its orders, to the Action popup.
void AddSortCommands(HWND hwndBar) {
  g_hmenuSort = AddPopupSubmenu(hwndBar, IDM_ACTION, IDS_SORTBY);
  AddMenuCommand(g_hmenuSort, IDM_SORT_NAME, IDS_SORT_NAME);
  AddMenuCommand(g_hmenuSort, IDM_SORT_SIZE, IDS_SORT_SIZE);
  AddMenuCommand(g_hmenuSort, IDM_SORT_PATH, IDS_SORT_PATH);
  AddMenuCommand(g_hmenuSort, IDM_SORT_DATE, IDS_SORT_DATE);
  AddMenuCommand(g_hmenuSort, IDM_SORT_ARCHIVE, IDS_SORT_ARCHIVE);
  ResetSortCommands();
}

// CheckSortCommand checks the order idCmd and no other.
static void CheckSortCommand(UINT idCmd) {
  UINT id;

  for (id = IDM_SORT_NAME; id <= IDM_SORT_ARCHIVE; id++)
    CheckMenuItem(g_hmenuSort, id, MF_BYCOMMAND | (id == idCmd ? MF_CHECKED : MF_UNCHECKED));
}

// ResetSortCommands: a new listing is in the archive's order.
void ResetSortCommands(void) {
  CheckSortCommand(IDM_SORT_ARCHIVE);
}

// OnSortCommand sorts the list as the command says; FALSE for any other
// command.
BOOL OnSortCommand(WPARAM wParam) {
  UINT uBy;

  switch (wParam) {
    case IDM_SORT_NAME:
      uBy = LVSV_TEXT | 0;
      break;
    case IDM_SORT_SIZE:
      uBy = LVSV_KEY | SORTKEY_SIZE;
      break;
    case IDM_SORT_PATH:
      uBy = LVSV_TEXT | 2;
      break;
    case IDM_SORT_DATE:
      uBy = LVSV_KEY | SORTKEY_TIME;
      break;
    case IDM_SORT_ARCHIVE:
      uBy = LVSV_INSERTED;
      break;
    default:
      return FALSE;
  }
  if (SendMessageW(g_hwndList, LVM_SORTVIEW, uBy, 0)) CheckSortCommand((UINT)wParam);
  return TRUE;
}
