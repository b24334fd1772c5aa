// ChooseEntryTime and the MS-DOS time it falls back on.
#include "archive/entrytime.h"

#include <string.h>
#include <time.h>

long long DosTimeToUnix(unsigned long ulDosDate) {
  struct tm tm;

  memset(&tm, 0, sizeof(tm));
  tm.tm_year = (int)((ulDosDate >> 25) & 0x7F) + 80;
  tm.tm_mon = (int)((ulDosDate >> 21) & 0x0F) - 1;
  tm.tm_mday = (int)((ulDosDate >> 16) & 0x1F);
  tm.tm_hour = (int)((ulDosDate >> 11) & 0x1F);
  tm.tm_min = (int)((ulDosDate >> 5) & 0x3F);
  tm.tm_sec = (int)(ulDosDate & 0x1F) * 2;
  tm.tm_isdst = -1;  // whatever the zone's rule was on that day
  return (long long)mktime(&tm);
}

long long ChooseEntryTime(const ENTRYTIMES* pTimes) {
  if (pTimes->fLocalUnix) return pTimes->tLocalUnix;
  if (pTimes->fCentralUnix) return pTimes->tCentralUnix;
  return DosTimeToUnix(pTimes->ulDosDate);
}
