// The entry list's own commands: Find... (only the rows whose Name or Path
// holds a text, as it is typed), the keys the list gives its parent (the
// Action key views the row, Back leaves a Find, Talk marks), and the
// commands that join the Action popup at run time for these, Sort by and
// the marks. The list view keeps the rows and hides them; the program only
// asks.
#include "app/cmdmenu.h"
#include "app/list.h"
#include "app/nested.h"

#define FIND_SUBITEMS ((1 << 0) | (1 << 2))  // Name and Path

static WCHAR g_szFind[MAX_PATH];  // the text the list is filtered by; "" shows every row
static LPARAM g_lFindFrom;        // the entry selected when Find... began
static BOOL g_fFindFrom;          // g_lFindFrom holds one

// AddListCommands joins Find..., Sort by and the marks to the Action popup,
// after what it holds, and gives the list its marks.
void AddListCommands(void) {
  HWND hwndBar = GetMainMenuBar();

  AddPopupSeparator(hwndBar, IDM_ACTION);
  AddPopupCommand(hwndBar, IDM_ACTION, IDM_FIND, IDS_FIND);
  AddSortCommands(hwndBar);
  AddMarkCommands(hwndBar);
}

// ResetListCommands: a new listing shows every row in the archive's order,
// and Back has no archive to go back to (the inner ones' memory goes).
void ResetListCommands(void) {
  g_szFind[0] = 0;
  g_fFindFrom = FALSE;
  ShowFoundCount();
  ResetSortCommands();
  ForgetInnerArchives();
}

// IsListFiltered: whether Find hides rows now.
BOOL IsListFiltered(void) {
  return g_szFind[0] != 0;
}

// ShowFoundCount says in the Path column's header how many rows of all are
// shown, while Find hides some; else the header is Path again.
void ShowFoundCount(void) {
  WCHAR szText[48];
  LVCOLUMNW lvc;

  if (IsListFiltered())
    FormatFoundCount(szText, 48);
  else
    wcscpy(szText, TEXT("Path"));
  ZeroMemory(&lvc, sizeof(lvc));
  lvc.mask = LVCF_TEXT;
  lvc.pszText = szText;
  SendMessageW(g_hwndList, LVM_SETCOLUMNW, 2, (LPARAM)&lvc);
}

// FormatFoundCount: "N of M", the rows shown and every row.
void FormatFoundCount(WCHAR* pszText, int cchText) {
  _snwprintf(pszText, (size_t)cchText, TEXT("%d of %d"), (int)SendMessageW(g_hwndList, LVM_GETITEMCOUNT, 0, 0),
             (int)SendMessageW(g_hwndList, LVM_GETSTOREDCOUNT, 0, 0));
}

