// The modification time a written file gets, chosen as Info-ZIP's unzip
// chooses it, from values already read out of the entry's records.
#pragma once

#include "platform/ce.h"

// An entry's times as its records give them.
struct ENTRYTIMES {
  BOOL fLocalUnix;          // the local header has an extended timestamp (0x5455) with a modification time
  long long tLocalUnix;     // that time, Unix seconds
  BOOL fCentralUnix;        // the central record has one
  long long tCentralUnix;   // that time
  unsigned long ulDosDate;  // the MS-DOS date and time (date in the high half)
};

// ChooseEntryTime: the local header's extended timestamp where there is
// one, else the central record's, else the MS-DOS time taken as local time.
long long ChooseEntryTime(const ENTRYTIMES* pTimes);
// DosTimeToUnix: an MS-DOS date and time, taken as local time.
long long DosTimeToUnix(unsigned long ulDosDate);
