// ListArchive: the central directory of the archive named on the command
// line, one row per file entry (Name, Size in KB, Path) in the entry list,
// each row holding its entry's place in the directory (GetEntryPlace). No
// entry is opened or decompressed.
//
// The walk is cut in slices that the platform's pool walks at once, each
// with its own minizip handle placed by unzGoToFilePos64; minizip reads
// every row. A scan of the records' fixed parts only finds where slices
// start; each slice checks that its walk ends where the next one starts,
// and any doubt goes on one slice after another, as a single walk would.
// The GUI thread inserts the slices' rows in the directory's order as they
// end, and redraws the screen at a steady pace; keys wait till the end.
#include "app/listing.h"

#include "app/vandrelisk.h"
#include "archive/zip/entryname.h"
#include "archive/read/entryread.h"
#include "archive/zip/entrytime.h"
#include "archive/zip/extrafield.h"
#include "archive/zip/names.h"
#include "archive/zip/zipformat.h"
// minizip's unzip, with unzOpen rerouted to the platform's C runtime files
// (the unzOpen macro in zipio.h).
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"

#define MAX_EXTRA 65535       // the largest extra field an entry can have
#define COUNT_UNKNOWN 0xFFFF  // an end-record count that promises nothing, as does 0

// A row's lParam packs its entry's place: the index in the directory in
// the top bits, the record's offset from the first record below. 2^28
// entries and a 64 GiB directory are past anything a list can hold.
#define PLACE_OFFSET_BITS 36
#define PLACE_INDEX_LIMIT (1ull << (64 - PLACE_OFFSET_BITS))
#define PLACE_OFFSET_LIMIT (1ull << PLACE_OFFSET_BITS)
#define PLACE_NONE ((LPARAM)-1)  // a row whose place does not fit the packing

#define SLICE_SLOTS 16                 // slices under way at once, at most
#define WALK_THREADS 8                 // the walk's tasks running at once, at most: more share one file
#define SLICE_RECORDS 8192             // records one slice walks, at most
#define FIRST_SLICE_RECORDS 256        // the first slice is short: its rows are the first screen
#define SLICE_UNITS (512 * 1024)       // the text room of one slice's rows
#define ROW_UNITS (2 * MAX_PATH + 24)  // the three texts of a row, terminated, at most
#define SCAN_SLICES 64                 // slice starts one scan task finds
#define REDRAW_MS 50                   // the screen's pace during the walk
#define DOS_TIME_REFERENCE 0x5C210000ul  // 2026-01-01 00:00, where the local time's offset is taken

// How a slice's walk ended.
#define SLICE_GOES_ON 0  // its records are walked: the walk goes on at `next`
#define SLICE_ENDS 1     // the walk ends in it, without a message
#define SLICE_DAMAGED 2  // the walk ends in it, with "Unable to open file..."
#define SLICE_FULL 3     // its text room ran out: the walk goes on at `next`

typedef struct SLICEROW {
  DWORD ichName;  // the row's texts, as offsets into the slice's text
  DWORD ichSize;
  DWORD ichPath;
  LPARAM lParam;  // its entry's place
  DWORD rgdwKey[LVKEYS];  // what Sort by orders it by: SORTKEY_SIZE, SORTKEY_TIME
} SLICEROW;

// One slice: what to walk, and its rows. The task writes the results; the
// GUI thread reads them once the task has ended.
typedef struct SLICE {
  unz64_file_pos start;  // its first record: index and place
  ZPOS64_T cRecords;     // records to walk, at most
  HTASK hTask;
  int nEnd;             // SLICE_...
  unz64_file_pos next;  // where the walk goes on (SLICE_GOES_ON, SLICE_FULL)
  int cRows;
  DWORD cchText;
  SLICEROW rgRow[SLICE_RECORDS];
  WCHAR rgchText[SLICE_UNITS];
  char szName[ENTRY_NAME_MAX];       // the entry name as stored, whole
  unsigned char abExtra[MAX_EXTRA];  // its central extra field
  WCHAR szText[ENTRY_NAME_MAX];      // the name decoded, whole
} SLICE;

// One scan task: from a record on, the starts of the slices that follow.
typedef struct SCAN {
  unz64_file_pos from;  // where it starts
  ZPOS64_T cSkip;       // records from there that a slice under way walks already
  int cFound;
  unz64_file_pos rgStart[SCAN_SLICES];
  ZPOS64_T rgcRecords[SCAN_SLICES];
  BOOL fEnded;            // no slice after these
  unz64_file_pos resume;  // where the next scan starts
} SCAN;

