// ViewSelected and the viewer window. The window shows a header row (the
// entry's size, how it is shown, how far in) over one static control per
// row; its soft keys are Hex or Text, and Back. Up and Down move a row,
// Left and Right (a terminal's PgUp and PgDn) a screenful, * and # (End)
// go to the first and the last screen.
// One entry is viewed at a time; its archive stays open while it is.
#include "app/viewer.h"

#include <locale.h>
#include <wchar.h>

#include "app/listing.h"
#include "app/password.h"
#include "archive/zip/entryname.h"
#include "archive/view/viewdoc.h"

#define VIEWER_CAPTION TEXT("Vandrelisk")
#define VIEW_MOVE_MS 50  // work on a long move between looks at the input

static ViewDoc g_viewDoc;                                // the entry shown
static ZipArchive g_viewArchive;                         // its archive, open while it is shown
static HWND g_hwndViewer;                                // the viewer window, or null
static HWND g_hwndViewerOwner;                           // the main window, which owns it
static HWND g_rghwndRows[VIEW_MAX_ROWS + 1];             // the header row, then the text rows
static WCHAR g_rgszRows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];  // the rows' texts
static WCHAR g_szViewName[MAX_PATH];                     // the entry's name, as the list shows it
static BOOL g_fDamageShown;                              // the damage was reported

// CellsOf: how many of the terminal's cells a character takes, by the C
// library's display width in UTF-8 whatever the locale: 2 for a wide
// character, else 1.
static int CellsOf(unsigned long ch) {
  static locale_t s_utf8;
  static BOOL s_fTried;
  locale_t previous;
  int cCells;

  if (!s_fTried) {
    s_fTried = TRUE;
    s_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  }
  if (s_utf8 == (locale_t)0) return 1;
  previous = uselocale(s_utf8);
  cCells = wcwidth((wchar_t)ch);
  uselocale(previous);
  return cCells == 2 ? 2 : 1;
}

static short g_rgcxChars[0x10000];               // measures of the BMP's characters, plus one; 0 until taken
static unsigned char g_rgcColumnChars[0x10000];  // ... and their columns

// ViewCharWidth: a character's width in the screen's font, and in the
// terminal's columns (*pcColumns), so that a row of the viewer fits the
// window and the terminal alike. A long line measures each of its
// characters: the BMP's measures are kept once taken.
static int ViewCharWidth(unsigned long ch, int* pcColumns) {
  WCHAR sz[2];
  SIZE size;
  HDC hdc;
  int cUnits = 1;

  if (ch < 0x10000 && g_rgcxChars[ch] != 0) {
    *pcColumns = g_rgcColumnChars[ch];
    return g_rgcxChars[ch] - 1;
  }
  hdc = GetDC(NULL);

  if (ch >= 0x10000) {
    sz[0] = (WCHAR)(0xD800 + ((ch - 0x10000) >> 10));
    sz[1] = (WCHAR)(0xDC00 + ((ch - 0x10000) & 0x3FF));
    cUnits = 2;
  } else {
    sz[0] = (WCHAR)ch;
  }
  size.cx = 0;
  if (hdc == NULL || !GetTextExtentPoint32W(hdc, sz, cUnits, &size)) size.cx = 0;
  if (hdc != NULL) ReleaseDC(NULL, hdc);
  *pcColumns = CellsOf(ch);
  if (ch < 0x10000 && hdc != NULL && size.cx >= 0 && size.cx < 0x7FFF) {
    g_rgcxChars[ch] = (short)(size.cx + 1);
    g_rgcColumnChars[ch] = (unsigned char)*pcColumns;
  }
  return size.cx;
}

// HexFont: the fixed-width face the hex rows are shown in, a character in
// each of the terminal's cells (5 x 12 pixels), made once.
static HFONT HexFont(void) {
  static HFONT s_hFont;
  LOGFONTW lf;

  if (s_hFont == NULL) {
    ZeroMemory(&lf, sizeof(lf));
    lf.lfHeight = 12;
    lf.lfWidth = 5;
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(lf.lfFaceName, TEXT("DejaVu Sans Mono"));
    s_hFont = CreateFontIndirectW(&lf);
  }
  return s_hFont;
}

