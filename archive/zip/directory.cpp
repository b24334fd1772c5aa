// The directory walked for a listing, in slices that the platform's pool
// walks at once, each with its own minizip handle placed by
// unzGoToFilePos64; minizip steps to every row (and so decides where the
// directory ends), the slice's own reader reads it. A scan of the records' fixed
// parts (ParseCentralRecord) only finds where slices start; each slice
// checks that its walk ends where the next one starts, and any doubt goes
// on one slice after another, as a single walk would. DirectoryRows hands
// the slices' rows out in the directory's order as they end.
#include "archive/zip/directory.h"

#include <cstddef>
#include <cstring>

#include "archive/zip/entryname.h"
#include "archive/zip/entrytime.h"
#include "archive/zip/extrafield.h"
#include "archive/zip/names.h"
#include "archive/zip/zipformat.h"
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/pool.h"

#define MAX_EXTRA 65535       // the largest extra field an entry can have
#define COUNT_UNKNOWN 0xFFFF  // an end-record count that promises nothing, as does 0

#define SLICE_SLOTS 16                   // slices under way at once, at most
#define WALK_THREADS 8                   // the walk's tasks running at once, at most: more share one file
#define SLICE_RECORDS 8192               // records one slice walks, at most
#define FIRST_SLICE_RECORDS 256          // the first slice is short: its rows are the first screen
#define SLICE_UNITS (512 * 1024)         // the text room of one slice's rows
#define ROW_UNITS (2 * DIR_TEXT_MAX)     // the two texts of a row, terminated, at most
#define SCAN_SLICES 64                   // slice starts one scan task finds
#define DOS_TIME_REFERENCE 0x5C210000ul  // 2026-01-01 00:00, where the local time's offset is taken
#define PLACE_UNKNOWN (~0ull)            // a row's place that minizip could not tell

// How a slice's walk ended.
#define SLICE_GOES_ON 0  // its records are walked: the walk goes on at `next`
#define SLICE_ENDS 1     // the walk ends in it, without a message
#define SLICE_DAMAGED 2  // the walk ends in it: the directory is damaged there
#define SLICE_FULL 3     // its text room ran out: the walk goes on at `next`

// One slice: what to walk, and its rows. The task writes the results; the
// walk's thread reads them once the task has ended.
typedef struct SLICE {
  const DIRWALK* pWalk;
  ENTRYPLACE start;             // its first record
  unsigned long long cRecords;  // records to walk, at most
  HTASK hTask;
  int nEnd;         // SLICE_...
  ENTRYPLACE next;  // where the walk goes on (SLICE_GOES_ON, SLICE_FULL)
  int cRows;
  DWORD cchText;
  DIRROW rgRow[SLICE_RECORDS];
  WCHAR rgchText[SLICE_UNITS];
  char szName[ENTRY_NAME_MAX];       // the entry name as stored, whole
  unsigned char abExtra[MAX_EXTRA];  // its central extra field
  WCHAR szText[ENTRY_NAME_MAX];      // the name decoded, whole
} SLICE;

// One scan task: from a record on, the starts of the slices that follow.
typedef struct SCAN {
  const DIRWALK* pWalk;
  ENTRYPLACE from;           // where it starts
  unsigned long long cSkip;  // records from there that a slice under way walks already
  int cFound;
  ENTRYPLACE rgStart[SCAN_SLICES];
  unsigned long long rgcRecords[SCAN_SLICES];
  BOOL fEnded;        // no slice after these
  ENTRYPLACE resume;  // where the next scan starts
} SCAN;

// The walk: what every task reads (set before the first is submitted, and
// left alone after), and the state of the walk's own thread.
struct DIRWALK {
  char szPath[MAX_PATH];              // the archive path that every slice opens
  unzFile hZip;                       // the archive, open for the walk
  unsigned long long ullFirstRecord;  // where the directory's first record is
  unsigned long long cEntries;        // the end record's count
  unsigned long long cRowsAtMost;     // what DirectoryRowsAtMost says
  unsigned long cbFirstName;          // the first record's name length, as minizip read it
  long long tLocalOffset;             // seconds local time is ahead of UTC, for MS-DOS times

