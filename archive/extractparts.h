// The extraction engine's parts, shared by its own files only: the names
// (extractname.cpp), times and modes (extracttime.cpp), the writer
// (extractwrite.cpp) and the step machine (extract.cpp). Callers use
// archive/extract.h.
#pragma once

#include "archive/extract.h"

// Names.
void ShownName(WCHAR* pszOut, LPCWSTR pszName);
void ToUtf8(const WCHAR* psz, char* pszOut);
int CountComponents(const char* pszPath);

// Times and modes.
// An entry's times as its records give them.
struct ENTRYTIMES {
  BOOL fLocalUnix;          // the local header has an extended timestamp (0x5455) with a modification time
  long long tLocalUnix;     // that time, Unix seconds
  BOOL fCentralUnix;        // the central record has one
  long long tCentralUnix;   // that time
  unsigned long ulDosDate;  // the MS-DOS date and time (date in the high half)
};
long long DosTime(unsigned long ulDosDate);
long long ChooseEntryTime(const ENTRYTIMES* pTimes);
unsigned int EntryFileMode(BOOL fUnix, unsigned int uUnixMode);
void StampFileTime(int fd, long long tMtime);

// The step machine: counts the current entry as not written, for the
// given reason, keeping its name (pszName, or the entry's decoded name).
void SkipEntry(EXTRACTJOB* pJob, int nKind, LPCWSTR pszName = NULL);
// The same for a failed file-system call: its kind from nErr, which is
// kept for the summary when it is the kind's first.
void SkipForErrno(EXTRACTJOB* pJob, int nErr, LPCWSTR pszName = NULL);

// The writer.
int KindOfErrno(int nErr);
int OpenFolder(int fdDest, const char* pszPath, int cComponents);
int OpenTemp(EXTRACTJOB* pJob);
BOOL WriteAll(int fd, const unsigned char* pb, size_t cb);
void WriteBackAsGrown(EXTRACTJOB* pJob, unsigned long long cb);
void RemoveTemp(EXTRACTJOB* pJob);
void QueueFile(EXTRACTJOB* pJob);
BOOL IsBatchFull(const EXTRACTJOB* pJob);
void CommitBatch(EXTRACTJOB* pJob);
void CommitIfMet(EXTRACTJOB* pJob);
void DiscardBatch(EXTRACTJOB* pJob);
void WatchJobAtExit(EXTRACTJOB* pJob);
void ForgetJobAtExit(EXTRACTJOB* pJob);
