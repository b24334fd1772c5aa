// The extraction engine's step machine: ExtractBegin, ExtractStep and
// their answers. One entry at a time: its record is read and checked, its
// folders are made, and a file is handed to the writer (extractwrite.cpp),
// which writes it on the pool, syncs it and renames it into place; an
// encrypted entry is decompressed here, by the shared entry reader, into
// its temporary. Links and folder times wait for the end of the job
// (extractlater.cpp), once every file is written.
#include "archive/extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "archive/entryname.h"
#include "archive/extractparts.h"
#include "platform/crtfile/zipio.h"

#define ZIP64_MARK 0xFFFFFFFFull  // a 32-bit field that says "see the Zip64 field"
#define EXTRA_ZIP64 0x0001        // Zip64 extended information
#define MADE_BY_UNIX 3

enum {
  XP_COUNT,
  XP_FIRST,
  XP_ENTRY,
  XP_MET,
  XP_CHECK,
  XP_OPEN,
  XP_DATA,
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

// EntryExtras: the true sizes and offset (Zip64) and the extended
// timestamp from the entry's central extra field. Each Zip64 value is present only when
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
  }
  pJob->times.fLocalUnix = FALSE;
  pJob->times.fCentralUnix = FindTimestamp(pJob->abExtra, cbExtra, &pJob->times.tCentralUnix);
  pJob->times.ulDosDate = pInfo->dosDate;
}

// LocateEntry: the place of the current entry's local header, once its
// extra field was read (a Zip64 entry's may be there); FALSE when unknown.
static BOOL LocateEntry(EXTRACTJOB* pJob) {
  if (!pJob->fZip64) ReadDirectoryOffset(pJob);
  return pJob->ullOffset != ZIP64_MARK + 1;
}

// EndEntry: leaves the current entry, open parts closed.
static void EndEntry(EXTRACTJOB* pJob) {
  RemoveTemp(pJob);
  if (pJob->fDataOpen) CloseEntryReader(&pJob->reader);
  pJob->fDataOpen = FALSE;
  ReleaseFolder(pJob, pJob->iFolder);  // unless the writer holds it now
  pJob->iFolder = -1;
  pJob->fdFolder = -1;
  pJob->nPhase = pJob->fAll ? XP_NEXT : XP_FILES_END;
}

// ReadLinkTarget: a link entry's target, its data, into pszTarget (of
// LINK_TARGET_MAX bytes). FALSE when it cannot be read or is too long.
static BOOL ReadLinkTarget(EXTRACTJOB* pJob, char* pszTarget) {
  int cb;

  if (pJob->info.uncompressed_size >= LINK_TARGET_MAX || (pJob->info.flag & 1) != 0 ||
      unzOpenCurrentFile(pJob->hZip) != UNZ_OK)
    return FALSE;
  cb = unzReadCurrentFile(pJob->hZip, pszTarget, LINK_TARGET_MAX - 1);
  if (unzCloseCurrentFile(pJob->hZip) != UNZ_OK || cb < 0 ||
      (unsigned long long)cb != pJob->info.uncompressed_size)
    return FALSE;
  pszTarget[cb] = 0;
  return strlen(pszTarget) == (size_t)cb;  // no byte 0 inside
}