static ZPOS64_T s_ullFirstRecord;     // where the listed archive's directory starts
static char s_szPath[MAX_PATH];       // the archive path, 8-bit, that every slice opens
static ZPOS64_T s_cEntries;           // the end record's count
static unsigned long s_cbFirstName;   // the first record's name length, as minizip read it
static SLICE s_rgSlice[SLICE_SLOTS];  // the slices under way, a ring
static SCAN s_scan;                   // the scan under way or its results
static long long s_tLocalOffset;      // seconds local time is ahead of UTC, for MS-DOS times

// EntrySize: the entry's uncompressed size, its Zip64 field applied
// (minizip 1.1 on 64-bit systems never applies it), and the extra field's
// times in *pFields.
static unsigned long long EntrySize(const unz_file_info* pInfo, const unsigned char* pbExtra,
                                    unsigned long cbExtra, ExtraFields* pFields) {
  unsigned long long cbSize = pInfo->uncompressed_size;
  unsigned long long cbCompressed = pInfo->compressed_size;

  ParseExtraFields(pbExtra, cbExtra, &cbSize, &cbCompressed, NULL, NULL, pFields);
  return cbSize;
}

// DosTimeAsUtc: an MS-DOS date and time in Unix seconds, its fields taken
// as UTC (days from the civil calendar, no time-zone look-up: the walk's
// tasks run at once, and the C runtime's zone is behind one lock).
static long long DosTimeAsUtc(unsigned long ulDosDate) {
  long long y = (long long)((ulDosDate >> 25) & 0x7F) + 1980;
  long long m = (long long)((ulDosDate >> 21) & 0x0F);
  long long d = (long long)((ulDosDate >> 16) & 0x1F);
  long long era;
  long long yoe;
  long long doy;
  long long doe;

  if (m < 1 || m > 12) m = 1;
  if (m <= 2) y--;
  era = y / 400;
  yoe = y - era * 400;
  doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (era * 146097 + doe - 719468) * 86400 + (long long)((ulDosDate >> 11) & 0x1F) * 3600 +
         (long long)((ulDosDate >> 5) & 0x3F) * 60 + (long long)(ulDosDate & 0x1F) * 2;
}

// SizeSortKey: a key in the order of the sizes, exact below 2 GiB, by
// MiB above.
static DWORD SizeSortKey(unsigned long long cbSize) {
  if (cbSize < 0x80000000ull) return (DWORD)cbSize;
  cbSize >>= 20;
  return cbSize < 0x80000000ull ? 0x80000000u | (DWORD)cbSize : 0xFFFFFFFFu;
}

// TimeSortKey: a key in the order of the entries' times as extraction
// sets them (the extended timestamp, else the NTFS time, else the MS-DOS
// time as local time), in Unix seconds from 1970 to 2106.
static DWORD TimeSortKey(const unz_file_info* pInfo, const ExtraFields* pFields) {
  long long t;

  if (pFields->fMtime)
    t = pFields->tMtime;
  else if (pFields->fNtfsMtime)
    t = pFields->tNtfsMtime;
  else
    t = DosTimeAsUtc(pInfo->dosDate) - s_tLocalOffset;
  if (t < 0) return 0;
  return t > 0xFFFFFFFFll ? 0xFFFFFFFFu : (DWORD)t;
}

// CopyColumnText: cch units of pszFrom into a column's text of MAX_PATH
// units, cut to 259 units without splitting a surrogate pair, and
// terminated. Returns the units written, the terminator included.
static DWORD CopyColumnText(WCHAR* pszTo, const WCHAR* pszFrom, size_t cch) {
  if (cch >= MAX_PATH) {
    cch = MAX_PATH - 1;
    if (pszFrom[cch - 1] >= 0xD800 && pszFrom[cch - 1] <= 0xDBFF) cch--;
  }
  memcpy(pszTo, pszFrom, cch * sizeof(WCHAR));
  pszTo[cch] = 0;
  return (DWORD)cch + 1;
}

