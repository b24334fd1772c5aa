// The main window: its procedure, the entry list that fills it (with the
// soft-key bar and the file association made first) and the Open command.
#include "app/list.h"
#include "app/listing.h"
#include "app/nested.h"
#include "app/recover.h"
#include "app/vandrelisk.h"
#include "app/viewer.h"
#include "shell/association.h"

HWND g_hwndList;     // the entry list
LOGFONTW g_logFont;  // the list font's description; unset fields stay 0
HFONT g_hFont;       // the list font

static WCHAR g_szHanded[MAX_PATH];  // the path last handed over by a second start
static BOOL g_fHanded;              // g_szHanded is still to be listed
static BOOL g_fHandedTooLong;       // the path handed over last did not fit g_szHanded
static int g_cHoldHanded;           // commands under way that keep the listed archive

// CreateEntryList makes the soft-key bar, runs the file association and
// creates the list view with its font and three columns.
int CreateEntryList(HWND hwnd) {
  SHMENUBARINFO mbi;
  RECT rc;
  LVCOLUMNW lvc;
  WCHAR szText[16];
  DWORD dwStyle;
  int i;
  static const WCHAR* const s_rgszHeaders[3] = {TEXT("Name"), TEXT("Size"), TEXT("Path")};
  static const int s_rgcx[3] = {64, 36, 76};
  static const int s_rgfmt[3] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT};

  ZeroMemory(&mbi, sizeof(mbi));
  mbi.cbSize = sizeof(mbi);
  mbi.hwndParent = hwnd;
  mbi.nToolBarId = IDR_MAINMENU;
  mbi.hInstRes = g_hInst;
  if (!SHCreateMenuBar(&mbi)) return -1;

  RegisterZipAssociation();

  GetClientRect(hwnd, &rc);
  g_hwndList =
      CreateWindowExW(0, TEXT("SysListView32"), NULL, WS_CHILD | WS_VISIBLE | LVS_REPORT, rc.left, rc.top,
                      rc.right - rc.left, rc.bottom - rc.top, hwnd, (HMENU)IDC_ENTRYLIST, g_hInst, NULL);
  if (g_hwndList == NULL) return -1;

  g_logFont.lfHeight = 12;
  g_logFont.lfWidth = 5;
  g_logFont.lfWeight = FW_NORMAL;
  g_logFont.lfOrientation = 0;
  g_logFont.lfItalic = 0;
  g_logFont.lfUnderline = 0;
  g_logFont.lfStrikeOut = 0;
  g_logFont.lfPitchAndFamily = 0;
  g_hFont = CreateFontIndirectW(&g_logFont);
  SendMessageW(g_hwndList, WM_SETFONT, (WPARAM)g_hFont, 1);

  for (i = 0; i < 3; i++) {
    ZeroMemory(&lvc, sizeof(lvc));
    wcscpy(szText, s_rgszHeaders[i]);
    lvc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    lvc.fmt = s_rgfmt[i];
    lvc.cx = s_rgcx[i];
    lvc.pszText = szText;
    lvc.iSubItem = i;
    if (SendMessageW(g_hwndList, LVM_INSERTCOLUMNW, i, (LPARAM)&lvc) == -1) return -1;
  }

  dwStyle = (DWORD)SendMessageW(g_hwndList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  SendMessageW(g_hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)(dwStyle | LVS_EX_FULLROWSELECT));
  return 0;
}

// OnCreate builds the window's contents, then gives it its two icons.
static LRESULT OnCreate(HWND hwnd) {
  int nResult = CreateEntryList(hwnd);
  HICON hIcon;

  if (nResult == 0) {
    AddListCommands();
    AddDetailsCommands();
    AddRecoverCommand();
    AddNestedCommands();
  }
  hIcon = (HICON)LoadImageW(g_hInst, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0);
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, (LPARAM)hIcon);
  hIcon = (HICON)LoadImageW(g_hInst, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, 0);
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, (LPARAM)hIcon);
  return nResult;
}

// OnOpen shows the Open dialog and lists the archive again when it says so.
static void OnOpen(HWND hwnd) {
  HRSRC hrsrc = FindResourceW(g_hInst, MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
  LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)LoadResource(g_hInst, hrsrc);

  if (DialogBoxIndirectParamW(g_hInst, pTemplate, hwnd, OpenDlgProc, 0) == 1) {
    ResetListCommands();
    ListArchive(g_pszCmdLine);
  }
}

// GetHandedPathKind tells what WM_COPYDATA carries: HANDED_PATH for a
// command line handed over by a second start, a whole path, terminated,
// that fits the 260-unit buffers in both its wide and its 8-bit form;
// HANDED_TOOLONG for such a path that does not fit them; HANDED_NONE for
// anything else.
int GetHandedPathKind(const COPYDATASTRUCT* pcds) {
  const WCHAR* pszPath;
  char szNarrow[MAX_PATH];
  DWORD cch;

  if (pcds == NULL || pcds->dwData != CDS_OPENARCHIVE || pcds->lpData == NULL) return HANDED_NONE;
  if (pcds->cbData % sizeof(WCHAR) != 0 || pcds->cbData < 2 * sizeof(WCHAR)) return HANDED_NONE;
  pszPath = (const WCHAR*)pcds->lpData;
  cch = pcds->cbData / sizeof(WCHAR);
  if (pszPath[cch - 1] != 0 || wcslen(pszPath) != cch - 1 || pszPath[0] != TEXT('/')) return HANDED_NONE;
  if (cch > MAX_PATH || wcstombs(szNarrow, pszPath, MAX_PATH) >= MAX_PATH) return HANDED_TOOLONG;
  return HANDED_PATH;
}

