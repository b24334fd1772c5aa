// The extraction engine's step machine: ExtractBegin, ExtractStep and
// their answers. One entry at a time: its record is read and checked, its
// folders are made, and a stored or deflated file, its local header read
// here once, is handed to the writer (extractwrite.cpp), which reads it on
// the pool through an entry reader, syncs it and renames it into place;
// any other (encrypted, or another method) is decompressed here by the
// same entry reader into its temporary (a large xz or bzip2
// entry by blocks on the pool, blockdecode.cpp), which then waits for
// its sync and rename like the others. Links and folder times wait for the
// end of the job (extractlater.cpp), once every file is written.
#include "archive/extract/extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "archive/zip/entryname.h"
#include "archive/extract/extractparts.h"
#include "archive/zip/names.h"
#include "platform/crtfile/zipio.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"

#define MADE_BY_UNIX 3

enum {
  XP_COUNT,
  XP_FIRST,
  XP_ENTRY,
  XP_MET,
  XP_CHECK,
  XP_ASK,
  XP_OPEN,
  XP_DATA,
  XP_BLOCKS,
  XP_NEXT,
  XP_FILES_END,
  XP_LATER,
  XP_DONE
};

#define WAIT_SLICE 5  // ms waited at a time for the pool, within a step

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

// ReadEntryName: the current entry's record, with its name decoded and in
// UTF-8 (szText, szUtf8). ReadEntryRecord's answer.
static int ReadEntryName(EXTRACTJOB* pJob) {
  const CentralRecord& info = pJob->record.info;
  int nRead = ReadEntryRecord(&pJob->archive, &pJob->record, pJob->szName, sizeof(pJob->szName),
                              pJob->abExtra, sizeof(pJob->abExtra));

  if (nRead != ENTRY_OPENED) return nRead;
  DecodeEntryName(info.flag, pJob->szName, pJob->record.cbName, pJob->abExtra,
                  info.size_file_extra < sizeof(pJob->abExtra) ? info.size_file_extra : sizeof(pJob->abExtra),
                  pJob->szText, ENTRY_NAME_MAX);
  ToUtf8(pJob->szText, pJob->szUtf8);
  return ENTRY_OPENED;
}

// IsFolderEntry: whether the current entry, read by ReadEntryName, is a
// folder: its name ends in a separator, or its attributes say so.
static BOOL IsFolderEntry(const EXTRACTJOB* pJob) {
  const CentralRecord& info = pJob->record.info;
  BOOL fUnix = (info.version >> 8) == MADE_BY_UNIX;
  unsigned int uUnixMode = fUnix ? (unsigned int)(info.external_fa >> 16) : 0;
  size_t cch = strlen(pJob->szUtf8);

  return (cch > 0 && IsNameSeparator((unsigned char)pJob->szUtf8[cch - 1])) ||
         (fUnix && (uUnixMode & S_IFMT) == S_IFDIR) || (!fUnix && (info.external_fa & 0x10));
}

// EndEntry: leaves the current entry, open parts closed.
static void EndEntry(EXTRACTJOB* pJob) {
  EndBlocks(pJob);  // its tasks write into the temporary
  RemoveTemp(pJob);
  if (pJob->fDataOpen) CloseEntryReader(&pJob->reader);
  pJob->fDataOpen = FALSE;
  ReleaseFolder(pJob, pJob->iFolder);  // unless the writer holds it now
  pJob->iFolder = -1;
  pJob->fdFolder = -1;
  pJob->nPhase = pJob->fAll ? XP_NEXT : XP_FILES_END;
}

// ReadLinkTarget: a link entry's target, its data, into pszTarget (of
// LINK_TARGET_MAX bytes). FALSE when it cannot be read, is too long or
// holds a byte 0.
static BOOL ReadLinkTarget(EXTRACTJOB* pJob, char* pszTarget) {
  int cb = 0;
  int cbRead;

  if (pJob->record.cbSize >= LINK_TARGET_MAX || pJob->record.fEncrypted ||
      OpenEntryReader(&pJob->reader, &pJob->archive, &pJob->record, "") != ENTRY_OPENED)
    return FALSE;
  while ((cbRead = ReadEntry(&pJob->reader, pszTarget + cb, (unsigned int)(LINK_TARGET_MAX - 1 - cb))) > 0)
    cb += cbRead;
  CloseEntryReader(&pJob->reader);
  if (cbRead != 0) return FALSE;
  pszTarget[cb] = 0;
  return strlen(pszTarget) == (size_t)cb;
}

