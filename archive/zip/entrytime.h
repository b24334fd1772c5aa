// An entry's times as its central record and local header give them, and
// the time and nanoseconds a file of it gets.
#pragma once

#include "archive/zip/ziparchive.h"
#include "platform/types.h"

// An entry's times as its records give them.
struct ENTRYTIMES {
  BOOL fLocalUnix;          // the local header has an extended timestamp (0x5455) with a modification time
  long long tLocalUnix;     // that time, Unix seconds
  BOOL fCentralUnix;        // the central record has one
  long long tCentralUnix;   // that time
  unsigned long ulDosDate;  // the MS-DOS date and time (date in the high half)
  BOOL fNtfs;               // the central record has an NTFS field with a modification time
  long long tNtfs;          // that time, whole Unix seconds
  long nNtfsNsec;           // and its nanoseconds
};

// DosTime: an MS-DOS date and time (date in the high half), taken as local time.
long long DosTime(unsigned long ulDosDate);
// CentralEntryTimes: the times the central record gives; the local
// header's timestamp is not read yet.
void CentralEntryTimes(const EntryRecord* pRecord, ENTRYTIMES* pTimes);
// ChooseEntryTime: the local header's extended timestamp, else the central
// record's, else the NTFS time, else the MS-DOS time.
long long ChooseEntryTime(const ENTRYTIMES* pTimes);
// ChooseEntryNsec: the nanoseconds of the time ChooseEntryTime chose.
long ChooseEntryNsec(const ENTRYTIMES* pTimes);