// PackPlace: the lParam of the entry at the walk's current place.
static LPARAM PackPlace(const unz64_file_pos* pPos) {
  ZPOS64_T ullOffset = pPos->pos_in_zip_directory - s_ullFirstRecord;

  if (pPos->num_of_file >= PLACE_INDEX_LIMIT || ullOffset >= PLACE_OFFSET_LIMIT) return PLACE_NONE;
  return (LPARAM)((pPos->num_of_file << PLACE_OFFSET_BITS) | ullOffset);
}

// GetPlaceParam: the lParam of the row of the entry at *pPos, as the
// listing gave it.
LPARAM GetPlaceParam(const unz64_file_pos* pPos) {
  return PackPlace(pPos);
}

// GetEntryPlace: the place in the directory of the entry shown in row iRow
// of the entry list, for unzGoToFilePos64 on the same archive. Returns 0,
// or -1 when there is no such row or its place is not known.
int GetEntryPlace(int iRow, unz64_file_pos* pPlace) {
  LVITEMW item;

  memset(&item, 0, sizeof(item));
  item.mask = LVIF_PARAM;
  item.iItem = iRow;
  if (pPlace == NULL || !SendMessageW(g_hwndList, LVM_GETITEMW, 0, (LPARAM)&item)) return -1;
  if (item.lParam == PLACE_NONE) return -1;
  pPlace->num_of_file = (ZPOS64_T)item.lParam >> PLACE_OFFSET_BITS;
  pPlace->pos_in_zip_directory = s_ullFirstRecord + ((ZPOS64_T)item.lParam & (PLACE_OFFSET_LIMIT - 1));
  return 0;
}

// CountPromises: whether the end record's count says how many entries
// there are; 0 and 0xFFFF promise nothing, and minizip then walks until a
// record does not read.
static BOOL CountPromises(void) {
  return s_cEntries != 0 && s_cEntries != COUNT_UNKNOWN;
}

// AddRow: the row of the entry just read into the slice, unless it is a
// folder entry.
static void AddRow(SLICE* pSlice, unzFile hZip, const unz_file_info* pInfo) {
  SLICEROW* pRow;
  unz64_file_pos pos;
  unsigned long cbExtra = pInfo->size_file_extra < MAX_EXTRA ? pInfo->size_file_extra : MAX_EXTRA;
  WCHAR* pszText = pSlice->szText;
  int cch;
  int ich;
  unsigned long long cbSize;
  ExtraFields fields;

  // Names are shown as their archiver wrote them (no change of letter
  // case or the like), whatever the locale.
  cch = DecodeEntryName(pInfo->flag, pSlice->szName, pInfo->size_filename, pSlice->abExtra, cbExtra, pszText,
                        ENTRY_NAME_MAX);
  // A folder entry ends in a separator ('\' as Windows tools write it, as
  // extraction takes it); its contents have rows of their own.
  if (cch > 0 && IsNameSeparator(pszText[cch - 1])) return;

  // Name and Path split at the last separator, '/' or '\'.
  ich = NameBaseStartW(pszText, cch);
  pRow = &pSlice->rgRow[pSlice->cRows++];
  pRow->ichName = pSlice->cchText;
  pSlice->cchText += CopyColumnText(pSlice->rgchText + pSlice->cchText, pszText + ich, (size_t)(cch - ich));
  pRow->ichPath = pSlice->cchText;
  pSlice->cchText +=
      CopyColumnText(pSlice->rgchText + pSlice->cchText, pszText, ich > 0 ? (size_t)(ich - 1) : 0);
  pRow->ichSize = pSlice->cchText;
  cbSize = EntrySize(pInfo, pSlice->abExtra, cbExtra, &fields);
  pSlice->cchText += (DWORD)_snwprintf(pSlice->rgchText + pSlice->cchText, 24, TEXT("%llu"), cbSize / 1024) + 1;
  pRow->rgdwKey[SORTKEY_SIZE] = SizeSortKey(cbSize);
  pRow->rgdwKey[SORTKEY_TIME] = TimeSortKey(pInfo, &fields);
  pRow->lParam = unzGetFilePos64(hZip, &pos) == UNZ_OK ? PackPlace(&pos) : PLACE_NONE;
}

