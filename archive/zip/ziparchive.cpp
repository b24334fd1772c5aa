// The archive opened once for a command, an entry's central record with its
// extra fields applied, and the local header's check against it: the
// ZIP side of reading an entry, below the reader's ciphers and decoders.
#include "archive/zip/ziparchive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "archive/zip/entrytime.h"
#include "archive/zip/zipformat.h"
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"
#include "platform/kernel/memory.h"

#define LOCAL_HEADER_AHEAD 512          // bytes read at once for a local header, its name and extra field
#define EOCD_REACH (65535 + EOCD_SIZE)  // how far back from the end the end record can start
#define CENTRAL_RECORD_AHEAD 512        // bytes read at once for a central record, its name and extra field

// ReadAt: cb bytes of the file at ull, whole or not at all.
BOOL ReadAt(int fd, unsigned char* pb, size_t cb, unsigned long long ull) {
  ssize_t cbRead;

  if (ull > (unsigned long long)INT64_MAX - cb) return FALSE;
  while (cb > 0) {
    cbRead = ce_ReadArchiveAt(fd, pb, cb, ull);
    if (cbRead < 0 && errno == EINTR) continue;
    if (cbRead <= 0) return FALSE;
    pb += cbRead;
    cb -= (size_t)cbRead;
    ull += (unsigned long long)cbRead;
  }
  return TRUE;
}

// FindBytesBefore: how many bytes stand before the archive proper, as
// minizip counts them: where the directory's end record (or the Zip64 one)
// stands, less where the archive says its directory ends. 0 when it cannot
// be told. The directory's place in the archive and its size go to
// *pullDirectory and *pcbDirectory (both 0 when they cannot be told);
// *pfZip64: whether a Zip64 end record stands for the end.
static unsigned long long FindBytesBefore(int fd, unsigned long long cbFile, unsigned long long* pullDirectory,
                                          unsigned long long* pcbDirectory, BOOL* pfZip64) {
  unsigned char ab[1024 + 3];
  unsigned char abEnd[56];
  unsigned long long ullLow = cbFile > EOCD_REACH ? cbFile - EOCD_REACH : 0;
  unsigned long long ullAt = cbFile;
  unsigned long long ullEnd = 0;
  unsigned long long ullDirectory;
  unsigned long long cbDirectory;
  size_t cb;
  size_t cbRead;
  size_t i;
  BOOL fFound = FALSE;

  // Backwards in blocks, each read with the first 3 bytes of the block
  // after it, for the last end-record signature.
  while (!fFound && ullAt > ullLow) {
    cb = ullAt - ullLow > 1024 ? 1024 : (size_t)(ullAt - ullLow);
    ullAt -= cb;
    cbRead = cbFile - ullAt < cb + 3 ? (size_t)(cbFile - ullAt) : cb + 3;
    if (!ReadAt(fd, ab, cbRead, ullAt)) return 0;
    for (i = cbRead >= 4 ? cbRead - 3 : 0; i-- > 0;) {
      if (ReadLE(ab + i, 4) == SIG_EOCD) {
        ullEnd = ullAt + i;
        fFound = TRUE;
        break;
      }
    }
  }
  if (!fFound || !ReadAt(fd, abEnd, EOCD_SIZE, ullEnd)) return 0;
  cbDirectory = ReadLE(abEnd + 12, 4);
  ullDirectory = ReadLE(abEnd + 16, 4);
  // A Zip64 locator just before the end record points to the Zip64 end
  // record, which then stands for the end.
  if (ullEnd >= 20 && ReadAt(fd, abEnd, 20, ullEnd - 20) && ReadLE(abEnd, 4) == SIG_ZIP64_LOCATOR) {
    ullEnd = ReadLE(abEnd + 8, 8);
    if (!ReadAt(fd, abEnd, 56, ullEnd) || ReadLE(abEnd, 4) != SIG_ZIP64_EOCD) return 0;
    *pfZip64 = TRUE;
    cbDirectory = ReadLE(abEnd + 40, 8);
    ullDirectory = ReadLE(abEnd + 48, 8);
  }
  if (ullDirectory > ullEnd || cbDirectory > ullEnd - ullDirectory) return 0;
  *pullDirectory = ullDirectory;
  *pcbDirectory = cbDirectory;
  return ullEnd - (ullDirectory + cbDirectory);
}