// ViewHexCharWidth: a character's width in the hex rows' face, and its
// columns, for their layout.
static int ViewHexCharWidth(unsigned long ch, int* pcColumns) {
  WCHAR sz[1];
  SIZE size;
  HGDIOBJ hOld;
  HDC hdc = GetDC(NULL);

  *pcColumns = CellsOf(ch);
  if (hdc == NULL) return 0;
  sz[0] = (WCHAR)(ch < 0x10000 ? ch : 0xFFFD);
  hOld = SelectObject(hdc, (HGDIOBJ)HexFont());
  size.cx = 0;
  if (!GetTextExtentPoint32W(hdc, sz, 1, &size)) size.cx = 0;
  SelectObject(hdc, hOld);
  ReleaseDC(NULL, hdc);
  return size.cx;
}

// ShowViewerMessage: a message box over the viewer or the list.
static void ShowViewerMessage(HWND hwndOwner, LPCWSTR pszText) {
  MessageBoxW(hwndOwner, pszText, VIEWER_CAPTION, MB_OK);
}

// ShowDamaged: says that the entry is damaged.
static void ShowDamaged(HWND hwndOwner) {
  WCHAR szText[MAX_PATH + 16];

  _snwprintf(szText, MAX_PATH + 16, TEXT("%s is damaged."), g_szViewName);
  ShowViewerMessage(hwndOwner, szText);
}

// ShowViewRows: puts the document's screen into the row controls, and
// reports damage found while reading, once.
static void ShowViewRows(HWND hwnd) {
  WCHAR szHeader[96];
  WCHAR szSize[COUNT_TEXT];
  int i;

  GetViewRows(&g_viewDoc, g_rgszRows);
  // The hex dump in its fixed-width face, the text in the screen's own.
  for (i = 0; i < g_viewDoc.cRows; i++)
    if ((HFONT)SendMessageW(g_rghwndRows[i + 1], WM_GETFONT, 0, 0) !=
        (g_viewDoc.nMode == VIEW_AS_HEX ? HexFont() : (HFONT)NULL))
      SendMessageW(g_rghwndRows[i + 1], WM_SETFONT, (WPARAM)(g_viewDoc.nMode == VIEW_AS_HEX ? HexFont() : NULL), 1);
  _snwprintf(szHeader, 96, TEXT("%s %s, %s, %d%%"), FormatCount(g_viewDoc.win.record.cbSize, szSize, COUNT_TEXT),
             g_viewDoc.win.record.cbSize == 1 ? TEXT("byte") : TEXT("bytes"), g_viewDoc.nMode == VIEW_AS_HEX ? TEXT("hex") : TEXT("text"), GetViewPercent(&g_viewDoc));
  SetWindowTextW(g_rghwndRows[0], szHeader);
  for (i = 0; i < g_viewDoc.cRows; i++) SetWindowTextW(g_rghwndRows[i + 1], g_rgszRows[i]);
  if (g_viewDoc.win.bDamaged && !g_fDamageShown) {
    g_fDamageShown = TRUE;
    ShowDamaged(hwnd);
  }
}

// CreateViewerBar: the soft keys for the way the entry is shown.
static BOOL CreateViewerBar(HWND hwnd) {
  SHMENUBARINFO mbi;

  ZeroMemory(&mbi, sizeof(mbi));
  mbi.cbSize = sizeof(mbi);
  mbi.hwndParent = hwnd;
  mbi.nToolBarId = g_viewDoc.nMode == VIEW_AS_HEX ? IDR_VIEWHEXMENU : IDR_VIEWTEXTMENU;
  mbi.hInstRes = g_hInst;
  return SHCreateMenuBar(&mbi);
}

