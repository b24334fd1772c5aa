// What Extract Selected takes, when the selected entry lies in a folder:
// the entry under its folders as a tree (from its Path column, one level
// per folder), the entry selected. OK or Action takes the selected item: the
// entry alone, or a folder with all it holds; Back gives up. The list has
// rows for files only, so this is where a folder can be chosen.
#include "app/vandrelisk.h"
#include "archive/zip/names.h"

static LPCWSTR g_pszWhatFolder;  // the entry's Path text
static LPCWSTR g_pszWhatName;    // its Name text
static int g_cWhatLevels;        // the levels of the item taken: 0 the entry, n its n-th folder

// FillWhatTree puts each folder of the path under the one before it, the
// entry under the last, every level expanded and the entry selected. Empty
// and "." parts of the path are passed over, as the extraction does.
static void FillWhatTree(HWND hwndTree) {
  WCHAR szPart[MAX_PATH];
  TVINSERTSTRUCTW tvis;
  HTREEITEM hParent = TVI_ROOT;
  HTREEITEM hItem;
  const WCHAR* psz = g_pszWhatFolder;
  const WCHAR* pszEnd;
  size_t cch;
  int cLevels = 0;

  ZeroMemory(&tvis, sizeof(tvis));
  tvis.hInsertAfter = TVI_LAST;
  tvis.item.mask = TVIF_TEXT | TVIF_PARAM;
  for (;;) {
    pszEnd = NameComponentEndW(psz);
    cch = (size_t)(pszEnd - psz);
    if (cch > 0 && !(cch == 1 && psz[0] == TEXT('.'))) {
      memcpy(szPart, psz, cch * sizeof(WCHAR));
      szPart[cch] = 0;
      tvis.hParent = hParent;
      tvis.item.pszText = szPart;
      tvis.item.lParam = ++cLevels;
      hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_INSERTITEMW, 0, (LPARAM)&tvis);
      if (hItem == NULL) break;
      hParent = hItem;
    }
    if (*pszEnd == 0) break;
    psz = pszEnd + 1;
  }
  tvis.hParent = hParent;
  tvis.item.pszText = (LPWSTR)g_pszWhatName;
  tvis.item.lParam = 0;
  hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_INSERTITEMW, 0, (LPARAM)&tvis);
  for (hParent = hItem; hParent != NULL;
       hParent = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)hParent))
    SendMessageW(hwndTree, TVM_EXPAND, TVE_EXPAND, (LPARAM)hParent);
  if (hItem != NULL) SendMessageW(hwndTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)hItem);
}

// TakeWhat ends the dialog with the selected item's levels.
static void TakeWhat(HWND hDlg) {
  HWND hwndTree = GetDlgItem(hDlg, IDC_WHAT_TREE);
  HTREEITEM hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  TVITEMW tvi;

  if (hItem == NULL) return;
  ZeroMemory(&tvi, sizeof(tvi));
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = hItem;
  if (!SendMessageW(hwndTree, TVM_GETITEMW, 0, (LPARAM)&tvi)) return;
  g_cWhatLevels = (int)tvi.lParam;
  EndDialog(hDlg, IDM_OK);
}

// WhatDlgProc is the dialog's procedure.
static INT_PTR WhatDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  const NMHDR* pnmh;

  switch (msg) {
    case WM_INITDIALOG:
      CreateOpenDlgMenuBar(hDlg);  // OK and Back
      FillWhatTree(GetDlgItem(hDlg, IDC_WHAT_TREE));
      SetFocus(GetDlgItem(hDlg, IDC_WHAT_TREE));
      return 0;

    case WM_NOTIFY:
      pnmh = (const NMHDR*)lParam;
      if (pnmh == NULL || pnmh->idFrom != IDC_WHAT_TREE || pnmh->code != NM_RETURN) return 0;
      TakeWhat(hDlg);
      SetWindowLongPtrW(hDlg, DWL_MSGRESULT, TRUE);
      return 1;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
          TakeWhat(hDlg);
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

// ChooseWhatToExtract asks whether the entry pszName in pszFolder (as the
// list shows them) is taken alone or with one of its folders. Returns 0
// for the entry, n for its n-th folder from the top (all it holds), -1
// when the user went back or the dialog could not be shown.
int ChooseWhatToExtract(HWND hwnd, LPCWSTR pszFolder, LPCWSTR pszName) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_EXTRACTWHAT), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);

  if (pTemplate == NULL) return -1;
  g_pszWhatFolder = pszFolder;
  g_pszWhatName = pszName;
  g_cWhatLevels = 0;
  if (DialogBoxIndirectParamW(g_hInst, pTemplate, hwnd, WhatDlgProc, 0) != IDM_OK) return -1;
  return g_cWhatLevels;
}