int OpenZipArchive(ZipArchive* pArchive, const char* pszPath) {
  ZeroMemory(pArchive, sizeof(*pArchive));
  // A regular file, or the parts of a split archive as one; a FIFO or a
  // device is refused at once.
  pArchive->fd = ce_OpenArchiveFile(pszPath);
  if (pArchive->fd < 0) return -1;
  if (ce_ArchiveFileSize(pArchive->fd, &pArchive->cbFile) != 0 ||
      (pArchive->hZip = ce_unzOpenDescriptor(pArchive->fd)) == NULL) {
    ce_CloseArchiveFile(pArchive->fd);
    pArchive->fd = -1;
    return -1;
  }
  pArchive->cbBefore = FindBytesBefore(pArchive->fd, pArchive->cbFile, &pArchive->ullDirectory,
                                       &pArchive->cbDirectory, &pArchive->fZip64End);
  pArchive->ullDirectory += pArchive->cbBefore;
  return 0;
}

BOOL IsEmptyZipArchive(const char* pszPath) {
  unsigned char ab[EOCD_SIZE];
  struct stat st;
  BOOL fEmpty;
  int fd = open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);

  if (fd < 0) return FALSE;
  // The end record, counting no entries and no directory, then its
  // comment to the end of the file.
  fEmpty = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, ab, sizeof(ab), 0) &&
           ReadLE(ab, 4) == SIG_EOCD && ReadLE(ab + 4, 4) == 0 && ReadLE(ab + 8, 4) == 0 &&
           ReadLE(ab + 12, 4) == 0 && ReadLE(ab + 16, 4) == 0 &&
           (unsigned long long)st.st_size == EOCD_SIZE + ReadLE(ab + 20, 2);
  close(fd);
  return fEmpty;
}

// CloseZipArchive: closes an archive OpenZipArchive opened; one never
// opened (all zeros, or after a failed open) is left alone.
void CloseZipArchive(ZipArchive* pArchive) {
  if (pArchive->hZip == NULL) return;
  unzClose(pArchive->hZip);
  ce_CloseArchiveFile(pArchive->fd);
  pArchive->hZip = NULL;
  pArchive->fd = -1;
}

BOOL ParseCentralRecord(const unsigned char* pb, CentralRecord* pInfo) {
  if (ReadLE(pb, 4) != SIG_CENTRAL) return FALSE;
  pInfo->version = (unsigned long)ReadLE(pb + 4, 2);
  pInfo->version_needed = (unsigned long)ReadLE(pb + 6, 2);
  pInfo->flag = (unsigned long)ReadLE(pb + 8, 2);
  pInfo->compression_method = (unsigned long)ReadLE(pb + 10, 2);
  pInfo->dosDate = (unsigned long)ReadLE(pb + 12, 4);
  pInfo->crc = (unsigned long)ReadLE(pb + 16, 4);
  pInfo->compressed_size = ReadLE(pb + 20, 4);
  pInfo->uncompressed_size = ReadLE(pb + 24, 4);
  pInfo->size_filename = (unsigned long)ReadLE(pb + 28, 2);
  pInfo->size_file_extra = (unsigned long)ReadLE(pb + 30, 2);
  pInfo->size_file_comment = (unsigned long)ReadLE(pb + 32, 2);
  pInfo->disk_num_start = (unsigned long)ReadLE(pb + 34, 2);
  pInfo->internal_fa = (unsigned long)ReadLE(pb + 36, 2);
  pInfo->external_fa = (unsigned long)ReadLE(pb + 38, 4);
  pInfo->ullLocal = ReadLE(pb + 42, 4);
  return TRUE;
}

unsigned long long CentralRecordSize(const CentralRecord* pInfo) {
  return CENTRAL_RECORD + (unsigned long long)pInfo->size_filename + pInfo->size_file_extra +
         pInfo->size_file_comment;
}

// WalkResult: minizip's answer to a step of the walk in this file's words.
static int WalkResult(int nErr) {
  if (nErr == UNZ_OK) return WALK_AT_ENTRY;
  return nErr == UNZ_END_OF_LIST_OF_FILE ? WALK_ENDED : WALK_BROKEN;
}