// WalkSlice, a pool task: walks the slice's records with a minizip handle
// of its own, exactly as one walk of the whole directory goes through
// them, and says how the walk ended in it.
static void WalkSlice(void* pv) {
  SLICE* pSlice = (SLICE*)pv;
  unz_file_info info;
  unzFile hZip;
  ZPOS64_T cWalked = pSlice->start.num_of_file;  // records read before this one, in the whole walk
  ZPOS64_T cHere = 0;
  int nGo;

  pSlice->cRows = 0;
  pSlice->cchText = 0;
  pSlice->nEnd = SLICE_DAMAGED;
  hZip = unzOpen(s_szPath);
  if (hZip == NULL) return;  // the file went away since it was opened: shown as damage here
  if (pSlice->start.num_of_file == 0)
    unzGoToFirstFile(hZip);
  else
    unzGoToFilePos64(hZip, &pSlice->start);
  for (;;) {
    if (pSlice->cchText + ROW_UNITS > SLICE_UNITS) {
      pSlice->nEnd = unzGetFilePos64(hZip, &pSlice->next) == UNZ_OK ? SLICE_FULL : SLICE_DAMAGED;
      break;
    }
    if (unzGetCurrentFileInfo(hZip, &info, pSlice->szName, sizeof(pSlice->szName), pSlice->abExtra,
                              sizeof(pSlice->abExtra), NULL, 0) != UNZ_OK) {
      pSlice->nEnd = SLICE_DAMAGED;
      break;
    }
    cWalked++;
    cHere++;
    AddRow(pSlice, hZip, &info);

    // The end of the list ends the walk. Any other failure before the end
    // record's count is reached is a damaged directory.
    nGo = unzGoToNextFile(hZip);
    if (nGo != UNZ_OK) {
      pSlice->nEnd = nGo != UNZ_END_OF_LIST_OF_FILE && CountPromises() && cWalked < s_cEntries ? SLICE_DAMAGED
                                                                                               : SLICE_ENDS;
      break;
    }
    if (cHere == pSlice->cRecords) {
      pSlice->nEnd = unzGetFilePos64(hZip, &pSlice->next) == UNZ_OK ? SLICE_GOES_ON : SLICE_DAMAGED;
      break;
    }
  }
  unzClose(hZip);
}

// ReadRecordLengths: the name, extra field and comment lengths of the
// record at uPos, or FALSE when no record starts there.
static BOOL ReadRecordLengths(const zlib_filefunc64_def* pDef, voidpf pStream, ZPOS64_T uPos,
                              ZPOS64_T* pcbRecord, unsigned long* pcbName) {
  unsigned char ab[CENTRAL_RECORD];

  if (pDef->zseek64_file(pDef->opaque, pStream, uPos, ZLIB_FILEFUNC_SEEK_SET) != 0) return FALSE;
  if (pDef->zread_file(pDef->opaque, pStream, ab, CENTRAL_RECORD) != CENTRAL_RECORD) return FALSE;
  if (ReadLE(ab, 4) != SIG_CENTRAL) return FALSE;
  *pcbName = (unsigned long)ReadLE(ab + 28, 2);
  *pcbRecord = CENTRAL_RECORD + *pcbName + ReadLE(ab + 30, 2) + ReadLE(ab + 32, 2);
  return TRUE;
}

