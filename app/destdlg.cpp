// The destination dialog of Extract All...: the device's folders as a tree
// (the Open dialog's tree, folders only), the offered destination first
// and selected even when it does not exist yet. OK takes the selected
// folder, Back gives up.
#include "app/vandrelisk.h"

static char* g_pszChosen;     // where the dialog puts the chosen path, 8-bit
static int g_cbChosen;        // the size of that buffer in bytes
static LPCWSTR g_pszOffered;  // the destination offered, selected first

// TakeDestination ends the dialog with the selected folder's path, or says
// why it cannot be taken and stays.
static void TakeDestination(HWND hDlg) {
  WCHAR szPath[MAX_PATH];
  HWND hwndTree = GetDlgItem(hDlg, IDC_DEST_TREE);
  HTREEITEM hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0);

  if (hItem == NULL) return;
  if (GetFileTreePath(hwndTree, hItem, szPath, MAX_PATH) != 0 ||
      wcstombs(g_pszChosen, szPath, (size_t)g_cbChosen) >= (size_t)g_cbChosen) {
    MessageBoxW(hDlg, TEXT("The folder's path is too long."), TEXT("Extract"), MB_ICONEXCLAMATION);
    return;
  }
  EndDialog(hDlg, IDM_OK);
}

// OnDestDlgNotify reads a folder when it first expands; Action on a
// folder takes it. The answer goes back through DWL_MSGRESULT.
static INT_PTR OnDestDlgNotify(HWND hDlg, const NMHDR* pnmh) {
  const NMTREEVIEWW* pnmtv;
  LONG_PTR lResult = FALSE;

  if (pnmh == NULL || pnmh->idFrom != IDC_DEST_TREE) return 0;
  switch (pnmh->code) {
    case NM_RETURN:
      TakeDestination(hDlg);
      break;
    case TVN_ITEMEXPANDINGW:
      pnmtv = (const NMTREEVIEWW*)pnmh;
      if (pnmtv->action == TVE_EXPAND &&
          ReadFileTreeFolder(pnmh->hwndFrom, pnmtv->itemNew.hItem, FT_FOLDERS, NULL, NULL) != 0)
        lResult = TRUE;  // refused: the folder cannot be read under its whole path
      break;
    default:
      return 0;
  }
  SetWindowLongPtrW(hDlg, DWL_MSGRESULT, lResult);
  return 1;
}

// OnDestDlgInit makes the bar and fills the tree with the folders, the
// offered one selected, and gives the tree the keys.
static void OnDestDlgInit(HWND hDlg) {
  HWND hwndTree = GetDlgItem(hDlg, IDC_DEST_TREE);

  CreateOpenDlgMenuBar(hDlg);
  FillFileTree(hwndTree, g_pszCmdLine, FT_FOLDERS);
  InsertFileTreeNewItem(hwndTree, g_pszOffered);
  SetFocus(hwndTree);
}

// DestDlgProc is the destination dialog's procedure.
static INT_PTR DestDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnDestDlgInit(hDlg);
      return 0;

    case WM_NOTIFY:
      return OnDestDlgNotify(hDlg, (const NMHDR*)lParam);

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
          TakeDestination(hDlg);
          return 1;
        case IDM_BACK:
        case IDCANCEL:
          EndDialog(hDlg, IDM_BACK);
          return 1;
      }
      return 0;
  }
  return 0;
}

// ChooseDestination shows the dialog with pszDest offered; on OK the
// chosen folder replaces it. 0 on OK, -1 when the user went back or the
// dialog could not be shown.
int ChooseDestination(HWND hwnd, char* pszDest, int cbDest) {
  WCHAR szOffered[MAX_PATH];
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_EXTRACTTO), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);

  if (pTemplate == NULL || mbstowcs(szOffered, pszDest, MAX_PATH) >= MAX_PATH) return -1;
  g_pszOffered = szOffered;
  g_pszChosen = pszDest;
  g_cbChosen = cbDest;
  return DialogBoxIndirectParamW(g_hInst, pTemplate, hwnd, DestDlgProc, 0) == IDM_OK ? 0 : -1;
}