int GoToFirstEntry(ZipArchive* pArchive) {
  return WalkResult(unzGoToFirstFile(pArchive->hZip));
}

int GoToNextEntry(ZipArchive* pArchive) {
  return WalkResult(unzGoToNextFile(pArchive->hZip));
}

BOOL GoToEntry(ZipArchive* pArchive, const ENTRYPLACE* pPlace) {
  unz64_file_pos pos;

  pos.num_of_file = pPlace->iEntry;
  pos.pos_in_zip_directory = pPlace->ullRecord;
  return unzGoToFilePos64(pArchive->hZip, &pos) == UNZ_OK;
}

BOOL GetCurrentPlace(const ZipArchive* pArchive, ENTRYPLACE* pPlace) {
  unz64_file_pos pos;

  if (unzGetFilePos64(pArchive->hZip, &pos) != UNZ_OK) return FALSE;
  pPlace->iEntry = pos.num_of_file;
  pPlace->ullRecord = pos.pos_in_zip_directory;
  return TRUE;
}

unsigned long long CountEntries(const ZipArchive* pArchive) {
  unz_global_info64 global;

  return unzGetGlobalInfo64(pArchive->hZip, &global) == UNZ_OK ? global.number_entry : 0;
}

int ReadArchiveComment(const ZipArchive* pArchive, char* pszComment, size_t cbComment) {
  return unzGetGlobalComment(pArchive->hZip, pszComment, (uLong)cbComment);
}

// CopyRecordPart: cb bytes of the record at ullFrom into pb, from the
// bytes already read ahead (pbAhead, cbAhead from the record's start) when
// they hold them, else from the file.
static BOOL CopyRecordPart(const ZipArchive* pArchive, unsigned char* pb, size_t cb, unsigned long long ibFrom,
                           const unsigned char* pbAhead, size_t cbAhead, unsigned long long ullRecord) {
  if (ibFrom + cb <= cbAhead) {
    memcpy(pb, pbAhead + ibFrom, cb);
    return TRUE;
  }
  return ReadAt(pArchive->fd, pb, cb, ullRecord + ibFrom);
}

int ReadEntryRecord(const ZipArchive* pArchive, EntryRecord* pRecord, char* pszName, size_t cbName,
                    unsigned char* pbExtra, size_t cbExtra) {
  unsigned char ab[CENTRAL_RECORD_AHEAD];
  ENTRYPLACE place;
  unsigned long long ullRecord;
  unsigned long ulDisk;
  size_t cbAhead = sizeof(ab);
  size_t cbExtraRead;

  ZeroMemory(pRecord, sizeof(*pRecord));
  if (cbName == 0) return ENTRY_DAMAGED;
  pszName[0] = 0;
  // The record where minizip's walk stands, read once with what follows
  // it (most names and extra fields are short), at its place in the file.
  if (!GetCurrentPlace(pArchive, &place) || place.ullRecord > ~0ull - pArchive->cbBefore) return ENTRY_DAMAGED;
  ullRecord = place.ullRecord + pArchive->cbBefore;
  if (ullRecord > pArchive->cbFile || pArchive->cbFile - ullRecord < CENTRAL_RECORD) return ENTRY_DAMAGED;
  if (pArchive->cbFile - ullRecord < cbAhead) cbAhead = (size_t)(pArchive->cbFile - ullRecord);
  if (!ReadAt(pArchive->fd, ab, cbAhead, ullRecord) || !ParseCentralRecord(ab, &pRecord->info))
    return ENTRY_DAMAGED;
  pRecord->cbName =
      pRecord->info.size_filename < cbName ? pRecord->info.size_filename : (unsigned long)cbName - 1;
  cbExtraRead = pRecord->info.size_file_extra < cbExtra ? pRecord->info.size_file_extra : cbExtra;
  if (!CopyRecordPart(pArchive, (unsigned char*)pszName, pRecord->cbName, CENTRAL_RECORD, ab, cbAhead,
                      ullRecord) ||
      !CopyRecordPart(pArchive, pbExtra, cbExtraRead, CENTRAL_RECORD + (unsigned long long)pRecord->info.size_filename,
                      ab, cbAhead, ullRecord))
    return ENTRY_DAMAGED;
  pszName[pRecord->cbName] = 0;
  pRecord->pbName = pszName;
  pRecord->ullRecord = ullRecord;

  // The Zip64 field's values applied here (minizip's Zip64 marks compare
  // with a 64-bit -1 on 64-bit systems, so it never applies them).
  pRecord->uFlags = (unsigned int)pRecord->info.flag;
  pRecord->uMethod = (unsigned int)pRecord->info.compression_method;
  pRecord->ulDosDate = pRecord->info.dosDate;
  pRecord->ulCrc = pRecord->info.crc;
  pRecord->cbCompressed = pRecord->info.compressed_size;
  pRecord->cbSize = pRecord->info.uncompressed_size;
  ulDisk = pRecord->info.disk_num_start;
  pRecord->ullLocal = pRecord->info.ullLocal;
  ParseExtraFields(pbExtra, cbExtraRead, &pRecord->cbSize, &pRecord->cbCompressed, &pRecord->ullLocal,
                   &ulDisk, &pRecord->extra);
  if (pRecord->ullLocal > ~0ull - pArchive->cbBefore) return ENTRY_DAMAGED;
  pRecord->ullLocal += pArchive->cbBefore;
  pRecord->fEncrypted = (pRecord->uFlags & FLAG_ENCRYPTED) != 0;
  if (pRecord->uMethod == METHOD_AES && pRecord->extra.fAes) {
    pRecord->fAes = TRUE;
    pRecord->uMethod = pRecord->extra.uAesMethod;
  }
  return ENTRY_OPENED;
}

