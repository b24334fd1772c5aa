// Marks on the list's rows, for Extract Selected to take several entries:
// the Talk key (Insert on a keyboard) marks or unmarks the selected row and
// moves down, Mark All and Unmark All every row shown. A mark is the list
// view's check (state image 2), shown before the Name. And the destination
// dialog's Without Folders, which puts every file in the folder itself.
#include "app/cmdmenu.h"
#include "app/list.h"

BOOL g_fOfferWithoutFolders;  // the destination dialog offers Without Folders
BOOL g_fWithoutFolders;       // ... and it was chosen

// AddMarkCommands joins Mark All and Unmark All to the Action popup and
// gives the list its checks.
void AddMarkCommands(HWND hwndBar) {
  AddPopupCommand(hwndBar, IDM_ACTION, IDM_MARK_ALL, IDS_MARK_ALL);
  AddPopupCommand(hwndBar, IDM_ACTION, IDM_UNMARK_ALL, IDS_UNMARK_ALL);
  SendMessageW(g_hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
}

// SetMark marks (fMark) or unmarks row iRow, or every row shown for -1.
static void SetMark(int iRow, BOOL fMark) {
  LVITEMW item;

  ZeroMemory(&item, sizeof(item));
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = fMark ? INDEXTOSTATEIMAGEMASK(MARK_IMAGE) : 0;
  SendMessageW(g_hwndList, LVM_SETITEMSTATE, (WPARAM)iRow, (LPARAM)&item);
}

// IsRowMarked: whether row iRow carries a mark.
BOOL IsRowMarked(int iRow) {
  UINT uState = (UINT)SendMessageW(g_hwndList, LVM_GETITEMSTATE, (WPARAM)iRow, LVIS_STATEIMAGEMASK);

  return uState == INDEXTOSTATEIMAGEMASK(MARK_IMAGE);
}

// CountMarkedRows: the rows shown that carry a mark.
int CountMarkedRows(void) {
  int cRows = (int)SendMessageW(g_hwndList, LVM_GETITEMCOUNT, 0, 0);
  int cMarked = 0;
  int i;

  for (i = 0; i < cRows; i++)
    if (IsRowMarked(i)) cMarked++;
  return cMarked;
}

// ToggleMarkAndMoveDown marks the selected row, or unmarks it, and selects
// the next one; with none selected, the first.
void ToggleMarkAndMoveDown(void) {
  int iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);

  if (iRow >= 0) SetMark(iRow, !IsRowMarked(iRow));  // none yet: the first row is selected
  SendMessageW(g_hwndList, WM_KEYDOWN, VK_DOWN, 0);
}

// OnMarkCommand: Mark All and Unmark All, on every row shown; FALSE for
// any other command.
BOOL OnMarkCommand(WPARAM wParam) {
  if (wParam != IDM_MARK_ALL && wParam != IDM_UNMARK_ALL) return FALSE;
  SetMark(-1, wParam == IDM_MARK_ALL);
  return TRUE;
}

// AddWithoutFoldersCommand joins Without Folders to the destination
// dialog's menu, when Extract Selected offers it; it starts unchecked.
void AddWithoutFoldersCommand(HWND hDlg) {
  g_fWithoutFolders = FALSE;
  if (g_fOfferWithoutFolders)
    AddPopupCommand(SHFindMenuBar(hDlg), IDM_DEST_MENU, IDM_WITHOUT_FOLDERS, IDS_WITHOUT_FOLDERS);
}

// OnWithoutFoldersCommand turns Without Folders on or off and checks it so;
// FALSE for any other command.
BOOL OnWithoutFoldersCommand(HWND hDlg, WPARAM wParam) {
  if (LOWORD(wParam) != IDM_WITHOUT_FOLDERS) return FALSE;
  g_fWithoutFolders = !g_fWithoutFolders;
  CheckMenuItem(GetPopupMenu(SHFindMenuBar(hDlg), IDM_DEST_MENU), IDM_WITHOUT_FOLDERS,
                MF_BYCOMMAND | (g_fWithoutFolders ? MF_CHECKED : MF_UNCHECKED));
  return TRUE;
}