  HTASKGROUP hGroup;
  HTASK hScan;        // the scan under way, or ended with its results
  ENTRYPLACE expect;  // where the next slice must start, when fExpect
  BOOL fExpect;
  BOOL fChain;    // slices one after another, each from where the last ended
  BOOL fOver;     // the last rows were handed out
  UINT cWorkers;  // tasks running at once, at most
  int cSlots;     // slices under way at once, at most
  int iHead;      // the oldest slice under way
  int cBusy;      // slices under way
  int iScanNext;  // the scan's next start to submit
  SCAN scan;
  SLICE rgSlice[SLICE_SLOTS];  // the slices under way, a ring
};

// The room of the last walk, kept for the next one: a listing then finds
// its slices' pages mapped already, as a large archive's are, and does not
// fault them in again (about 5% of listing 10,000 entries).
static DIRWALK* s_pSpareWalk;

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

// CopyRowText: cch units of pszFrom into a row's text of DIR_TEXT_MAX
// units, cut to 259 units without splitting a surrogate pair, and
// terminated. Returns the units written, the terminator included.
static DWORD CopyRowText(WCHAR* pszTo, const WCHAR* pszFrom, size_t cch) {
  if (cch >= DIR_TEXT_MAX) {
    cch = DIR_TEXT_MAX - 1;
    if (pszFrom[cch - 1] >= 0xD800 && pszFrom[cch - 1] <= 0xDBFF) cch--;
  }
  memcpy(pszTo, pszFrom, cch * sizeof(WCHAR));
  pszTo[cch] = 0;
  return (DWORD)cch + 1;
}

// CountPromises: whether the end record's count says how many entries
// there are; 0 and 0xFFFF promise nothing, and minizip then walks until a
// record does not read.
static BOOL CountPromises(const DIRWALK* pWalk) {
  return pWalk->cEntries != 0 && pWalk->cEntries != COUNT_UNKNOWN;
}

// PlaceOf, PosOf: a place in this file's words and in minizip's.
static ENTRYPLACE PlaceOf(const unz64_file_pos* pPos) {
  ENTRYPLACE place;

  place.iEntry = pPos->num_of_file;
  place.ullRecord = pPos->pos_in_zip_directory;
  return place;
}

static unz64_file_pos PosOf(const ENTRYPLACE* pPlace) {
  unz64_file_pos pos;

  pos.num_of_file = pPlace->iEntry;
  pos.pos_in_zip_directory = pPlace->ullRecord;
  return pos;
}

// WalkPlace: where minizip's walk stands, in *pPlace; FALSE when at no
// record.
static BOOL WalkPlace(unzFile hZip, ENTRYPLACE* pPlace) {
  unz64_file_pos pos;

  if (unzGetFilePos64(hZip, &pos) != UNZ_OK) return FALSE;
  *pPlace = PlaceOf(&pos);
  return TRUE;
}

