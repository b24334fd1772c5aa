// The device's files as a tree: top-level items that hold whole paths,
// folders read when they are first expanded, and under each folder its
// folders and then (when the filter asks for them) its ZIP files, each
// group in case-insensitive name order. Hidden entries (names starting with
// '.') and other files are never shown. Used by the Open dialog; a dialog
// that picks a folder uses it with FT_FOLDERS.
#include <stdlib.h>

#include "app/vandrelisk.h"

// The extensions of the ZIP-based kinds of file.
static const WCHAR* const s_rgszZipExtensions[] = {
    TEXT(".zip"), TEXT(".jar"), TEXT(".apk"), TEXT(".epub"), TEXT(".docx"), TEXT(".xlsx"), TEXT(".pptx"),
    TEXT(".odt"), TEXT(".ods"), TEXT(".odp"), TEXT(".whl"),  TEXT(".cbz"),  TEXT(".xpi"),  TEXT(".war"),
    TEXT(".ear"), TEXT(".aar"), TEXT(".egg"), TEXT(".nupkg"), TEXT(".ipa"), TEXT(".vsix"), TEXT(".kmz"),
    TEXT(".3mf")};

// IsZipExtension tells whether an extension (from its dot) is one of the
// ZIP kinds', in any letter case.
static BOOL IsZipExtension(const WCHAR* pszDot) {
  int i;

  for (i = 0; i < (int)(sizeof(s_rgszZipExtensions) / sizeof(s_rgszZipExtensions[0])); i++)
    if (_wcsicmp(pszDot, s_rgszZipExtensions[i]) == 0) return TRUE;
  return FALSE;
}

// IsZipFileName tells whether a file name has one of the ZIP kinds'
// extensions, or is the first volume of one that 7-Zip split ("a.zip.001"),
// which opens the whole set. Its later volumes are not offered: the first
// stands for the set. Info-ZIP's parts (".z01") are not either: their set
// is opened by its ".zip", which is.
BOOL IsZipFileName(LPCWSTR pszName) {
  const WCHAR* pszDot = wcsrchr(pszName, TEXT('.'));
  const WCHAR* pszStemDot;
  WCHAR szStemExt[8];
  size_t cch;
  size_t i;

  if (pszDot == NULL) return FALSE;
  if (wcscmp(pszDot, TEXT(".001")) != 0) return IsZipExtension(pszDot);
  // The stem's extension, between its last dot and the volume's.
  for (pszStemDot = pszDot; pszStemDot > pszName && pszStemDot[-1] != TEXT('.');) pszStemDot--;
  if (pszStemDot == pszName) return FALSE;
  pszStemDot--;
  cch = (size_t)(pszDot - pszStemDot);
  if (pszStemDot == pszName || cch >= sizeof(szStemExt) / sizeof(szStemExt[0])) return FALSE;
  for (i = 0; i < cch; i++) szStemExt[i] = pszStemDot[i];
  szStemExt[cch] = 0;
  return IsZipExtension(szStemExt);
}

// CompareFileTreeItems orders folders before files; the names within each
// group are already in order from the sort by text.
int CompareFileTreeItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
  (void)lParamSort;
  return (int)((lParam2 & FTI_FOLDER) != 0) - (int)((lParam1 & FTI_FOLDER) != 0);
}

// AddFileTreeItem inserts one item at the end of hParent's children (a
// top-level item when hParent is TVI_ROOT). A folder gets a button before
// it is read; an item marked FTI_NEW is not read from the device.
HTREEITEM AddFileTreeItem(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszText, LPARAM lFlags) {
  TVINSERTSTRUCTW tvis;

  ZeroMemory(&tvis, sizeof(tvis));
  tvis.hParent = hParent;
  tvis.hInsertAfter = TVI_LAST;
  tvis.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  tvis.item.pszText = (LPWSTR)pszText;
  tvis.item.lParam = lFlags;
  tvis.item.cChildren = (lFlags & FTI_FOLDER) && !(lFlags & FTI_NEW) ? 1 : 0;
  return (HTREEITEM)SendMessageW(hwndTree, TVM_INSERTITEMW, 0, (LPARAM)&tvis);
}

