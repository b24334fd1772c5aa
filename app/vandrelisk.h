// Vandrelisk's chief header: the process-wide globals and the operations of
// start-up, the main window and the Open dialog.
#pragma once

#include "platform/ce.h"
#include "archive/info/words.h"
#include "res/resource.h"

extern HINSTANCE g_hInst;         // the module instance, set first thing in WinMain
extern LPWSTR g_pszCmdLine;       // the command line as WinMain got it; null when empty
extern HWND g_hwndList;           // the entry list, made by CreateEntryList
extern WCHAR g_szPath[MAX_PATH];  // an archive chosen in Open or handed over; g_pszCmdLine then points here
extern HWND g_hDlgOpen;           // the Open dialog while it is up

// The kind of WM_COPYDATA by which a second start hands over its command line.
#define CDS_OPENARCHIVE 41001

// Start-up and single instance.
HRESULT ActivatePreviousInstance(LPCWSTR pszClass, LPCWSTR pszTitle, BOOL* pfFound);

BOOL HandOverCommandLine(LPCWSTR pszClass, LPCWSTR pszTitle, LPCWSTR pszCmdLine);

// Main window and entry list.
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int CreateEntryList(HWND hwnd);
#define HANDED_NONE 0     // GetHandedPathKind: not a command line handed over
#define HANDED_PATH 1     // a whole path that fits
#define HANDED_TOOLONG 2  // a whole path too long to open
int GetHandedPathKind(const COPYDATASTRUCT* pcds);

// Open dialog.
INT_PTR OpenDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
int CreateDlgMenuBar(HWND hDlg, UINT nToolBarId);
int CreateOpenDlgMenuBar(HWND hDlg);
HWND GetOpenDlgTree(HWND hDlg);
void ShowPathTooLong(HWND hwndOwner);

// The device's files as a tree, for the Open dialog and other pickers.
#define FT_FOLDERS 0    // folders only
#define FT_ARCHIVES 1   // folders and ZIP files
#define FTI_FOLDER 0x1  // item flags, in its lParam: a folder
#define FTI_READ 0x2    // a folder whose entries were read
#define FTI_NEW 0x4     // an item not on the device (yet): never read
BOOL IsZipFileName(LPCWSTR pszName);
int CompareFileTreeItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
HTREEITEM AddFileTreeItem(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszText, LPARAM lFlags);
LPARAM GetFileTreeFlags(HWND hwndTree, HTREEITEM hItem);
int GetFileTreePath(HWND hwndTree, HTREEITEM hItem, LPWSTR pszPath, int cchPath);
int ReadFileTreeFolder(HWND hwndTree, HTREEITEM hFolder, int nFilter, LPCWSTR pszName, HTREEITEM* phNamed);
HTREEITEM FindFileTreeChild(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszName);
int FillFileTree(HWND hwndTree, LPCWSTR pszCurrent, int nFilter);
HTREEITEM InsertFileTreeNewItem(HWND hwndTree, LPCWSTR pszPath);
HTREEITEM ShowFileTreeNewFolder(HWND hwndTree, HTREEITEM hParent, LPCWSTR pszName);

// Numbers in words.

// Extraction and its destination dialog.
void OnExtractAll(HWND hwnd);
void OnExtractSelected(HWND hwnd);
int OfferDestination(const char* pszArchive, char* pszDest, int cbDest);
int ChooseDestination(HWND hwnd, char* pszDest, int cbDest, BOOL fHome);
LPCWSTR ErrnoWords(int nErr);
// What the replace prompt shows besides the name.
typedef struct REPLACEINFO {
  BOOL fThere;                   // the file there was found (its size and time are known)
  unsigned long long cbThere;    // its size
  long long tThere;              // its modification time, Unix seconds
  unsigned long long cbEntry;    // the entry's size
  long long tEntry;              // and time
} REPLACEINFO;
int AskReplaceFile(HWND hwndOwner, LPCWSTR pszName, const REPLACEINFO* pInfo);
int ChooseWhatToExtract(HWND hwnd, LPCWSTR pszFolder, LPCWSTR pszName);
BOOL ArchivePath(char* pszPath);
// The progress window of extraction, and of other long commands.
void ShowProgressWindow(HWND hwndOwner, LPCWSTR pszCaption, LPCWSTR pszDoing);
void SetProgressWindow(unsigned long long cbDone, unsigned long long cbTotal, LPCWSTR pszName);
void SetProgressCount(LPCWSTR pszCount);
void CloseProgressWindow(HWND hwndOwner);
HWND GetProgressWindow(void);
BOOL IsProgressCancelled(void);
void ResetProgressCancel(void);
void PumpMessages(void);

// An entry's properties, the archive's information, Test Archive.
void AddDetailsCommands(void);
void ShowEntryProperties(HWND hwnd);
void ShowArchiveInfo(HWND hwnd);
void OnTestArchive(HWND hwnd);