// AddRow: the row of the entry just read into the slice, unless it is a
// folder entry.
static void AddRow(SLICE* pSlice, unzFile hZip, const unz_file_info* pInfo) {
  DIRROW* pRow;
  unsigned long cbExtra = pInfo->size_file_extra < MAX_EXTRA ? pInfo->size_file_extra : MAX_EXTRA;
  WCHAR* pszText = pSlice->szText;
  WCHAR* pszRowText = pSlice->rgchText + pSlice->cchText;
  unsigned long long cbCompressed = pInfo->compressed_size;
  int cch;
  int ich;
  ExtraFields fields;

  // Names are as their archiver wrote them (no change of letter case or
  // the like), whatever the locale.
  cch = DecodeEntryName(pInfo->flag, pSlice->szName, pInfo->size_filename, pSlice->abExtra, cbExtra, pszText,
                        ENTRY_NAME_MAX);
  // A folder entry ends in a separator ('\' as Windows tools write it, as
  // extraction takes it); its contents have rows of their own.
  if (cch > 0 && IsNameSeparator(pszText[cch - 1])) return;

  // Name and Path split at the last separator, '/' or '\'.
  ich = NameBaseStartW(pszText, cch);
  pRow = &pSlice->rgRow[pSlice->cRows++];
  pRow->pszName = pszRowText;
  pszRowText += CopyRowText(pszRowText, pszText + ich, (size_t)(cch - ich));
  pRow->pszPath = pszRowText;
  pszRowText += CopyRowText(pszRowText, pszText, ich > 0 ? (size_t)(ich - 1) : 0);
  pSlice->cchText = (DWORD)(pszRowText - pSlice->rgchText);

  // The size with its Zip64 field applied (minizip 1.1 on 64-bit systems
  // never applies it); the time as extraction sets it (the extended
  // timestamp, else the NTFS time, else the MS-DOS time as local time).
  pRow->cbSize = pInfo->uncompressed_size;
  ParseExtraFields(pSlice->abExtra, cbExtra, &pRow->cbSize, &cbCompressed, NULL, NULL, &fields);
  if (fields.fMtime)
    pRow->tModified = fields.tMtime;
  else if (fields.fNtfsMtime)
    pRow->tModified = fields.tNtfsMtime;
  else
    pRow->tModified = DosTimeAsUtc(pInfo->dosDate) - pSlice->pWalk->tLocalOffset;
  if (!WalkPlace(hZip, &pRow->place)) {
    pRow->place.iEntry = PLACE_UNKNOWN;
    pRow->place.ullRecord = PLACE_UNKNOWN;
  }
}

// A slice's own reader of the records minizip's walk stands at: minizip
// accepts each record as it steps to it, and reading it again through
// minizip costs as much again, a few bytes a call.
typedef struct RECORDREADER {
  zlib_filefunc64_def def;
  voidpf pStream;
  BOOL fTrusted;  // its reads were found to be minizip's, on the slice's first record
} RECORDREADER;

// ReadAt: cb bytes at ullAt into pv; FALSE when they are not all there.
static BOOL ReadAt(RECORDREADER* pReader, unsigned long long ullAt, void* pv, unsigned long cb) {
  if (cb == 0) return TRUE;
  if (pReader->def.zseek64_file(pReader->def.opaque, pReader->pStream, ullAt, ZLIB_FILEFUNC_SEEK_SET) != 0)
    return FALSE;
  return pReader->def.zread_file(pReader->def.opaque, pReader->pStream, pv, cb) == cb;
}

// ReadOwnRecord: the record at ullRecord, with as much of its name and
// extra field as minizip's read with the slice's buffers takes (the name
// into pszName, cbName at most), the same bytes from the same places, so
// that whatever it reads, minizip reads alike. FALSE when some are not
// there.
static BOOL ReadOwnRecord(RECORDREADER* pReader, unsigned long long ullRecord, unz_file_info* pInfo,
                          char* pszName, unsigned long cbName, unsigned char* pbExtra) {
  unsigned char ab[CENTRAL_RECORD];
  CentralRecord record;
  unsigned long cbRead;

  if (!ReadAt(pReader, ullRecord, ab, CENTRAL_RECORD) || !ParseCentralRecord(ab, &record)) return FALSE;
  cbRead = record.size_filename < cbName ? record.size_filename : cbName;
  if (!ReadAt(pReader, ullRecord + CENTRAL_RECORD, pszName, cbRead)) return FALSE;
  if (record.size_filename < cbName) pszName[record.size_filename] = 0;
  if (!ReadAt(pReader, ullRecord + CENTRAL_RECORD + record.size_filename, pbExtra,
              record.size_file_extra < MAX_EXTRA ? record.size_file_extra : MAX_EXTRA))
    return FALSE;
  memset(pInfo, 0, sizeof(*pInfo));
  pInfo->version = record.version;
  pInfo->version_needed = record.version_needed;
  pInfo->flag = record.flag;
  pInfo->compression_method = record.compression_method;
  pInfo->dosDate = record.dosDate;
  pInfo->crc = record.crc;
  pInfo->compressed_size = (uLong)record.compressed_size;
  pInfo->uncompressed_size = (uLong)record.uncompressed_size;
  pInfo->size_filename = record.size_filename;
  pInfo->size_file_extra = record.size_file_extra;
  pInfo->size_file_comment = record.size_file_comment;
  pInfo->disk_num_start = record.disk_num_start;
  pInfo->internal_fa = record.internal_fa;
  pInfo->external_fa = record.external_fa;
  return TRUE;
}

