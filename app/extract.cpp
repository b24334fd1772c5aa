// Extract All... and Extract Selected: what (Extract Selected: the entry
// or one of its folders), where (offered beside the archive, chosen in the
// destination dialog), the work in steps on the GUI thread with messages
// pumped between them, the replace and password questions, the progress
// window after half a second and one summary at the end, which says where
// the files went and why the others were not written.
#include "archive/extract/extract.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/list.h"
#include "app/listing.h"
#include "app/password.h"
#include "app/vandrelisk.h"

#define STEP_MS 50                         // work between two looks at the messages
#define PROGRESS_DELAY 500                 // work before the progress window shows
#define SUMMARY_LINE (3 * MAX_PATH + 128)  // one kind's line of the summary: its words and three names
#define PROGRESS_CLASS TEXT("VandreliskProgress")

static EXTRACTJOB* g_pJob;                // the extraction under way; only one at a time
static BOOL g_fExtracting;                // an extraction is under way or summed up
static BOOL g_fCancel;                    // the user asked to stop
static HWND g_hwndProgress;               // the progress window, once shown
static char g_szDestination[MAX_PATH];    // the destination, 8-bit
static WCHAR g_szProgressName[MAX_PATH];  // the name the progress window shows
static WCHAR g_szProgressCount[96];       // and its count, per cent and time left
static DWORD g_dwWorkStart;               // when the work began
static DWORD g_msAsked;                   // time spent on questions since, not counted as work

// ErrnoWords: a failure's cause in the program's own short words, the
// same whatever the locale; an unusual one by its number.
LPCWSTR ErrnoWords(int nErr) {
  static WCHAR s_szOther[32];

  switch (nErr) {
    case EROFS:
      return TEXT("read-only file system");
    case EACCES:
      return TEXT("no permission");
    case EPERM:
      return TEXT("not permitted");
    case ENOSPC:
      return TEXT("disk full");
    case EDQUOT:
      return TEXT("quota used up");
    case ENAMETOOLONG:
      return TEXT("name too long");
    case ENOTDIR:
      return TEXT("not a folder");
    case EISDIR:
      return TEXT("a folder is in the way");
    case ELOOP:
      return TEXT("a link is in the way");
    case EEXIST:
      return TEXT("exists already");
    case ENOENT:
      return TEXT("no such folder");
    case EIO:
      return TEXT("input/output error");
    case EMFILE:
    case ENFILE:
      return TEXT("too many open files");
    case ENOMEM:
      return TEXT("out of memory");
    case EFBIG:
      return TEXT("file too large");
    case EMLINK:
      return TEXT("too many links");
    case EINVAL:
    case EOPNOTSUPP:
      return TEXT("not supported by the file system");
    case ETXTBSY:
    case EBUSY:
      return TEXT("busy");
    case ENODEV:
    case ENXIO:
      return TEXT("no such device");
    case ESTALE:
      return TEXT("stale network file");
  }
  _snwprintf(s_szOther, 32, TEXT("error %d"), nErr);
  return s_szOther;
}

