// The inner archive is read through the read layer as a window of the
// outer one (platform/crtfile/archivefile.h, ce_OpenNestedArchive): its
// path, the outer path followed by the entry's name, names no file, and
// every open of it (the listing's, View's, Extract's) reads those bytes in
// place, so nothing is copied. A compressed inner archive is decompressed
// once into a file under the temporary folder, unlinked as soon as the read
// layer holds it open, so nothing is left behind.
#include "app/nested.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/cmdmenu.h"
#include "app/list.h"
#include "app/listing.h"
#include "archive/zip/entryname.h"
#include "archive/read/entryread.h"
#include "archive/extract/extractparts.h"
#include "platform/crtfile/archivefile.h"

typedef struct OUTERLEVEL {
  WCHAR szPath[MAX_PATH];  // the outer archive's path
  LPARAM lParam;           // the row of the inner archive's entry in it
} OUTERLEVEL;

static OUTERLEVEL s_rgOuter[NESTED_MAX];
static int s_cOuter;
static unsigned long s_cListings;  // g_cFreshListings when the innermost was listed

static EntryReader s_reader;
static unsigned char s_abCopy[ENTRY_READ_CHUNK];

// IsZipStart: a local header first, or the end record of an archive of no
// entries.
static BOOL IsZipStart(const unsigned char* ab) {
  return ab[0] == 'P' && ab[1] == 'K' && ((ab[2] == 3 && ab[3] == 4) || (ab[2] == 5 && ab[3] == 6));
}

// CopyInner: a compressed entry that is an archive, decompressed to its
// checked end into a new file under the temporary folder, whose path goes
// to pszCopy (MAX_PATH units). FALSE, and no file left, when it is not an
// archive or cannot be read or written whole.
static BOOL CopyInner(const ZipArchive* pArchive, const EntryRecord* pRecord, char* pszCopy,
                      unsigned long long* pcb) {
  const char* pszTemp = getenv("TMPDIR");
  unsigned long long cb = 0;
  BOOL fSound = TRUE;
  int fd = -1;
  int n;

  if (pszTemp == NULL || pszTemp[0] == 0) pszTemp = "/tmp";
  n = snprintf(pszCopy, MAX_PATH, "%s/vandrelisk-inner-XXXXXX", pszTemp);
  if (n < 0 || n >= MAX_PATH || OpenEntryReader(&s_reader, pArchive, pRecord, NULL) != ENTRY_OPENED) return FALSE;
  while ((n = ReadEntry(&s_reader, s_abCopy, sizeof(s_abCopy))) > 0) {
    if (fd < 0 && (n < 4 || !IsZipStart(s_abCopy) || (fd = mkstemp(pszCopy)) < 0)) break;
    if (!WriteAll(fd, s_abCopy, (size_t)n)) break;
    cb += (unsigned long long)n;
  }
  CloseEntryReader(&s_reader);
  fSound = n == 0 && fd >= 0;
  if (fd >= 0) {
    close(fd);
    if (!fSound) unlink(pszCopy);
  }
  *pcb = cb;
  return fSound;
}

