// The extraction engine's parts, shared by its own files only: the names
// (extractname.cpp), times and modes (extracttime.cpp), the writer
// (extractwrite.cpp) and the step machine (extract.cpp). Callers use
// archive/extract/extract.h.
#pragma once

#include <sys/stat.h>

#include "archive/extract/extract.h"
#include "archive/extract/linktarget.h"

// Names.
void ShownName(WCHAR* pszOut, LPCWSTR pszName);
void ToUtf8(const WCHAR* psz, char* pszOut);
int CountComponents(const char* pszPath);

// Modes and times.
unsigned int EntryFileMode(BOOL fUnix, unsigned int uUnixMode);
void StampFileTime(int fd, long long tMtime, long nNsec);

// The step machine: counts the current entry as not written, for the
// given reason, keeping its name (pszName, or the entry's decoded name).
void SkipEntry(EXTRACTJOB* pJob, int nKind, LPCWSTR pszName = NULL);
// The same for a failed file-system call: its kind from nErr, which is
// kept for the summary when it is the kind's first.
void SkipForErrno(EXTRACTJOB* pJob, int nErr, LPCWSTR pszName = NULL);

// The writer.
#define FOLDERS_FULL (-2)  // AcquireFolder: every place is used by files under way
int KindOfErrno(int nErr);
unsigned long long HashPath(const char* psz, size_t cb);
int OpenFolder(EXTRACTJOB* pJob, const char* pszPath, int cComponents);
int AcquireFolder(EXTRACTJOB* pJob, const char* pszPath, size_t cch);
void ReleaseFolder(EXTRACTJOB* pJob, int iFolder);
BOOL IsPathMet(const EXTRACTJOB* pJob, const char* pszPath);
int OpenTemp(EXTRACTJOB* pJob);
BOOL WriteAll(int fd, const unsigned char* pb, size_t cb);
BOOL WriteAllAt(int fd, const unsigned char* pb, size_t cb, long long llAt);
void RemoveTemp(EXTRACTJOB* pJob);
BOOL TakeJobMemory(EXTRACTJOB* pJob, unsigned long long cEntries);
void FreeJobMemory(EXTRACTJOB* pJob);
void StartWriter(EXTRACTJOB* pJob, BOOL fMadeDest);
BOOL HasRoomToWrite(const EXTRACTJOB* pJob);
void WriteFileOnPool(EXTRACTJOB* pJob);
void QueueWrittenFile(EXTRACTJOB* pJob);
void PumpWriter(EXTRACTJOB* pJob, DWORD msWait, BOOL fFlush);
BOOL IsWriterIdle(const EXTRACTJOB* pJob);
void CancelWriter(EXTRACTJOB* pJob);
void EndWriter(EXTRACTJOB* pJob);
void WatchJobAtExit(EXTRACTJOB* pJob);
void ForgetJobAtExit(EXTRACTJOB* pJob);

// What the job made (extractknown.cpp): the folders, and the paths it
// named in them; the folders it swept.
void NoteMadeFolder(EXTRACTJOB* pJob, int fdFolder, const struct stat* pst);
BOOL IsMadeFolder(const EXTRACTJOB* pJob, const struct stat* pst);
void RemoveLeftFolders(EXTRACTJOB* pJob);
BOOL NoteSweptFolder(EXTRACTJOB* pJob, const struct stat* pst);
void NoteNamedPath(EXTRACTJOB* pJob, unsigned long long ullHash);
BOOL MayPathExist(const EXTRACTJOB* pJob, int iFolder, unsigned long long ullHash);

// The end of a job: links and folder times (extractlater.cpp).
void KeepLink(EXTRACTJOB* pJob, const char* pszTarget);
void KeepFolderTime(EXTRACTJOB* pJob, long long tMtime, long nNsec);
BOOL DoLater(EXTRACTJOB* pJob);
void CheckLinksMade(EXTRACTJOB* pJob);
