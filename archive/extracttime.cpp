// Times and modes of the files extraction writes: the time an entry's file
// gets (an extended timestamp first, as Info-ZIP's unzip chooses, then the
// NTFS field's exact time, then the MS-DOS time), the permission bits a
// file is made with, and its modification time set.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>

#include "archive/extractparts.h"

// DosTime: an MS-DOS date and time, taken as local time.
long long DosTime(unsigned long ulDosDate) {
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

// CentralEntryTimes: the times the central record gives; the local
// header's timestamp is not read yet.
void CentralEntryTimes(const EntryRecord* pRecord, ENTRYTIMES* pTimes) {
  pTimes->fLocalUnix = FALSE;
  pTimes->fCentralUnix = pRecord->extra.fMtime;
  pTimes->tCentralUnix = pRecord->extra.tMtime;
  pTimes->ulDosDate = pRecord->ulDosDate;
  pTimes->fNtfs = pRecord->extra.fNtfsMtime;
  pTimes->tNtfs = pRecord->extra.tNtfsMtime;
  pTimes->nNtfsNsec = pRecord->extra.nNtfsNsec;
}

// ChooseEntryTime: the local header's extended timestamp where there is
// one, else the central record's, else its NTFS time (exact where the
// MS-DOS time is rounded to two seconds), else the MS-DOS time taken as
// local time.
long long ChooseEntryTime(const ENTRYTIMES* pTimes) {
  if (pTimes->fLocalUnix) return pTimes->tLocalUnix;
  if (pTimes->fCentralUnix) return pTimes->tCentralUnix;
  if (pTimes->fNtfs) return pTimes->tNtfs;
  return DosTime(pTimes->ulDosDate);
}

// ChooseEntryNsec: the nanoseconds of the time ChooseEntryTime chose:
// only the NTFS field has any.
long ChooseEntryNsec(const ENTRYTIMES* pTimes) {
  return !pTimes->fLocalUnix && !pTimes->fCentralUnix && pTimes->fNtfs ? pTimes->nNtfsNsec : 0;
}

// EntryFileMode: the permission bits for the file of an entry: a Unix
// regular file's own, or those of a Unix mode without file-type bits
// (Python's writestr writes 0600 so); else 0666 (less the umask).
unsigned int EntryFileMode(BOOL fUnix, unsigned int uUnixMode) {
  if (fUnix && (uUnixMode & S_IFMT) == S_IFREG) return uUnixMode & 0777;
  if (fUnix && (uUnixMode & S_IFMT) == 0 && (uUnixMode & 0777) != 0) return uUnixMode & 0777;
  return 0666;
}

// StampFileTime: gives the file its modification time, and its access
// time now. The access time is named on purpose: FUSE with a write-back
// cache keeps a change of the modification time alone in the kernel, and
// its later flush of the data sets that time again.
void StampFileTime(int fd, long long tMtime, long nNsec) {
  struct timespec rgts[2];

  rgts[0].tv_sec = 0;
  rgts[0].tv_nsec = UTIME_NOW;
  rgts[1].tv_sec = (time_t)tMtime;
  rgts[1].tv_nsec = nNsec >= 0 && nNsec < 1000000000 ? nNsec : 0;
  futimens(fd, rgts);
}
