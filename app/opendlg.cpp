// The Open dialog: a tree of the device's folders and ZIP files under the
// OK and Back soft keys. Choosing an archive ends the dialog with 1, its
// path in g_szPath and g_pszCmdLine pointing there; Back ends it with its
// own command identifier and changes nothing.
#include "app/vandrelisk.h"

WCHAR g_szPath[MAX_PATH];  // the archive chosen in Open or handed over by a second start
HWND g_hDlgOpen;           // the Open dialog while it is up

// CreateDlgMenuBar gives a dialog or window the soft-key bar nToolBarId
// of the module: 0, or -1 when the bar could not be made.
int CreateDlgMenuBar(HWND hDlg, UINT nToolBarId) {
  SHMENUBARINFO mbi;

  ZeroMemory(&mbi, sizeof(mbi));
  mbi.cbSize = sizeof(mbi);
  mbi.hwndParent = hDlg;
  mbi.nToolBarId = nToolBarId;
  mbi.hInstRes = g_hInst;
  return SHCreateMenuBar(&mbi) ? 0 : -1;
}

// CreateOpenDlgMenuBar gives the dialog its soft-key bar (OK, Back).
int CreateOpenDlgMenuBar(HWND hDlg) {
  return CreateDlgMenuBar(hDlg, IDR_OPENMENU);
}

// GetOpenDlgTree answers the dialog's tree control.
HWND GetOpenDlgTree(HWND hDlg) {
  return GetDlgItem(hDlg, IDC_TREE);
}

// ShowPathTooLong tells the user that a path does not fit the program's
// buffers; it is never opened cut.
void ShowPathTooLong(HWND hwndOwner) {
  MessageBoxW(hwndOwner, TEXT("This path is too long to open (259 characters at most)."), TEXT("Open"),
              MB_OK);
}

// ChooseOpenDlgItem acts on the selected item: a folder expands (or, with
// fToggle, expands or collapses); an archive whose path fits ends the
// dialog with 1.
static void ChooseOpenDlgItem(HWND hDlg, BOOL fToggle) {
  HWND hwndTree = GetOpenDlgTree(hDlg);
  HTREEITEM hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  WCHAR szPath[MAX_PATH];
  char szNarrow[MAX_PATH];

  if (hItem == NULL) return;
  if (GetFileTreeFlags(hwndTree, hItem) & FTI_FOLDER) {
    SendMessageW(hwndTree, TVM_EXPAND, fToggle ? TVE_TOGGLE : TVE_EXPAND, (LPARAM)hItem);
    return;
  }
  // The listing takes the path in 8-bit form, in a buffer of the same size.
  if (GetFileTreePath(hwndTree, hItem, szPath, MAX_PATH) != 0 ||
      wcstombs(szNarrow, szPath, MAX_PATH) >= MAX_PATH) {
    ShowPathTooLong(hDlg);
    return;
  }
  wcscpy(g_szPath, szPath);
  g_pszCmdLine = g_szPath;
  EndDialog(hDlg, 1);
}

// OnOpenDlgNotify reads a folder when it first expands and takes the
// Action key. Its answer goes back through DWL_MSGRESULT.
static INT_PTR OnOpenDlgNotify(HWND hDlg, const NMHDR* pnmh) {
  const NMTREEVIEWW* pnmtv;
  LONG_PTR lResult = FALSE;

  if (pnmh == NULL || pnmh->idFrom != IDC_TREE) return 0;
  switch (pnmh->code) {
    case NM_RETURN:
      ChooseOpenDlgItem(hDlg, FALSE);
      break;
    case TVN_ITEMEXPANDINGW:
      pnmtv = (const NMTREEVIEWW*)pnmh;
      if (pnmtv->action == TVE_EXPAND &&
          ReadFileTreeFolder(pnmh->hwndFrom, pnmtv->itemNew.hItem, FT_ARCHIVES, NULL, NULL) != 0) {
        ShowPathTooLong(hDlg);
        lResult = TRUE;  // refused: the folder cannot be read under its whole path
      }
      break;
    default:
      return 0;
  }
  SetWindowLongPtrW(hDlg, DWL_MSGRESULT, lResult);
  return 1;
}

// OnOpenDlgInit makes the bar and fills the tree, with the listed archive
// (or the home folder) selected and the keys going to the tree.
static void OnOpenDlgInit(HWND hDlg) {
  HWND hwndTree;

  CreateOpenDlgMenuBar(hDlg);
  hwndTree = GetOpenDlgTree(hDlg);
  g_hDlgOpen = hDlg;
  FillFileTree(hwndTree, g_pszCmdLine, FT_ARCHIVES);
  SetFocus(hwndTree);
}

// OpenDlgProc is the Open dialog's procedure. Only the low half of wParam
// names the command.
INT_PTR OpenDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnOpenDlgInit(hDlg);
      return 0;

    case WM_DESTROY:
      if (g_hDlgOpen == hDlg) g_hDlgOpen = NULL;
      return 0;

    case WM_NOTIFY:
      return OnOpenDlgNotify(hDlg, (const NMHDR*)lParam);

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_BACK:
          EndDialog(hDlg, IDM_BACK);
          return 1;
        case IDM_OK:
          ChooseOpenDlgItem(hDlg, TRUE);
          return 1;
        case IDCANCEL:
          // BACK sends IDCANCEL. While the soft keys are there they are the
          // way out; without them it is the only one, so it acts as Back.
          if (SHFindMenuBar(hDlg) == NULL) {
            EndDialog(hDlg, IDM_BACK);
            return 1;
          }
          return 0;
      }
      return 0;
  }
  return 0;
}
