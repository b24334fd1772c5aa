// ListArchive: the central directory of the archive named on the command
// line, one row per file entry (Name, Size in KB, Path) in the entry list,
// each row holding its entry's place in the directory (GetEntryPlace). No
// entry is opened or decompressed.
//
// The walk is archive/zip/directory.h's: it hands out the rows a slice at a
// time, in the directory's order, while the pool walks the next ones. Here
// they go into the list, and the screen is redrawn at a steady pace; keys
// wait till the end.
#include "app/listing.h"

#include "app/vandrelisk.h"
#include "archive/zip/directory.h"
#include "platform/crtfile/archivefile.h"

// A row's lParam packs its entry's place: the index in the directory in
// the top bits, the record's offset from the first record below. 2^28
// entries and a 64 GiB directory are past anything a list can hold.
#define PLACE_OFFSET_BITS 36
#define PLACE_INDEX_LIMIT (1ull << (64 - PLACE_OFFSET_BITS))
#define PLACE_OFFSET_LIMIT (1ull << PLACE_OFFSET_BITS)
#define PLACE_NONE ((LPARAM)-1)  // a row whose place does not fit the packing

#define REDRAW_MS 50  // the screen's pace during the walk

static unsigned long long s_ullFirstRecord;  // where the listed archive's directory starts

// SizeSortKey: a key in the order of the sizes, exact below 2 GiB, by
// MiB above.
static DWORD SizeSortKey(unsigned long long cbSize) {
  if (cbSize < 0x80000000ull) return (DWORD)cbSize;
  cbSize >>= 20;
  return cbSize < 0x80000000ull ? 0x80000000u | (DWORD)cbSize : 0xFFFFFFFFu;
}

// TimeSortKey: a key in the order of the entries' times, in Unix seconds
// from 1970 to 2106.
static DWORD TimeSortKey(long long t) {
  if (t < 0) return 0;
  return t > 0xFFFFFFFFll ? 0xFFFFFFFFu : (DWORD)t;
}

// SizeText: the size in whole KiB, rounded down, as the Size column shows
// it, into pszText of 24 units.
static void SizeText(unsigned long long cbSize, WCHAR* pszText) {
  WCHAR szDigits[24];
  unsigned long long ull = cbSize / 1024;
  int c = 0;

  do {
    szDigits[c++] = (WCHAR)('0' + ull % 10);
    ull /= 10;
  } while (ull > 0);
  while (c > 0) *pszText++ = szDigits[--c];
  *pszText = 0;
}

// PackPlace: the lParam of the entry at *pPlace.
static LPARAM PackPlace(const ENTRYPLACE* pPlace) {
  unsigned long long ullOffset = pPlace->ullRecord - s_ullFirstRecord;

  if (pPlace->iEntry >= PLACE_INDEX_LIMIT || pPlace->ullRecord < s_ullFirstRecord ||
      ullOffset >= PLACE_OFFSET_LIMIT)
    return PLACE_NONE;
  return (LPARAM)((pPlace->iEntry << PLACE_OFFSET_BITS) | ullOffset);
}

LPARAM GetPlaceParam(const ENTRYPLACE* pPlace) {
  return PackPlace(pPlace);
}

int GetEntryPlace(int iRow, ENTRYPLACE* pPlace) {
  LVITEMW item;

  memset(&item, 0, sizeof(item));
  item.mask = LVIF_PARAM;
  item.iItem = iRow;
  if (pPlace == NULL || !SendMessageW(g_hwndList, LVM_GETITEMW, 0, (LPARAM)&item)) return -1;
  if (item.lParam == PLACE_NONE) return -1;
  pPlace->iEntry = (unsigned long long)item.lParam >> PLACE_OFFSET_BITS;
  pPlace->ullRecord = s_ullFirstRecord + ((unsigned long long)item.lParam & (PLACE_OFFSET_LIMIT - 1));
  return 0;
}

