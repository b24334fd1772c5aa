// The destination dialog of Extract All... and Extract Selected: the
// device's folders as a tree (the Open dialog's tree, folders only), the
// offered destination first and selected even when it does not exist yet.
// OK takes the selected folder; the right soft key's menu makes a new
// folder under it (its name typed in a small dialog) or goes back. When
// the offered folder is under the home folder because the archive's own
// folder cannot be written, the prompt says so.
#include <errno.h>
#include <sys/stat.h>

#include "app/list.h"
#include "app/vandrelisk.h"

#define NEW_FOLDER_CHARS 255  // the longest name a Linux file system holds, in bytes

static char* g_pszChosen;                        // where the dialog puts the chosen path, 8-bit
static int g_cbChosen;                           // the size of that buffer in bytes
static LPCWSTR g_pszOffered;                     // the destination offered, selected first
static BOOL g_fHomeOffered;                      // it lies under HOME: the archive's folder cannot be written
static LPCWSTR g_pszNewIn;                       // the folder the new folder dialog makes one in
static WCHAR g_szNewName[NEW_FOLDER_CHARS + 2];  // the name it took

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

// MakeFolders makes the folder pszPath (8-bit, whole) and those missing
// above it. 0, or errno of the failure; a folder that exists is not one.
static int MakeFolders(char* pszPath) {
  char* psz;

  for (psz = pszPath + 1; *psz != 0; psz++) {
    if (*psz != '/') continue;
    *psz = 0;
    if (mkdir(pszPath, 0777) != 0 && errno != EEXIST) {
      *psz = '/';
      return errno;
    }
    *psz = '/';
  }
  return mkdir(pszPath, 0777) == 0 ? 0 : errno;
}

// MakeNewFolder checks the typed name and makes the folder of that name
// in g_pszNewIn (and g_pszNewIn itself, when it is the offered folder not
// made yet). Returns NULL, or why not, for the user.
static LPCWSTR MakeNewFolder(LPCWSTR pszName) {
  static WCHAR s_szWhy[MAX_PATH + 96];
  WCHAR szPath[MAX_PATH];
  char szNarrow[MAX_PATH];
  struct stat st;
  int nErr;

  if (pszName[0] == 0) return TEXT("Type the new folder's name.");
  if (wcschr(pszName, TEXT('/')) != NULL || wcschr(pszName, TEXT('\\')) != NULL)
    return TEXT("A folder's name cannot hold / or \\.");
  if (wcscmp(pszName, TEXT(".")) == 0 || wcscmp(pszName, TEXT("..")) == 0)
    return TEXT("A folder cannot be named . or ..");
  if (_snwprintf(szPath, MAX_PATH, TEXT("%s%s%s"), g_pszNewIn,
                 g_pszNewIn[wcslen(g_pszNewIn) - 1] == TEXT('/') ? TEXT("") : TEXT("/"),
                 pszName) >= MAX_PATH ||
      wcstombs(szNarrow, szPath, MAX_PATH) >= MAX_PATH)
    return TEXT("The new folder's path is too long.");
  if (lstat(szNarrow, &st) == 0) {
    _snwprintf(s_szWhy, MAX_PATH + 96, TEXT("%s exists already."), pszName);
    return s_szWhy;
  }
  nErr = MakeFolders(szNarrow);
  if (nErr != 0) {
    _snwprintf(s_szWhy, MAX_PATH + 96, TEXT("%s could not be made: %s."), pszName, ErrnoWords(nErr));
    return s_szWhy;
  }
  return NULL;
}

// OnNewFolderOK makes the folder named in the field and ends the dialog,
// or says why not and stays with the name for the user to mend.
static void OnNewFolderOK(HWND hDlg) {
  LPCWSTR pszWhy;

  GetWindowTextW(GetDlgItem(hDlg, IDC_NEWFOLDER_NAME), g_szNewName, NEW_FOLDER_CHARS + 2);
  pszWhy = MakeNewFolder(g_szNewName);
  if (pszWhy != NULL) {
    MessageBoxW(hDlg, pszWhy, TEXT("New Folder"), MB_ICONEXCLAMATION);
    return;
  }
  EndDialog(hDlg, IDOK);
}

// NewFolderDlgProc is the new folder dialog's procedure: a prompt naming
// where, the name's field, OK and Back.
static INT_PTR NewFolderDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  static WCHAR s_szPrompt[MAX_PATH + 32];

  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG:
      CreateOpenDlgMenuBar(hDlg);  // OK and Back
      _snwprintf(s_szPrompt, MAX_PATH + 32, TEXT("New folder in %s:"), g_pszNewIn);
      SetWindowTextW(GetDlgItem(hDlg, IDC_NEWFOLDER_PROMPT), s_szPrompt);
      SendMessageW(GetDlgItem(hDlg, IDC_NEWFOLDER_NAME), EM_LIMITTEXT, NEW_FOLDER_CHARS, 0);
      return TRUE;  // the focus goes to the name's field

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
          OnNewFolderOK(hDlg);
          return 1;
        case IDM_BACK:
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return 1;
      }
      return 0;
  }
  return 0;
}

