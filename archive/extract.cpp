// The extraction engine: ExtractBegin, ExtractStep and their answers. One
// entry at a time: its record is read and checked, its folders are made
// with mkdirat and opened with O_NOFOLLOW relative to the destination, its
// data is decompressed into an O_EXCL temporary file in the final folder
// (by minizip; encrypted entries by the shared entry reader; Zip64 entries
// here, as minizip cannot read them), and that file is given its time,
// synced and renamed into place. Symbolic links are never created and
// never followed. Left out: folder times (each file written later changes
// them again).
#include "archive/extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "archive/entryname.h"
#include "platform/crtfile/zipio.h"

#define MAX_NAME 65536                // the longest name a ZIP entry can have, and its terminator
#define MAX_COMPONENT 255             // the longest name a Linux file system holds
#define ZIP64_MARK 0xFFFFFFFFull      // a 32-bit field that says "see the Zip64 field"
#define EXTRA_ZIP64 0x0001            // Zip64 extended information
#define EXTRA_TIMESTAMP 0x5455        // extended timestamp
#define MADE_BY_UNIX 3
#define CHUNK (256 * 1024)            // bytes decompressed per read
#define WRITEBACK (8 * 1024 * 1024)   // bytes written between two starts of writing back

enum { XP_COUNT, XP_FIRST, XP_ENTRY, XP_CHECK, XP_OPEN, XP_DATA, XP_NEXT, XP_DONE };

static char s_szName[MAX_NAME];           // the current entry's stored name
static WCHAR s_szText[ENTRY_NAME_MAX];    // its decoded text
static char s_szUtf8[3 * ENTRY_NAME_MAX]; // that text in UTF-8, as files are named
static unsigned char s_abExtra[65536];    // its central-directory extra field
static unsigned char s_abChunk[CHUNK];    // decompressed data on its way to the file
static unsigned char s_abInput[CHUNK];    // compressed data of a Zip64 entry
static unsigned int s_uTempCounter;       // makes temporary names unique in this process
static EXTRACTJOB* s_pJobUnderWay;        // the job begun and not ended, for the end of the process

// ReadLE: a little-endian number of cb bytes.
static unsigned long long ReadLE(const unsigned char* pb, int cb) {
  unsigned long long ull = 0;

  while (cb-- > 0) ull = (ull << 8) | pb[cb];
  return ull;
}

// SafeEntryPath: see the header. Components are copied one by one, so the
// result never holds an empty, "." or ".." component nor a leading '/'.
int SafeEntryPath(const char* pszName, char* pszPath, size_t cbPath) {
  size_t ibOut = 0;
  const char* psz = pszName;
  const char* pszEnd;
  size_t cb;

  if (cbPath == 0) return NAME_TOOLONG;
  pszPath[0] = 0;
  if (psz[0] == '/' || psz[0] == '\\') return NAME_UNSAFE;
  if (((psz[0] >= 'A' && psz[0] <= 'Z') || (psz[0] >= 'a' && psz[0] <= 'z')) && psz[1] == ':')
    return NAME_UNSAFE;

  while (*psz != 0) {
    for (pszEnd = psz; *pszEnd != 0 && *pszEnd != '/' && *pszEnd != '\\'; pszEnd++) {
    }
    cb = (size_t)(pszEnd - psz);
    if (cb == 2 && psz[0] == '.' && psz[1] == '.') return NAME_UNSAFE;
    if (cb > 0 && !(cb == 1 && psz[0] == '.')) {
      if (cb > MAX_COMPONENT) return NAME_TOOLONG;
      if (ibOut + (ibOut > 0) + cb + 1 > cbPath) return NAME_TOOLONG;
      if (ibOut > 0) pszPath[ibOut++] = '/';
      memcpy(pszPath + ibOut, psz, cb);
      ibOut += cb;
      pszPath[ibOut] = 0;
    }
    psz = *pszEnd != 0 ? pszEnd + 1 : pszEnd;
  }
  return ibOut > 0 ? NAME_SAFE : NAME_UNSAFE;
}

// ShownName: a name cut to MAX_PATH units, never inside a surrogate pair.
static void ShownName(WCHAR* pszOut, LPCWSTR pszName) {
  size_t cch = 0;

  while (cch < MAX_PATH - 1 && pszName[cch] != 0) cch++;
  if (pszName[cch] != 0 && pszName[cch - 1] >= 0xD800 && pszName[cch - 1] <= 0xDBFF) cch--;
  memcpy(pszOut, pszName, cch * sizeof(WCHAR));
  pszOut[cch] = 0;
}