// OnViewerCreate: the row controls, one cell row each, and the soft keys.
static LRESULT OnViewerCreate(HWND hwnd) {
  RECT rc;
  int cRows;
  int i;

  GetClientRect(hwnd, &rc);
  cRows = (rc.bottom - rc.top) / 12;
  if (cRows > VIEW_MAX_ROWS + 1) cRows = VIEW_MAX_ROWS + 1;
  for (i = 0; i < cRows; i++) {
    g_rghwndRows[i] = CreateWindowExW(0, TEXT("Static"), TEXT(""), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP,
                                      0, i * 12, rc.right - rc.left, 12, hwnd,
                                      (HMENU)(UINT_PTR)(IDC_VIEWROW_FIRST + i), g_hInst, NULL);
    if (g_rghwndRows[i] == NULL) return -1;
  }
  if (!CreateViewerBar(hwnd)) return -1;
  return 0;
}

// ShowViewReading: the header while a move reads on: how far the reading
// of the entry has come, at least nRead per cent (a layout after the
// reading may read a part again), less than 100 until it is done.
static void ShowViewReading(int nRead) {
  WCHAR szHeader[96];
  WCHAR szSize[COUNT_TEXT];

  _snwprintf(szHeader, 96, TEXT("%s %s, %s, reading %d%%"), FormatCount(g_viewDoc.win.record.cbSize, szSize, COUNT_TEXT),
             g_viewDoc.win.record.cbSize == 1 ? TEXT("byte") : TEXT("bytes"),
             g_viewDoc.nMode == VIEW_AS_HEX ? TEXT("hex") : TEXT("text"), nRead < 100 ? nRead : 99);
  if (g_rghwndRows[0] != NULL) SetWindowTextW(g_rghwndRows[0], szHeader);
}

// RunViewerSteps: carries the work begun on the document on in steps of
// pfnStep (ViewMoveOn, ViewRereadOn); between them the screen is drawn and
// the input looked at: Back (the key or the soft key) stops the work,
// other keys are dropped. FALSE when it was stopped or the viewer is to
// close.
static BOOL RunViewerSteps(BOOL (*pfnStep)(ViewDoc*, DWORD)) {
  HCURSOR hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  BOOL fGoOn = TRUE;
  int nRead = 0;  // the most the header said
  MSG msg;

  while (fGoOn && !pfnStep(&g_viewDoc, VIEW_MOVE_MS)) {
    if (GetViewReadPercent(&g_viewDoc) > nRead) nRead = GetViewReadPercent(&g_viewDoc);
    ShowViewReading(nRead);
    while (fGoOn && PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);  // for the loop outside
        fGoOn = FALSE;
      } else if ((msg.message == WM_KEYDOWN && msg.wParam == VK_TBACK) ||
                 (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDM_BACK)) {
        fGoOn = FALSE;
      } else if (msg.message == WM_COMMAND && msg.wParam == IDM_LISTHANDED) {
        // Another archive was handed over: it is listed, and the viewer
        // closes, once the loop outside takes the command again.
        PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        fGoOn = FALSE;
      } else if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_CHAR &&
                 msg.message != WM_COMMAND) {
        DispatchMessageW(&msg);
      }
    }
  }
  SetCursor(hOldCursor);
  if (!fGoOn && g_hwndViewer != NULL) ShowViewRows(g_hwndViewer);  // the header as it was
  return fGoOn;
}

// RunViewerMove: the move begun on the document, in steps; when it is
// stopped the view stays where it was.
static BOOL RunViewerMove(void) {
  return RunViewerSteps(ViewMoveOn);
}

// RereadBeforeMoveUp: reads the entry again, in steps, when a move up
// needs bytes that only a read from the start gives. Stopped (Back), the
// viewer closes: what it showed is no longer in memory, and showing it
// again would take the same read. FALSE when the viewer closes.
static BOOL RereadBeforeMoveUp(HWND hwnd) {
  if (!BeginViewReread(&g_viewDoc) || RunViewerSteps(ViewRereadOn)) return TRUE;
  DestroyWindow(hwnd);
  return FALSE;
}