// ScanStarts, a pool task: follows the records' lengths from s_scan.from
// and notes where slices start, each of at most SLICE_RECORDS records whose
// texts fit a slice's room. It reads nothing a row shows: a slice whose
// walk does not end where the next starts puts the slices back in a chain.
static void ScanStarts(void* pv) {
  SCAN* pScan = (SCAN*)pv;
  zlib_filefunc64_def def;
  voidpf pStream;
  unz64_file_pos pos = pScan->from;
  ZPOS64_T cbRecord;
  ZPOS64_T cInSlice = 0;
  DWORD cchSlice = 0;
  unsigned long cbName;
  unsigned long cchRow;

  pScan->cFound = 0;
  pScan->fEnded = TRUE;
  ce_FillZipFileFuncs(&def);
  pStream = def.zopen64_file(def.opaque, s_szPath, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (pStream == NULL) return;
  // Slices start at the first record, or the first one after the skipped.
  if (pScan->cSkip == 0) {
    pScan->rgStart[0] = pos;
    pScan->cFound = 1;
  }
  for (;;) {
    if (CountPromises() && pos.num_of_file >= s_cEntries) break;
    if (!ReadRecordLengths(&def, pStream, pos.pos_in_zip_directory, &cbRecord, &cbName)) break;
    if (pos.num_of_file == 0 && cbName != s_cbFirstName) break;  // not where minizip reads: no scan
    cchRow = 2 * (cbName < MAX_PATH ? cbName : MAX_PATH) + 26;
    if (pScan->cFound > 0 && (cInSlice == SLICE_RECORDS || cchSlice + cchRow > SLICE_UNITS)) {
      pScan->rgcRecords[pScan->cFound - 1] = cInSlice;
      if (pScan->cFound == SCAN_SLICES) {
        pScan->fEnded = FALSE;
        pScan->resume = pos;  // the next scan's first slice
        break;
      }
      pScan->rgStart[pScan->cFound++] = pos;
      cInSlice = 0;
      cchSlice = 0;
    }
    cInSlice++;
    cchSlice += cchRow;
    pos.num_of_file++;
    pos.pos_in_zip_directory += cbRecord;
    if (pScan->cFound == 0 && cInSlice == pScan->cSkip) {
      pScan->rgStart[0] = pos;
      pScan->cFound = 1;
      cInSlice = 0;
      cchSlice = 0;
    }
  }
  if (pScan->fEnded && pScan->cFound > 0) {
    // The last slice walks what the scan could follow, and minizip says
    // where the walk really ends; one that starts where the scan stopped
    // is left out (the slice before it reads that record and ends).
    if (cInSlice > 0)
      pScan->rgcRecords[pScan->cFound - 1] = cInSlice;
    else
      pScan->cFound--;
  }
  def.zclose_file(def.opaque, pStream);
}

// SamePlace: whether two places name the same record.
static BOOL SamePlace(const unz64_file_pos* pA, const unz64_file_pos* pB) {
  return pA->num_of_file == pB->num_of_file && pA->pos_in_zip_directory == pB->pos_in_zip_directory;
}

// PumpWhileWalking draws the screen and answers the display's questions;
// keys wait in their queue until the walk ends (a filter that leaves them
// out holds them).
static void PumpWhileWalking(void) {
  MSG msg;

  while (PeekMessageW(&msg, NULL, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
}

// InsertSliceRows: the slice's rows at the end of the list, through the
// list view's own messages; iRow is the first row's index.
static int InsertSliceRows(const SLICE* pSlice, int iRow) {
  LVITEMW item;
  int i;

  memset(&item, 0, sizeof(item));
  for (i = 0; i < pSlice->cRows; i++, iRow++) {
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = iRow;
    item.iSubItem = 0;
    item.pszText = (LPWSTR)pSlice->rgchText + pSlice->rgRow[i].ichName;
    item.lParam = pSlice->rgRow[i].lParam;
    SendMessageW(g_hwndList, LVM_INSERTITEMW, 0, (LPARAM)&item);

    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.pszText = (LPWSTR)pSlice->rgchText + pSlice->rgRow[i].ichSize;
    SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);

    item.iSubItem = 2;
    item.pszText = (LPWSTR)pSlice->rgchText + pSlice->rgRow[i].ichPath;
    SendMessageW(g_hwndList, LVM_SETITEMW, 0, (LPARAM)&item);
    SendMessageW(g_hwndList, LVM_SETITEMKEYS, (WPARAM)iRow, (LPARAM)pSlice->rgRow[i].rgdwKey);
  }
  return iRow;
}

// SubmitSlice: a slice from pStart on, in the next free slot of the ring.
static void SubmitSlice(HTASKGROUP hGroup, int iSlot, const unz64_file_pos* pStart, ZPOS64_T cRecords) {
  SLICE* pSlice = &s_rgSlice[iSlot];

  pSlice->start = *pStart;
  pSlice->cRecords = cRecords;
  pSlice->hTask = SubmitTask(hGroup, WalkSlice, pSlice);
  // A pool that takes no task (it cannot make one) leaves the slice to
  // this thread.
  if (pSlice->hTask == NULL) WalkSlice(pSlice);
}

// SliceDone: whether the slice has ended, waiting up to msWait.
static BOOL SliceDone(const SLICE* pSlice, DWORD msWait) {
  return pSlice->hTask == NULL || WaitForTask(pSlice->hTask, msWait) == WAIT_OBJECT_0;
}

// CountWalkTasksRunning: the walk's tasks that have not ended: the slices
// under way from iHead on, and the scan.
static UINT CountWalkTasksRunning(int iHead, int cBusy, HTASK hScan) {
  UINT c = hScan != NULL && !IsTaskDone(hScan) ? 1 : 0;
  const SLICE* pSlice;
  int i;

  for (i = 0; i < cBusy; i++) {
    pSlice = &s_rgSlice[(iHead + i) % SLICE_SLOTS];
    if (pSlice->hTask != NULL && !IsTaskDone(pSlice->hTask)) c++;
  }
  return c;
}

// WalkDirectory: the rows of every slice in the directory's order, with
// the screen redrawn at REDRAW_MS; shows "Unable to open file..." where a
// single walk would.
static void WalkDirectory(BOOL fScan) {
  HTASKGROUP hGroup = CreateTaskGroup();
  HTASK hScan = NULL;
  unz64_file_pos expect;  // where the next slice must start
  unz64_file_pos first;
  BOOL fExpect = FALSE;
  BOOL fChain = !fScan;  // slices one after another, each from where the last ended
  BOOL fDrawn = FALSE;
  UINT cThreads = GetPoolThreadCount();
  UINT cWorkers = cThreads < WALK_THREADS ? cThreads : WALK_THREADS;  // tasks running at once, at most
  int cSlots = (int)(2 * cWorkers);
  int iHead = 0;      // the oldest slice under way
  int cBusy = 0;      // slices under way
  int iScanNext = 0;  // the scan's next start to submit
  int iRow = 0;
  DWORD dwDrawn = GetTickCount();
  SLICE* pSlice;

  if (cSlots > SLICE_SLOTS) cSlots = SLICE_SLOTS;
  first.num_of_file = 0;
  first.pos_in_zip_directory = s_ullFirstRecord;
  expect = first;
  SubmitSlice(hGroup, 0, &first, fChain ? SLICE_RECORDS : FIRST_SLICE_RECORDS);
  cBusy = 1;
  if (!fChain) {
    s_scan.from = first;
    s_scan.cSkip = FIRST_SLICE_RECORDS;
    hScan = SubmitTask(hGroup, ScanStarts, &s_scan);
    if (hScan == NULL) fChain = TRUE;
  }

  for (;;) {
    // The scan's starts become slices while there is room.
    if (!fChain && hScan != NULL && IsTaskDone(hScan)) {
      while (cBusy < cSlots && iScanNext < s_scan.cFound &&
             CountWalkTasksRunning(iHead, cBusy, hScan) < cWorkers) {
        if (cBusy == 0 && fExpect && !SamePlace(&expect, &s_scan.rgStart[iScanNext])) {
          fChain = TRUE;
          break;
        }
        fExpect = FALSE;
        SubmitSlice(hGroup, (iHead + cBusy) % SLICE_SLOTS, &s_scan.rgStart[iScanNext],
                    s_scan.rgcRecords[iScanNext]);
        iScanNext++;
        cBusy++;
      }
      if (!fChain && iScanNext == s_scan.cFound && !s_scan.fEnded) {
        CloseTask(hScan);
        s_scan.from = s_scan.resume;
        s_scan.cSkip = 0;
        iScanNext = 0;
        hScan = SubmitTask(hGroup, ScanStarts, &s_scan);
        if (hScan == NULL) fChain = TRUE;
      } else if (iScanNext == s_scan.cFound && s_scan.fEnded && cBusy == 0) {
        fChain = TRUE;  // the scan ended before the walk: minizip goes on alone
      }
    }
    if (cBusy == 0) {
      if (fChain && fExpect) {
        SubmitSlice(hGroup, iHead, &expect, SLICE_RECORDS);
        fExpect = FALSE;
        cBusy = 1;
      } else if (!fChain && hScan != NULL) {
        WaitForTask(hScan, REDRAW_MS);
        PumpWhileWalking();
        continue;
      } else {
        break;
      }
    }

    // The first slice is short and waited for whole: an archive it holds
    // all of is listed before any question is answered, as at once.
    pSlice = &s_rgSlice[iHead];
    if (!SliceDone(pSlice, fDrawn ? REDRAW_MS : INFINITE)) {
      PumpWhileWalking();
      dwDrawn = GetTickCount();
      continue;
    }
    if (pSlice->hTask != NULL) CloseTask(pSlice->hTask);
    iHead = (iHead + 1) % SLICE_SLOTS;
    cBusy--;
    iRow = InsertSliceRows(pSlice, iRow);
    if (pSlice->nEnd != SLICE_DAMAGED && pSlice->nEnd != SLICE_ENDS &&
        (!fDrawn || GetTickCount() - dwDrawn >= REDRAW_MS)) {
      // While the walk goes on, the first rows are drawn at once, then at
      // a steady pace.
      PumpWhileWalking();
      fDrawn = TRUE;
      dwDrawn = GetTickCount();
    }
    if (pSlice->nEnd == SLICE_DAMAGED)
      MessageBoxW(NULL, TEXT("Unable to open file..."), TEXT("CREATION"), MB_OK);
    if (pSlice->nEnd == SLICE_DAMAGED || pSlice->nEnd == SLICE_ENDS) break;

    // The walk goes on where this slice ended: the next slice must start
    // there, else the rest goes in a chain from there.
    expect = pSlice->next;
    fExpect = TRUE;
    if (pSlice->nEnd == SLICE_FULL) fChain = TRUE;
    if (cBusy > 0) {
      if (!fChain && SamePlace(&expect, &s_rgSlice[iHead].start)) {
        fExpect = FALSE;
        continue;
      }
      fChain = TRUE;
      while (cBusy > 0) {
        SliceDone(&s_rgSlice[iHead], INFINITE);
        if (s_rgSlice[iHead].hTask != NULL) CloseTask(s_rgSlice[iHead].hTask);
        iHead = (iHead + 1) % SLICE_SLOTS;
        cBusy--;
      }
    }
  }
  // Slices past the walk's end, and a scan under way, are dropped or
  // waited for.
  CloseTaskGroup(hGroup);
}

// ReserveRows: room in the list for the rows the end record promises, but
// never more than the file's size can hold at CENTRAL_RECORD bytes a record,
// so that a lying count reserves nothing it cannot use.
static void ReserveRows(void) {
  zlib_filefunc64_def def;
  voidpf pStream;
  ZPOS64_T cbFile = 0;
  ZPOS64_T cRows;

  if (!CountPromises()) return;
  ce_FillZipFileFuncs(&def);
  pStream = def.zopen64_file(def.opaque, s_szPath, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (pStream == NULL) return;
  if (def.zseek64_file(def.opaque, pStream, 0, ZLIB_FILEFUNC_SEEK_END) == 0)
    cbFile = def.ztell64_file(def.opaque, pStream);
  def.zclose_file(def.opaque, pStream);
  cRows = s_cEntries < cbFile / CENTRAL_RECORD ? s_cEntries : cbFile / CENTRAL_RECORD;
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
  unz_file_info info;
  unz_global_info64 global;
  unz64_file_pos pos;
  unzFile hZip = NULL;
  HCURSOR hOldCursor;
  BOOL bFits = TRUE;
  BOOL fScan;

  hOldCursor = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  SendMessageW(g_hwndList, LVM_DELETEALLITEMS, 0, 0);
  // An MS-DOS time of this year, as local time against as UTC.
  s_tLocalOffset = DosTimeAsUtc(DOS_TIME_REFERENCE) - DosTime(DOS_TIME_REFERENCE);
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
    bFits = wcstombs(s_szPath, pszPath, MAX_PATH) < MAX_PATH;
  else
    strcpy(s_szPath, "\\Storage Card\\test.zip");

  if (bFits) hZip = unzOpen(s_szPath);
  // minizip refuses an archive whose end record is its first byte, which
  // is how zip and Python write one without entries: that one lists
  // nothing, and says nothing.
  if (hZip == NULL && bFits && IsEmptyZipArchive(s_szPath)) goto done;
  if (hZip == NULL) {
    ShowOpenFailure(bFits ? ce_MissingArchivePart() : NULL);
    SetCursor(hOldCursor);
    return -1;
  }
  s_cEntries = unzGetGlobalInfo64(hZip, &global) == UNZ_OK ? global.number_entry : 0;

  unzGoToFirstFile(hZip);
  s_ullFirstRecord = 0;
  if (unzGetFilePos64(hZip, &pos) == UNZ_OK) s_ullFirstRecord = pos.pos_in_zip_directory;
  // The scan follows records only where minizip found the first one.
  fScan = unzGetCurrentFileInfo(hZip, &info, NULL, 0, NULL, 0, NULL, 0) == UNZ_OK;
  s_cbFirstName = fScan ? info.size_filename : 0;
  ReserveRows();
  WalkDirectory(fScan);
  unzClose(hZip);

done:

  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SendMessageW(g_hwndList, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  SetCursor(hOldCursor);
  SetFocus(g_hwndList);
  return 0;
}