// Skip: counts the current entry as not written, for the given reason,
// keeping the first few names (pszName, or the entry's decoded name) cut
// to fit for the summary: they are only shown.
static void Skip(EXTRACTJOB* pJob, int nKind, LPCWSTR pszName = NULL) {
  int i = pJob->rgcSkipped[nKind]++;

  if (i < EXTRACT_NAMES_KEPT) ShownName(pJob->rgszSkipped[nKind][i], pszName != NULL ? pszName : s_szText);
}

// KindOfErrno: the reason for a failed file-system call.
static int KindOfErrno(int nErr) {
  switch (nErr) {
    case ENOSPC:
    case EDQUOT:
      return XK_NOSPACE;
    case ENAMETOOLONG:
      return XK_TOOLONG;
    case ELOOP:
    case ENOTDIR:
      return XK_LINK;
    default:
      return XK_FAILED;
  }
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
  unsigned long cbExtra = pInfo->size_file_extra < sizeof(s_abExtra) ? pInfo->size_file_extra : sizeof(s_abExtra);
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
    uId = (unsigned int)ReadLE(s_abExtra + ib, 2);
    cbField = (unsigned long)ReadLE(s_abExtra + ib + 2, 2);
    if (ib + 4 + cbField > cbExtra) break;
    ibValue = ib + 4;
    if (uId == EXTRA_ZIP64)
      for (i = 0; i < cMarked && (unsigned long)(i + 1) * 8 <= cbField; i++)
        *rgpull[i] = ReadLE(s_abExtra + ibValue + i * 8, 8);
    if (uId == EXTRA_TIMESTAMP && cbField >= 5 && (s_abExtra[ibValue] & 1))
      pJob->tMtime = (long long)(int)(unsigned int)ReadLE(s_abExtra + ibValue + 1, 4);
  }
}

// DosTime: an MS-DOS date and time, taken as local time.
static long long DosTime(unsigned long ulDosDate) {
  struct tm tm;

  memset(&tm, 0, sizeof(tm));
  tm.tm_year = (int)((ulDosDate >> 25) & 0x7F) + 80;
  tm.tm_mon = (int)((ulDosDate >> 21) & 0x0F) - 1;
  tm.tm_mday = (int)((ulDosDate >> 16) & 0x1F);
  tm.tm_hour = (int)((ulDosDate >> 11) & 0x1F);
  tm.tm_min = (int)((ulDosDate >> 5) & 0x3F);
  tm.tm_sec = (int)(ulDosDate & 0x1F) * 2;
  tm.tm_isdst = -1;
  return (long long)mktime(&tm);
}

