// The inner archive is read through the read layer as a window of the
// outer one (platform/crtfile/archivefile.h, ce_OpenNestedArchive): its
// path, the outer path followed by the entry's name, names no file, and
// every open of it (the listing's, View's, Extract's) reads those bytes in
// place, so nothing is copied.
#include "app/nested.h"

#include "app/list.h"
#include "app/listing.h"
#include "archive/entryname.h"
#include "archive/entryread.h"
#include "platform/crtfile/archivefile.h"

typedef struct OUTERLEVEL {
  WCHAR szPath[MAX_PATH];  // the outer archive's path
  LPARAM lParam;           // the row of the inner archive's entry in it
} OUTERLEVEL;

static OUTERLEVEL s_rgOuter[NESTED_MAX];
static int s_cOuter;
static unsigned long s_cListings;  // g_cFreshListings when the innermost was listed

// InnerEntry: the selected entry's data when it is an archive stored whole:
// its place and size in the listed archive, and its name.
static BOOL InnerEntry(const char* pszPath, int iRow, unsigned long long* pullData, unsigned long long* pcb,
                       char* pszName, size_t cbName) {
  static unsigned char s_abExtra[65535];
  ZipArchive archive;
  EntryRecord record;
  unz64_file_pos place;
  unsigned char ab[4];
  BOOL fArchive = FALSE;

  if (OpenZipArchive(&archive, pszPath) != 0) return FALSE;
  if (GetEntryPlace(iRow, &place) == 0 && unzGoToFilePos64(archive.hZip, &place) == UNZ_OK &&
      ReadEntryRecord(&archive, &record, pszName, cbName, s_abExtra, sizeof(s_abExtra)) == ENTRY_OPENED &&
      record.uMethod == 0 && !record.fEncrypted && record.cbCompressed >= 22 &&
      CheckEntryHeaderAt(&archive, &record, pullData, NULL, NULL) == ENTRY_OPENED &&
      ReadAt(archive.fd, ab, sizeof(ab), *pullData)) {
    // A local header first, or the end record of an archive of no entries.
    fArchive = ab[0] == 'P' && ab[1] == 'K' && ((ab[2] == 3 && ab[3] == 4) || (ab[2] == 5 && ab[3] == 6));
    *pcb = record.cbCompressed;
  }
  CloseZipArchive(&archive);
  return fArchive;
}

BOOL OpenSelectedArchive(HWND hwnd) {
  static char s_szName[ENTRY_NAME_MAX];
  static WCHAR s_szWide[MAX_PATH];
  char szOuter[MAX_PATH];
  char szInner[MAX_PATH];
  unsigned long long ullData = 0;
  unsigned long long cb = 0;
  unz64_file_pos place;
  int iRow;

  (void)hwnd;
  // Another listing since the innermost was listed: the levels kept are
  // not the list's any more.
  if (s_cOuter > 0 && s_cListings != g_cFreshListings) s_cOuter = 0;
  iRow = (int)SendMessageW(g_hwndList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (iRow < 0 || s_cOuter == NESTED_MAX || g_pszCmdLine == NULL ||
      wcstombs(szOuter, g_pszCmdLine, MAX_PATH) >= MAX_PATH)
    return FALSE;
  if (!InnerEntry(szOuter, iRow, &ullData, &cb, s_szName, sizeof(s_szName))) return FALSE;
  if (strlen(szOuter) + 1 + strlen(s_szName) >= MAX_PATH) return FALSE;
  strcpy(szInner, szOuter);
  strcat(szInner, "/");
  strcat(szInner, s_szName);
  if (mbstowcs(s_szWide, szInner, MAX_PATH) >= MAX_PATH || GetEntryPlace(iRow, &place) != 0) return FALSE;
  if (ce_OpenNestedArchive(szOuter, ullData, cb, szInner) != 0) return FALSE;
  wcscpy(s_rgOuter[s_cOuter].szPath, g_pszCmdLine);
  s_rgOuter[s_cOuter].lParam = GetPlaceParam(&place);
  s_cOuter++;
  wcscpy(g_szPath, s_szWide);
  g_pszCmdLine = g_szPath;
  g_fListingInner = TRUE;
  ListArchive();
  g_fListingInner = FALSE;
  s_cListings = g_cFreshListings;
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
  ListArchive();
  g_fListingInner = FALSE;
  s_cListings = g_cFreshListings;
  SelectRowOf(s_rgOuter[s_cOuter].lParam);
  return TRUE;
}