// SameRecord: whether two reads of a record agree, its fields and its name.
static BOOL SameRecord(const unz_file_info* pA, const unz_file_info* pB, const char* pszA, const char* pszB,
                       unsigned long cbName) {
  unsigned long cb = pA->size_filename < cbName ? pA->size_filename : cbName;

  return pA->version == pB->version && pA->version_needed == pB->version_needed && pA->flag == pB->flag &&
         pA->compression_method == pB->compression_method && pA->dosDate == pB->dosDate &&
         pA->crc == pB->crc && pA->compressed_size == pB->compressed_size &&
         pA->uncompressed_size == pB->uncompressed_size && pA->size_filename == pB->size_filename &&
         pA->size_file_extra == pB->size_file_extra && pA->size_file_comment == pB->size_file_comment &&
         pA->disk_num_start == pB->disk_num_start && pA->internal_fa == pB->internal_fa &&
         pA->external_fa == pB->external_fa && memcmp(pszA, pszB, cb) == 0;
}

// ReadSliceRecord: the record minizip's walk stands at, into the slice's
// buffers, as unzGetCurrentFileInfo reads it. Once the slice's first record
// read alike both ways, the slice's reader reads the rest; where it cannot,
// minizip's own read decides.
static int ReadSliceRecord(SLICE* pSlice, unzFile hZip, RECORDREADER* pReader, unz_file_info* pInfo) {
  unz_file_info own;
  unz64_file_pos pos;
  char* pszOwnName = (char*)pSlice->szText;  // free until the row is made

  if (pReader->pStream != NULL && unzGetFilePos64(hZip, &pos) == UNZ_OK) {
    if (pReader->fTrusted && ReadOwnRecord(pReader, pos.pos_in_zip_directory, pInfo, pSlice->szName,
                                           sizeof(pSlice->szName), pSlice->abExtra))
      return UNZ_OK;
    if (!pReader->fTrusted &&
        unzGetCurrentFileInfo(hZip, pInfo, pSlice->szName, sizeof(pSlice->szName), pSlice->abExtra,
                              sizeof(pSlice->abExtra), NULL, 0) == UNZ_OK) {
      // The name is read into the decoded name's room, which is as large.
      pReader->fTrusted =
          ReadOwnRecord(pReader, pos.pos_in_zip_directory, &own, pszOwnName, sizeof(pSlice->szName),
                        pSlice->abExtra) &&
          SameRecord(pInfo, &own, pSlice->szName, pszOwnName, sizeof(pSlice->szName));
      if (!pReader->fTrusted)  // its extra field read again as minizip reads it
        return unzGetCurrentFileInfo(hZip, pInfo, pSlice->szName, sizeof(pSlice->szName), pSlice->abExtra,
                                     sizeof(pSlice->abExtra), NULL, 0);
      return UNZ_OK;
    }
  }
  return unzGetCurrentFileInfo(hZip, pInfo, pSlice->szName, sizeof(pSlice->szName), pSlice->abExtra,
                               sizeof(pSlice->abExtra), NULL, 0);
}