// GetFileTreeFlags answers the FTI_ flags of an item.
LPARAM GetFileTreeFlags(HWND hwndTree, HTREEITEM hItem) {
  TVITEMW tvi;

  ZeroMemory(&tvi, sizeof(tvi));
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = hItem;
  if (!SendMessageW(hwndTree, TVM_GETITEMW, 0, (LPARAM)&tvi)) return 0;
  return tvi.lParam;
}

// SetFileTreeFlags stores an item's flags and whether it shows a button.
static void SetFileTreeFlags(HWND hwndTree, HTREEITEM hItem, LPARAM lFlags, int cChildren) {
  TVITEMW tvi;

  ZeroMemory(&tvi, sizeof(tvi));
  tvi.mask = TVIF_PARAM | TVIF_CHILDREN | TVIF_HANDLE;
  tvi.hItem = hItem;
  tvi.lParam = lFlags;
  tvi.cChildren = cChildren;
  SendMessageW(hwndTree, TVM_SETITEMW, 0, (LPARAM)&tvi);
}

// GetFileTreePath writes the whole path of an item into pszPath (cchPath
// units): the top-level item's text, then each name below it after a '/'.
// Returns 0, or -1 when the path does not fit; nothing is ever cut.
int GetFileTreePath(HWND hwndTree, HTREEITEM hItem, LPWSTR pszPath, int cchPath) {
  HTREEITEM rghChain[MAX_PATH];  // the item and its ancestors; a path that fits has fewer levels
  WCHAR szText[MAX_PATH];
  TVITEMW tvi;
  int cLevels = 0;
  size_t cch = 0;
  size_t cchText;

  while (hItem != NULL) {
    if (cLevels == MAX_PATH) return -1;
    rghChain[cLevels++] = hItem;
    hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)hItem);
  }
  if (cLevels == 0 || cchPath <= 0) return -1;
  pszPath[0] = 0;
  while (cLevels > 0) {
    ZeroMemory(&tvi, sizeof(tvi));
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = rghChain[--cLevels];
    tvi.pszText = szText;
    tvi.cchTextMax = MAX_PATH;
    if (!SendMessageW(hwndTree, TVM_GETITEMW, 0, (LPARAM)&tvi)) return -1;
    cchText = wcslen(szText);
    // A text of MAX_PATH - 1 units may have been cut by the copy.
    if (cchText >= MAX_PATH - 1) return -1;
    if (cch > 0 && pszPath[cch - 1] != TEXT('/')) {
      if (cch + 1 >= (size_t)cchPath) return -1;
      pszPath[cch++] = TEXT('/');
      pszPath[cch] = 0;
    }
    if (cch + cchText >= (size_t)cchPath) return -1;
    wcscpy(pszPath + cch, szText);
    cch += cchText;
  }
  return 0;
}

