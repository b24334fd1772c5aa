// The inner archive is read through the read layer under a path that
// stands for it, the outer path followed by the entry's name (no file has
// it), so that every open of it (the listing's, View's, Extract's) reads
// it as any archive. A stored one is a window of the outer archive
// (platform/crtfile/archivefile.h, ce_OpenNestedArchive), read in place; a
// compressed one is read through the entry reader (archive/view/inner.h):
// in place from checkpoints of its decoder taken on a first pass, or, for
// the methods whose decoders' states cannot be kept, from a copy under the
// temporary folder. The first pass and the copy run on the pool a step at
// a time, under a progress window with Cancel after half a second.
#include "app/nested.h"

#include <stdio.h>
#include <stdlib.h>

#include "app/cmdmenu.h"
#include "app/list.h"
#include "app/listing.h"
#include "archive/view/inner.h"
#include "platform/crtfile/archivefile.h"
#include "platform/kernel/pool.h"

#define STEP_MS 100         // a pool task's step of the first pass or the copy
#define WAIT_MS 50          // between two looks at the messages while a step runs
#define PROGRESS_DELAY 500  // work before the progress window shows
#define INNER_CANCELLED 2   // PrepareInner: Cancel was chosen
#define INNER_NO_MEMORY 3   // OpenCompressed: the entry's reader or window could not have its memory

typedef struct OUTERLEVEL {
  WCHAR szPath[MAX_PATH];  // the outer archive's path
  LPARAM lParam;           // the row of the inner archive's entry in it
  InnerArchive* pInner;    // the inner archive when it is compressed there, else null
} OUTERLEVEL;

static OUTERLEVEL s_rgOuter[NESTED_MAX];
static int s_cOuter;
static unsigned long s_cListings;  // g_cFreshListings when the innermost was listed

// IsZipStart: a local header first, or the end record of an archive of no
// entries.
static BOOL IsZipStart(const unsigned char* ab) {
  return ab[0] == 'P' && ab[1] == 'K' && ((ab[2] == 3 && ab[3] == 4) || (ab[2] == 5 && ab[3] == 6));
}

// InnerEntry: whether the selected entry may be an archive, and where its
// bytes are: stored whole (*pfCompressed FALSE), an archive at its place
// and size in the listed archive; compressed (not encrypted, of a method
// that is read), one whose first bytes are yet to be seen. Its name goes
// to pszName.
static BOOL InnerEntry(const char* pszPath, int iRow, unsigned long long* pullData, unsigned long long* pcb,
                       char* pszName, size_t cbName, BOOL* pfCompressed) {
  static unsigned char s_abExtra[65535];
  ZipArchive archive;
  EntryRecord record;
  ENTRYPLACE place;
  unsigned char ab[4];
  BOOL fArchive = FALSE;

  *pfCompressed = FALSE;
  if (OpenZipArchive(&archive, pszPath) != 0) return FALSE;
  if (GetEntryPlace(iRow, &place) == 0 &&
      ReadEntryRecordAt(&archive, &place, &record, pszName, cbName, s_abExtra, sizeof(s_abExtra)) == ENTRY_OPENED &&
      !record.fEncrypted && record.cbSize >= 22 &&
      ReadLocalHeader(&archive, &record, NULL, pullData, NULL) == ENTRY_OPENED) {
    if (record.uMethod == METHOD_STORED) {
      fArchive = ReadAt(archive.fd, ab, sizeof(ab), *pullData) && IsZipStart(ab);
      *pcb = record.cbCompressed;
    } else if (IsReadableMethod(record.uMethod)) {
      fArchive = TRUE;
      *pfCompressed = TRUE;
    }
  }
  CloseZipArchive(&archive);
  return fArchive;
}

// StepTask: one step of the first pass or the copy, on the pool.
static void StepTask(void* pvInner) {
  StepInnerArchive((InnerArchive*)pvInner, STEP_MS);
}

// PrepareInner: the first pass over a compressed inner archive (or its
// copy), a pool task a step, the messages pumped meanwhile: its answer,
// INNER_READY or why not, or INNER_CANCELLED. The inner archive is read
// only once each step has ended.
static int PrepareInner(HWND hwnd, InnerArchive* pInner, LPCWSTR pszName) {
  WCHAR szCaption[32];
  WCHAR szDoing[64];
  HTASKGROUP hGroup;
  HTASK hTask;
  DWORD dwStart = GetTickCount();
  int n;

  // The first step, here: it tells an entry that is no archive at once (it
  // is viewed then, as if nothing had been tried), and a small archive is
  // read whole by it.
  n = StepInnerArchive(pInner, 0);
  if (n != INNER_MORE) return n;
  hGroup = CreateTaskGroup();
  ResetProgressCancel();
  EnableWindow(hwnd, FALSE);
  while (n == INNER_MORE) {
    hTask = hGroup != NULL ? SubmitTask(hGroup, StepTask, pInner) : NULL;
    if (hTask == NULL) {
      StepTask(pInner);
    } else {
      while (WaitForTask(hTask, WAIT_MS) == WAIT_TIMEOUT) PumpMessages();
      CloseTask(hTask);
    }
    n = pInner->nState;
    if (GetProgressWindow() == NULL && GetTickCount() - dwStart >= PROGRESS_DELAY) {
      LoadStringW(g_hInst, IDS_INNER_OPENING, szCaption, 32);
      LoadStringW(g_hInst, IDS_INNER_READING, szDoing, 64);
      ShowProgressWindow(hwnd, szCaption, szDoing);
    }
    SetProgressWindow(pInner->cbDone, pInner->win.record.cbSize, pszName);
    PumpMessages();
    if (n == INNER_MORE && IsProgressCancelled()) n = INNER_CANCELLED;
  }
  if (hGroup != NULL) CloseTaskGroup(hGroup);
  CloseProgressWindow(hwnd);
  EnableWindow(hwnd, TRUE);
  SetFocus(g_hwndList);
  return n;
}