// NewFolder asks for a name and makes a folder of it under the selected
// one, which the tree then shows, selected.
static void NewFolder(HWND hDlg) {
  WCHAR szIn[MAX_PATH];
  HWND hwndTree = GetDlgItem(hDlg, IDC_DEST_TREE);
  HTREEITEM hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_NEWFOLDER), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);

  if (hItem == NULL || pTemplate == NULL) return;
  if (GetFileTreePath(hwndTree, hItem, szIn, MAX_PATH) != 0) {
    MessageBoxW(hDlg, TEXT("The folder's path is too long."), TEXT("Extract"), MB_ICONEXCLAMATION);
    return;
  }
  g_pszNewIn = szIn;
  if (DialogBoxIndirectParamW(g_hInst, pTemplate, hDlg, NewFolderDlgProc, 0) != IDOK) return;
  ShowFileTreeNewFolder(hwndTree, hItem, g_szNewName);
  SetFocus(hwndTree);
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

// ShowHomeNote puts the reason for the home folder's offer in the prompt,
// which grows to four lines over the top of the tree.
static void ShowHomeNote(HWND hDlg) {
  HWND hwndPrompt = GetDlgItem(hDlg, IDC_DEST_PROMPT);
  HWND hwndTree = GetDlgItem(hDlg, IDC_DEST_TREE);
  RECT rcDlg, rcClient, rcPrompt, rcTree;
  int cyLine;
  int cxBorder;

  GetWindowRect(hDlg, &rcDlg);
  GetClientRect(hDlg, &rcClient);
  cxBorder = (rcDlg.right - rcDlg.left - rcClient.right) / 2;
  GetWindowRect(hwndPrompt, &rcPrompt);
  GetWindowRect(hwndTree, &rcTree);
  cyLine = rcPrompt.bottom - rcPrompt.top;
  SetWindowTextW(hwndPrompt,
                 TEXT("The archive's folder cannot be written, so one in the home folder is offered. "
                      "Extract to:"));
  // Child windows are placed in the dialog's client area, inside its border.
  MoveWindow(hwndPrompt, rcPrompt.left - rcDlg.left - cxBorder, rcPrompt.top - rcDlg.top - cxBorder,
             rcPrompt.right - rcPrompt.left, 4 * cyLine, TRUE);
  MoveWindow(hwndTree, rcTree.left - rcDlg.left - cxBorder, rcTree.top - rcDlg.top - cxBorder + 3 * cyLine,
             rcTree.right - rcTree.left, rcTree.bottom - rcTree.top - 3 * cyLine, TRUE);
}

// OnDestDlgInit makes the bar and fills the tree with the folders, the
// offered one selected, and gives the tree the keys.
static void OnDestDlgInit(HWND hDlg) {
  HWND hwndTree = GetDlgItem(hDlg, IDC_DEST_TREE);

  CreateDlgMenuBar(hDlg, IDR_DESTMENU);  // without it, Action still takes a folder and Back goes back
  AddWithoutFoldersCommand(hDlg);
  if (g_fHomeOffered) ShowHomeNote(hDlg);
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
      if (OnWithoutFoldersCommand(hDlg, wParam)) return 1;
      switch (LOWORD(wParam)) {
        case IDM_OK:
          TakeDestination(hDlg);
          return 1;
        case IDM_NEWFOLDER:
          NewFolder(hDlg);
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

// ChooseDestination shows the dialog with pszDest offered (fHome: under
// the home folder, as the archive's folder cannot be written); on OK the
// chosen folder replaces it. 0 on OK, -1 when the user went back or the
// dialog could not be shown.
int ChooseDestination(HWND hwnd, char* pszDest, int cbDest, BOOL fHome) {
  WCHAR szOffered[MAX_PATH];
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_EXTRACTTO), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);

  if (pTemplate == NULL || mbstowcs(szOffered, pszDest, MAX_PATH) >= MAX_PATH) return -1;
  g_pszOffered = szOffered;
  g_fHomeOffered = fHome;
  g_pszChosen = pszDest;
  g_cbChosen = cbDest;
  return DialogBoxIndirectParamW(g_hInst, pTemplate, hwnd, DestDlgProc, 0) == IDM_OK ? 0 : -1;
}
