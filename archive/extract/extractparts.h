// The extraction engine's parts, shared by its own files only: the job and
// what it holds, the names (extractname.cpp), times and modes
// (extracttime.cpp), the writer (extractwrite.cpp) and the step machine
// (extract.cpp). Callers use archive/extract/extract.h, where the job is
// opaque; tests that look inside a job include this one.
#pragma once

#include <sys/stat.h>

#include "archive/extract/blockdecode.h"
#include "archive/extract/extract.h"
#include "archive/extract/linktarget.h"
#include "archive/extract/tempname.h"
#include "platform/kernel/pool.h"

#define EXTRACT_CHUNK (256 * 1024)        // bytes decompressed per read
#define EXTRACT_EXTRA_MAX 65536           // the largest extra field an entry can have, and one byte more
#define EXTRACT_RANGES 4096               // separate stretches of the archive remembered, to find overlaps
#define EXTRACT_LANES 8                   // tasks writing files at once, at most (one per thread of the pool)
#define EXTRACT_LANE_BUFFER (128 * 1024)  // bytes a lane asks of its reader and writes at a time
// The most a lane's decoder may take, as the entry's stream says: an 8 MiB
// dictionary or window (xz's and zstd's usual ones) and its tables. Eight
// lanes then take 72 MiB at most, as much as block decoding's buffers; an
// entry that asks more is decoded on the step machine's thread alone.
#define EXTRACT_LANE_MEMORY (9ull << 20)
#define EXTRACT_SLOTS 8192                // files written and not yet renamed, in order, at most
#define EXTRACT_FOLDERS 256               // folders kept open for the files under way
#define EXTRACT_DEVICES 8                 // file systems synced one by one; more, and all are
#define EXTRACT_LATER 8192                // links and folder times kept for the end
#define EXTRACT_LATER_TEXT (1024 * 1024)  // bytes of their paths and targets
#define EXTRACT_MET_TABLE 16384           // places in the table of the paths under way, at most
#define EXTRACT_COMPONENT 256             // the longest name a Linux file system holds, and its terminator
#define EXTRACT_RENAMES 2048              // files renamed in one wave, after a sync
#define EXTRACT_RENAMERS EXTRACT_LANES    // tasks renaming a wave's files at once, a folder each at a time
#define EXTRACT_MADE 8192                 // places in the table of the folders the job made
#define EXTRACT_SWEPT 8192                // places in the table of the folders the job swept
#define EXTRACT_KNOWN (1 << 18)           // places in the table of the paths the job named in them, at most
#define EXTRACT_LEFT_DEPTH 64             // folders deep that the removal of empty made folders looks
#define EXTRACT_DEST_LEVELS 32            // the destination's own folders made, kept for their removal

// A folder kept open, with the files under way that are in it.
struct EXTRACTFOLDER {
  int fd;                     // -1 when the place is free
  int cRefs;                  // files under way in it
  BOOL fMade;                 // the job made it: every name in it is known
  unsigned long long ullDev;  // its inode (0 when unknown): two paths of one folder rename together
  unsigned long long ullIno;
  unsigned long long ullHash;  // of its path
  // Its path relative to the destination, "" for the destination itself,
  // in the job's memory, apart, so that a look through the folders touches
  // only their first fields: a short path in a small place of its own, a
  // long one in a place of EXTRACT_PATH bytes.
  char* pszPath;
};

// A file of the archive under way, from its writing to its rename, kept in
// the archive's order: what a lane needs to write it, and what became of it.
struct EXTRACTSLOT {
  LONG lState;    // internal: waiting for a lane, written, synced, renamed... (shared with the lanes)
  LONG lGiven;    // the count of slots given when it was given (shared): which file holds it now
  int nKind;      // why it was not written, when it was not
  int nErr;       // the errno behind that
  int iFolder;    // its folder in rgFolders
  int fdFolder;   // that folder's descriptor
  BOOL fReplace;  // the user allowed replacing a file of its name
  unsigned long long ullHash;  // of its relative path, for names met later
  unsigned int uMode;
  unsigned int uMethod;
  unsigned int uFlags;
  unsigned long long ullData;  // where its data starts, as the local header's one read gave it
  unsigned long long cbCompressed;
  unsigned long long cbEntry;
  unsigned long ulCrcWant;
  long long tMtime;  // its time, chosen from its records' (the local header's first) as it was handed over
  long nMtimeNsec;   // and its nanoseconds
  char szTemp[TEMP_NAME_SIZE];  // its temporary's name in the folder
  // Its names in the job's ring of slot texts (abSlotText): the last
  // component, UTF-8, then the name as shown, UTF-16, each terminated.
  unsigned int ibText;        // where they start
  unsigned int cbTextTaken;   // the ring's bytes they take, those passed over before them included
  unsigned int ibShown;       // where the shown name starts, from ibText
};