// SelectRowOf selects and shows the row of the entry whose lParam is
// lParam, when it is shown.
void SelectRowOf(LPARAM lParam) {
  LVFINDINFOW lvfi;
  LVITEMW item;
  int iRow;

  ZeroMemory(&lvfi, sizeof(lvfi));
  lvfi.flags = LVFI_PARAM;
  lvfi.lParam = lParam;
  iRow = (int)SendMessageW(g_hwndList, LVM_FINDITEMW, (WPARAM)-1, (LPARAM)&lvfi);
  if (iRow < 0) return;
  ZeroMemory(&item, sizeof(item));
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  SendMessageW(g_hwndList, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(g_hwndList, LVM_SETITEMSTATE, (WPARAM)iRow, (LPARAM)&item);
  SendMessageW(g_hwndList, LVM_ENSUREVISIBLE, (WPARAM)iRow, 0);
}

// FilterList shows the rows whose Name or Path holds pszText; an empty
// text shows them all again, with the entry selected when Find... began.
static void FilterList(LPCWSTR pszText) {
  wcsncpy(g_szFind, pszText, MAX_PATH - 1);
  g_szFind[MAX_PATH - 1] = 0;
  SendMessageW(g_hwndList, LVM_FILTERVIEWW, FIND_SUBITEMS, (LPARAM)g_szFind);
  if (g_szFind[0] == 0 && g_fFindFrom) SelectRowOf(g_lFindFrom);
  ShowFoundCount();
}

// EndFind shows every row again, with the entry selected when Find...
// began while its dialog is up, or, once OK kept the rows found, the one
// selected now.
void EndFind(void) {
  if (!IsListFiltered()) return;
  FilterList(TEXT(""));
  g_fFindFrom = FALSE;
}

// ShowDlgFoundCount puts "N of M" beside the Find dialog's text.
static void ShowDlgFoundCount(HWND hDlg) {
  WCHAR szText[48];

  FormatFoundCount(szText, 48);
  SetWindowTextW(GetDlgItem(hDlg, IDC_FIND_COUNT), szText);
}

// FindDlgProc: the text filters the list as it changes; OK keeps what it
// shows, Back (or the Back key in the empty field) shows every row again.
static INT_PTR FindDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  WCHAR szText[MAX_PATH];

  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG:
      CreateDlgMenuBar(hDlg, IDR_OPENMENU);
      SendMessageW(GetDlgItem(hDlg, IDC_FIND_TEXT), EM_LIMITTEXT, MAX_PATH - 1, 0);
      SetWindowTextW(GetDlgItem(hDlg, IDC_FIND_TEXT), g_szFind);
      ShowDlgFoundCount(hDlg);
      return TRUE;  // the focus goes to the text

    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_FIND_TEXT && HIWORD(wParam) == EN_CHANGE) {
        GetWindowTextW(GetDlgItem(hDlg, IDC_FIND_TEXT), szText, MAX_PATH);
        FilterList(szText);
        ShowDlgFoundCount(hDlg);
        return 1;
      }
      if (LOWORD(wParam) == IDM_OK || LOWORD(wParam) == IDOK) {
        EndDialog(hDlg, IDM_OK);
        return 1;
      }
      if (LOWORD(wParam) == IDM_BACK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, IDM_BACK);
        return 1;
      }
      return 0;
  }
  return 0;
}

// OnFind asks for the text over the list's foot and filters the list as
// it is typed. OK keeps the rows found, the first selected (or the one
// that was, when it is among them); Back shows every row again with the
// entry selected before.
static void OnFind(HWND hwnd) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_FIND), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);
  LVITEMW item;
  int iRow;

  if (pTemplate == NULL) return;
  if (!IsListFiltered()) {
    iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    ZeroMemory(&item, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = iRow;
    g_fFindFrom = iRow >= 0 && SendMessageW(g_hwndList, LVM_GETITEMW, 0, (LPARAM)&item);
    g_lFindFrom = item.lParam;
  }
  if (DialogBoxIndirectParamW(g_hInst, pTemplate, hwnd, FindDlgProc, 0) != IDM_OK)
    EndFind();
  else
    g_fFindFrom = FALSE;  // from now on the entry selected among those found stays selected
  SetFocus(g_hwndList);
}

// OnListKey: a key the list is given, before it acts on it. Back ends a
// Find, or else leaves an archive opened inside another; the Talk key
// marks or unmarks the row and moves down.
static void OnListKey(HWND hwnd, UINT vk) {
  if (vk == VK_TBACK && IsListFiltered()) {
    EndFind();
  } else if (vk == VK_TBACK) {
    PostMessageW(hwnd, WM_COMMAND, IDM_LEAVE_ARCHIVE, 0);  // out of an archive opened inside another
  }
  if (vk == VK_TTALK) ToggleMarkAndMoveDown();
}

// OnListNotify: what the list tells its parent. The Action key on a row
// views it, as View Selected does.
LRESULT OnListNotify(HWND hwnd, const NMHDR* pnmh) {
  if (pnmh == NULL || pnmh->idFrom != IDC_ENTRYLIST) return 0;
  if (pnmh->code == NM_RETURN) PostMessageW(hwnd, WM_COMMAND, IDM_VIEW_SELECTED, 0);
  if (pnmh->code == LVN_KEYDOWN) OnListKey(hwnd, ((const NMLVKEYDOWN*)pnmh)->wVKey);
  return 0;
}

// OnListCommand carries out the list's commands; FALSE for any other.
BOOL OnListCommand(HWND hwnd, WPARAM wParam) {
  if (wParam == IDM_FIND) {
    OnFind(hwnd);
    return TRUE;
  }
  if (OnSortCommand(wParam)) return TRUE;
  return OnMarkCommand(wParam);
}