// InnerEntry: whether the selected entry is an archive, and where its bytes
// are: stored whole, its place and size in the listed archive (pszCopy
// empty); compressed, a copy made by CopyInner (its path in pszCopy, from
// 0). Its name goes to pszName.
static BOOL InnerEntry(const char* pszPath, int iRow, unsigned long long* pullData, unsigned long long* pcb,
                       char* pszName, size_t cbName, char* pszCopy) {
  static unsigned char s_abExtra[65535];
  ZipArchive archive;
  EntryRecord record;
  ENTRYPLACE place;
  unsigned char ab[4];
  BOOL fArchive = FALSE;

  pszCopy[0] = 0;
  if (OpenZipArchive(&archive, pszPath) != 0) return FALSE;
  if (GetEntryPlace(iRow, &place) == 0 &&
      ReadEntryRecordAt(&archive, &place, &record, pszName, cbName, s_abExtra, sizeof(s_abExtra)) == ENTRY_OPENED &&
      !record.fEncrypted && record.cbSize >= 22 &&
      ReadLocalHeader(&archive, &record, NULL, pullData, NULL) == ENTRY_OPENED) {
    if (record.uMethod == 0) {
      fArchive = ReadAt(archive.fd, ab, sizeof(ab), *pullData) && IsZipStart(ab);
      *pcb = record.cbCompressed;
    } else if (IsReadableMethod(record.uMethod)) {
      fArchive = CopyInner(&archive, &record, pszCopy, pcb);
      *pullData = 0;
      if (!fArchive) pszCopy[0] = 0;
    }
  }
  CloseZipArchive(&archive);
  return fArchive;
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

void AddNestedCommands(void) {
  AddPopupCommand(GetMainMenuBar(), IDM_ACTION, IDM_VIEW_AS_DATA, IDS_VIEW_AS_DATA);
}

BOOL OpenSelectedArchive(HWND hwnd) {
  static char s_szName[ENTRY_NAME_MAX];
  static WCHAR s_szWide[MAX_PATH];
  char szOuter[MAX_PATH];
  char szInner[MAX_PATH];
  char szCopy[MAX_PATH];
  unsigned long long ullData = 0;
  unsigned long long cb = 0;
  ENTRYPLACE place;
  int nOpened;
  int iRow;

  // Another listing since the innermost was listed: the levels kept are
  // not the list's any more.
  if (s_cOuter > 0 && s_cListings != g_cFreshListings) s_cOuter = 0;
  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0 || s_cOuter == NESTED_MAX || g_pszCmdLine == NULL ||
      wcstombs(szOuter, g_pszCmdLine, MAX_PATH) >= MAX_PATH)
    return FALSE;
  if (!InnerEntry(szOuter, iRow, &ullData, &cb, s_szName, sizeof(s_szName), szCopy)) return FALSE;
  nOpened = -1;
  if (strlen(szOuter) + 1 + strlen(s_szName) < MAX_PATH) {
    strcpy(szInner, szOuter);
    strcat(szInner, "/");
    strcat(szInner, s_szName);
    if (mbstowcs(s_szWide, szInner, MAX_PATH) < MAX_PATH && GetEntryPlace(iRow, &place) == 0)
      nOpened = ce_OpenNestedArchive(szCopy[0] != 0 ? szCopy : szOuter, ullData, cb, szInner);
  }
  // The copy is read through the descriptor the read layer keeps open: its
  // name goes now, and its room when the archive is left.
  if (szCopy[0] != 0) unlink(szCopy);
  if (nOpened != 0) return FALSE;
  wcscpy(s_rgOuter[s_cOuter].szPath, g_pszCmdLine);
  s_rgOuter[s_cOuter].lParam = GetPlaceParam(&place);
  s_cOuter++;
  wcscpy(g_szPath, s_szWide);
  g_pszCmdLine = g_szPath;
  g_fListingInner = TRUE;
  ListArchive(g_pszCmdLine);
  g_fListingInner = FALSE;
  s_cListings = g_cFreshListings;
  ShowWhere();
  if (szCopy[0] != 0)
    MessageBoxW(hwnd, TEXT("This archive is compressed inside the other: it is read from a copy in the temporary ")
                      TEXT("folder, removed when it is left."), TEXT("Vandrelisk"), MB_OK);
  return TRUE;
}

BOOL LeaveInnerArchive(HWND hwnd) {
  char szInner[MAX_PATH];

  (void)hwnd;
  if (s_cOuter == 0 || s_cListings != g_cFreshListings) {
    s_cOuter = 0;
    return FALSE;
  }
  if (g_pszCmdLine != NULL && wcstombs(szInner, g_pszCmdLine, MAX_PATH) < MAX_PATH)
    ce_ForgetNestedArchive(szInner);
  s_cOuter--;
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