// A task of the pool writing files: it takes the next slots waiting, one
// after the other, a few megabytes per run, and keeps its place in a large
// file from one run to the next.
struct EXTRACTLANE {
  HTASK hTask;  // its run under way, or null
  struct EXTRACTJOB* pJob;
  int iSlot;        // the file it is writing, or -1
  LONG lBatchNext;  // the files it took and has yet to write, as counted by lSlotsGiven
  LONG lBatchEnd;
  int fdOut;
  BOOL fOpen;  // its temporary is made and its reader open
  char szTemp[TEMP_NAME_SIZE];
  long long tMtime;  // its file's time, and nanoseconds
  long nMtimeNsec;
  unsigned long long cbOut;  // bytes written
  unsigned long long cbRun;  // bytes written in the last run, for the progress
  unsigned char abOut[EXTRACT_LANE_BUFFER];
  EntryReader reader;  // its file's data, read as every entry's is; last: its decoder is large
};

// A link made, or a folder's time set, once every file is written.
struct EXTRACTLATER {
  BOOL fLink;
  BOOL fCounted;               // the link is there, counted as written
  BOOL fMade;                  // and the job made it
  unsigned int ibPath;         // in abLaterText
  unsigned int ibTarget;       // the link's target, in abLaterText
  unsigned long long ullHash;  // of the path
  long long tMtime;            // the folder's time
  long nMtimeNsec;             // and its nanoseconds
  WCHAR szShown[MAX_PATH];
};

// A path under way, for names met later.
struct EXTRACTMET {
  unsigned long long ullHash;
  int iSlot;  // -1 free, -2 left by a path gone
};

// A folder the job made, by its inode.
struct EXTRACTMADE {
  unsigned long long ullDev;
  unsigned long long ullIno;  // 0 when the place is free
};

// Bytes of the archive that an entry read took, from its local header to
// the end of its data.
struct EXTRACTRANGE {
  unsigned long long ullStart;
  unsigned long long ullEnd;
};