// TakesEntry: whether the job takes the current entry (its pfnTake, when
// it has one, says so).
static BOOL TakesEntry(EXTRACTJOB* pJob) {
  ENTRYPLACE pos;

  if (pJob->pfnTake == NULL) return TRUE;
  if (!GetCurrentPlace(&pJob->archive, &pos)) return FALSE;
  return pJob->pfnTake(pJob->pvTake, &pos);
}

// KeepLastName: a safe relative path cut to its last component.
static void KeepLastName(char* pszPath) {
  char* pszLast = strrchr(pszPath, '/');

  if (pszLast != NULL) memmove(pszPath, pszLast + 1, strlen(pszLast + 1) + 1);
}

// ExamineEntry: reads the current entry's record and decides what to do
// with it. Returns XS_MORE, or the question the caller must answer.
static int ExamineEntry(EXTRACTJOB* pJob) {
  const CentralRecord& info = pJob->record.info;
  WCHAR szWhy[8];
  unsigned int uUnixMode;
  BOOL fUnix;
  BOOL fFolder;
  int nCheck;
  int fd;

  pJob->fReplace = FALSE;
  pJob->fPasswordAsked = FALSE;
  if (ReadEntryName(pJob) != ENTRY_OPENED) {
    SkipEntry(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
    pJob->nPhase = XP_FILES_END;  // the walk cannot go on past a bad record
    return XS_MORE;
  }
  if ((pJob->szFolder[0] != 0 && !IsEntryInFolder(pJob->szUtf8, pJob->szFolder)) || !TakesEntry(pJob)) {
    EndEntry(pJob);  // not among the chosen folder's entries, or not among those taken
    return XS_MORE;
  }
  ShownName(pJob->szShown, pJob->szText);

  fUnix = (info.version >> 8) == MADE_BY_UNIX;
  uUnixMode = fUnix ? (unsigned int)(info.external_fa >> 16) : 0;
  fFolder = IsFolderEntry(pJob);

  nCheck = SafeEntryPath(pJob->szUtf8, pJob->szPath, sizeof(pJob->szPath));
  if (nCheck == NAME_NOTHING) {
    EndEntry(pJob);  // "./" and the like: nothing to write, nothing to report
    return XS_MORE;
  }
  // A name of this program's temporaries is refused: the next extraction
  // into its folder would take the file for one left behind.
  if (nCheck == NAME_SAFE && HasTempName(pJob->szPath)) nCheck = NAME_UNSAFE;
  if (nCheck != NAME_SAFE) {
    // An empty name is shown by a mark, not as a blank.
    SkipEntry(pJob, nCheck == NAME_TOOLONG ? XK_TOOLONG : XK_UNSAFE,
              pJob->szText[0] == 0 ? TEXT("(no name)") : NULL);
    EndEntry(pJob);
    return XS_MORE;
  }
  if (pJob->fFlat) {
    if (fFolder) {
      EndEntry(pJob);  // nothing to make: every file goes in the destination itself
      return XS_MORE;
    }
    KeepLastName(pJob->szPath);
  }
  // A link is made at the end, when nothing can be written through it.
  if (fUnix && (uUnixMode & S_IFMT) == S_IFLNK) {
    if (ReadLinkTarget(pJob, (char*)pJob->abChunk))  // free between entries
      KeepLink(pJob, (char*)pJob->abChunk);
    else
      SkipEntry(pJob, XK_LINK);
    EndEntry(pJob);
    return XS_MORE;
  }
  // A name, or a folder of it, that a file under way takes waits for that
  // file to be in place, so that it meets it.
  if (IsPathMet(pJob, pJob->szPath)) {
    pJob->nPhase = XP_MET;
    return XS_MORE;
  }

  CentralEntryTimes(&pJob->record, &pJob->times);
  if (fFolder) {
    fd = OpenFolder(pJob, pJob->szPath, CountComponents(pJob->szPath));
    if (fd < 0) {
      SkipForErrno(pJob, errno);
    } else {
      close(fd);
      pJob->cFolders++;
      // A local header that does not check out leaves the central record's times.
      ReadLocalHeader(&pJob->archive, &pJob->record, pJob->abChunk, &pJob->ullData, &pJob->times);
      KeepFolderTime(pJob, ChooseEntryTime(&pJob->times), ChooseEntryNsec(&pJob->times));
    }
    EndEntry(pJob);
    return XS_MORE;
  }

  switch (CheckEntryMethod(&pJob->record, TEXT(""), szWhy, 8)) {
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

  pJob->cbEntry = pJob->record.cbSize;
  pJob->uMode = EntryFileMode(fUnix, uUnixMode);

  pJob->pszLeaf = strrchr(pJob->szPath, '/');
  pJob->pszLeaf = pJob->pszLeaf != NULL ? pJob->pszLeaf + 1 : pJob->szPath;
  pJob->iFolder = AcquireFolder(
      pJob, pJob->szPath, pJob->pszLeaf > pJob->szPath ? (size_t)(pJob->pszLeaf - pJob->szPath - 1) : 0);
  if (pJob->iFolder == FOLDERS_FULL) {  // every folder kept is in use: after the files under way
    pJob->iFolder = -1;
    pJob->nPhase = XP_MET;
    return XS_MORE;
  }
  if (pJob->iFolder < 0) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->fdFolder = pJob->rgFolders[pJob->iFolder].fd;

  pJob->nPhase = XP_CHECK;
  return XS_MORE;
}

// CheckExisting: asks before a file of the entry's name is replaced,
// unless an answer to all was given; a folder of that name is kept
// without asking.
static int CheckExisting(EXTRACTJOB* pJob) {
  struct stat st;

  pJob->nPhase = XP_OPEN;
  if (!MayPathExist(pJob, pJob->iFolder, HashPath(pJob->szPath, strlen(pJob->szPath)))) return XS_MORE;
  if (fstatat(pJob->fdFolder, pJob->pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return XS_MORE;
  if (S_ISDIR(st.st_mode)) {
    SkipEntry(pJob, XK_KEPT);
    EndEntry(pJob);
    return XS_MORE;
  }
  if (pJob->nReplaceAll == 0) return XS_ASK_REPLACE;
  ExtractAnswerReplace(pJob, pJob->nReplaceAll);
  return XS_MORE;
}

BOOL ExtractReplaceDetails(const EXTRACTJOB* pJob, unsigned long long* pcbThere, long long* ptThere,
                           unsigned long long* pcbEntry, long long* ptEntry) {
  struct stat st;

  *pcbEntry = pJob->cbEntry;
  *ptEntry = ChooseEntryTime(&pJob->times);
  if (pJob->fdFolder < 0 || pJob->pszLeaf == NULL ||
      fstatat(pJob->fdFolder, pJob->pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return FALSE;
  *pcbThere = (unsigned long long)st.st_size;
  *ptThere = (long long)st.st_mtime;
  return TRUE;
}

// OverlapsRead: whether the entry's bytes, from its local header to the
// end of its data, overlap those of an entry read before (many records
// pointing into one block of data make a bomb); else they are noted. The
// ranges are kept merged, so an archive whose entries lie one after the
// other keeps one range; when the table is full the rest is not checked.
static BOOL OverlapsRead(EXTRACTJOB* pJob, unsigned long long ullStart, unsigned long long ullEnd) {
  EXTRACTRANGE* rg = pJob->rgRanges;
  int iLow = 0;
  int iHigh = pJob->cRanges;
  int iMid;

  // iLow: the first range that ends after ullStart.
  while (iLow < iHigh) {
    iMid = (iLow + iHigh) / 2;
    if (rg[iMid].ullEnd <= ullStart)
      iLow = iMid + 1;
    else
      iHigh = iMid;
  }
  if (iLow < pJob->cRanges && rg[iLow].ullStart < ullEnd) return TRUE;
  if (iLow > 0 && rg[iLow - 1].ullEnd == ullStart) {
    rg[iLow - 1].ullEnd = ullEnd;
    if (iLow < pJob->cRanges && rg[iLow].ullStart == ullEnd) {
      rg[iLow - 1].ullEnd = rg[iLow].ullEnd;
      memmove(rg + iLow, rg + iLow + 1, (size_t)(pJob->cRanges - iLow - 1) * sizeof(rg[0]));
      pJob->cRanges--;
    }
    return FALSE;
  }
  if (iLow < pJob->cRanges && rg[iLow].ullStart == ullEnd) {
    rg[iLow].ullStart = ullStart;
    return FALSE;
  }
  if (pJob->cRanges == EXTRACT_RANGES) return FALSE;
  memmove(rg + iLow + 1, rg + iLow, (size_t)(pJob->cRanges - iLow) * sizeof(rg[0]));
  rg[iLow].ullStart = ullStart;
  rg[iLow].ullEnd = ullEnd;
  pJob->cRanges++;
  return FALSE;
}

// FitsLane: whether the decoder of the current entry, whose data is at
// ullData, takes little enough memory to run on a lane beside the others,
// as the stream's first bytes say.
static BOOL FitsLane(EXTRACTJOB* pJob) {
  unsigned int uMethod = pJob->record.uMethod;
  size_t cb = pJob->record.cbCompressed < DECODER_HEADER_BYTES ? (size_t)pJob->record.cbCompressed
                                                                : DECODER_HEADER_BYTES;

  if (uMethod == METHOD_STORED || uMethod == METHOD_DEFLATED || uMethod == METHOD_DEFLATE64) return TRUE;
  return ReadAt(pJob->archive.fd, pJob->abChunk, cb, pJob->ullData) &&
         DecoderMemory(uMethod, pJob->record.uFlags, pJob->cbEntry, pJob->abChunk, cb) <= EXTRACT_LANE_MEMORY;
}

// WriteOnPool: the current entry, not encrypted, checked here (its local
// header against its record, its data's place inside the file and apart
// from the entries read before) and handed to the writer, which decodes it
// on the pool. FALSE, with nothing done, for an entry whose decoder takes
// more memory than a lane may, or that the step machine's reader reports
// on as it opens (a method's own answers).
static BOOL WriteOnPool(EXTRACTJOB* pJob) {
  BOOL fPlain = pJob->record.uMethod == METHOD_STORED || pJob->record.uMethod == METHOD_DEFLATED;

  if (ReadLocalHeader(&pJob->archive, &pJob->record, pJob->abChunk, &pJob->ullData, &pJob->times) != ENTRY_OPENED) {
    if (!fPlain) return FALSE;
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return TRUE;
  }
  if (!FitsLane(pJob)) return FALSE;
  if (OverlapsRead(pJob, pJob->record.ullLocal, pJob->ullData + pJob->record.cbCompressed)) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return TRUE;
  }
  WriteFileOnPool(pJob);
  EndEntry(pJob);
  return TRUE;
}

// OpenEntry: opens the current entry's data and its temporary file. The
// password kept for the job is tried first; when it does not open the
// entry, the caller is asked for one for this entry (XS_ASK_PASSWORD),
// once; no answer, or a wrong one, leaves the entry unwritten.
static int OpenEntry(EXTRACTJOB* pJob) {
  int nOpen;

  // Encrypted entries stay here, where a password is asked for.
  if (!pJob->record.fEncrypted && IsDecoderMethod(pJob->record.uMethod) && !TakesBlocks(pJob) && WriteOnPool(pJob))
    return XS_MORE;
  nOpen = OpenEntryReader(&pJob->reader, &pJob->archive, &pJob->record, pJob->szPassword);
  // The empty password, while none was given, opens nothing: the
  // traditional cipher's check passes for one password in 256, the empty
  // one too, and the entry would be read as damaged instead of asked for.
  if (nOpen == ENTRY_OPENED && pJob->record.fEncrypted && pJob->szPassword[0] == 0) {
    CloseEntryReader(&pJob->reader);
    nOpen = ENTRY_WRONG_PASSWORD;
  }
  if (nOpen == ENTRY_WRONG_PASSWORD && !pJob->fPasswordAsked) {
    pJob->fPasswordAsked = TRUE;
    return XS_ASK_PASSWORD;
  }
  if (nOpen != ENTRY_OPENED) {
    SkipEntry(pJob, nOpen == ENTRY_WRONG_PASSWORD ? XK_PASSWORD
                    : nOpen == ENTRY_UNREADABLE   ? XK_METHOD
                    : nOpen == ENTRY_NO_MEMORY    ? XK_NOMEMORY
                                                  : XK_DAMAGED);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->fDataOpen = TRUE;
  if (OverlapsRead(pJob, pJob->record.ullLocal, pJob->reader.ullEnd)) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return XS_MORE;
  }
  if (OpenTemp(pJob) != 0) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->cbEntryDone = 0;
  pJob->nPhase = StartBlocks(pJob) ? XP_BLOCKS : XP_DATA;
  return XS_MORE;
}

// PlaceEntry: the data is whole, and sound or not; a file that is sound
// is added to the batch that is synced and renamed into place.
static void PlaceEntry(EXTRACTJOB* pJob, BOOL fSound) {
  pJob->times = pJob->reader.times;  // the local header's, read as the reader opened
  CloseEntryReader(&pJob->reader);
  pJob->fDataOpen = FALSE;
  if (!fSound) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  StampFileTime(pJob->fdOut, ChooseEntryTime(&pJob->times), ChooseEntryNsec(&pJob->times));
  QueueWrittenFile(pJob);
  EndEntry(pJob);
}

// FinishEntry: the data is whole; the reader's end check (the stream
// ended at the compressed size, the size, the CRC) decides.
static void FinishEntry(EXTRACTJOB* pJob) {
  PlaceEntry(pJob, ReadEntry(&pJob->reader, pJob->abChunk, 1) == 0);
}

// StepEntryBlocks: the entry decoded by blocks, a step of it. Anything the
// blocks cannot vouch for goes to the reader, still at the data's start,
// with the temporary emptied.
static void StepEntryBlocks(EXTRACTJOB* pJob, DWORD msWait) {
  switch (StepBlocks(pJob, msWait)) {
    case BLOCKS_MORE:
      return;
    case BLOCKS_DONE:
      pJob->cByBlocks++;
      PlaceEntry(pJob, TRUE);
      return;
    case BLOCKS_DAMAGED:
      PlaceEntry(pJob, FALSE);
      return;
    case BLOCKS_FAILED:
      SkipForErrno(pJob, pJob->blocks.nErr);
      EndEntry(pJob);
      return;
    default:
      break;
  }
  pJob->cbDone -= pJob->cbEntryDone;
  pJob->cbEntryDone = 0;
  if (ftruncate(pJob->fdOut, 0) != 0 || lseek(pJob->fdOut, 0, SEEK_SET) != 0) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return;
  }
  pJob->nPhase = XP_DATA;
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
  cbRead = ReadEntry(&pJob->reader, pJob->abChunk, cbWant);
  if (cbRead <= 0) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  if (!WriteAll(pJob->fdOut, pJob->abChunk, (size_t)cbRead)) {
    SkipForErrno(pJob, errno);
    EndEntry(pJob);
    return;
  }
  // Written back as it grows, as the lanes do: else the whole file waits
  // for the group's sync, after its last byte is decoded.
  WriteBackAsGrown(pJob->fdOut, pJob->cbEntryDone, (unsigned long long)cbRead);
  pJob->cbEntryDone += (unsigned long long)cbRead;
  pJob->cbDone += (unsigned long long)cbRead;
}

// CountSome: adds up to 1024 entries' uncompressed sizes to the total for
// the progress bar, so that counting a large directory takes steps too.
static void CountSome(EXTRACTJOB* pJob) {
  unzFile hZip = pJob->archive.hZip;
  int nErr = UNZ_OK;
  int i;

  if (!pJob->fCounting) {
    pJob->fCounting = TRUE;
    nErr = pJob->fAll ? unzGoToFirstFile(hZip) : GoToEntry(&pJob->archive, &pJob->pos) ? UNZ_OK : UNZ_BADZIPFILE;
  }
  for (i = 0; i < 1024 && nErr == UNZ_OK; i++) {
    if (ReadEntryName(pJob) != ENTRY_OPENED) {
      nErr = UNZ_BADZIPFILE;  // counted so far; the walk reports the record
      break;
    }
    if ((pJob->szFolder[0] == 0 || IsEntryInFolder(pJob->szUtf8, pJob->szFolder)) && TakesEntry(pJob)) {
      pJob->cbTotal += pJob->record.cbSize;
      if (!IsFolderEntry(pJob)) pJob->cFilesTotal++;
    }
    nErr = pJob->fAll ? unzGoToNextFile(hZip) : UNZ_END_OF_LIST_OF_FILE;
  }
  if (nErr != UNZ_OK) pJob->nPhase = XP_FIRST;
}

// MakeDestFolder: makes one of the destination's folders, the first cch
// bytes of pJob->szDest, and notes it when made. FALSE with errno set
// when it could not be made and is not there.
static BOOL MakeDestFolder(EXTRACTJOB* pJob, size_t cch) {
  struct stat st;
  BOOL fMade;
  char ch = pJob->szDest[cch];

  pJob->szDest[cch] = 0;
  fMade = mkdir(pJob->szDest, 0777) == 0;
  if (!fMade && errno != EEXIST) {
    pJob->szDest[cch] = ch;
    return FALSE;
  }
  if (fMade && pJob->cDestMade < EXTRACT_DEST_LEVELS && lstat(pJob->szDest, &st) == 0) {
    pJob->rgDestMade[pJob->cDestMade].ullDev = (unsigned long long)st.st_dev;
    pJob->rgDestMade[pJob->cDestMade].ullIno = (unsigned long long)st.st_ino;
    pJob->rgcchDestMade[pJob->cDestMade++] = cch;
  }
  pJob->szDest[cch] = ch;
  errno = fMade ? 0 : EEXIST;
  return TRUE;
}

// FreeJob: the job's memory and the job itself let go.
static void FreeJob(EXTRACTJOB* pJob) {
  FreeJobMemory(pJob);
  VirtualFree(pJob, 0, MEM_RELEASE);
}

int ExtractBegin(EXTRACTJOB** ppJob, const char* pszArchive, const char* pszDest, const ENTRYPLACE* pPos,
                 const EXTRACTOPTIONS* pOptions, int* pnErrDestination) {
  EXTRACTJOB* pJob;
  size_t ib;
  int nErrMake = 0;
  BOOL fMadeDest;
  unz_global_info64 global;

  *ppJob = NULL;
  if (pnErrDestination != NULL) *pnErrDestination = 0;
  // The kernel's pages read as zeros: only what starts otherwise is set,
  // and the job's large rooms are touched only as they are used.
  pJob = (EXTRACTJOB*)VirtualAlloc(NULL, sizeof(EXTRACTJOB), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pJob == NULL) return XB_MEMORY;
  pJob->fdDest = -1;
  pJob->archive.fd = -1;
  pJob->fdFolder = -1;
  pJob->fdOut = -1;
  pJob->iFolder = -1;
  pJob->fAll = pPos == NULL;
  if (pOptions != NULL)
    pJob->options = *pOptions;
  else
    ExtractDefaultOptions(&pJob->options);
  if (pPos != NULL) pJob->pos = *pPos;

  // One descriptor serves minizip's walk and the reading of the data, so
  // a file replaced meanwhile cannot mix two archives' offsets.
  if (OpenZipArchive(&pJob->archive, pszArchive) != 0) {
    FreeJob(pJob);
    return XB_ARCHIVE;
  }
  // The tables are sized to the entries the directory counts; a count
  // that is wrong costs speed (a smaller ring of files under way), never
  // a file.
  if (unzGetGlobalInfo64(pJob->archive.hZip, &global) != UNZ_OK) global.number_entry = 0;
  if (!TakeJobMemory(pJob, global.number_entry)) {
    CloseZipArchive(&pJob->archive);
    FreeJob(pJob);
    return XB_MEMORY;
  }

  // The destination is the user's choice: its own path may hold links.
  // Its missing folders are made one by one, and noted, so that those left
  // empty go again.
  if (strlen(pszDest) >= sizeof(pJob->szDest)) {
    CloseZipArchive(&pJob->archive);
    FreeJob(pJob);
    return XB_DESTINATION;
  }
  strcpy(pJob->szDest, pszDest);
  for (ib = 1; pJob->szDest[ib] != 0; ib++) {
    if (pJob->szDest[ib] == '/' && !MakeDestFolder(pJob, ib) && nErrMake == 0) nErrMake = errno;
  }
  fMadeDest = MakeDestFolder(pJob, ib) && errno == 0;
  if (!fMadeDest && errno != EEXIST && nErrMake == 0) nErrMake = errno;
  pJob->fdDest = open(pszDest, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pJob->fdDest < 0) {
    // The first folder that could not be made says why, else the open.
    if (pnErrDestination != NULL) *pnErrDestination = nErrMake != 0 ? nErrMake : errno;
    RemoveLeftFolders(pJob);
    CloseZipArchive(&pJob->archive);
    FreeJob(pJob);
    return XB_DESTINATION;
  }
  WatchJobAtExit(pJob);
  StartWriter(pJob, fMadeDest);
  pJob->nPhase = XP_COUNT;
  *ppJob = pJob;
  return 0;
}

// WaitForWriter: pumps the writer (once at least, whatever the step's
// time) until it is idle or the step's time is up; TRUE once it is idle.
static BOOL WaitForWriter(EXTRACTJOB* pJob, DWORD dwStart, DWORD msBudget) {
  DWORD msSpent;

  PumpWriter(pJob, 0, TRUE);
  while (!IsWriterIdle(pJob)) {
    msSpent = GetTickCount() - dwStart;
    if (msSpent >= msBudget) return FALSE;
    PumpWriter(pJob, msBudget - msSpent < WAIT_SLICE ? msBudget - msSpent : WAIT_SLICE, TRUE);
  }
  return TRUE;
}

int ExtractStep(EXTRACTJOB* pJob, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  int nAsk;

  do {
    // Once an entry: each call takes the pool's lock, which its threads share.
    if (pJob->nPhase == XP_ENTRY) PumpWriter(pJob, 0, FALSE);
    switch (pJob->nPhase) {
      case XP_COUNT:
        CountSome(pJob);
        break;
      case XP_FIRST:
        if (pJob->fAll ? unzGoToFirstFile(pJob->archive.hZip) != UNZ_OK : !GoToEntry(&pJob->archive, &pJob->pos)) {
          if (!pJob->fAll) SkipEntry(pJob, XK_DAMAGED, TEXT("(the entry is not found)"));
          pJob->nPhase = XP_FILES_END;
        } else {
          pJob->nPhase = XP_ENTRY;
        }
        break;
      case XP_ENTRY:
        nAsk = ExamineEntry(pJob);
        if (nAsk != XS_MORE) return nAsk;
        break;
      case XP_MET:
        // The entry is looked at again once the files under way are done.
        if (WaitForWriter(pJob, dwStart, msBudget)) pJob->nPhase = XP_ENTRY;
        break;
      case XP_CHECK:
        nAsk = CheckExisting(pJob);
        if (nAsk == XS_ASK_REPLACE && !IsWriterIdle(pJob)) {
          pJob->nPhase = XP_ASK;
          break;
        }
        if (nAsk != XS_MORE) return nAsk;
        break;
      case XP_ASK:
        // The files before a question are in place before it is asked, so
        // that an answer that stops keeps them, as it keeps what it saw.
        if (WaitForWriter(pJob, dwStart, msBudget)) {
          pJob->nPhase = XP_OPEN;
          return XS_ASK_REPLACE;
        }
        break;
      case XP_OPEN:
        if (!HasRoomToWrite(pJob)) {
          PumpWriter(pJob, msBudget > 0 ? WAIT_SLICE : 0, FALSE);
          break;
        }
        nAsk = OpenEntry(pJob);
        if (nAsk != XS_MORE) return nAsk;
        break;
      case XP_DATA:
        ReadEntry(pJob);
        break;
      case XP_BLOCKS:
        StepEntryBlocks(pJob, msBudget > 0 ? WAIT_SLICE : 0);
        break;
      case XP_NEXT:
        // Any answer but the end of the list is a directory that cannot
        // be walked further; it is reported, the rest stays written.
        nAsk = unzGoToNextFile(pJob->archive.hZip);
        if (nAsk == UNZ_OK) {
          pJob->nPhase = XP_ENTRY;
        } else {
          if (nAsk != UNZ_END_OF_LIST_OF_FILE)
            SkipEntry(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
          pJob->nPhase = XP_FILES_END;
        }
        break;
      case XP_FILES_END:
        if (WaitForWriter(pJob, dwStart, msBudget)) pJob->nPhase = XP_LATER;
        break;
      case XP_LATER:
        if (!DoLater(pJob)) pJob->nPhase = XP_DONE;
        break;
      default:
        return XS_DONE;
    }
  } while (GetTickCount() - dwStart < msBudget || pJob->nPhase == XP_DONE);
  return XS_MORE;
}

void ExtractAnswerReplace(EXTRACTJOB* pJob, int nAnswer) {
  if (nAnswer == XR_REPLACE) {
    pJob->fReplace = TRUE;
    return;  // XP_OPEN goes on
  }
  SkipEntry(pJob, XK_KEPT);
  EndEntry(pJob);
  if (nAnswer == XR_STOP) ExtractCancel(pJob);
}

void ExtractReplaceAll(EXTRACTJOB* pJob, int nAnswer) {
  pJob->nReplaceAll = nAnswer == XR_REPLACE ? XR_REPLACE : XR_KEEP;
  ExtractAnswerReplace(pJob, pJob->nReplaceAll);
}

void ExtractTakeOnly(EXTRACTJOB* pJob, EXTRACTTAKEPROC pfnTake, void* pv) {
  pJob->pfnTake = pfnTake;
  pJob->pvTake = pv;
}

void ExtractWithoutFolders(EXTRACTJOB* pJob) {
  pJob->fFlat = TRUE;
}

int ExtractTakeFolder(EXTRACTJOB* pJob, int cLevels) {
  char* psz = pJob->szFolder;

  if (pJob->archive.hZip == NULL || pJob->fAll || cLevels <= 0) return -1;
  if (!GoToEntry(&pJob->archive, &pJob->pos) || ReadEntryName(pJob) != ENTRY_OPENED ||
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
  // No answer keeps the password that opened the earlier entries: the
  // entry is tried with it once more, and left unwritten.
  if (pszPassword != NULL) snprintf(pJob->szPassword, sizeof(pJob->szPassword), "%s", pszPassword);
}

void ExtractCancel(EXTRACTJOB* pJob) {
  BOOL fLater = pJob->nPhase == XP_LATER;

  if (pJob->nPhase == XP_DONE) return;  // nothing was left to stop
  EndEntry(pJob);
  CancelWriter(pJob);
  if (fLater) CheckLinksMade(pJob);  // no link made stays unchecked
  pJob->fCancelled = TRUE;
  pJob->nPhase = XP_DONE;
}

void ExtractGetProgress(const EXTRACTJOB* pJob, EXTRACTPROGRESS* pProgress) {
  int i;

  pProgress->cbTotal = pJob->cbTotal;
  pProgress->cbDone = pJob->cbDone < pJob->cbTotal ? pJob->cbDone : pJob->cbTotal;
  pProgress->cFilesTotal = pJob->cFilesTotal;
  pProgress->cFilesDone = pJob->cWritten;
  for (i = 0; i < XK_COUNT; i++) pProgress->cFilesDone += pJob->rgcSkipped[i];
  if (pProgress->cFilesDone > pJob->cFilesTotal) pProgress->cFilesDone = pJob->cFilesTotal;
  memcpy(pProgress->szShown, pJob->szShown, sizeof(pProgress->szShown));
}

void ExtractGetSummary(const EXTRACTJOB* pJob, EXTRACTSUMMARY* pSummary) {
  pSummary->cWritten = pJob->cWritten;
  pSummary->cFolders = pJob->cFolders;
  pSummary->fCancelled = pJob->fCancelled;
  memcpy(pSummary->rgcSkipped, pJob->rgcSkipped, sizeof(pSummary->rgcSkipped));
  memcpy(pSummary->rgnErrno, pJob->rgnErrno, sizeof(pSummary->rgnErrno));
  memcpy(pSummary->rgszSkipped, pJob->rgszSkipped, sizeof(pSummary->rgszSkipped));
}

void ExtractAskedEntry(const EXTRACTJOB* pJob, const ZipArchive** ppArchive, const EntryRecord** ppRecord) {
  *ppArchive = &pJob->archive;
  *ppRecord = &pJob->record;
}

void ExtractEnd(EXTRACTJOB** ppJob, EXTRACTSUMMARY* pSummary) {
  EXTRACTJOB* pJob = *ppJob;

  if (pJob == NULL) return;  // never begun, or ended already
  *ppJob = NULL;
  ForgetJobAtExit(pJob);
  if (pJob->nPhase != XP_DONE) ExtractCancel(pJob);
  EndWriter(pJob);
  if (pJob->fCancelled || (pJob->cWritten == 0 && pJob->cFolders == 0)) RemoveLeftFolders(pJob);
  CloseZipArchive(&pJob->archive);
  if (pJob->fdDest >= 0) close(pJob->fdDest);
  if (pSummary != NULL) ExtractGetSummary(pJob, pSummary);
  memset(pJob->szPassword, 0, sizeof(pJob->szPassword));
  FreeJob(pJob);
}