unsigned long ReadEntryComment(const ZipArchive* pArchive, const EntryRecord* pRecord, char* pszComment,
                               size_t cbComment) {
  unsigned long cb = pRecord->info.size_file_comment;

  if (cbComment == 0) return 0;
  if (cb >= cbComment) cb = (unsigned long)cbComment - 1;
  if (!ReadAt(pArchive->fd, (unsigned char*)pszComment, cb,
              pRecord->ullRecord + CENTRAL_RECORD + pRecord->info.size_filename + pRecord->info.size_file_extra))
    cb = 0;
  pszComment[cb] = 0;
  return cb;
}

int ReadEntryRecordAt(ZipArchive* pArchive, const ENTRYPLACE* pPlace, EntryRecord* pRecord, char* pszName,
                      size_t cbName, unsigned char* pbExtra, size_t cbExtra) {
  if (!GoToEntry(pArchive, pPlace)) {
    ZeroMemory(pRecord, sizeof(*pRecord));
    return ENTRY_DAMAGED;
  }
  return ReadEntryRecord(pArchive, pRecord, pszName, cbName, pbExtra, cbExtra);
}

// ReadLongParts: a local header's name, compared with the record's, and
// its extra field into pbRoom (ENTRY_READ_CHUNK bytes), for a header whose
// name and extra field do not fit the bytes read with it.
static BOOL ReadLongParts(const ZipArchive* pArchive, const EntryRecord* pRecord, unsigned long long ullName,
                          unsigned int cbName, unsigned int cbExtra, unsigned char* pbRoom) {
  unsigned long cbDone;
  unsigned long cb;

  for (cbDone = 0; cbDone < cbName; cbDone += cb) {
    cb = cbName - cbDone < ENTRY_READ_CHUNK ? cbName - cbDone : ENTRY_READ_CHUNK;
    if (!ReadAt(pArchive->fd, pbRoom, cb, ullName + cbDone) || memcmp(pbRoom, pRecord->pbName + cbDone, cb) != 0)
      return FALSE;
  }
  return ReadAt(pArchive->fd, pbRoom, cbExtra, ullName + cbName);
}

