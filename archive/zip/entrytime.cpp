// An entry's times as its records give them, and the one a file gets: an
// extended timestamp first, as Info-ZIP's unzip chooses, then the NTFS
// field's exact time, then the MS-DOS time.
#include "archive/zip/entrytime.h"

#include <time.h>

#include <cstring>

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