// WalkSlice, a pool task: walks the slice's records with a minizip handle
// of its own, exactly as one walk of the whole directory goes through
// them, and says how the walk ended in it.
static void WalkSlice(void* pv) {
  SLICE* pSlice = (SLICE*)pv;
  const DIRWALK* pWalk = pSlice->pWalk;
  unz_file_info info;
  unz64_file_pos pos;
  unzFile hZip;
  RECORDREADER reader;
  unsigned long long cWalked = pSlice->start.iEntry;  // records read before this one, in the whole walk
  unsigned long long cHere = 0;
  int nGo;

  pSlice->cRows = 0;
  pSlice->cchText = 0;
  pSlice->nEnd = SLICE_DAMAGED;
  hZip = unzOpen(pWalk->szPath);
  if (hZip == NULL) return;  // the file went away since it was opened: shown as damage here
  ce_FillZipFileFuncs(&reader.def);
  reader.pStream = reader.def.zopen64_file(reader.def.opaque, pWalk->szPath,
                                           ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  reader.fTrusted = FALSE;
  if (pSlice->start.iEntry == 0) {
    unzGoToFirstFile(hZip);
  } else {
    pos = PosOf(&pSlice->start);
    unzGoToFilePos64(hZip, &pos);
  }
  for (;;) {
    if (pSlice->cchText + ROW_UNITS > SLICE_UNITS) {
      pSlice->nEnd = WalkPlace(hZip, &pSlice->next) ? SLICE_FULL : SLICE_DAMAGED;
      break;
    }
    if (ReadSliceRecord(pSlice, hZip, &reader, &info) != UNZ_OK) {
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
      pSlice->nEnd = nGo != UNZ_END_OF_LIST_OF_FILE && CountPromises(pWalk) && cWalked < pWalk->cEntries
                         ? SLICE_DAMAGED
                         : SLICE_ENDS;
      break;
    }
    if (cHere == pSlice->cRecords) {
      pSlice->nEnd = WalkPlace(hZip, &pSlice->next) ? SLICE_GOES_ON : SLICE_DAMAGED;
      break;
    }
  }
  if (reader.pStream != NULL) reader.def.zclose_file(reader.def.opaque, reader.pStream);
  unzClose(hZip);
}

// ReadRecordAt: the fixed part of the record at ullRecord, through the
// read layer minizip reads by; FALSE when no record starts there.
static BOOL ReadRecordAt(const zlib_filefunc64_def* pDef, voidpf pStream, unsigned long long ullRecord,
                         CentralRecord* pInfo) {
  unsigned char ab[CENTRAL_RECORD];

  if (pDef->zseek64_file(pDef->opaque, pStream, ullRecord, ZLIB_FILEFUNC_SEEK_SET) != 0) return FALSE;
  if (pDef->zread_file(pDef->opaque, pStream, ab, CENTRAL_RECORD) != CENTRAL_RECORD) return FALSE;
  return ParseCentralRecord(ab, pInfo);
}

// ScanStarts, a pool task: follows the records' lengths from scan.from
// and notes where slices start, each of at most SLICE_RECORDS records whose
// texts fit a slice's room. It reads nothing a row shows: a slice whose
// walk does not end where the next starts puts the slices back in a chain.
static void ScanStarts(void* pv) {
  SCAN* pScan = (SCAN*)pv;
  const DIRWALK* pWalk = pScan->pWalk;
  zlib_filefunc64_def def;
  voidpf pStream;
  ENTRYPLACE pos = pScan->from;
  CentralRecord info;
  unsigned long long cInSlice = 0;
  DWORD cchSlice = 0;
  unsigned long cchRow;

  pScan->cFound = 0;
  pScan->fEnded = TRUE;
  ce_FillZipFileFuncs(&def);
  pStream =
      def.zopen64_file(def.opaque, pWalk->szPath, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (pStream == NULL) return;
  // Slices start at the first record, or the first one after the skipped.
  if (pScan->cSkip == 0) {
    pScan->rgStart[0] = pos;
    pScan->cFound = 1;
  }
  for (;;) {
    if (CountPromises(pWalk) && pos.iEntry >= pWalk->cEntries) break;
    if (!ReadRecordAt(&def, pStream, pos.ullRecord, &info)) break;
    if (pos.iEntry == 0 && info.size_filename != pWalk->cbFirstName)
      break;  // not where minizip reads: no scan
    // A row's two texts at most, with room to spare that keeps a slice of
    // short names near 7,000 records: shorter slices keep the pool's
    // threads busier, and the last one ends sooner (measured).
    cchRow = 2 * (info.size_filename < DIR_TEXT_MAX ? info.size_filename : DIR_TEXT_MAX) + 26;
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
    pos.iEntry++;
    pos.ullRecord += CentralRecordSize(&info);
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
static BOOL SamePlace(const ENTRYPLACE* pA, const ENTRYPLACE* pB) {
  return pA->iEntry == pB->iEntry && pA->ullRecord == pB->ullRecord;
}

// SubmitSlice: a slice from pStart on, in slot iSlot of the ring.
static void SubmitSlice(DIRWALK* pWalk, int iSlot, const ENTRYPLACE* pStart, unsigned long long cRecords) {
  SLICE* pSlice = &pWalk->rgSlice[iSlot];

  pSlice->pWalk = pWalk;
  pSlice->start = *pStart;
  pSlice->cRecords = cRecords;
  pSlice->hTask = SubmitTask(pWalk->hGroup, WalkSlice, pSlice);
  // A pool that takes no task (it cannot make one) leaves the slice to
  // this thread.
  if (pSlice->hTask == NULL) WalkSlice(pSlice);
}

// SubmitScan: a scan from pFrom on, cSkip records in; without a task for
// it, the slices go in a chain.
static void SubmitScan(DIRWALK* pWalk, const ENTRYPLACE* pFrom, unsigned long long cSkip) {
  pWalk->scan.pWalk = pWalk;
  pWalk->scan.from = *pFrom;
  pWalk->scan.cSkip = cSkip;
  pWalk->iScanNext = 0;
  pWalk->hScan = SubmitTask(pWalk->hGroup, ScanStarts, &pWalk->scan);
  if (pWalk->hScan == NULL) pWalk->fChain = TRUE;
}

// SliceDone: whether the slice has ended, waiting up to msWait.
static BOOL SliceDone(const SLICE* pSlice, DWORD msWait) {
  return pSlice->hTask == NULL || WaitForTask(pSlice->hTask, msWait) == WAIT_OBJECT_0;
}

// DropHead: the oldest slice under way, ended, out of the ring.
static SLICE* DropHead(DIRWALK* pWalk) {
  SLICE* pSlice = &pWalk->rgSlice[pWalk->iHead];

  if (pSlice->hTask != NULL) CloseTask(pSlice->hTask);
  pSlice->hTask = NULL;
  pWalk->iHead = (pWalk->iHead + 1) % SLICE_SLOTS;
  pWalk->cBusy--;
  return pSlice;
}

// CountWalkTasksRunning: the walk's tasks that have not ended: the slices
// under way, and the scan.
static UINT CountWalkTasksRunning(const DIRWALK* pWalk) {
  UINT c = pWalk->hScan != NULL && !IsTaskDone(pWalk->hScan) ? 1 : 0;
  const SLICE* pSlice;
  int i;

  for (i = 0; i < pWalk->cBusy; i++) {
    pSlice = &pWalk->rgSlice[(pWalk->iHead + i) % SLICE_SLOTS];
    if (pSlice->hTask != NULL && !IsTaskDone(pSlice->hTask)) c++;
  }
  return c;
}

// SubmitScanned: the ended scan's starts become slices while there is
// room, and the next scan follows; a scan whose first start is not where
// the walk goes on, or that ended before the walk, leaves the rest to a
// chain.
static void SubmitScanned(DIRWALK* pWalk) {
  SCAN* pScan = &pWalk->scan;

  while (pWalk->cBusy < pWalk->cSlots && pWalk->iScanNext < pScan->cFound &&
         CountWalkTasksRunning(pWalk) < pWalk->cWorkers) {
    if (pWalk->cBusy == 0 && pWalk->fExpect &&
        !SamePlace(&pWalk->expect, &pScan->rgStart[pWalk->iScanNext])) {
      pWalk->fChain = TRUE;
      return;
    }
    pWalk->fExpect = FALSE;
    SubmitSlice(pWalk, (pWalk->iHead + pWalk->cBusy) % SLICE_SLOTS, &pScan->rgStart[pWalk->iScanNext],
                pScan->rgcRecords[pWalk->iScanNext]);
    pWalk->iScanNext++;
    pWalk->cBusy++;
  }
  if (pWalk->iScanNext == pScan->cFound && !pScan->fEnded) {
    CloseTask(pWalk->hScan);
    SubmitScan(pWalk, &pScan->resume, 0);
  } else if (pWalk->iScanNext == pScan->cFound && pScan->fEnded && pWalk->cBusy == 0) {
    pWalk->fChain = TRUE;  // the scan ended before the walk: minizip goes on alone
  }
}

int DirectoryRows(DIRWALK* pWalk, DWORD msWait, const DIRROW** ppRows, int* pcRows) {
  SLICE* pSlice;

  *ppRows = NULL;
  *pcRows = 0;
  if (pWalk->fOver) return DIR_END;
  for (;;) {
    if (!pWalk->fChain && pWalk->hScan != NULL && IsTaskDone(pWalk->hScan)) SubmitScanned(pWalk);
    if (pWalk->cBusy == 0) {
      if (pWalk->fChain && pWalk->fExpect) {
        SubmitSlice(pWalk, pWalk->iHead, &pWalk->expect, SLICE_RECORDS);
        pWalk->fExpect = FALSE;
        pWalk->cBusy = 1;
      } else if (!pWalk->fChain && pWalk->hScan != NULL) {
        if (WaitForTask(pWalk->hScan, msWait) != WAIT_OBJECT_0) return DIR_WAIT;
        continue;
      } else {
        pWalk->fOver = TRUE;
        return DIR_END;
      }
    }

    if (!SliceDone(&pWalk->rgSlice[pWalk->iHead], msWait)) return DIR_WAIT;
    pSlice = DropHead(pWalk);
    *ppRows = pSlice->rgRow;
    *pcRows = pSlice->cRows;
    if (pSlice->nEnd == SLICE_DAMAGED || pSlice->nEnd == SLICE_ENDS) {
      pWalk->fOver = TRUE;
      return pSlice->nEnd == SLICE_DAMAGED ? DIR_DAMAGED : DIR_END;
    }

    // The walk goes on where this slice ended: the next slice must start
    // there, else the rest goes in a chain from there.
    pWalk->expect = pSlice->next;
    pWalk->fExpect = TRUE;
    if (pSlice->nEnd == SLICE_FULL) pWalk->fChain = TRUE;
    if (pWalk->cBusy > 0) {
      if (!pWalk->fChain && SamePlace(&pWalk->expect, &pWalk->rgSlice[pWalk->iHead].start)) {
        pWalk->fExpect = FALSE;
        return DIR_ROWS;
      }
      pWalk->fChain = TRUE;
      while (pWalk->cBusy > 0) {
        SliceDone(&pWalk->rgSlice[pWalk->iHead], INFINITE);
        DropHead(pWalk);
      }
    }
    return DIR_ROWS;
  }
}

// RowsAtMost: the end record's count, but never more than the file's size
// holds at CENTRAL_RECORD bytes a record, so that a lying count promises
// nothing it cannot keep.
static unsigned long long RowsAtMost(const DIRWALK* pWalk) {
  zlib_filefunc64_def def;
  voidpf pStream;
  unsigned long long cbFile = 0;

  if (!CountPromises(pWalk)) return 0;
  ce_FillZipFileFuncs(&def);
  pStream =
      def.zopen64_file(def.opaque, pWalk->szPath, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (pStream == NULL) return 0;
  if (def.zseek64_file(def.opaque, pStream, 0, ZLIB_FILEFUNC_SEEK_END) == 0)
    cbFile = def.ztell64_file(def.opaque, pStream);
  def.zclose_file(def.opaque, pStream);
  return pWalk->cEntries < cbFile / CENTRAL_RECORD ? pWalk->cEntries : cbFile / CENTRAL_RECORD;
}

// FreeWalk: the walk's room kept for the next walk, or given back when
// one is kept already.
static void FreeWalk(DIRWALK* pWalk) {
  if (s_pSpareWalk == NULL)
    s_pSpareWalk = pWalk;
  else
    VirtualFree(pWalk, 0, MEM_RELEASE);
}

int OpenDirectory(const char* pszPath, DIRWALK** ppWalk) {
  DIRWALK* pWalk;
  unz_global_info64 global;
  unz_file_info info;
  unz64_file_pos pos;
  ENTRYPLACE first;
  UINT cThreads;
  BOOL fScan;

  *ppWalk = NULL;
  if (strlen(pszPath) >= MAX_PATH) return DIR_NOT_OPENED;
  pWalk = s_pSpareWalk;
  s_pSpareWalk = NULL;
  if (pWalk == NULL)
    pWalk = (DIRWALK*)VirtualAlloc(NULL, sizeof(DIRWALK), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pWalk == NULL) return DIR_NO_MEMORY;
  // The slices and the scan are set before they are read: only the walk's
  // own state starts from zero.
  ZeroMemory(pWalk, offsetof(DIRWALK, scan));
  strcpy(pWalk->szPath, pszPath);
  pWalk->hZip = unzOpen(pWalk->szPath);
  if (pWalk->hZip == NULL) {
    FreeWalk(pWalk);
    // minizip refuses an archive whose end record is its first byte, which
    // is how zip and Python write one without entries.
    return IsEmptyZipArchive(pszPath) ? DIR_EMPTY : DIR_NOT_OPENED;
  }
  // An MS-DOS time of this year, as local time against as UTC.
  pWalk->tLocalOffset = DosTimeAsUtc(DOS_TIME_REFERENCE) - DosTime(DOS_TIME_REFERENCE);
  pWalk->cEntries = unzGetGlobalInfo64(pWalk->hZip, &global) == UNZ_OK ? global.number_entry : 0;
  unzGoToFirstFile(pWalk->hZip);
  if (unzGetFilePos64(pWalk->hZip, &pos) == UNZ_OK) pWalk->ullFirstRecord = pos.pos_in_zip_directory;
  // The scan follows records only where minizip found the first one.
  fScan = unzGetCurrentFileInfo(pWalk->hZip, &info, NULL, 0, NULL, 0, NULL, 0) == UNZ_OK;
  pWalk->cbFirstName = fScan ? info.size_filename : 0;
  pWalk->cRowsAtMost = RowsAtMost(pWalk);

  cThreads = GetPoolThreadCount();
  pWalk->cWorkers = cThreads < WALK_THREADS ? cThreads : WALK_THREADS;
  pWalk->cSlots = (int)(2 * pWalk->cWorkers);
  if (pWalk->cSlots > SLICE_SLOTS) pWalk->cSlots = SLICE_SLOTS;
  pWalk->fChain = !fScan;
  pWalk->hGroup = CreateTaskGroup();
  first.iEntry = 0;
  first.ullRecord = pWalk->ullFirstRecord;
  SubmitSlice(pWalk, 0, &first, pWalk->fChain ? SLICE_RECORDS : FIRST_SLICE_RECORDS);
  pWalk->cBusy = 1;
  if (!pWalk->fChain) SubmitScan(pWalk, &first, FIRST_SLICE_RECORDS);
  *ppWalk = pWalk;
  return DIR_OPENED;
}

unsigned long long DirectoryRowsAtMost(const DIRWALK* pWalk) {
  return pWalk->cRowsAtMost;
}

unsigned long long DirectoryStart(const DIRWALK* pWalk) {
  return pWalk->ullFirstRecord;
}

void CloseDirectory(DIRWALK* pWalk) {
  if (pWalk == NULL) return;
  // Slices past the walk's end, and a scan under way, are dropped or
  // waited for.
  CloseTaskGroup(pWalk->hGroup);
  unzClose(pWalk->hZip);
  FreeWalk(pWalk);
}

BOOL IsDirectoryWhole(const char* pszPath) {
  unz_global_info64 global;
  unz_file_info64 info;
  unsigned long long cWalked = 0;
  unzFile hZip = unzOpen(pszPath);
  int n;

  if (hZip == NULL) return FALSE;
  n = unzGetGlobalInfo64(hZip, &global) == UNZ_OK ? unzGoToFirstFile(hZip) : UNZ_BADZIPFILE;
  while (n == UNZ_OK && unzGetCurrentFileInfo64(hZip, &info, NULL, 0, NULL, 0, NULL, 0) == UNZ_OK) {
    cWalked++;
    n = unzGoToNextFile(hZip);
  }
  unzClose(hZip);
  return (n == UNZ_END_OF_LIST_OF_FILE || (n == UNZ_OK && global.number_entry == 0)) &&
         (cWalked == global.number_entry || global.number_entry == COUNT_UNKNOWN);
}