// ReadLocalHeader: see ziparchive.h. A header whose name and extra field
// are short, as most are, is read in one go, and needs no room of the
// caller's.
int ReadLocalHeader(const ZipArchive* pArchive, const EntryRecord* pRecord, unsigned char* pbScratch,
                    unsigned long long* pullData, ENTRYTIMES* pTimes) {
  unsigned char ab[LOCAL_HEADER_AHEAD];
  unsigned long long ullName = pRecord->ullLocal + LOCAL_HEADER;
  unsigned long long cbSize;
  unsigned long long cbCompressed;
  unsigned long long ullData;
  unsigned int uFlags;
  unsigned int cbName;
  unsigned int cbExtra;
  unsigned char* pbRoom = NULL;
  const unsigned char* pbExtra;
  size_t cbAhead = sizeof(ab);
  ExtraFields fields;

  if (pRecord->ullLocal > pArchive->cbFile || pArchive->cbFile - pRecord->ullLocal < LOCAL_HEADER)
    return ENTRY_DAMAGED;
  if (pArchive->cbFile - pRecord->ullLocal < cbAhead)
    cbAhead = (size_t)(pArchive->cbFile - pRecord->ullLocal);
  if (!ReadAt(pArchive->fd, ab, cbAhead, pRecord->ullLocal) || ReadLE(ab, 4) != SIG_LOCAL)
    return ENTRY_DAMAGED;
  uFlags = (unsigned int)ReadLE(ab + 6, 2);
  cbName = (unsigned int)ReadLE(ab + 26, 2);
  cbExtra = (unsigned int)ReadLE(ab + 28, 2);
  if (ReadLE(ab + 8, 2) != pRecord->info.compression_method ||
      ((uFlags ^ pRecord->uFlags) & (FLAG_ENCRYPTED | FLAG_DESCRIPTOR | FLAG_STRONG)) != 0 ||
      cbName != pRecord->info.size_filename || cbName != pRecord->cbName)
    return ENTRY_DAMAGED;
  if (LOCAL_HEADER + (size_t)cbName + cbExtra <= cbAhead) {
    if (memcmp(ab + LOCAL_HEADER, pRecord->pbName, cbName) != 0) return ENTRY_DAMAGED;
    pbExtra = ab + LOCAL_HEADER + cbName;
  } else {
    pbRoom = pbScratch;
    if (pbRoom == NULL)
      pbRoom = (unsigned char*)VirtualAlloc(NULL, ENTRY_READ_CHUNK, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pbRoom == NULL) return ENTRY_NO_MEMORY;
    if (!ReadLongParts(pArchive, pRecord, ullName, cbName, cbExtra, pbRoom)) {
      if (pbScratch == NULL) VirtualFree(pbRoom, 0, MEM_RELEASE);
      return ENTRY_DAMAGED;
    }
    pbExtra = pbRoom;
  }
  cbCompressed = ReadLE(ab + 18, 4);
  cbSize = ReadLE(ab + 22, 4);
  ParseExtraFields(pbExtra, cbExtra, &cbSize, &cbCompressed, NULL, NULL, &fields);
  if (pbRoom != NULL && pbScratch == NULL) VirtualFree(pbRoom, 0, MEM_RELEASE);
  if (!(uFlags & FLAG_DESCRIPTOR)) {
    // A marked size that the local header gives nowhere else is not
    // compared: the central record's value stands.
    if (fields.fZip64Short && cbSize == ZIP64_MARK32) cbSize = pRecord->cbSize;
    if (fields.fZip64Short && cbCompressed == ZIP64_MARK32) cbCompressed = pRecord->cbCompressed;
    if (ReadLE(ab + 14, 4) != pRecord->ulCrc || cbSize != pRecord->cbSize ||
        cbCompressed != pRecord->cbCompressed)
      return ENTRY_DAMAGED;
  }
  ullData = ullName + cbName + cbExtra;
  if (ullData > pArchive->cbFile || pRecord->cbCompressed > pArchive->cbFile - ullData) return ENTRY_DAMAGED;
  *pullData = ullData;
  if (pTimes != NULL) {
    pTimes->fLocalUnix = fields.fMtime;
    pTimes->tLocalUnix = fields.tMtime;
  }
  return ENTRY_OPENED;
}

int CheckEntryHeader(const ZipArchive* pArchive, EntryRecord* pRecord) {
  unsigned long long ullData;
  int n = ReadLocalHeader(pArchive, pRecord, NULL, &ullData, NULL);

  if (n == ENTRY_OPENED) pRecord->ullData = ullData;
  return n;
}