// ProgressWndProc: the progress window's procedure. Cancel (the right soft
// key) and Back stop the extraction.
static LRESULT ProgressWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_CANCEL) {
        g_fCancel = TRUE;
        return 1;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_TBACK) {
        g_fCancel = TRUE;
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ShowProgressWindow makes the progress window over the main window: what
// it is doing, the entry's name and the bar, Cancel on the right soft key.
// Extraction and Test Archive show it.
void ShowProgressWindow(HWND hwndOwner, LPCWSTR pszCaption, LPCWSTR pszDoing) {
  static BOOL s_fRegistered;
  WNDCLASSW wc;
  RECT rc;
  HWND hwnd;
  int cx;

  if (!s_fRegistered) {
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = ProgressWndProc;
    wc.hInstance = g_hInst;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = PROGRESS_CLASS;
    s_fRegistered = RegisterClassW(&wc) != 0;
  }
  GetWindowRect(hwndOwner, &rc);
  hwnd = CreateWindowExW(0, PROGRESS_CLASS, pszCaption, WS_POPUP, rc.left, rc.top, rc.right - rc.left,
                         rc.bottom - rc.top, hwndOwner, NULL, g_hInst, NULL);
  if (hwnd == NULL) return;
  CreateDlgMenuBar(hwnd, IDR_PROGRESSMENU);  // without it, Back still cancels

  GetClientRect(hwnd, &rc);
  cx = rc.right - rc.left - 10;
  CreateWindowExW(0, WC_STATICW, pszDoing, WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 12, cx, 12, hwnd,
                  (HMENU)IDC_PROGRESS_TITLE, g_hInst, NULL);
  CreateWindowExW(0, WC_STATICW, TEXT(""), WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 36, cx, 36, hwnd,
                  (HMENU)IDC_PROGRESS_NAME, g_hInst, NULL);
  CreateWindowExW(0, PROGRESS_CLASSW, NULL, WS_CHILD | WS_VISIBLE, 5, 84, cx, 12, hwnd,
                  (HMENU)IDC_PROGRESS_BAR, g_hInst, NULL);
  CreateWindowExW(0, WC_STATICW, TEXT(""), WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 100, cx, 24, hwnd,
                  (HMENU)IDC_PROGRESS_COUNT, g_hInst, NULL);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
  g_hwndProgress = hwnd;
  g_szProgressName[0] = 0;
  g_szProgressCount[0] = 0;
}

// ProgressCount: "12 of 240 files, 35%", and once the work has gone on
// for a second the time left at its pace so far ("1:05 left").
static void ProgressCount(const EXTRACTPROGRESS* pProgress, LPWSTR pszText, int cchText) {
  WCHAR szDone[COUNT_TEXT];
  WCHAR szAll[COUNT_TEXT];
  unsigned long long cbDone = pProgress->cbDone;
  unsigned long long cbTotal = pProgress->cbTotal;
  unsigned long long msWork = (unsigned long long)(GetTickCount() - g_dwWorkStart - g_msAsked);
  unsigned long long sLeft;
  int nPercent = 100;
  size_t cch;

  if (cbTotal > 0)
    nPercent = cbTotal < (1ull << 56) ? (int)(cbDone * 100 / cbTotal) : (int)(cbDone / (cbTotal / 100));
  _snwprintf(pszText, cchText, TEXT("%s of %s %s, %d%%"), FormatCount(pProgress->cFilesDone, szDone, COUNT_TEXT),
             FormatCount(pProgress->cFilesTotal, szAll, COUNT_TEXT),
             pProgress->cFilesTotal == 1 ? TEXT("file") : TEXT("files"), nPercent);
  if (msWork < 1000 || cbDone == 0 || cbDone >= cbTotal) return;
  // The bytes left at the pace of those done; well inside 64 bits for any
  // archive written in less than a few years.
  sLeft = (unsigned long long)((double)msWork * (double)(cbTotal - cbDone) / (double)cbDone / 1000.0) + 1;
  cch = wcslen(pszText);
  if (sLeft >= 3600)
    _snwprintf(pszText + cch, cchText - cch, TEXT("\n%llu:%02llu:%02llu left"), sLeft / 3600, sLeft / 60 % 60,
               sLeft % 60);
  else
    _snwprintf(pszText + cch, cchText - cch, TEXT("\n%llu:%02llu left"), sLeft / 60, sLeft % 60);
}

// ShowProgress: extraction's progress window.
static void ShowProgress(HWND hwndOwner) {
  ShowProgressWindow(hwndOwner, TEXT("Extracting"), TEXT("Extracting..."));
}

// SetProgressWindow shows the bytes done and the current entry's name. The
// bar's range is the total scaled to fit an int.
void SetProgressWindow(unsigned long long cbDone, unsigned long long cbTotal, LPCWSTR pszName) {
  HWND hwndBar;
  int nShift = 0;

  if (g_hwndProgress == NULL) return;
  while ((cbTotal >> nShift) > 0x7FFFFFFFull) nShift++;
  hwndBar = GetDlgItem(g_hwndProgress, IDC_PROGRESS_BAR);
  SendMessageW(hwndBar, PBM_SETRANGE32, 0, (LPARAM)(cbTotal >> nShift));
  SendMessageW(hwndBar, PBM_SETPOS, (WPARAM)(cbDone >> nShift), 0);
  if (wcscmp(g_szProgressName, pszName) != 0) {
    wcsncpy(g_szProgressName, pszName, MAX_PATH - 1);
    SetWindowTextW(GetDlgItem(g_hwndProgress, IDC_PROGRESS_NAME), g_szProgressName);
  }
}

// SetProgressCount shows the count's line under the bar (the files done,
// the per cent, the time left), when it changed.
void SetProgressCount(LPCWSTR pszCount) {
  if (g_hwndProgress == NULL || wcscmp(g_szProgressCount, pszCount) == 0) return;
  wcsncpy(g_szProgressCount, pszCount, 95);
  SetWindowTextW(GetDlgItem(g_hwndProgress, IDC_PROGRESS_COUNT), g_szProgressCount);
}

// UpdateProgress: extraction's bytes, entry and count.
static void UpdateProgress(void) {
  EXTRACTPROGRESS progress;
  WCHAR szCount[96];

  ExtractGetProgress(g_pJob, &progress);
  SetProgressWindow(progress.cbDone, progress.cbTotal, progress.szShown);
  ProgressCount(&progress, szCount, 96);
  SetProgressCount(szCount);
}

// CloseProgressWindow: the progress window gone, if it was shown, and the
// owner in front again.
void CloseProgressWindow(HWND hwndOwner) {
  if (g_hwndProgress != NULL) {
    DestroyWindow(g_hwndProgress);
    SetForegroundWindow(hwndOwner);  // the progress window was in front: nothing is, else
  }
  g_hwndProgress = NULL;
}

// GetProgressWindow and IsProgressCancelled: the progress window while it
// is up (else null), and whether the user asked to stop (Cancel, Back, or the end of the
// program's input) since the work began (ResetProgressCancel).
HWND GetProgressWindow(void) {
  return g_hwndProgress;
}

BOOL IsProgressCancelled(void) {
  return g_fCancel;
}

void ResetProgressCancel(void) {
  g_fCancel = FALSE;
}

// PumpMessages handles every message waiting, and the input waiting, so
// that the screen stays live and Cancel is seen between steps. A quit
// stops the work and is handed on to the loop outside.
void PumpMessages(void) {
  MSG msg;

  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      g_fCancel = TRUE;
      PostQuitMessage((int)msg.wParam);
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// AppendKind adds one line of the summary: how many of one kind were not
// written, why (with the cause of the kind's first failure unless that is
// nPlain, the kind's own; -1 when the kind says it all), and the first
// names.
static void AppendKind(const EXTRACTSUMMARY* pSummary, WCHAR* pszText, int cchText, int nKind, LPCWSTR pszWhy,
                       int nPlain = 0) {
  WCHAR szLine[SUMMARY_LINE];
  WCHAR szCount[COUNT_TEXT];
  int cNames = pSummary->rgcSkipped[nKind] < EXTRACT_NAMES_KEPT ? pSummary->rgcSkipped[nKind] : EXTRACT_NAMES_KEPT;
  int i;
  size_t cch;

  if (pSummary->rgcSkipped[nKind] == 0) return;
  if (pSummary->rgnErrno[nKind] != 0 && pSummary->rgnErrno[nKind] != nPlain && nPlain != -1)
    _snwprintf(szLine, SUMMARY_LINE, TEXT("\n%s %s: %s:"), FormatCount(pSummary->rgcSkipped[nKind], szCount, COUNT_TEXT),
               pszWhy, ErrnoWords(pSummary->rgnErrno[nKind]));
  else
    _snwprintf(szLine, SUMMARY_LINE, TEXT("\n%s %s:"), FormatCount(pSummary->rgcSkipped[nKind], szCount, COUNT_TEXT),
               pszWhy);
  for (i = 0; i < cNames; i++) {
    cch = wcslen(szLine);
    _snwprintf(szLine + cch, SUMMARY_LINE - cch, TEXT("%s %s"), i == 0 ? TEXT("") : TEXT(","),
               pSummary->rgszSkipped[nKind][i]);
  }
  if (pSummary->rgcSkipped[nKind] > cNames) {
    cch = wcslen(szLine);
    _snwprintf(szLine + cch, SUMMARY_LINE - cch, TEXT(", ..."));
  }
  cch = wcslen(pszText);
  _snwprintf(pszText + cch, cchText - cch, TEXT("%s"), szLine);
}

// ShowSummary: one message box with what was written and what was not.
static void ShowSummary(HWND hwnd, const EXTRACTSUMMARY* pSummary) {
  static WCHAR s_szText[4096];
  WCHAR szCount[COUNT_TEXT];
  int cSkipped = 0;
  int i;

  for (i = 0; i < XK_COUNT; i++) cSkipped += pSummary->rgcSkipped[i];
  _snwprintf(s_szText, 4096, TEXT("%s %s"), FormatCount(pSummary->cWritten, szCount, COUNT_TEXT),
             pSummary->cWritten == 1 ? TEXT("file") : TEXT("files"));
  if (pSummary->cFolders > 0) {
    i = (int)wcslen(s_szText);
    _snwprintf(s_szText + i, 4096 - i, TEXT(" and %s %s"), FormatCount(pSummary->cFolders, szCount, COUNT_TEXT),
               pSummary->cFolders == 1 ? TEXT("folder") : TEXT("folders"));
  }
  i = (int)wcslen(s_szText);
  _snwprintf(s_szText + i, 4096 - i, TEXT(" written to "));
  i = (int)wcslen(s_szText);
  if (mbstowcs(s_szText + i, g_szDestination, MAX_PATH) >= MAX_PATH) s_szText[i] = 0;
  i = (int)wcslen(s_szText);
  _snwprintf(s_szText + i, 4096 - i, TEXT("%s"), pSummary->fCancelled ? TEXT("; stopped.") : TEXT("."));
  if (cSkipped > 0) {
    i = (int)wcslen(s_szText);
    _snwprintf(s_szText + i, 4096 - i, TEXT("\n%s not written:"), FormatCount(cSkipped, szCount, COUNT_TEXT));
  }
  AppendKind(pSummary, s_szText, 4096, XK_DAMAGED, TEXT("damaged"));
  AppendKind(pSummary, s_szText, 4096, XK_UNSAFE, TEXT("unsafe name"));
  AppendKind(pSummary, s_szText, 4096, XK_LINK, TEXT("link"), -1);
  AppendKind(pSummary, s_szText, 4096, XK_NOTFOLDER, TEXT("not a folder"), -1);
  AppendKind(pSummary, s_szText, 4096, XK_METHOD, TEXT("not supported"));
  AppendKind(pSummary, s_szText, 4096, XK_PASSWORD, TEXT("no or wrong password"));
  AppendKind(pSummary, s_szText, 4096, XK_KEPT, TEXT("already there, kept"));
  AppendKind(pSummary, s_szText, 4096, XK_NOSPACE, TEXT("no space"), ENOSPC);
  AppendKind(pSummary, s_szText, 4096, XK_TOOLONG, TEXT("name too long"), -1);
  AppendKind(pSummary, s_szText, 4096, XK_FAILED, TEXT("could not be written"));
  AppendKind(pSummary, s_szText, 4096, XK_NOMEMORY, TEXT("not enough memory to decompress"));
  MessageBoxW(hwnd, s_szText, TEXT("Extract"), cSkipped > 0 ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}

// AnswerReplace asks whether the current entry's existing file may be
// replaced and hands the answer to the job; an answer "to all" answers the
// rest of the extraction's questions there.
static void AnswerReplace(HWND hwnd) {
  REPLACEINFO info;

  EXTRACTPROGRESS progress;

  ExtractGetProgress(g_pJob, &progress);
  info.fThere = ExtractReplaceDetails(g_pJob, &info.cbThere, &info.tThere, &info.cbEntry, &info.tEntry);
  switch (AskReplaceFile(hwnd, progress.szShown, &info)) {
    case IDM_REPLACE_YES:
      ExtractAnswerReplace(g_pJob, XR_REPLACE);
      break;
    case IDM_REPLACE_NO:
      ExtractAnswerReplace(g_pJob, XR_KEEP);
      break;
    case IDM_REPLACE_YESALL:
      ExtractReplaceAll(g_pJob, XR_REPLACE);
      break;
    case IDM_REPLACE_NOALL:
      ExtractReplaceAll(g_pJob, XR_KEEP);
      break;
    default:
      ExtractAnswerReplace(g_pJob, XR_STOP);
      break;
  }
}

// IsEntryMarked: whether the entry at *pPos has a row shown and marked.
static BOOL IsEntryMarked(void* pv, const ENTRYPLACE* pPos) {
  LVFINDINFOW lvfi;
  int iRow;

  (void)pv;
  ZeroMemory(&lvfi, sizeof(lvfi));
  lvfi.flags = LVFI_PARAM;
  lvfi.lParam = GetPlaceParam(pPos);
  iRow = (int)SendMessageW(g_hwndList, LVM_FINDITEMW, (WPARAM)-1, (LPARAM)&lvfi);
  return iRow >= 0 && IsRowMarked(iRow);
}

// RunExtraction does the whole extraction, step by step, and sums it up:
// every entry (pPos null), the one at pPos, or with cLevels its folder of
// that many levels.
static void RunExtraction(HWND hwnd, const char* pszArchive, const ENTRYPLACE* pPos, int cLevels,
                          BOOL fMarked) {
  static char s_szPassword[MAX_PASSWORD];
  static WCHAR s_szText[MAX_PATH + 96];
  static EXTRACTSUMMARY s_summary;
  EXTRACTPROGRESS progress;
  const ZipArchive* pArchive;
  const EntryRecord* pRecord;
  int nErrDestination;
  HWND hwndAsk;
  DWORD dwStart;
  DWORD dwAsked;
  int nStep;

  switch (ExtractBegin(&g_pJob, pszArchive, g_szDestination, pPos, NULL, &nErrDestination)) {
    case 0:
      break;
    case XB_DESTINATION:
      mbstowcs(s_szText, g_szDestination, MAX_PATH);
      wcscat(s_szText, TEXT(" cannot be made or written"));
      if (nErrDestination != 0) {
        wcscat(s_szText, TEXT(": "));
        wcscat(s_szText, ErrnoWords(nErrDestination));
      }
      wcscat(s_szText, TEXT("."));
      MessageBoxW(hwnd, s_szText, TEXT("Extract"), MB_ICONEXCLAMATION);
      return;
    case XB_MEMORY:
      MessageBoxW(hwnd, TEXT("There is not enough memory to extract from this archive."), TEXT("Extract"),
                  MB_ICONEXCLAMATION);
      return;
    default:
      MessageBoxW(hwnd, TEXT("NON VALIDE"), TEXT("CREATION"), MB_OK);
      return;
  }
  if (fMarked) ExtractTakeOnly(g_pJob, IsEntryMarked, NULL);
  if (g_fWithoutFolders) ExtractWithoutFolders(g_pJob);
  if (cLevels > 0 && ExtractTakeFolder(g_pJob, cLevels) != 0) {
    ExtractEnd(&g_pJob);
    MessageBoxW(hwnd, TEXT("That folder cannot be extracted: the entry's name is not safe to write."),
                TEXT("Extract"), MB_ICONEXCLAMATION);
    return;
  }
  g_fExtracting = TRUE;
  g_fCancel = FALSE;
  EnableWindow(hwnd, FALSE);
  dwStart = GetTickCount();
  g_dwWorkStart = dwStart;
  g_msAsked = 0;
  for (;;) {
    nStep = ExtractStep(g_pJob, STEP_MS);
    if (nStep == XS_DONE) break;
    hwndAsk = g_hwndProgress != NULL ? g_hwndProgress : hwnd;
    dwAsked = GetTickCount();
    if (nStep == XS_ASK_REPLACE) AnswerReplace(hwndAsk);
    if (nStep == XS_ASK_PASSWORD) {
      ExtractAskedEntry(g_pJob, &pArchive, &pRecord);
      ExtractGetProgress(g_pJob, &progress);
      if (GetEntryPassword(hwndAsk, pArchive, pRecord, progress.szShown, s_szPassword))
        ExtractSetPassword(g_pJob, s_szPassword);
      else
        ExtractSetPassword(g_pJob, NULL);
      WipeBytes(s_szPassword, sizeof(s_szPassword));
    }
    if (nStep != XS_MORE) g_msAsked += GetTickCount() - dwAsked;  // the user's time, not the work's
    if (g_hwndProgress == NULL && GetTickCount() - dwStart >= PROGRESS_DELAY) ShowProgress(hwnd);
    UpdateProgress();
    PumpMessages();
    if (g_fCancel) ExtractCancel(g_pJob);
  }
  CloseProgressWindow(hwnd);
  EnableWindow(hwnd, TRUE);
  SetFocus(g_hwndList);
  ExtractEnd(&g_pJob, &s_summary);  // before the summary, so that what it says is done
  ShowSummary(hwnd, &s_summary);
  g_fExtracting = FALSE;
}

// OfferDestination: the folder beside the archive (the outermost one, for
// an archive inside another) named after it without its extension
// ("/data/photos.zip" gives "/data/photos"), or that name
// under the home folder when the archive's folder cannot be written. An
// archive without an extension gets "-files" added, so that the folder
// never takes its own name. 0 beside the archive, 1 under the home
// folder, -1 when the path does not fit.
int OfferDestination(const char* pszArchive, char* pszDest, int cbDest) {
  char szFolder[MAX_PATH];
  char szProbe[MAX_PATH];
  char szName[MAX_PATH];
  const char* pszBase = strrchr(pszArchive, '/');
  const char* pszHome = getenv("HOME");
  struct stat st;
  char* pszSlash;
  char* pszDot;
  BOOL fHome = FALSE;
  int cch;

  pszBase = pszBase != NULL ? pszBase + 1 : pszArchive;
  if (strlen(pszBase) >= sizeof(szName) || pszBase - pszArchive >= (int)sizeof(szFolder)) return -1;
  strcpy(szName, pszBase);
  pszDot = strrchr(szName, '.');
  if (pszDot != NULL && pszDot != szName)
    *pszDot = 0;
  else if (strlen(szName) + 7 < sizeof(szName))
    strcat(szName, "-files");
  else
    return -1;
  if (pszBase == pszArchive) {
    strcpy(szFolder, ".");
  } else {
    memcpy(szFolder, pszArchive, pszBase - pszArchive - 1);
    szFolder[pszBase - pszArchive - 1] = 0;
    if (szFolder[0] == 0) strcpy(szFolder, "/");
  }
  // An archive opened inside another (app/nested.h) has the outer path
  // before its name: the folder is the one the outermost archive is in.
  strcpy(szProbe, szFolder);
  while (stat(szProbe, &st) != 0 && (pszSlash = strrchr(szProbe, '/')) != NULL && pszSlash != szProbe)
    *pszSlash = 0;
  if (stat(szProbe, &st) == 0 && S_ISREG(st.st_mode) && (pszSlash = strrchr(szProbe, '/')) != NULL) {
    *pszSlash = 0;
    strcpy(szFolder, szProbe[0] != 0 ? szProbe : "/");
  }
  if (access(szFolder, W_OK) != 0 && pszHome != NULL && pszHome[0] != 0) {
    if (strlen(pszHome) >= sizeof(szFolder)) return -1;
    strcpy(szFolder, pszHome);
    fHome = TRUE;
  }
  cch =
      snprintf(pszDest, cbDest, "%s%s%s", szFolder, szFolder[strlen(szFolder) - 1] == '/' ? "" : "/", szName);
  if (cch < 0 || cch >= cbDest) return -1;
  return fHome ? 1 : 0;
}

// ArchivePath: the listed archive's path, 8-bit; FALSE when none is listed
// or it does not fit.
BOOL ArchivePath(char* pszPath) {
  if (g_pszCmdLine == NULL || g_pszCmdLine[0] == 0) return FALSE;
  return wcstombs(pszPath, g_pszCmdLine, MAX_PATH) < MAX_PATH;
}

// AskDestination offers the folder for the archive and lets the user
// choose; FALSE when there is none or the user went back. fFlat offers
// Without Folders too (g_fWithoutFolders says whether it was chosen).
static BOOL AskDestination(HWND hwnd, const char* pszArchive, BOOL fFlat) {
  int nOffer = OfferDestination(pszArchive, g_szDestination, MAX_PATH);

  g_fOfferWithoutFolders = fFlat;
  g_fWithoutFolders = FALSE;
  if (nOffer < 0) {
    MessageBoxW(hwnd, TEXT("The destination's path is too long."), TEXT("Extract"), MB_ICONEXCLAMATION);
    return FALSE;
  }
  return ChooseDestination(hwnd, g_szDestination, MAX_PATH, nOffer == 1) == 0;
}

// RowText: one column's text of a row of the entry list.
static void RowText(int iRow, int iColumn, WCHAR* pszText) {
  LVITEMW item;

  ZeroMemory(&item, sizeof(item));
  item.iSubItem = iColumn;
  item.pszText = pszText;
  item.cchTextMax = MAX_PATH;
  pszText[0] = 0;
  SendMessageW(g_hwndList, LVM_GETITEMTEXTW, (WPARAM)iRow, (LPARAM)&item);
}

// ExtractMarked writes the entries of the marked rows into the folder the
// user chose, with their folders or, Without Folders, in it itself.
static void ExtractMarked(HWND hwnd) {
  char szArchive[MAX_PATH];

  if (!ArchivePath(szArchive)) return;
  if (!AskDestination(hwnd, szArchive, TRUE)) return;
  RunExtraction(hwnd, szArchive, NULL, 0, TRUE);
}

// ExtractSelected writes the entries of the marked rows when a row is
// marked; else the selected row's entry, or one of its folders with all it
// holds when the entry lies in one and the user chose it, into the folder
// the user chose (the one beside the archive offered).
static void ExtractSelected(HWND hwnd) {
  WCHAR szFolder[MAX_PATH];
  WCHAR szName[MAX_PATH];
  char szArchive[MAX_PATH];
  ENTRYPLACE pos;
  int cLevels = 0;
  int iRow;

  if (CountMarkedRows() > 0) {
    ExtractMarked(hwnd);
    return;
  }
  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0 || !ArchivePath(szArchive) || GetEntryPlace(iRow, &pos) != 0) {
    MessageBoxW(hwnd, TEXT("Select an entry to extract."), TEXT("Extract"), MB_OK);
    return;
  }
  RowText(iRow, 2, szFolder);
  if (szFolder[0] != 0) {
    RowText(iRow, 0, szName);
    cLevels = ChooseWhatToExtract(hwnd, szFolder, szName);
    if (cLevels < 0) return;
  }
  if (!AskDestination(hwnd, szArchive, TRUE)) return;
  RunExtraction(hwnd, szArchive, &pos, cLevels, FALSE);
}

// ExtractAll asks where, offering the folder beside the archive, and
// writes every entry there. An archive without entries (which minizip
// refuses) says so before any folder is offered or made.
static void ExtractAll(HWND hwnd) {
  WCHAR szText[128];
  char szArchive[MAX_PATH];

  if (!ArchivePath(szArchive)) {
    MessageBoxW(hwnd, TEXT("No archive is open."), TEXT("Extract"), MB_OK);
    return;
  }
  if (IsEmptyZipArchive(szArchive)) {
    LoadStringW(g_hInst, IDS_NOTHING_TO_EXTRACT, szText, 128);
    MessageBoxW(hwnd, szText, TEXT("Extract"), MB_ICONINFORMATION);
    return;
  }
  if (!AskDestination(hwnd, szArchive, FALSE)) return;
  RunExtraction(hwnd, szArchive, NULL, 0, FALSE);
}

// OnExtractSelected and OnExtractAll: the commands.
void OnExtractSelected(HWND hwnd) {
  if (g_fExtracting) return;
  ExtractSelected(hwnd);
}

void OnExtractAll(HWND hwnd) {
  if (g_fExtracting) return;
  ExtractAll(hwnd);
}