// ReadFileTreeFolder fills a folder item with its entries, once: folders,
// and ZIP files when nFilter is FT_ARCHIVES. A folder that cannot be read
// is left empty. When pszName is given, *phNamed receives the item made for
// the entry of that name (NULL when none was). Returns 0, or -1 when the
// folder's path is too long to be read (it stays unread).
int ReadFileTreeFolder(HWND hwndTree, HTREEITEM hFolder, int nFilter, LPCWSTR pszName, HTREEITEM* phNamed) {
  WCHAR szPattern[MAX_PATH];
  WIN32_FIND_DATAW fd;
  TVSORTCB sort;
  HANDLE hFind;
  LPARAM lFlags = GetFileTreeFlags(hwndTree, hFolder);
  HTREEITEM hItem;
  size_t cch;
  int cItems = 0;
  int cFolders = 0;

  if (phNamed != NULL) *phNamed = NULL;
  if (!(lFlags & FTI_FOLDER) || (lFlags & (FTI_READ | FTI_NEW))) return 0;
  if (GetFileTreePath(hwndTree, hFolder, szPattern, MAX_PATH - 2) != 0) return -1;
  cch = wcslen(szPattern);
  if (cch == 0 || szPattern[cch - 1] != TEXT('/')) wcscat(szPattern, TEXT("/"));
  wcscat(szPattern, TEXT("*"));

  hFind = FindFirstFileW(szPattern, &fd);
  if (hFind != INVALID_HANDLE_VALUE) {
    do {
      if (fd.cFileName[0] == TEXT('.')) continue;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        hItem = AddFileTreeItem(hwndTree, hFolder, fd.cFileName, FTI_FOLDER);
        if (hItem != NULL) cFolders++;
      } else if (nFilter == FT_ARCHIVES && IsZipFileName(fd.cFileName))
        hItem = AddFileTreeItem(hwndTree, hFolder, fd.cFileName, 0);
      else
        continue;
      if (hItem == NULL) continue;
      cItems++;
      if (pszName != NULL && phNamed != NULL && wcscmp(fd.cFileName, pszName) == 0) *phNamed = hItem;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
  }

  // By name first, then folders ahead of files (needed only when both are
  // there); the second sort keeps the order of the first within each group.
  SendMessageW(hwndTree, TVM_SORTCHILDREN, 0, (LPARAM)hFolder);
  if (cFolders > 0 && cFolders < cItems) {
    sort.hParent = hFolder;
    sort.lpfnCompare = CompareFileTreeItems;
    sort.lParam = 0;
    SendMessageW(hwndTree, TVM_SORTCHILDRENCB, 0, (LPARAM)&sort);
  }
  SetFileTreeFlags(hwndTree, hFolder, lFlags | FTI_READ, cItems > 0 ? 1 : 0);
  return 0;
}

// FindFileTreeChild answers the child of hParent whose text is pszName,
// compared exactly, or NULL. For the few top-level items: it walks the
// children one by one.
HTREEITEM FindFileTreeChild(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszName) {
  WCHAR szText[MAX_PATH];
  TVITEMW tvi;
  HTREEITEM hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)hParent);

  while (hItem != NULL) {
    ZeroMemory(&tvi, sizeof(tvi));
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = hItem;
    tvi.pszText = szText;
    tvi.cchTextMax = MAX_PATH;
    if (SendMessageW(hwndTree, TVM_GETITEMW, 0, (LPARAM)&tvi) && wcscmp(szText, pszName) == 0) return hItem;
    hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)hItem);
  }
  return NULL;
}

// AddFileTreeTop adds a top-level folder item for an existing folder's
// whole path (a trailing '/' other than the root's is dropped), unless an
// item for it is there already. Returns the item, or NULL.
static HTREEITEM AddFileTreeTop(HWND hwndTree, LPCWSTR pszPath) {
  WCHAR szPath[MAX_PATH];
  DWORD dwAttributes;
  size_t cch;

  if (pszPath == NULL || pszPath[0] != TEXT('/') || wcslen(pszPath) >= MAX_PATH) return NULL;
  wcscpy(szPath, pszPath);
  cch = wcslen(szPath);
  while (cch > 1 && szPath[cch - 1] == TEXT('/')) szPath[--cch] = 0;
  dwAttributes = GetFileAttributesW(szPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return NULL;
  if (FindFileTreeChild(hwndTree, TVI_ROOT, szPath) != NULL) return NULL;
  return AddFileTreeItem(hwndTree, TVI_ROOT, szPath, FTI_FOLDER);
}

// FillFileTree gives an empty tree its top-level items: the folder of
// pszCurrent (a file's whole path, or NULL), the home folder and the root.
// The current file's folder is expanded with the file selected (or the
// folder, when the file is not shown); without one, the home folder is
// expanded and selected. Returns 0, or -1 when no item could be made.
int FillFileTree(HWND hwndTree, LPCWSTR pszCurrent, int nFilter) {
  WCHAR szFolder[MAX_PATH];
  WCHAR szHomeText[MAX_PATH];
  const char* pszHome;
  WCHAR* pszSlash;
  HTREEITEM hCurrentFolder = NULL;
  HTREEITEM hHome = NULL;
  HTREEITEM hRoot;
  HTREEITEM hSelect = NULL;

  if (pszCurrent != NULL && pszCurrent[0] == TEXT('/') && wcslen(pszCurrent) < MAX_PATH) {
    wcscpy(szFolder, pszCurrent);
    pszSlash = wcsrchr(szFolder, TEXT('/'));
    pszSlash[pszSlash == szFolder ? 1 : 0] = 0;
    hCurrentFolder = AddFileTreeTop(hwndTree, szFolder);
  }
  pszHome = getenv("HOME");
  if (pszHome != NULL && strlen(pszHome) < MAX_PATH && mbstowcs(szHomeText, pszHome, MAX_PATH) < MAX_PATH)
    hHome = AddFileTreeTop(hwndTree, szHomeText);
  hRoot = AddFileTreeTop(hwndTree, TEXT("/"));

  if (hCurrentFolder != NULL) {
    ReadFileTreeFolder(hwndTree, hCurrentFolder, nFilter, wcsrchr(pszCurrent, TEXT('/')) + 1, &hSelect);
    SendMessageW(hwndTree, TVM_EXPAND, TVE_EXPAND, (LPARAM)hCurrentFolder);
    if (hSelect == NULL) hSelect = hCurrentFolder;
  } else {
    if (hHome == NULL) hHome = hRoot;
    if (hHome != NULL) {
      ReadFileTreeFolder(hwndTree, hHome, nFilter, NULL, NULL);
      SendMessageW(hwndTree, TVM_EXPAND, TVE_EXPAND, (LPARAM)hHome);
    }
    hSelect = hHome;
  }
  if (hSelect == NULL) hSelect = (HTREEITEM)SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  if (hSelect == NULL) return -1;
  SendMessageW(hwndTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)hSelect);
  return 0;
}