// SayInner: a message of the string table, formatted with the entry's
// name and a cause.
static void SayInner(HWND hwnd, UINT idsText, LPCWSTR pszName, LPCWSTR pszWhy) {
  WCHAR szFormat[160];
  WCHAR szText[MAX_PATH + 256];

  if (LoadStringW(g_hInst, idsText, szFormat, 160) <= 0) return;
  _snwprintf(szText, MAX_PATH + 256, szFormat, pszName, pszWhy);
  MessageBoxW(hwnd, szText, TEXT("Vandrelisk"), MB_OK);
}

// OpenCompressed: the compressed inner archive made readable under
// pszInner: *ppInner, or null and why not: INNER_NOT_ARCHIVE (nothing
// said: it is viewed instead), INNER_CANCELLED, or a failure said here.
static int OpenCompressed(HWND hwnd, const char* pszOuter, const ENTRYPLACE* pPlace, const char* pszInner,
                          LPCWSTR pszName, InnerArchive** ppInner) {
  int n = OpenInnerArchive(ppInner, pszOuter, pPlace, pszInner);

  if (n == ENTRY_NO_MEMORY) {
    SayInner(hwnd, IDS_INNER_NO_MEMORY, pszName, TEXT(""));
    return INNER_NO_MEMORY;
  }
  if (n != ENTRY_OPENED) {
    // Not openable as an entry: it is viewed, and the viewer says why.
    return INNER_NOT_ARCHIVE;
  }
  n = PrepareInner(hwnd, *ppInner, pszName);
  if (n == INNER_READY && ShowInnerArchive(*ppInner) != 0) n = INNER_DAMAGED;
  if (n == INNER_READY) return n;
  if (n == INNER_DAMAGED) SayInner(hwnd, IDS_INNER_DAMAGED, pszName, TEXT(""));
  if (n == INNER_NOT_WRITTEN) SayInner(hwnd, IDS_INNER_NOT_WRITTEN, pszName, ErrnoWords((*ppInner)->nErrno));
  CloseInnerArchive(*ppInner);
  *ppInner = NULL;
  return n;
}

// BaseName: the last part of a path, after its last '/' or '\\'.
static LPCWSTR BaseName(LPCWSTR pszPath) {
  LPCWSTR pszBase = pszPath;

  for (; *pszPath != 0; pszPath++)
    if (*pszPath == '/' || *pszPath == '\\') pszBase = pszPath + 1;
  return pszBase;
}

// ShowWhere: at the outermost the header is Name; inside, it is the
// archive the listed one is in, then the listed one ("outer.zip >
// inner.zip"). The title stays: a second start finds the window by it.
static void ShowWhere(void) {
  static WCHAR s_szHeader[2 * MAX_PATH + 4];

  if (s_cOuter == 0) {
    SetNameHeader(NULL, FALSE);
    return;
  }
  wcscpy(s_szHeader, BaseName(s_rgOuter[s_cOuter - 1].szPath));
  wcscat(s_szHeader, TEXT(" > "));
  wcscat(s_szHeader, BaseName(g_pszCmdLine));
  SetNameHeader(s_szHeader, TRUE);
}

BOOL GetListedArchiveName(WCHAR* pszName, size_t cchName) {
  size_t cch;
  size_t cchLevel;
  LPCWSTR pszLevel;
  int i;

  if (g_pszCmdLine == NULL || g_pszCmdLine[0] == 0) return FALSE;
  if (s_cOuter == 0 || s_cListings != g_cFreshListings) {
    if (wcslen(g_pszCmdLine) >= cchName) return FALSE;
    wcscpy(pszName, g_pszCmdLine);
    return TRUE;
  }
  cch = wcslen(s_rgOuter[0].szPath);
  if (cch >= cchName) return FALSE;
  wcscpy(pszName, s_rgOuter[0].szPath);
  // Each level's path is the one before it, '/', its entry's name.
  for (i = 1; i <= s_cOuter; i++) {
    pszLevel = (i < s_cOuter ? s_rgOuter[i].szPath : g_pszCmdLine) + wcslen(s_rgOuter[i - 1].szPath) + 1;
    cchLevel = wcslen(pszLevel);
    if (cch + 3 + cchLevel >= cchName) return FALSE;
    wcscat(pszName, TEXT(" > "));
    wcscat(pszName, pszLevel);
    cch += 3 + cchLevel;
  }
  return TRUE;
}