// PumpWhileWalking draws the screen and answers the display's questions;
// keys wait in their queue until the walk ends (a filter that leaves them
// out holds them).
static void PumpWhileWalking(void) {
  MSG msg;

  while (PeekMessageW(&msg, NULL, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
}

#define ROW_BATCH 256  // rows handed to the list in one message

// InsertRows: the walk's rows at the end of the list, a batch at a time;
// iRow is the first row's index. Returns the index after the last.
static int InsertRows(const DIRROW* pRows, int cRows, int iRow) {
  WCHAR aszSize[ROW_BATCH][24];
  LVROWW aRow[ROW_BATCH];
  int cBatch;
  int i;

  while (cRows > 0) {
    cBatch = cRows < ROW_BATCH ? cRows : ROW_BATCH;
    for (i = 0; i < cBatch; i++) {
      SizeText(pRows[i].cbSize, aszSize[i]);
      aRow[i].pszText[0] = pRows[i].pszName;
      aRow[i].pszText[1] = aszSize[i];
      aRow[i].pszText[2] = pRows[i].pszPath;
      aRow[i].lParam = PackPlace(&pRows[i].place);
      aRow[i].dwKey[SORTKEY_SIZE] = SizeSortKey(pRows[i].cbSize);
      aRow[i].dwKey[SORTKEY_TIME] = TimeSortKey(pRows[i].tModified);
    }
    iRow += (int)SendMessageW(g_hwndList, LVM_INSERTROWSW, (WPARAM)cBatch, (LPARAM)aRow);
    pRows += cBatch;
    cRows -= cBatch;
  }
  return iRow;
}

// FillList: the walk's rows in the directory's order, with the screen
// redrawn at REDRAW_MS; shows "Unable to open file..." where a single walk
// would. The first rows are waited for whole: an archive they hold all of
// is listed before any question is answered, as at once.
static void FillList(DIRWALK* pWalk) {
  const DIRROW* pRows;
  DWORD dwDrawn = GetTickCount();
  BOOL fDrawn = FALSE;
  int cRows;
  int iRow = 0;
  int n;

  for (;;) {
    n = DirectoryRows(pWalk, fDrawn ? REDRAW_MS : INFINITE, &pRows, &cRows);
    if (n == DIR_WAIT) {
      PumpWhileWalking();
      dwDrawn = GetTickCount();
      continue;
    }
    iRow = InsertRows(pRows, cRows, iRow);
    if (n == DIR_ROWS && (!fDrawn || GetTickCount() - dwDrawn >= REDRAW_MS)) {
      // While the walk goes on, the first rows are drawn at once, then at
      // a steady pace.
      PumpWhileWalking();
      fDrawn = TRUE;
      dwDrawn = GetTickCount();
    }
    if (n == DIR_DAMAGED) MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
    if (n != DIR_ROWS) break;
  }
}

// ReserveRows: room in the list for the rows the walk says may come.
static void ReserveRows(unsigned long long cRows) {
  if (cRows == 0) return;
  if (cRows > 0x7FFFFFFF) cRows = 0x7FFFFFFF;
  SendMessageW(g_hwndList, LVM_SETITEMCOUNT, (WPARAM)cRows, 0);
}

BOOL g_fKeepRecovery;
BOOL g_fListingInner;
unsigned long g_cFreshListings;

// ShowOpenFailure says why the archive did not open: the part of a split
// archive that is not beside the others, by its file name, or else that
// it is not valid.
static void ShowOpenFailure(const char* pszMissing) {
  static WCHAR s_szText[MAX_PATH + 16];
  size_t cch;

  if (pszMissing == NULL) {
    MessageBoxW(NULL, TEXT("NON VALIDE"), TEXT("CREATION"), MB_OK);
    return;
  }
  cch = mbstowcs(s_szText, pszMissing, MAX_PATH);
  if (cch >= MAX_PATH) cch = 0;
  wcscpy(s_szText + cch, TEXT(" is missing"));
  MessageBoxW(NULL, s_szText, TEXT("Vandrelisk"), MB_ICONEXCLAMATION);
}

void SetNameHeader(LPCWSTR pszText, BOOL fWiden) {
  WCHAR szName[8];
  LVCOLUMNW lvc;

  wcscpy(szName, TEXT("Name"));
  ZeroMemory(&lvc, sizeof(lvc));
  lvc.mask = LVCF_TEXT;
  lvc.pszText = pszText != NULL ? (LPWSTR)pszText : szName;
  SendMessageW(g_hwndList, LVM_SETCOLUMNW, 0, (LPARAM)&lvc);
  if (fWiden) SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
}

// ListArchive: fills the entry list from the archive at pszPath, or from
// the fallback path. Returns 0 when the archive was opened, -1 when it
// could not be.
int ListArchive(LPCWSTR pszPath) {
  char szPath[MAX_PATH];  // the archive path, 8-bit
  DIRWALK* pWalk = NULL;
  HCURSOR hOldCursor;
  BOOL bFits = TRUE;
  int n;

  hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  SendMessageW(g_hwndList, LVM_DELETEALLITEMS, 0, 0);
  // Entries recovered from a damaged archive stand for it only in the
  // listing the recovery asks for.
  if (!g_fKeepRecovery) ce_ForgetRecoveredArchive();
  // Archives opened inside others stand only for the listings that go in
  // and out of them (app/nested.h); any other starts afresh.
  if (!g_fListingInner) {
    ce_ForgetNestedArchives();
    SetNameHeader(NULL, FALSE);
    g_cFreshListings++;
  }

  // A command line too long for the path is refused, never opened cut: the
  // cut path could name another file.
  if (pszPath != NULL && pszPath[0] != 0)
    bFits = wcstombs(szPath, pszPath, MAX_PATH) < MAX_PATH;
  else
    strcpy(szPath, "\\Storage Card\\test.zip");

  // An archive without entries whose end record is its first byte (as zip
  // and Python write one) lists nothing, and says nothing.
  n = bFits ? OpenDirectory(szPath, &pWalk) : DIR_NOT_OPENED;
  if (n == DIR_NOT_OPENED || n == DIR_NO_MEMORY) {
    if (n == DIR_NO_MEMORY)
      MessageBoxW(NULL, TEXT("There is not enough memory to list this archive."), TEXT("Vandrelisk"),
                  MB_ICONEXCLAMATION);
    else
      ShowOpenFailure(bFits ? ce_MissingArchivePart() : NULL);
    SetCursor(hOldCursor);
    return -1;
  }
  if (n == DIR_OPENED) {
    s_ullFirstRecord = DirectoryStart(pWalk);
    ReserveRows(DirectoryRowsAtMost(pWalk));
    FillList(pWalk);
    CloseDirectory(pWalk);
  }

  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SetCursor(hOldCursor);
  SetFocus(g_hwndList);
  return 0;
}