// OnViewerKey: moves the view.
static void OnViewerKey(HWND hwnd, UINT vk) {
  switch (vk) {
    case VK_TUP:
      if (!RereadBeforeMoveUp(hwnd)) return;
      ViewLineUp(&g_viewDoc);
      break;
    case VK_TDOWN:
      ViewLineDown(&g_viewDoc);
      break;
    case VK_TLEFT:
    case VK_PRIOR:  // the terminal's page keys
      if (!RereadBeforeMoveUp(hwnd)) return;
      ViewPageUp(&g_viewDoc);
      break;
    case VK_TRIGHT:
    case VK_NEXT:
      ViewPageDown(&g_viewDoc);
      break;
    case VK_TSTAR:
      ViewHome(&g_viewDoc);
      break;
    case VK_TPOUND:
    case VK_END:
      BeginViewEnd(&g_viewDoc);
      if (!RunViewerMove()) return;
      break;
    case VK_TBACK:
      DestroyWindow(hwnd);
      return;
    default:
      return;
  }
  ShowViewRows(hwnd);
}

// OnViewerMode: shows the entry the other way, with the other soft keys.
// The row that holds the place in hex is laid out in steps, as the way to
// the end is.
static void OnViewerMode(HWND hwnd, int nMode) {
  if (nMode == VIEW_AS_TEXT) {
    BeginViewText(&g_viewDoc);
    if (!RunViewerMove()) return;
  }
  SetViewMode(&g_viewDoc, nMode);
  CreateViewerBar(hwnd);
  ShowViewRows(hwnd);
}

// OnViewerDestroy: closes the entry and its archive; the list has the
// focus again, its selection as it was.
static void OnViewerDestroy(void) {
  CloseViewDoc(&g_viewDoc);
  CloseZipArchive(&g_viewArchive);
  g_hwndViewer = NULL;
  ZeroMemory(g_rghwndRows, sizeof(g_rghwndRows));
  if (g_hwndViewerOwner != NULL && IsWindow(g_hwndViewerOwner)) SetForegroundWindow(g_hwndViewerOwner);
  if (g_hwndList != NULL) SetFocus(g_hwndList);
}

// CloseViewer closes the viewer, if it is up: its entry belongs to the
// archive listed until now.
void CloseViewer(void) {
  if (g_hwndViewer != NULL) DestroyWindow(g_hwndViewer);
}

// ViewerWndProc is the viewer window's procedure.
LRESULT ViewerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnViewerCreate(hwnd);

    case WM_KEYDOWN:
      OnViewerKey(hwnd, (UINT)wParam);
      return 0;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_VIEW_HEX:
          OnViewerMode(hwnd, VIEW_AS_HEX);
          return 1;
        case IDM_VIEW_TEXT:
          OnViewerMode(hwnd, VIEW_AS_TEXT);
          return 1;
        case IDM_BACK:
          DestroyWindow(hwnd);
          return 1;
      }
      break;

    case WM_DESTROY:
      OnViewerDestroy();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// OpenSelectedEntry: opens the listed archive, reads the record of the
// selected row's entry and names it in g_szViewName. 0, or -1 after saying
// why not.
static int OpenSelectedEntry(HWND hwndMain, EntryRecord* pRecord) {
  static char s_szName[ENTRY_NAME_MAX];
  static unsigned char s_abExtra[65535];
  char szPath[MAX_PATH];
  ENTRYPLACE place;
  int iRow;

  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0) {
    ShowViewerMessage(hwndMain, TEXT("No entry is selected."));
    return -1;
  }
  if (g_pszCmdLine == NULL || wcstombs(szPath, g_pszCmdLine, MAX_PATH) >= MAX_PATH ||
      OpenZipArchive(&g_viewArchive, szPath) != 0) {
    ShowViewerMessage(hwndMain, TEXT("The archive cannot be opened."));
    return -1;
  }
  if (GetEntryPlace(iRow, &place) != 0 ||
      ReadEntryRecordAt(&g_viewArchive, &place, pRecord, s_szName, sizeof(s_szName), s_abExtra, sizeof(s_abExtra)) !=
          ENTRY_OPENED) {
    ShowViewerMessage(hwndMain, TEXT("The entry cannot be read: the archive is damaged or has changed."));
    return -1;
  }
  DecodeEntryName(
      pRecord->info.flag, s_szName, pRecord->cbName, s_abExtra,
      pRecord->info.size_file_extra < sizeof(s_abExtra) ? pRecord->info.size_file_extra : sizeof(s_abExtra),
      g_szViewName, MAX_PATH);
  return 0;
}