BOOL IsInnerArchiveListed(void) {
  return s_cOuter > 0 && s_cListings == g_cFreshListings;
}

void AddNestedCommands(void) {
  AddPopupCommand(GetMainMenuBar(), IDM_ACTION, IDM_VIEW_AS_DATA, IDS_VIEW_AS_DATA);
}

// ForgetLevels: the levels kept, and every inner archive they read, let go.
static void ForgetLevels(void) {
  while (s_cOuter > 0) {
    s_cOuter--;
    CloseInnerArchive(s_rgOuter[s_cOuter].pInner);
    s_rgOuter[s_cOuter].pInner = NULL;
  }
}

void ForgetInnerArchives(void) {
  ForgetLevels();
}

BOOL OpenSelectedArchive(HWND hwnd) {
  static char s_szName[ENTRY_NAME_MAX];
  static WCHAR s_szWide[MAX_PATH];
  static WCHAR s_szShown[MAX_PATH];
  char szOuter[MAX_PATH];
  char szInner[MAX_PATH];
  unsigned long long ullData = 0;
  unsigned long long cb = 0;
  ENTRYPLACE place;
  InnerArchive* pInner = NULL;
  BOOL fCompressed;
  int nOpened;
  int iRow;

  // Another listing since the innermost was listed: the levels kept are
  // not the list's any more.
  if (s_cOuter > 0 && s_cListings != g_cFreshListings) ForgetLevels();
  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0 || s_cOuter == NESTED_MAX || g_pszCmdLine == NULL ||
      wcstombs(szOuter, g_pszCmdLine, MAX_PATH) >= MAX_PATH)
    return FALSE;
  if (!InnerEntry(szOuter, iRow, &ullData, &cb, s_szName, sizeof(s_szName), &fCompressed)) return FALSE;
  if (strlen(szOuter) + 1 + strlen(s_szName) >= MAX_PATH || GetEntryPlace(iRow, &place) != 0) return FALSE;
  strcpy(szInner, szOuter);
  strcat(szInner, "/");
  strcat(szInner, s_szName);
  if (mbstowcs(s_szWide, szInner, MAX_PATH) >= MAX_PATH) return FALSE;
  if (fCompressed) {
    if (mbstowcs(s_szShown, s_szName, MAX_PATH) >= MAX_PATH) s_szShown[0] = 0;
    nOpened = OpenCompressed(hwnd, szOuter, &place, szInner, BaseName(s_szShown), &pInner);
    if (nOpened == INNER_NOT_ARCHIVE) return FALSE;
    if (nOpened != INNER_READY) return TRUE;
  } else if (ce_OpenNestedArchive(szOuter, ullData, cb, szInner) != 0) {
    return FALSE;
  }
  wcscpy(s_rgOuter[s_cOuter].szPath, g_pszCmdLine);
  s_rgOuter[s_cOuter].lParam = GetPlaceParam(&place);
  s_rgOuter[s_cOuter].pInner = pInner;
  s_cOuter++;
  wcscpy(g_szPath, s_szWide);
  g_pszCmdLine = g_szPath;
  g_fListingInner = TRUE;
  ListArchive(g_pszCmdLine);
  g_fListingInner = FALSE;
  s_cListings = g_cFreshListings;
  ShowWhere();
  if (pInner != NULL && pInner->nWay == INNER_COPY) SayInner(hwnd, IDS_INNER_COPY, TEXT(""), TEXT(""));
  return TRUE;
}

BOOL LeaveInnerArchive(HWND hwnd) {
  char szInner[MAX_PATH];

  (void)hwnd;
  if (s_cOuter == 0 || s_cListings != g_cFreshListings) {
    ForgetLevels();
    return FALSE;
  }
  if (g_pszCmdLine != NULL && wcstombs(szInner, g_pszCmdLine, MAX_PATH) < MAX_PATH)
    ce_ForgetNestedArchive(szInner);
  s_cOuter--;
  CloseInnerArchive(s_rgOuter[s_cOuter].pInner);
  s_rgOuter[s_cOuter].pInner = NULL;
  wcscpy(g_szPath, s_rgOuter[s_cOuter].szPath);
  g_pszCmdLine = g_szPath;
  g_fListingInner = TRUE;
  ListArchive(g_pszCmdLine);
  g_fListingInner = FALSE;
  s_cListings = g_cFreshListings;
  ShowWhere();
  SelectRowOf(s_rgOuter[s_cOuter].lParam);
  return TRUE;
}