// OpenFolder: makes (when missing) and opens the folders of a relative
// path, the first cComponents of them, one by one without following a
// link. Returns the last folder's descriptor, or -1 with errno set.
static int OpenFolder(int fdDest, const char* pszPath, int cComponents) {
  char szComponent[MAX_COMPONENT + 1];
  const char* psz = pszPath;
  const char* pszEnd;
  int fd = dup(fdDest);
  int fdNext;
  int nErr;

  while (fd >= 0 && cComponents-- > 0) {
    for (pszEnd = psz; *pszEnd != 0 && *pszEnd != '/'; pszEnd++) {
    }
    memcpy(szComponent, psz, (size_t)(pszEnd - psz));
    szComponent[pszEnd - psz] = 0;
    if (mkdirat(fd, szComponent, 0777) != 0 && errno != EEXIST) {
      nErr = errno;
      close(fd);
      errno = nErr;
      return -1;
    }
    fdNext = openat(fd, szComponent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    nErr = errno;
    close(fd);
    errno = nErr;
    fd = fdNext;
    psz = *pszEnd != 0 ? pszEnd + 1 : pszEnd;
  }
  return fd;
}

// ToUtf8: UTF-16 text as UTF-8, the encoding files are named in here
// whatever the locale. The decoded names hold no lone surrogates; one that
// slipped through would become U+FFFD.
static void ToUtf8(const WCHAR* psz, char* pszOut) {
  unsigned long c;

  for (; *psz != 0; psz++) {
    c = *psz;
    if (c >= 0xD800 && c <= 0xDBFF && psz[1] >= 0xDC00 && psz[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (psz[1] - 0xDC00);
      psz++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      *pszOut++ = (char)c;
    } else if (c < 0x800) {
      *pszOut++ = (char)(0xC0 | (c >> 6));
      *pszOut++ = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *pszOut++ = (char)(0xE0 | (c >> 12));
      *pszOut++ = (char)(0x80 | ((c >> 6) & 0x3F));
      *pszOut++ = (char)(0x80 | (c & 0x3F));
    } else {
      *pszOut++ = (char)(0xF0 | (c >> 18));
      *pszOut++ = (char)(0x80 | ((c >> 12) & 0x3F));
      *pszOut++ = (char)(0x80 | ((c >> 6) & 0x3F));
      *pszOut++ = (char)(0x80 | (c & 0x3F));
    }
  }
  *pszOut = 0;
}

// CountComponents: how many '/'-separated parts a safe path has.
static int CountComponents(const char* pszPath) {
  int c = 1;

  for (; *pszPath != 0; pszPath++)
    if (*pszPath == '/') c++;
  return c;
}

// RemoveTemp: closes and removes the current temporary file, if any.
static void RemoveTemp(EXTRACTJOB* pJob) {
  if (pJob->fdOut >= 0) {
    close(pJob->fdOut);
    pJob->fdOut = -1;
    unlinkat(pJob->fdFolder, pJob->szTemp, 0);
  }
}

// RemoveTempAtExit: when the process ends in the middle of an entry (its
// input or its terminal gone), that entry's temporary file goes too.
static void RemoveTempAtExit(void) {
  if (s_pJobUnderWay != NULL && s_pJobUnderWay->fdOut >= 0)
    unlinkat(s_pJobUnderWay->fdFolder, s_pJobUnderWay->szTemp, 0);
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
  if (unzGetCurrentFileInfo64(pJob->hZip, &info, s_szName, sizeof(s_szName), s_abExtra, sizeof(s_abExtra), NULL,
                              0) != UNZ_OK) {
    Skip(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
    pJob->nPhase = XP_DONE;  // the walk cannot go on past a bad record
    return XS_MORE;
  }
  DecodeEntryName(info.flag, s_szName, info.size_filename < sizeof(s_szName) ? info.size_filename : sizeof(s_szName) - 1,
                  s_abExtra, info.size_file_extra < sizeof(s_abExtra) ? info.size_file_extra : sizeof(s_abExtra),
                  s_szText, ENTRY_NAME_MAX);
  ToUtf8(s_szText, s_szUtf8);
  ShownName(pJob->szShown, s_szText);

  fUnix = (info.version >> 8) == MADE_BY_UNIX;
  uUnixMode = fUnix ? (unsigned int)(info.external_fa >> 16) : 0;
  cch = strlen(s_szUtf8);
  fFolder = (cch > 0 && (s_szUtf8[cch - 1] == '/' || s_szUtf8[cch - 1] == '\\')) ||
            (fUnix && (uUnixMode & S_IFMT) == S_IFDIR) || (!fUnix && (info.external_fa & 0x10));

  if (fUnix && (uUnixMode & S_IFMT) == S_IFLNK) {
    Skip(pJob, XK_LINK);
    EndEntry(pJob);
    return XS_MORE;
  }
  nCheck = SafeEntryPath(s_szUtf8, pJob->szPath, sizeof(pJob->szPath));
  if (nCheck != NAME_SAFE) {
    Skip(pJob, nCheck == NAME_TOOLONG ? XK_TOOLONG : XK_UNSAFE);
    EndEntry(pJob);
    return XS_MORE;
  }

  if (fFolder) {
    pJob->fdFolder = OpenFolder(pJob->fdDest, pJob->szPath, CountComponents(pJob->szPath));
    if (pJob->fdFolder < 0)
      Skip(pJob, KindOfErrno(errno));
    else
      pJob->cFolders++;
    EndEntry(pJob);
    return XS_MORE;
  }

  switch (CheckEntryMethod(&info, TEXT(""), szWhy, 8)) {
    case ENTRY_UNSUPPORTED:
      Skip(pJob, XK_METHOD);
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
    Skip(pJob, XK_METHOD);
    EndEntry(pJob);
    return XS_MORE;
  }
  pJob->uMode = fUnix && (uUnixMode & S_IFMT) == S_IFREG ? (uUnixMode & 0777) : 0666;

  pJob->pszLeaf = strrchr(pJob->szPath, '/');
  pJob->pszLeaf = pJob->pszLeaf != NULL ? pJob->pszLeaf + 1 : pJob->szPath;
  pJob->fdFolder = OpenFolder(pJob->fdDest, pJob->szPath, CountComponents(pJob->szPath) - 1);
  if (pJob->fdFolder < 0) {
    Skip(pJob, KindOfErrno(errno));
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

// CheckExisting: asks before a file of the entry's name is replaced; a
// folder of that name is kept without asking.
static int CheckExisting(EXTRACTJOB* pJob) {
  struct stat st;

  pJob->nPhase = XP_OPEN;
  if (fstatat(pJob->fdFolder, pJob->pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return XS_MORE;
  if (S_ISDIR(st.st_mode)) {
    Skip(pJob, XK_KEPT);
    EndEntry(pJob);
    return XS_MORE;
  }
  return XS_ASK_REPLACE;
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

// ReadOwnData: the next decompressed bytes of a Zip64 entry into s_abChunk,
// at most cbWant; 0 at an early end, -1 for damaged data.
static int ReadOwnData(EXTRACTJOB* pJob, unsigned int cbWant) {
  unsigned long long cbLeft = pJob->cbCompressed - pJob->cbCompressedDone;
  size_t cbIn;
  int nErr;

  if (pJob->uMethod == 0) {
    if (cbLeft < cbWant) cbWant = (unsigned int)cbLeft;
    if (!ReadAt(pJob, s_abChunk, cbWant, pJob->ullData + pJob->cbCompressedDone)) return 0;
    pJob->cbCompressedDone += cbWant;
    return (int)cbWant;
  }
  pJob->zs.next_out = s_abChunk;
  pJob->zs.avail_out = cbWant;
  while (pJob->zs.avail_out == cbWant) {
    if (pJob->zs.avail_in == 0) {
      cbIn = cbLeft < CHUNK ? (size_t)cbLeft : CHUNK;
      if (cbIn == 0 || !ReadAt(pJob, s_abInput, cbIn, pJob->ullData + pJob->cbCompressedDone)) return 0;
      pJob->cbCompressedDone += cbIn;
      cbLeft -= cbIn;
      pJob->zs.next_in = s_abInput;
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
  int i;

  // The password given for the first encrypted entry serves the others
  // that it fits; the rest are not written.
  if (pJob->fEncrypted && (pJob->szPassword[0] == 0 || !IsEntryPassword(pJob->hZip, &pJob->info, pJob->szPassword))) {
    Skip(pJob, XK_PASSWORD);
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
    Skip(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  pJob->fDataOpen = TRUE;
  for (i = 0; i < 100 && pJob->fdOut < 0; i++) {
    snprintf(pJob->szTemp, sizeof(pJob->szTemp), ".vandrelisk-%ld-%u.tmp", (long)getpid(), s_uTempCounter++);
    pJob->fdOut = openat(pJob->fdFolder, pJob->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         (mode_t)pJob->uMode);
    if (pJob->fdOut < 0 && errno != EEXIST) break;
  }
  if (pJob->fdOut < 0) {
    Skip(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
  pJob->cbEntryDone = 0;
  pJob->ulCrc = crc32(0L, Z_NULL, 0);
  pJob->nPhase = XP_DATA;
}

// WriteAll: writes the whole buffer, or fails with errno set.
static BOOL WriteAll(int fd, const unsigned char* pb, size_t cb) {
  ssize_t cbWritten;

  while (cb > 0) {
    cbWritten = write(fd, pb, cb);
    if (cbWritten < 0 && errno == EINTR) continue;
    if (cbWritten <= 0) {
      if (cbWritten == 0) errno = ENOSPC;
      return FALSE;
    }
    pb += cbWritten;
    cb -= (size_t)cbWritten;
  }
  return TRUE;
}

// FinishEntry: the data is whole; checks it and puts the file in place.
static void FinishEntry(EXTRACTJOB* pJob) {
  struct timespec rgts[2];
  unsigned int uFlags = pJob->fReplace ? 0 : RENAME_NOREPLACE;
  int nClose = UNZ_OK;

  // The encrypted entry's reader checks its CRC at its end, minizip at
  // its close; a Zip64 entry's is checked here.
  if (pJob->fEncrypted) {
    if (ReadEntry(&pJob->reader, s_abChunk, 1) != 0) nClose = UNZ_CRCERROR;
    CloseEntryReader(&pJob->reader);
  } else if (pJob->fZip64) {
    if (pJob->uMethod == Z_DEFLATED) inflateEnd(&pJob->zs);
    if (pJob->ulCrc != pJob->ulCrcWant) nClose = UNZ_CRCERROR;
  } else {
    nClose = unzCloseCurrentFile(pJob->hZip);
  }
  pJob->fDataOpen = FALSE;
  if (nClose == UNZ_CRCERROR) {
    Skip(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  rgts[0].tv_sec = 0;
  rgts[0].tv_nsec = UTIME_OMIT;
  rgts[1].tv_sec = (time_t)pJob->tMtime;
  rgts[1].tv_nsec = 0;
  futimens(pJob->fdOut, rgts);
  if (fsync(pJob->fdOut) != 0) {
    Skip(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
  if (renameat2(pJob->fdFolder, pJob->szTemp, pJob->fdFolder, pJob->pszLeaf, uFlags) != 0) {
    // A file that appeared since the question was asked is kept.
    Skip(pJob, errno == EEXIST ? XK_KEPT : KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
  close(pJob->fdOut);
  pJob->fdOut = -1;
  pJob->cWritten++;
  EndEntry(pJob);
}

// ReadEntry: decompresses one chunk of the current entry into its file.
static void ReadEntry(EXTRACTJOB* pJob) {
  unsigned long long cbLeft = pJob->cbEntry - pJob->cbEntryDone;
  unsigned int cbWant = cbLeft < CHUNK ? (unsigned int)cbLeft : CHUNK;
  int cbRead;

  if (cbWant == 0) {
    FinishEntry(pJob);
    return;
  }
  if (pJob->fZip64)
    cbRead = ReadOwnData(pJob, cbWant);
  else if (pJob->fEncrypted)
    cbRead = ReadEntry(&pJob->reader, s_abChunk, cbWant);
  else
    cbRead = unzReadCurrentFile(pJob->hZip, s_abChunk, cbWant);
  if (cbRead <= 0) {
    Skip(pJob, XK_DAMAGED);
    EndEntry(pJob);
    return;
  }
  if (pJob->fZip64) pJob->ulCrc = crc32(pJob->ulCrc, s_abChunk, (uInt)cbRead);
  if (!WriteAll(pJob->fdOut, s_abChunk, (size_t)cbRead)) {
    Skip(pJob, KindOfErrno(errno));
    EndEntry(pJob);
    return;
  }
  // Writing back as the file grows keeps the sync before the rename short,
  // so that no step waits long for the disk.
  if ((pJob->cbEntryDone + (unsigned long long)cbRead) / WRITEBACK > pJob->cbEntryDone / WRITEBACK)
    sync_file_range(pJob->fdOut, 0, 0, SYNC_FILE_RANGE_WRITE);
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
    nErr = unzGetCurrentFileInfo64(pJob->hZip, &info, NULL, 0, s_abExtra, sizeof(s_abExtra), NULL, 0);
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

  static BOOL s_fAtExit;

  memset(pJob, 0, sizeof(*pJob));
  pJob->fdDest = -1;
  pJob->fdArchive = -1;
  pJob->fdFolder = -1;
  pJob->fdOut = -1;
  pJob->fAll = pPos == NULL;
  if (!s_fAtExit) s_fAtExit = at_quick_exit(RemoveTempAtExit) == 0 && atexit(RemoveTempAtExit) == 0;
  s_pJobUnderWay = pJob;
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
        if ((pJob->fAll ? unzGoToFirstFile(pJob->hZip) : unzGoToFilePos64(pJob->hZip, &pJob->pos)) != UNZ_OK) {
          if (!pJob->fAll) Skip(pJob, XK_DAMAGED, TEXT("(the entry is not found)"));
          pJob->nPhase = XP_DONE;
        } else {
          pJob->nPhase = XP_ENTRY;
        }
        break;
      case XP_ENTRY:
        nAsk = ExamineEntry(pJob);
        if (nAsk != XS_MORE) return nAsk;
        break;
      case XP_CHECK:
        nAsk = CheckExisting(pJob);
        if (nAsk != XS_MORE) return nAsk;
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
          if (nAsk != UNZ_END_OF_LIST_OF_FILE) Skip(pJob, XK_DAMAGED, TEXT("(a damaged directory record)"));
          pJob->nPhase = XP_DONE;
        }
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
  Skip(pJob, XK_KEPT);
  EndEntry(pJob);
  if (idAnswer == IDCANCEL) {
    pJob->fCancelled = TRUE;
    pJob->nPhase = XP_DONE;
  }
}

void ExtractSetPassword(EXTRACTJOB* pJob, const char* pszPassword) {
  snprintf(pJob->szPassword, sizeof(pJob->szPassword), "%s", pszPassword != NULL ? pszPassword : "");
}

void ExtractCancel(EXTRACTJOB* pJob) {
  if (pJob->nPhase == XP_DONE) return;  // nothing was left to stop
  EndEntry(pJob);
  pJob->fCancelled = TRUE;
  pJob->nPhase = XP_DONE;
}

void ExtractEnd(EXTRACTJOB* pJob) {
  if (s_pJobUnderWay == pJob) s_pJobUnderWay = NULL;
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
