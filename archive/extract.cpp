// The extraction engine's step machine: ExtractBegin, ExtractStep and
// their answers. One entry at a time: its record is read and checked, its
// folders are made, its data is decompressed (by minizip; encrypted entries
// by the shared entry reader; Zip64 entries here, as minizip cannot read
// them) into its temporary file, and that file is given its time and handed
// to the writer's batch (extractwrite.cpp). Symbolic links are never
// created and never followed. Left out: folder times (each file written
// later changes them again).
#include "archive/extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "archive/entryname.h"
#include "archive/extractparts.h"
#include "archive/stale.h"
#include "platform/crtfile/zipio.h"

#define ZIP64_MARK 0xFFFFFFFFull  // a 32-bit field that says "see the Zip64 field"
#define EXTRA_ZIP64 0x0001        // Zip64 extended information
#define EXTRA_TIMESTAMP 0x5455    // extended timestamp
#define MADE_BY_UNIX 3

enum { XP_COUNT, XP_FIRST, XP_ENTRY, XP_CHECK, XP_OPEN, XP_DATA, XP_NEXT, XP_DONE };

// ReadLE: a little-endian number of cb bytes.
static unsigned long long ReadLE(const unsigned char* pb, int cb) {
  unsigned long long ull = 0;

  while (cb-- > 0) ull = (ull << 8) | pb[cb];
  return ull;
}

// SkipEntry: counts the current entry as not written, for the given reason,
// keeping the first few names (pszName, or the entry's decoded name) cut
// to fit for the summary: they are only shown.
void SkipEntry(EXTRACTJOB* pJob, int nKind, LPCWSTR pszName) {
  int i = pJob->rgcSkipped[nKind]++;

  if (i < EXTRACT_NAMES_KEPT)
    ShownName(pJob->rgszSkipped[nKind][i], pszName != NULL ? pszName : pJob->szText);
}

// SkipForErrno: see extractparts.h.
void SkipForErrno(EXTRACTJOB* pJob, int nErr, LPCWSTR pszName) {
  int nKind = KindOfErrno(nErr);

  if (pJob->rgnErrno[nKind] == 0) pJob->rgnErrno[nKind] = nErr;
  SkipEntry(pJob, nKind, pszName);
}

// ReadDirectoryOffset: the 32-bit local-header offset of the current
// entry's central-directory record (minizip does not give it out).
static unsigned long long ReadDirectoryOffset(EXTRACTJOB* pJob) {
  unsigned char abRecord[46];
  ssize_t cbRead;

  pJob->ullOffset = ZIP64_MARK + 1;  // no offset: a read of the local header fails
  if (pJob->fdArchive < 0) return pJob->ullOffset;
  cbRead = pread(pJob->fdArchive, abRecord, sizeof(abRecord), (off_t)unzGetOffset64(pJob->hZip));
  if (cbRead == (ssize_t)sizeof(abRecord) && ReadLE(abRecord, 4) == 0x02014b50)
    pJob->ullOffset = ReadLE(abRecord + 42, 4);
  return pJob->ullOffset;
}