// HoldHandedArchive: a command that works on the listed archive begins
// (an extraction, the opening of an entry). An archive handed over
// meanwhile is listed only once it ended (ReleaseHandedArchive), so that
// the command keeps its archive, and the list shows it, to the end.
static void HoldHandedArchive(void) {
  g_cHoldHanded++;
}

// ReleaseHandedArchive: the command has ended; an archive handed over
// during it is listed now, from the main loop.
static void ReleaseHandedArchive(HWND hwnd) {
  if (g_cHoldHanded > 0) g_cHoldHanded--;
  if (g_cHoldHanded == 0 && g_fHanded) PostMessageW(hwnd, WM_COMMAND, IDM_LISTHANDED, 0);
}

// OnCopyData takes a command line handed over by a second start: the path
// is kept, an Open dialog that is up closes as with Back, and the archive
// is listed once the dialog is gone (ListHandedArchive); a path too long
// to open is said there instead. Anything else is refused.
static LRESULT OnCopyData(HWND hwnd, const COPYDATASTRUCT* pcds) {
  int nKind = GetHandedPathKind(pcds);

  if (nKind == HANDED_NONE) return 0;
  g_fHandedTooLong = nKind == HANDED_TOOLONG;
  if (!g_fHandedTooLong) wcscpy(g_szHanded, (const WCHAR*)pcds->lpData);
  g_fHanded = TRUE;
  if (g_hDlgOpen != NULL) EndDialog(g_hDlgOpen, IDM_BACK);
  PostMessageW(hwnd, WM_COMMAND, IDM_LISTHANDED, 0);
  return 1;
}

// ListHandedArchive lists the archive handed over last, as at start-up: a
// viewer that is up closes first. A path too long to open is said as the
// Open dialog says it, and the list stays. While a command holds the
// listed archive it waits; the command's end posts IDM_LISTHANDED again.
static void ListHandedArchive(HWND hwnd) {
  if (!g_fHanded || g_cHoldHanded > 0) return;
  g_fHanded = FALSE;
  CloseViewer();
  if (g_fHandedTooLong) {
    g_fHandedTooLong = FALSE;
    ShowPathTooLong(hwnd);
    return;
  }
  wcscpy(g_szPath, g_szHanded);
  g_pszCmdLine = g_szPath;
  ResetListCommands();
  ListArchive(g_pszCmdLine);
}

// MainWndProc is the main window's procedure.
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate(hwnd);

    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;

    case WM_COMMAND:
      // The whole wParam is compared: soft-key commands carry 0 above.
      if (wParam == IDM_EXIT) {
        DestroyWindow(hwnd);
        return 1;
      }
      if (wParam == IDM_OPEN) {
        OnOpen(hwnd);
        return 1;
      }
      if (OnListCommand(hwnd, wParam)) return 1;
      if (wParam == IDM_LISTHANDED) {
        ListHandedArchive(hwnd);
        return 1;
      }
      // A command on the listed archive keeps it to its end (questions,
      // progress and summary, or the opening of an entry): an archive
      // handed over meanwhile waits.
      if (wParam == IDM_LEAVE_ARCHIVE) {
        LeaveInnerArchive(hwnd);
        return 1;
      }
      if (wParam == IDM_RECOVER) {
        HoldHandedArchive();
        RecoverEntries(hwnd);
        ReleaseHandedArchive(hwnd);
        return 1;
      }
      if (wParam == IDM_EXTRACT_ALL || wParam == IDM_EXTRACT_SELECTED || wParam == IDM_VIEW_SELECTED ||
          wParam == IDM_VIEW_AS_DATA || wParam == IDM_PROPERTIES || wParam == IDM_ARCHIVE_INFO || wParam == IDM_TEST_ARCHIVE) {
        HoldHandedArchive();
        if (wParam == IDM_EXTRACT_ALL) OnExtractAll(hwnd);
        if (wParam == IDM_EXTRACT_SELECTED) OnExtractSelected(hwnd);
        if (wParam == IDM_VIEW_SELECTED && !OpenSelectedArchive(hwnd)) ViewSelected(hwnd);
        if (wParam == IDM_VIEW_AS_DATA) ViewSelected(hwnd);
        if (wParam == IDM_PROPERTIES) ShowEntryProperties(hwnd);
        if (wParam == IDM_ARCHIVE_INFO) ShowArchiveInfo(hwnd);
        if (wParam == IDM_TEST_ARCHIVE) OnTestArchive(hwnd);
        ReleaseHandedArchive(hwnd);
        return 1;
      }
      break;

    case WM_NOTIFY:
      return OnListNotify(hwnd, (const NMHDR*)lParam);

    case WM_COPYDATA:
      return OnCopyData(hwnd, (const COPYDATASTRUCT*)lParam);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