struct EXTRACTJOB {
  EXTRACTOPTIONS options;
  ZipArchive archive;           // opened once: minizip's walk and the data's reads
  int fdDest;                   // the destination folder
  BOOL fAll;                    // every entry, or only the one at pos
  ENTRYPLACE pos;               // the one entry
  char szFolder[EXTRACT_PATH];  // with fAll, only the entries in this safe relative folder; "" for all
  int nReplaceAll;              // XR_REPLACE or XR_KEEP answers every later replace question; 0 asks
  EXTRACTTAKEPROC pfnTake;      // with fAll, only the entries it takes; null takes all
  void* pvTake;                 // what pfnTake is given
  BOOL fFlat;                   // every file in the destination itself, without its folders
  int nPhase;                   // internal: which part of the work comes next
  BOOL fCancelled;
  // The current entry.
  char szPath[EXTRACT_PATH];  // its safe relative path, UTF-8
  WCHAR szShown[MAX_PATH];    // its decoded name as shown (cut to fit)
  int fdFolder;               // its folder, or -1
  const char* pszLeaf;        // its last component, inside szPath
  int fdOut;                  // its temporary file, or -1
  char szTemp[TEMP_NAME_SIZE];  // the temporary file's name in fdFolder
  BOOL fReplace;              // the user allowed replacing this entry's file
  EntryRecord record;         // its central-directory record
  BOOL fDataOpen;             // reader is open on its data
  EntryReader reader;
  BOOL fEncrypted;
  BOOL fPasswordAsked;             // a password was asked for it
  unsigned long long cbEntry;      // its uncompressed size
  unsigned long long cbEntryDone;  // bytes written of it
  unsigned int uMode;              // permission bits for the new file
  int iFolder;                     // its folder in rgFolders, or -1
  ENTRYTIMES times;                // its times as its records give them
  unsigned long long ullData;      // where its data starts, after the local header
  // Totals.
  unsigned long long cbTotal;  // uncompressed bytes of the entries to write, counted first
  int cFilesTotal;             // entries to write that are not folder entries, counted with them
  BOOL fCounting;
  unsigned long long cbDone;
  int cWritten;   // files written
  int cFolders;   // folder entries made
  int cByBlocks;  // files decoded by blocks on the pool
  int cOnLanes;   // files given to the lanes
  int rgcSkipped[XK_COUNT];
  int rgnErrno[XK_COUNT];  // the errno of each kind's first failure that had one, else 0
  int nErrDestination;     // after XB_DESTINATION, why the destination could not be opened, or 0
  WCHAR rgszSkipped[XK_COUNT][EXTRACT_NAMES_KEPT][MAX_PATH];
  // The password that opened the last encrypted entry, tried first.
  char szPassword[MAX_PASSWORD];
  // Where the entries read so far lie, merged and in order.
  EXTRACTRANGE rgRanges[EXTRACT_RANGES];
  int cRanges;
  // The writer: files written on the pool in lanes, then kept in slots in
  // the archive's order until a sync covers them and they are renamed.
  LONG lCancel;  // set for the tasks to stop
  HTASKGROUP hWriters;
  HTASKGROUP hSyncs;  // the sync and the renames, one of each at a time
  EXTRACTLANE* rgLanes;  // cLanes of them, in the job's memory
  int cLanes;            // lanes used: one per thread of the pool, EXTRACT_LANES at most
  EXTRACTSLOT* rgSlots;  // a ring of cSlotsRing, in the job's memory
  int cSlotsRing;        // as many as the archive has entries, 64 to EXTRACT_SLOTS
  // The slots' names, in a ring of bytes taken and given back in the
  // slots' order, in the job's memory.
  char* abSlotText;
  unsigned int cbSlotText;      // its size
  char* abFolderPaths;          // the folders' paths, a short and a long place each, in the job's memory
  unsigned int ibSlotTextHead;  // where the oldest slot's texts begin (those passed over included)
  unsigned int cbSlotTextUsed;  // bytes taken from there on
  int iSlotHead;        // the oldest slot under way
  int cSlots;           // slots under way
  LONG lSlotsGiven;     // slots handed to the lanes so far (shared with them)
  LONG lSlotsTaken;     // slots taken by a lane so far (shared)
  LONG lFilesWritten;   // files the lanes wrote so far (shared)
  LONG lLaneRunsEnded;  // lanes' runs that ended so far (shared)
  int cLaneRunsTaken;   // lanes' runs whose end was taken
  int cSyncedUpTo;      // lFilesWritten when the last sync began
  EXTRACTFOLDER rgFolders[EXTRACT_FOLDERS];
  int cFoldersMax;                   // folders that may be open at once (the descriptor limit allows fewer)
  int iFolderLast;                   // the folder found last
  int rgfdDevices[EXTRACT_DEVICES];  // one folder on each file system written to
  unsigned long long rgDevices[EXTRACT_DEVICES];
  int cDevices;
  BOOL fSyncAll;  // more file systems than that: every one is synced
  HTASK hSync;
  int nSyncErr;  // the sync's errno, or 0
  DWORD dwLastSync;
  // A wave of renames: the synced files at the head of the slots, grouped
  // by folder, each group renamed by one task in the archive's order.
  HTASK rghRenames[EXTRACT_RENAMERS];
  int iRenameFirst;
  int cRename;                              // files of the wave, 0 when none is under way
  int rgiRenameOrder[EXTRACT_RENAMES];      // their slots, a group after the other
  int rgiRenameGroup[EXTRACT_FOLDERS + 1];  // where each group starts in rgiRenameOrder
  int cRenameGroups;
  LONG lRenameGroupNext;  // the next group a task takes (shared)
  EXTRACTMET* rgMet;  // cMetTable places (a power of two, more than the slots), in the job's memory
  int cMetTable;
  int cMetGone;  // places left by paths gone
  // The folders the job made and the paths it named in them (hashes, 0
  // free), so that a name in them is looked for on the disk only when the
  // job named it before (a folder made, a file given to the writer).
  EXTRACTMADE rgMade[EXTRACT_MADE];
  int cMade;
  // Every folder the job made, whatever its file system, so that the ones
  // left empty go when the job stops: those inside the destination, and
  // the destination's own folders ExtractBegin made (their path lengths in
  // szDest), shallowest first.
  EXTRACTMADE rgLeft[EXTRACT_MADE];
  int cLeft;
  char szDest[EXTRACT_PATH];
  EXTRACTMADE rgDestMade[EXTRACT_DEST_LEVELS];
  size_t rgcchDestMade[EXTRACT_DEST_LEVELS];
  int cDestMade;
  // The folders swept of ended processes' temporaries (inodes, 0 free).
  EXTRACTMADE rgSwept[EXTRACT_SWEPT];
  int cSwept;
  unsigned long long* rgKnown;  // cKnownTable places, twice the entries at least, in the job's memory
  int cKnownTable;
  int cKnown;
  BOOL fKnownFull;  // a path could not be kept: every name is looked for
  // Links and folder times, for the end.
  EXTRACTLATER* rgLater;  // EXTRACT_LATER, in the job's memory (its pages used only as they fill)
  int cLater;
  int iLater;         // the next one done at the end
  char* abLaterText;  // EXTRACT_LATER_TEXT bytes, in the job's memory
  unsigned int cbLaterText;
  // The job's memory, from the kernel when it begins, let go when it ends:
  // its pages read as zeros and are used only as the tables fill.
  void* pvMemory;
  BLOCKBUFFERS* pBlockBuffers;  // from the kernel when an entry is first decoded by blocks
  EXTRACTJOB* pNextUnderWay;  // the next job begun and not ended, for the end of the process
  // An xz or bzip2 entry decoded by blocks on the pool.
  BLOCKDECODE blocks;
  // Room for the current entry's record and data, never cleared: each is
  // written before it is read.
  char szName[ENTRY_NAME_MAX];               // its stored name
  WCHAR szText[ENTRY_NAME_MAX];              // its decoded text
  char szUtf8[3 * ENTRY_NAME_MAX];           // that text in UTF-8, as files are named
  unsigned char abExtra[EXTRACT_EXTRA_MAX];  // its central-directory extra field
  unsigned char abChunk[EXTRACT_CHUNK];      // decompressed data on its way to the file
};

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
void WriteBackAsGrown(int fd, unsigned long long cbDone, unsigned long long cb);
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