// EntryExtras: the true sizes and offset (Zip64) and the modification
// time from the entry's extra field. Each Zip64 value is present only when
// its 32-bit field is marked, in the order uncompressed, compressed,
// offset. minizip 1.1 on 64-bit systems never applies the Zip64 field
// (its marks compare with a 64-bit -1), so it is read here.
static void EntryExtras(EXTRACTJOB* pJob, const unz_file_info64* pInfo) {
  unsigned long cbExtra =
      pInfo->size_file_extra < sizeof(pJob->abExtra) ? pInfo->size_file_extra : sizeof(pJob->abExtra);
  unsigned long long* rgpull[3];
  unsigned long ib;
  unsigned long cbField;
  unsigned long ibValue;
  unsigned int uId;
  int cMarked = 0;
  int i;

  pJob->cbEntry = pInfo->uncompressed_size;
  pJob->cbCompressed = pInfo->compressed_size;
  pJob->ullOffset = ZIP64_MARK;  // read with the local header, when needed
  if (pInfo->uncompressed_size == ZIP64_MARK) rgpull[cMarked++] = &pJob->cbEntry;
  if (pInfo->compressed_size == ZIP64_MARK) rgpull[cMarked++] = &pJob->cbCompressed;
  pJob->fZip64 = cMarked > 0;
  if (pJob->fZip64 && ReadDirectoryOffset(pJob) == ZIP64_MARK) rgpull[cMarked++] = &pJob->ullOffset;
  for (ib = 0; ib + 4 <= cbExtra; ib += 4 + cbField) {
    uId = (unsigned int)ReadLE(pJob->abExtra + ib, 2);
    cbField = (unsigned long)ReadLE(pJob->abExtra + ib + 2, 2);
    if (ib + 4 + cbField > cbExtra) break;
    ibValue = ib + 4;
    if (uId == EXTRA_ZIP64)
      for (i = 0; i < cMarked && (unsigned long)(i + 1) * 8 <= cbField; i++)
        *rgpull[i] = ReadLE(pJob->abExtra + ibValue + i * 8, 8);
    if (uId == EXTRA_TIMESTAMP && cbField >= 5 && (pJob->abExtra[ibValue] & 1))
      pJob->tMtime = (long long)(int)(unsigned int)ReadLE(pJob->abExtra + ibValue + 1, 4);
  }
}

// EndEntry: leaves the current entry, open parts closed.
static void EndEntry(EXTRACTJOB* pJob) {
  RemoveTemp(pJob);
  if (pJob->fDataOpen && pJob->fEncrypted) CloseEntryReader(&pJob->reader);
  if (pJob->fDataOpen && !pJob->fZip64 && !pJob->fEncrypted) unzCloseCurrentFile(pJob->hZip);
  if (pJob->fDataOpen && pJob->fZip64 && pJob->uMethod == Z_DEFLATED) inflateEnd(&pJob->zs);
  pJob->fDataOpen = FALSE;
  if (pJob->fdFolder >= 0) close(pJob->fdFolder);
  pJob->fdFolder = -1;
  pJob->nPhase = pJob->fAll ? XP_NEXT : XP_DONE;
}

// ReadEntryName: the current entry's record, its name decoded and in
// UTF-8 (szText, szUtf8) and its extra field. minizip's answer.
static int ReadEntryName(EXTRACTJOB* pJob, unz_file_info64* pInfo) {
  int nErr = unzGetCurrentFileInfo64(pJob->hZip, pInfo, pJob->szName, sizeof(pJob->szName), pJob->abExtra,
                                     sizeof(pJob->abExtra), NULL, 0);

  if (nErr != UNZ_OK) return nErr;
  DecodeEntryName(
      pInfo->flag, pJob->szName,
      pInfo->size_filename < sizeof(pJob->szName) ? pInfo->size_filename : sizeof(pJob->szName) - 1,
      pJob->abExtra,
      pInfo->size_file_extra < sizeof(pJob->abExtra) ? pInfo->size_file_extra : sizeof(pJob->abExtra),
      pJob->szText, ENTRY_NAME_MAX);
  ToUtf8(pJob->szText, pJob->szUtf8);
  return UNZ_OK;
}