// InsertFileTreeNewItem puts an item that does not exist on the device yet
// (a folder to be made, say) first among the top-level items, selected.
HTREEITEM InsertFileTreeNewItem(HWND hwndTree, LPCWSTR pszPath) {
  TVINSERTSTRUCTW tvis;
  HTREEITEM hItem;

  ZeroMemory(&tvis, sizeof(tvis));
  tvis.hParent = TVI_ROOT;
  tvis.hInsertAfter = TVI_FIRST;
  tvis.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  tvis.item.pszText = (LPWSTR)pszPath;
  tvis.item.lParam = FTI_FOLDER | FTI_NEW;
  tvis.item.cChildren = 0;
  hItem = (HTREEITEM)SendMessageW(hwndTree, TVM_INSERTITEMW, 0, (LPARAM)&tvis);
  if (hItem != NULL) SendMessageW(hwndTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)hItem);
  return hItem;
}

// ShowFileTreeNewFolder shows a folder just made under hParent, in a tree
// of folders only, and selects it. A parent not read yet is read (which
// finds the new folder), the offered folder too: it is on the device now.
HTREEITEM ShowFileTreeNewFolder(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszName) {
  LPARAM lFlags = GetFileTreeFlags(hwndTree, hParent);
  HTREEITEM hItem = NULL;

  if (lFlags & FTI_NEW) {
    lFlags &= ~FTI_NEW;
    SetFileTreeFlags(hwndTree, hParent, lFlags, 1);
  }
  if (!(lFlags & FTI_READ)) ReadFileTreeFolder(hwndTree, hParent, FT_FOLDERS, pszName, &hItem);
  if (hItem == NULL) hItem = FindFileTreeChild(hwndTree, hParent, pszName);
  if (hItem == NULL) {
    // Hidden names are not read from the device, but this one was asked for.
    hItem = AddFileTreeItem(hwndTree, hParent, pszName, FTI_FOLDER);
    SendMessageW(hwndTree, TVM_SORTCHILDREN, 0, (LPARAM)hParent);
    SetFileTreeFlags(hwndTree, hParent, GetFileTreeFlags(hwndTree, hParent) | FTI_READ, 1);
  }
  SendMessageW(hwndTree, TVM_EXPAND, TVE_EXPAND, (LPARAM)hParent);
  if (hItem != NULL) SendMessageW(hwndTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)hItem);
  return hItem;
}