// BaseNameOf: the part of an entry's name after its last separator.
static LPCWSTR BaseNameOf(LPCWSTR pszName) {
  LPCWSTR pszSlash = wcsrchr(pszName, '/');
  LPCWSTR pszBackslash = wcsrchr(pszName, '\\');

  if (pszBackslash != NULL && (pszSlash == NULL || pszBackslash > pszSlash)) pszSlash = pszBackslash;
  return pszSlash != NULL ? pszSlash + 1 : pszName;
}

// OpenViewer: opens the selected row's entry in the viewer, after its
// method, its password and its place in the file were checked.
static void OpenViewer(HWND hwndMain) {
  char szPassword[MAX_PASSWORD];
  WCHAR szWhy[MAX_PATH + 96];
  EntryRecord record;
  WNDCLASSW wc;
  VIEWMEASURES measures;
  RECT rc;
  int nCheck;
  int nHeader;

  szPassword[0] = 0;
  if (OpenSelectedEntry(hwndMain, &record) != 0) goto fail;

  nCheck = CheckEntryMethod(&record, g_szViewName, szWhy, MAX_PATH + 96);
  if (nCheck == ENTRY_UNSUPPORTED) {
    ShowViewerMessage(hwndMain, szWhy);
    goto fail;
  }
  // A local header that disagrees with the directory is damage, before any
  // password is asked for.
  nHeader = CheckEntryHeader(&g_viewArchive, &record);
  if (nHeader == ENTRY_NO_MEMORY) {
    DescribeNoMemory(g_szViewName, szWhy, MAX_PATH + 96);
    ShowViewerMessage(hwndMain, szWhy);
    goto fail;
  }
  if (nHeader != ENTRY_OPENED) {
    ShowDamaged(hwndMain);
    goto fail;
  }
  if (nCheck == ENTRY_ENCRYPTED &&
      !GetEntryPassword(hwndMain, &g_viewArchive, &record, g_szViewName, szPassword))
    goto fail;

  // The viewer covers what the main window covers: one row for the header,
  // the rest for the entry.
  GetClientRect(hwndMain, &rc);
  measures.pfnCharWidth = ViewCharWidth;
  measures.pfnHexWidth = ViewHexCharWidth;
  measures.cxRow = rc.right - rc.left;
  nCheck = OpenViewDoc(&g_viewDoc, &g_viewArchive, &record, szPassword, (rc.right - rc.left) / 5,
                       (rc.bottom - rc.top) / 12 - 1, &measures);
  if (nCheck == ENTRY_NO_MEMORY) {
    DescribeNoMemory(g_szViewName, szWhy, MAX_PATH + 96);
    ShowViewerMessage(hwndMain, szWhy);
    goto fail;
  }
  if (nCheck != ENTRY_OPENED) {
    ShowDamaged(hwndMain);
    goto fail;
  }
  WipeBytes(szPassword, sizeof(szPassword));

  ZeroMemory(&wc, sizeof(wc));
  wc.lpfnWndProc = ViewerWndProc;
  wc.hInstance = g_hInst;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = VIEWER_CLASS;
  RegisterClassW(&wc);  // fails harmlessly when already registered

  g_fDamageShown = FALSE;
  g_hwndViewerOwner = hwndMain;
  g_hwndViewer = CreateWindowExW(0, VIEWER_CLASS, BaseNameOf(g_szViewName), WS_VISIBLE, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwndMain, NULL, g_hInst, NULL);
  if (g_hwndViewer == NULL) {
    CloseViewDoc(&g_viewDoc);
    goto fail;
  }
  SetFocus(g_hwndViewer);
  ShowViewRows(g_hwndViewer);
  return;

fail:
  WipeBytes(szPassword, sizeof(szPassword));
  CloseZipArchive(&g_viewArchive);
}

// ViewSelected: View Selected.
void ViewSelected(HWND hwndMain) {
  if (g_hwndViewer != NULL) return;
  OpenViewer(hwndMain);
}