// ExamineEntry: reads the current entry's record and decides what to do
// with it. Returns XS_MORE, or the question the caller must answer.
static int ExamineEntry(EXTRACTJOB* pJob) {
  unz_file_info64& info = pJob->info;
  WCHAR szWhy[8];
  unsigned int uUnixMode;
  BOOL fUnix;
  BOOL fFolder;
  size_t cch;
  int nCheck;

  pJob->fReplace = FALSE;
  if (ReadEntryName(pJob, &info) != UNZ_OK) {
    SkipEntry(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
    pJob->nPhase = XP_DONE;  // the walk cannot go on past a bad record
    return XS_MORE;
  }
  if (pJob->szFolder[0] != 0 && !IsEntryInFolder(pJob->szUtf8, pJob->szFolder)) {
    EndEntry(pJob);  // not among the chosen folder's entries
    return XS_MORE;
  }
  ShownName(pJob->szShown, pJob->szText);

  fUnix = (info.version >> 8) == MADE_BY_UNIX;
  uUnixMode = fUnix ? (unsigned int)(info.external_fa >> 16) : 0;
  cch = strlen(pJob->szUtf8);
  fFolder = (cch > 0 && (pJob->szUtf8[cch - 1] == '/' || pJob->szUtf8[cch - 1] == '\\')) ||
            (fUnix && (uUnixMode & S_IFMT) == S_IFDIR) || (!fUnix && (info.external_fa & 0x10));

  if (fUnix && (uUnixMode & S_IFMT) == S_IFLNK) {
    SkipEntry(pJob, XK_LINK);
    EndEntry(pJob);
    return XS_MORE;
  }
  nCheck = SafeEntryPath(pJob->szUtf8, pJob->szPath, sizeof(pJob->szPath));
  if (nCheck != NAME_SAFE) {
    SkipEntry(pJob, nCheck == NAME_TOOLONG ? XK_TOOLONG : XK_UNSAFE);
    EndEntry(pJob);
    return XS_MORE;
  }
  CommitIfMet(pJob);

  if (fFolder) {
    pJob->fdFolder = OpenFolder(pJob->fdDest, pJob->szPath, CountComponents(pJob->szPath));
    if (pJob->fdFolder < 0)
      SkipForErrno(pJob, errno);
    else
      pJob->cFolders++;
    EndEntry(pJob);
    return XS_MORE;
  }

  switch (CheckEntryMethod(&info, TEXT(""), szWhy, 8)) {
    case ENTRY_UNSUPPORTED:
      SkipEntry(pJob, XK_METHOD);
      EndEntry(pJob);
      return XS_MORE;
    case ENTRY_ENCRYPTED:
      pJob->fEncrypted = TRUE;
      break;
    default:
      pJob->fEncrypted = FALSE;
      break;
  }

  pJob->tMtime = DosTime(info.dosDate);
  EntryExtras(pJob, &info);
  pJob->ulCrcWant = info.crc;
  pJob->uMethod = (unsigned int)info.compression_method;
  if (pJob->fZip64 && pJob->fEncrypted) {
    SkipEntry(pJob, XK_METHOD);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->uMode = EntryFileMode(fUnix, uUnixMode);

  pJob->pszLeaf = strrchr(pJob->szPath, '/');
  pJob->pszLeaf = pJob->pszLeaf != NULL ? pJob->pszLeaf + 1 : pJob->szPath;
  pJob->fdFolder = OpenFolder(pJob->fdDest, pJob->szPath, CountComponents(pJob->szPath) - 1);
  if (pJob->fdFolder < 0) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return XS_MORE;
  }

  pJob->nPhase = XP_CHECK;
  if (pJob->fEncrypted && !pJob->fPasswordAsked) {
    pJob->fPasswordAsked = TRUE;
    return XS_ASK_PASSWORD;
  }
  return XS_MORE;
}

// CheckExisting: asks before a file of the entry's name is replaced,
// unless an answer to all was given; a folder of that name is kept
// without asking.
static int CheckExisting(EXTRACTJOB* pJob) {
  struct stat st;

  pJob->nPhase = XP_OPEN;
  if (fstatat(pJob->fdFolder, pJob->pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return XS_MORE;
  if (S_ISDIR(st.st_mode)) {
    SkipEntry(pJob, XK_KEPT);
    EndEntry(pJob);
    return XS_MORE;
  }
  if (pJob->idReplaceAll == 0) return XS_ASK_REPLACE;
  ExtractAnswerReplace(pJob, pJob->idReplaceAll);
  return XS_MORE;
}

// ReadAt: cb bytes of the archive at ull, whole or not at all.
static BOOL ReadAt(EXTRACTJOB* pJob, unsigned char* pb, size_t cb, unsigned long long ull) {
  ssize_t cbRead;

  while (cb > 0) {
    cbRead = pread(pJob->fdArchive, pb, cb, (off_t)ull);
    if (cbRead < 0 && errno == EINTR) continue;
    if (cbRead <= 0) return FALSE;
    pb += cbRead;
    cb -= (size_t)cbRead;
    ull += (unsigned long long)cbRead;
  }
  return TRUE;
}

// OpenOwnData: finds a Zip64 entry's data after its local header and
// starts inflating it. minizip cannot read such an entry: it limits the
// read to the marked 32-bit sizes, reads past the data's end and seeks to
// a marked offset. Returns 0, or -1 for a damaged entry.
static int OpenOwnData(EXTRACTJOB* pJob) {
  unsigned char abLocal[30];

  if (pJob->fdArchive < 0 || !ReadAt(pJob, abLocal, sizeof(abLocal), pJob->ullOffset)) return -1;
  if (ReadLE(abLocal, 4) != 0x04034b50) return -1;
  pJob->ullData = pJob->ullOffset + 30 + ReadLE(abLocal + 26, 2) + ReadLE(abLocal + 28, 2);
  pJob->cbCompressedDone = 0;
  if (pJob->uMethod == 0) return pJob->cbCompressed == pJob->cbEntry ? 0 : -1;
  memset(&pJob->zs, 0, sizeof(pJob->zs));
  return inflateInit2(&pJob->zs, -MAX_WBITS) == Z_OK ? 0 : -1;
}

// ReadOwnData: the next decompressed bytes of a Zip64 entry into pJob->abChunk,
// at most cbWant; 0 at an early end, -1 for damaged data.
static int ReadOwnData(EXTRACTJOB* pJob, unsigned int cbWant) {
  unsigned long long cbLeft = pJob->cbCompressed - pJob->cbCompressedDone;
  size_t cbIn;
  int nErr;

  if (pJob->uMethod == 0) {
    if (cbLeft < cbWant) cbWant = (unsigned int)cbLeft;
    if (!ReadAt(pJob, pJob->abChunk, cbWant, pJob->ullData + pJob->cbCompressedDone)) return 0;
    pJob->cbCompressedDone += cbWant;
    return (int)cbWant;
  }
  pJob->zs.next_out = pJob->abChunk;
  pJob->zs.avail_out = cbWant;
  while (pJob->zs.avail_out == cbWant) {
    if (pJob->zs.avail_in == 0) {
      cbIn = cbLeft < EXTRACT_CHUNK ? (size_t)cbLeft : EXTRACT_CHUNK;
      if (cbIn == 0 || !ReadAt(pJob, pJob->abInput, cbIn, pJob->ullData + pJob->cbCompressedDone)) return 0;
      pJob->cbCompressedDone += cbIn;
      cbLeft -= cbIn;
      pJob->zs.next_in = pJob->abInput;
      pJob->zs.avail_in = (uInt)cbIn;
    }
    nErr = inflate(&pJob->zs, Z_NO_FLUSH);
    if (nErr == Z_STREAM_END) break;
    if (nErr != Z_OK) return -1;
  }
  return (int)(cbWant - pJob->zs.avail_out);
}

// OpenEntry: opens the current entry's data and its temporary file.
static void OpenEntry(EXTRACTJOB* pJob) {
  int nOpen;

  // The password given for the first encrypted entry serves the others
  // that it fits; the rest are not written.
  if (pJob->fEncrypted &&
      (pJob->szPassword[0] == 0 || !IsEntryPassword(pJob->hZip, &pJob->info, pJob->szPassword))) {
    SkipEntry(pJob, XK_PASSWORD);
    EndEntry(pJob);
    return;
  }
  if (pJob->fZip64)
    nOpen = OpenOwnData(pJob);
  else if (pJob->fEncrypted)
    nOpen = OpenEntryReader(&pJob->reader, pJob->hZip, &pJob->info, pJob->szPassword, pJob->cbArchive);
  else
    nOpen = unzOpenCurrentFile(pJob->hZip) == UNZ_OK ? 0 : -1;
  if (nOpen != 0) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  pJob->fDataOpen = TRUE;
  if (OpenTemp(pJob) != 0) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return;
  }
  pJob->cbEntryDone = 0;
  pJob->ulCrc = crc32(0L, Z_NULL, 0);
  pJob->nPhase = XP_DATA;
}

// FinishEntry: the data is whole; checks it and adds the file to the
// batch that is synced and renamed into place.
static void FinishEntry(EXTRACTJOB* pJob) {
  int nClose = UNZ_OK;

  // The encrypted entry's reader checks its CRC at its end, minizip at
  // its close; a Zip64 entry's is checked here.
  if (pJob->fEncrypted) {
    if (ReadEntry(&pJob->reader, pJob->abChunk, 1) != 0) nClose = UNZ_CRCERROR;
    CloseEntryReader(&pJob->reader);
  } else if (pJob->fZip64) {
    if (pJob->uMethod == Z_DEFLATED) inflateEnd(&pJob->zs);
    if (pJob->ulCrc != pJob->ulCrcWant) nClose = UNZ_CRCERROR;
  } else {
    nClose = unzCloseCurrentFile(pJob->hZip);
  }
  pJob->fDataOpen = FALSE;
  if (nClose == UNZ_CRCERROR) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  StampFileTime(pJob->fdOut, pJob->tMtime);
  QueueFile(pJob);
  EndEntry(pJob);
  if (IsBatchFull(pJob)) CommitBatch(pJob);
}

// ReadEntry: decompresses one chunk of the current entry into its file.
static void ReadEntry(EXTRACTJOB* pJob) {
  unsigned long long cbLeft = pJob->cbEntry - pJob->cbEntryDone;
  unsigned int cbWant = cbLeft < EXTRACT_CHUNK ? (unsigned int)cbLeft : EXTRACT_CHUNK;
  int cbRead;

  if (cbWant == 0) {
    FinishEntry(pJob);
    return;
  }
  if (pJob->fZip64)
    cbRead = ReadOwnData(pJob, cbWant);
  else if (pJob->fEncrypted)
    cbRead = ReadEntry(&pJob->reader, pJob->abChunk, cbWant);
  else
    cbRead = unzReadCurrentFile(pJob->hZip, pJob->abChunk, cbWant);
  if (cbRead <= 0) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  if (pJob->fZip64) pJob->ulCrc = crc32(pJob->ulCrc, pJob->abChunk, (uInt)cbRead);
  if (!WriteAll(pJob->fdOut, pJob->abChunk, (size_t)cbRead)) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return;
  }
  WriteBackAsGrown(pJob, (unsigned long long)cbRead);
  pJob->cbEntryDone += (unsigned long long)cbRead;
  pJob->cbDone += (unsigned long long)cbRead;
}

// CountSome: adds up to 1024 entries' uncompressed sizes to the total for
// the progress bar, so that counting a large directory takes steps too.
static void CountSome(EXTRACTJOB* pJob) {
  unz_file_info64 info;
  int nErr = UNZ_OK;
  int i;

  if (!pJob->fCounting) {
    pJob->fCounting = TRUE;
    nErr = pJob->fAll ? unzGoToFirstFile(pJob->hZip) : unzGoToFilePos64(pJob->hZip, &pJob->pos);
  }
  for (i = 0; i < 1024 && nErr == UNZ_OK; i++) {
    if (pJob->szFolder[0] != 0)
      nErr = ReadEntryName(pJob, &info);
    else
      nErr =
          unzGetCurrentFileInfo64(pJob->hZip, &info, NULL, 0, pJob->abExtra, sizeof(pJob->abExtra), NULL, 0);
    if (nErr != UNZ_OK) break;
    EntryExtras(pJob, &info);
    if (pJob->szFolder[0] == 0 || IsEntryInFolder(pJob->szUtf8, pJob->szFolder))
      pJob->cbTotal += pJob->cbEntry;
    nErr = pJob->fAll ? unzGoToNextFile(pJob->hZip) : UNZ_END_OF_LIST_OF_FILE;
  }
  if (nErr != UNZ_OK) pJob->nPhase = XP_FIRST;
}

int ExtractBegin(EXTRACTJOB* pJob, const char* pszArchive, const char* pszDest, const unz64_file_pos* pPos) {
  char szPart[EXTRACT_PATH];
  size_t ib;
  int nErrMake = 0;

  ForgetJobAtExit(pJob);  // begun again without its end
  memset(pJob, 0, sizeof(*pJob));
  pJob->fdDest = -1;
  pJob->fdArchive = -1;
  pJob->fdFolder = -1;
  pJob->fdOut = -1;
  pJob->fAll = pPos == NULL;
  WatchJobAtExit(pJob);
  if (pPos != NULL) pJob->pos = *pPos;

  pJob->hZip = unzOpen(pszArchive);
  if (pJob->hZip == NULL) return XB_ARCHIVE;
  pJob->fdArchive = open(pszArchive, O_RDONLY | O_CLOEXEC);
  pJob->cbArchive = ArchiveFileSize(pszArchive);

  // The destination is the user's choice: its own path may hold links.
  // Its missing folders are made one by one.
  if (strlen(pszDest) >= sizeof(szPart)) {
    unzClose(pJob->hZip);
    pJob->hZip = NULL;
    return XB_DESTINATION;
  }
  strcpy(szPart, pszDest);
  for (ib = 1; szPart[ib] != 0; ib++) {
    if (szPart[ib] != '/') continue;
    szPart[ib] = 0;
    if (mkdir(szPart, 0777) != 0 && errno != EEXIST && nErrMake == 0) nErrMake = errno;
    szPart[ib] = '/';
  }
  if (mkdir(szPart, 0777) != 0 && errno != EEXIST && nErrMake == 0) nErrMake = errno;
  pJob->fdDest = open(pszDest, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pJob->fdDest < 0) {
    // The first folder that could not be made says why, else the open.
    pJob->nErrDestination = nErrMake != 0 ? nErrMake : errno;
    unzClose(pJob->hZip);
    pJob->hZip = NULL;
    if (pJob->fdArchive >= 0) close(pJob->fdArchive);
    pJob->fdArchive = -1;
    return XB_DESTINATION;
  }
  RemoveStaleTemporaries(pJob->fdDest);
  pJob->nPhase = XP_COUNT;
  return 0;
}

int ExtractStep(EXTRACTJOB* pJob, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  int nAsk;

  do {
    switch (pJob->nPhase) {
      case XP_COUNT:
        CountSome(pJob);
        break;
      case XP_FIRST:
        if ((pJob->fAll ? unzGoToFirstFile(pJob->hZip) : unzGoToFilePos64(pJob->hZip, &pJob->pos)) !=
            UNZ_OK) {
          if (!pJob->fAll) SkipEntry(pJob, XK_DAMAGED, TEXT("(the entry is not found)"));
          pJob->nPhase = XP_DONE;
        } else {
          pJob->nPhase = XP_ENTRY;
        }
        break;
      case XP_ENTRY:
        nAsk = ExamineEntry(pJob);
        if (nAsk != XS_MORE) {
          CommitBatch(pJob);
          return nAsk;
        }
        break;
      case XP_CHECK:
        nAsk = CheckExisting(pJob);
        if (nAsk != XS_MORE) {
          CommitBatch(pJob);
          return nAsk;
        }
        break;
      case XP_OPEN:
        OpenEntry(pJob);
        break;
      case XP_DATA:
        ReadEntry(pJob);
        break;
      case XP_NEXT:
        // Any answer but the end of the list is a directory that cannot
        // be walked further; it is reported, the rest stays written.
        nAsk = unzGoToNextFile(pJob->hZip);
        if (nAsk == UNZ_OK) {
          pJob->nPhase = XP_ENTRY;
        } else {
          if (nAsk != UNZ_END_OF_LIST_OF_FILE)
            SkipEntry(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
          pJob->nPhase = XP_DONE;
        }
        break;
      default:
        CommitBatch(pJob);
        return XS_DONE;
    }
  } while (GetTickCount() - dwStart < msBudget || pJob->nPhase == XP_DONE);
  // No file waits past the step: between steps every finished file has
  // its name, and a cancel leaves nothing half done.
  CommitBatch(pJob);
  return XS_MORE;
}

void ExtractAnswerReplace(EXTRACTJOB* pJob, int idAnswer) {
  if (idAnswer == IDYES) {
    pJob->fReplace = TRUE;
    return;  // XP_OPEN goes on
  }
  SkipEntry(pJob, XK_KEPT);
  EndEntry(pJob);
  if (idAnswer == IDCANCEL) {
    pJob->fCancelled = TRUE;
    pJob->nPhase = XP_DONE;
  }
}

void ExtractReplaceAll(EXTRACTJOB* pJob, int idAnswer) {
  pJob->idReplaceAll = idAnswer == IDYES ? IDYES : IDNO;
  ExtractAnswerReplace(pJob, pJob->idReplaceAll);
}

int ExtractTakeFolder(EXTRACTJOB* pJob, int cLevels) {
  unz_file_info64 info;
  char* psz = pJob->szFolder;

  if (pJob->hZip == NULL || pJob->fAll || cLevels <= 0) return -1;
  if (unzGoToFilePos64(pJob->hZip, &pJob->pos) != UNZ_OK || ReadEntryName(pJob, &info) != UNZ_OK ||
      SafeEntryPath(pJob->szUtf8, pJob->szFolder, sizeof(pJob->szFolder)) != NAME_SAFE) {
    pJob->szFolder[0] = 0;
    return -1;
  }
  // The folder ends before the entry's last component: its name.
  while (cLevels-- > 0) {
    psz = strchr(psz, '/');
    if (psz == NULL) {
      pJob->szFolder[0] = 0;
      return -1;
    }
    if (cLevels > 0) psz++;
  }
  *psz = 0;
  pJob->fAll = TRUE;
  return 0;
}

void ExtractSetPassword(EXTRACTJOB* pJob, const char* pszPassword) {
  snprintf(pJob->szPassword, sizeof(pJob->szPassword), "%s", pszPassword != NULL ? pszPassword : "");
}

void ExtractCancel(EXTRACTJOB* pJob) {
  DiscardBatch(pJob);
  if (pJob->nPhase == XP_DONE) return;  // nothing was left to stop
  EndEntry(pJob);
  pJob->fCancelled = TRUE;
  pJob->nPhase = XP_DONE;
}

void ExtractEnd(EXTRACTJOB* pJob) {
  ForgetJobAtExit(pJob);
  if (pJob->hZip == NULL) return;  // never begun, or ended already
  if (pJob->nPhase != XP_DONE) ExtractCancel(pJob);
  if (pJob->hZip != NULL) unzClose(pJob->hZip);
  pJob->hZip = NULL;
  if (pJob->fdDest >= 0) close(pJob->fdDest);
  pJob->fdDest = -1;
  if (pJob->fdArchive >= 0) close(pJob->fdArchive);
  pJob->fdArchive = -1;
  memset(pJob->szPassword, 0, sizeof(pJob->szPassword));
}