// ExamineEntry: reads the current entry's record and decides what to do
// with it. Returns XS_MORE, or the question the caller must answer.
static int ExamineEntry(EXTRACTJOB* pJob) {
  unz_file_info64& info = pJob->info;
  static char s_szTarget[LINK_TARGET_MAX];
  char* szTarget = s_szTarget;
  WCHAR szWhy[8];
  unsigned int uUnixMode;
  BOOL fUnix;
  BOOL fFolder;
  size_t cch;
  int nCheck;
  int fd;

  pJob->fReplace = FALSE;
  if (unzGetCurrentFileInfo64(pJob->hZip, &info, pJob->szName, sizeof(pJob->szName), pJob->abExtra,
                              sizeof(pJob->abExtra), NULL, 0) != UNZ_OK) {
    SkipEntry(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
    pJob->nPhase = XP_DONE;  // the walk cannot go on past a bad record
    return XS_MORE;
  }
  DecodeEntryName(info.flag, pJob->szName,
                  info.size_filename < sizeof(pJob->szName) ? info.size_filename : sizeof(pJob->szName) - 1,
                  pJob->abExtra,
                  info.size_file_extra < sizeof(pJob->abExtra) ? info.size_file_extra : sizeof(pJob->abExtra),
                  pJob->szText, ENTRY_NAME_MAX);
  ToUtf8(pJob->szText, pJob->szUtf8);
  ShownName(pJob->szShown, pJob->szText);

  fUnix = (info.version >> 8) == MADE_BY_UNIX;
  uUnixMode = fUnix ? (unsigned int)(info.external_fa >> 16) : 0;
  cch = strlen(pJob->szUtf8);
  fFolder = (cch > 0 && (pJob->szUtf8[cch - 1] == '/' || pJob->szUtf8[cch - 1] == '\\')) ||
            (fUnix && (uUnixMode & S_IFMT) == S_IFDIR) || (!fUnix && (info.external_fa & 0x10));

  nCheck = SafeEntryPath(pJob->szUtf8, pJob->szPath, sizeof(pJob->szPath));
  if (nCheck != NAME_SAFE) {
    SkipEntry(pJob, nCheck == NAME_TOOLONG ? XK_TOOLONG : XK_UNSAFE);
    EndEntry(pJob);
    return XS_MORE;
  }
  // A link is made at the end, when nothing can be written through it.
  if (fUnix && (uUnixMode & S_IFMT) == S_IFLNK) {
    if (ReadLinkTarget(pJob, szTarget))
      KeepLink(pJob, szTarget);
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

  if (fFolder) {
    fd = OpenFolder(pJob->fdDest, pJob->szPath, CountComponents(pJob->szPath));
    if (fd < 0) {
      SkipEntry(pJob, KindOfErrno(errno));
    } else {
      close(fd);
      pJob->cFolders++;
      EntryExtras(pJob, &info);
      if (LocateEntry(pJob))
        ReadLocalHeader(pJob->fdArchive, pJob->ullOffset, pJob->abChunk, &pJob->times, &pJob->ullData);
      KeepFolderTime(pJob, ChooseEntryTime(&pJob->times));
    }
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

  EntryExtras(pJob, &info);
  pJob->ulCrcWant = info.crc;
  pJob->uMethod = (unsigned int)info.compression_method;
  if (pJob->fZip64 && pJob->fEncrypted) {
    SkipEntry(pJob, XK_METHOD);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->uMode = EntryFileMode(fUnix, uUnixMode);

  LocateEntry(pJob);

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
    SkipEntry(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->fdFolder = pJob->rgFolders[pJob->iFolder].fd;

  pJob->nPhase = XP_CHECK;
  if (pJob->fEncrypted && !pJob->fPasswordAsked) {
    pJob->fPasswordAsked = TRUE;
    return XS_ASK_PASSWORD;
  }
  return XS_MORE;
}

// CheckExisting: asks before a file of the entry's name is replaced; a
// folder of that name is kept without asking.
static int CheckExisting(EXTRACTJOB* pJob) {
  struct stat st;

  pJob->nPhase = XP_OPEN;
  if (fstatat(pJob->fdFolder, pJob->pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return XS_MORE;
  if (S_ISDIR(st.st_mode)) {
    SkipEntry(pJob, XK_KEPT);
    EndEntry(pJob);
    return XS_MORE;
  }
  return XS_ASK_REPLACE;
}

// OpenEntry: hands the current entry to the writer, or, encrypted, opens
// its data and its temporary file here.
static void OpenEntry(EXTRACTJOB* pJob) {
  // The password given for the first encrypted entry serves the others
  // that it fits; the rest are not written.
  if (pJob->fEncrypted &&
      (pJob->szPassword[0] == 0 || !IsEntryPassword(pJob->hZip, &pJob->info, pJob->szPassword))) {
    SkipEntry(pJob, XK_PASSWORD);
    EndEntry(pJob);
    return;
  }
  if (!pJob->fEncrypted) {
    WriteFileOnPool(pJob);
    EndEntry(pJob);
    return;
  }
  if (OpenEntryReader(&pJob->reader, pJob->hZip, &pJob->info, pJob->szPassword, pJob->cbArchive) != 0) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  pJob->fDataOpen = TRUE;
  if (OpenTemp(pJob) != 0) {
    SkipEntry(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
  pJob->cbEntryDone = 0;
  pJob->nPhase = XP_DATA;
}

// FinishEntry: the encrypted entry's data is whole (its reader checks its
// CRC at its end); the file waits for its sync and rename.
static void FinishEntry(EXTRACTJOB* pJob) {
  BOOL fWhole = ReadEntry(&pJob->reader, pJob->abChunk, 1) == 0;

  CloseEntryReader(&pJob->reader);
  pJob->fDataOpen = FALSE;
  if (!fWhole) {
    SkipEntry(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  if (LocateEntry(pJob))
    ReadLocalHeader(pJob->fdArchive, pJob->ullOffset, pJob->abInput, &pJob->times, &pJob->ullData);
  StampFileTime(pJob->fdOut, ChooseEntryTime(&pJob->times));
  QueueWrittenFile(pJob);
  EndEntry(pJob);
}

// ReadEntryPart: decompresses one chunk of the encrypted entry into its file.
static void ReadEntryPart(EXTRACTJOB* pJob) {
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
    SkipEntry(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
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
    nErr = unzGetCurrentFileInfo64(pJob->hZip, &info, NULL, 0, pJob->abExtra, sizeof(pJob->abExtra), NULL, 0);
    if (nErr != UNZ_OK) break;
    EntryExtras(pJob, &info);
    pJob->cbTotal += pJob->cbEntry;
    nErr = pJob->fAll ? unzGoToNextFile(pJob->hZip) : UNZ_END_OF_LIST_OF_FILE;
  }
  if (nErr != UNZ_OK) pJob->nPhase = XP_FIRST;
}

int ExtractBegin(EXTRACTJOB* pJob, const char* pszArchive, const char* pszDest, const unz64_file_pos* pPos) {
  char szPart[EXTRACT_PATH];
  size_t ib;

  ForgetJobAtExit(pJob);  // begun again without its end
  ZeroMemory(pJob, sizeof(*pJob));
  pJob->fdDest = -1;
  pJob->fdArchive = -1;
  pJob->fdFolder = -1;
  pJob->fdOut = -1;
  pJob->iFolder = -1;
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
    mkdir(szPart, 0777);
    szPart[ib] = '/';
  }
  mkdir(szPart, 0777);
  pJob->fdDest = open(pszDest, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pJob->fdDest < 0) {
    unzClose(pJob->hZip);
    pJob->hZip = NULL;
    if (pJob->fdArchive >= 0) close(pJob->fdArchive);
    pJob->fdArchive = -1;
    return XB_DESTINATION;
  }
  StartWriter(pJob);
  pJob->nPhase = XP_COUNT;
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
        if ((pJob->fAll ? unzGoToFirstFile(pJob->hZip) : unzGoToFilePos64(pJob->hZip, &pJob->pos)) !=
            UNZ_OK) {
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
        if (nAsk != XS_MORE) return nAsk;
        break;
      case XP_OPEN:
        if (pJob->fEncrypted || HasRoomToWrite(pJob))
          OpenEntry(pJob);
        else
          PumpWriter(pJob, msBudget > 0 ? WAIT_SLICE : 0, FALSE);
        break;
      case XP_DATA:
        ReadEntryPart(pJob);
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

void ExtractAnswerReplace(EXTRACTJOB* pJob, int idAnswer) {
  if (idAnswer == IDYES) {
    pJob->fReplace = TRUE;
    return;  // XP_OPEN goes on
  }
  SkipEntry(pJob, XK_KEPT);
  EndEntry(pJob);
  if (idAnswer == IDCANCEL) ExtractCancel(pJob);
}

void ExtractSetPassword(EXTRACTJOB* pJob, const char* pszPassword) {
  snprintf(pJob->szPassword, sizeof(pJob->szPassword), "%s", pszPassword != NULL ? pszPassword : "");
}

void ExtractCancel(EXTRACTJOB* pJob) {
  if (pJob->nPhase == XP_DONE) return;  // nothing was left to stop
  EndEntry(pJob);
  CancelWriter(pJob);
  pJob->fCancelled = TRUE;
  pJob->nPhase = XP_DONE;
}

void ExtractEnd(EXTRACTJOB* pJob) {
  ForgetJobAtExit(pJob);
  if (pJob->hZip == NULL) return;  // never begun, or ended already
  if (pJob->nPhase != XP_DONE) ExtractCancel(pJob);
  EndWriter(pJob);
  if (pJob->hZip != NULL) unzClose(pJob->hZip);
  pJob->hZip = NULL;
  if (pJob->fdDest >= 0) close(pJob->fdDest);
  pJob->fdDest = -1;
  if (pJob->fdArchive >= 0) close(pJob->fdArchive);
  pJob->fdArchive = -1;
  memset(pJob->szPassword, 0, sizeof(pJob->szPassword));
}
