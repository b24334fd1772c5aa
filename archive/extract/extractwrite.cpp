// The extraction engine's writer: folders made and opened one by one
// without following a link, each file written into an O_EXCL temporary in
// its final folder, the temporaries synced in groups and then renamed into
// place, each folder's in the archive's order, and every temporary removed
// on a failure, on a cancel and when the process ends in the middle of a
// job.
//
// Files are written by tasks on the platform's pool, several at once, each
// in a lane of its own (its entry reader and buffer), a few megabytes per run
// so that a task never runs long. A written file waits in its slot, in the
// archive's order. About every half second, when many wait, and at the
// end, one task syncs the file systems written to (syncfs, one journal
// commit for every file of the group, where a sync per file waits for one
// commit each); once it returned, tasks rename the synced files, a task
// per folder, each folder's files in order. So a name never appears before
// its file is whole and on the disk, and a power loss costs at most the
// group not yet synced, never a partial file. The folders are not synced:
// a name reaches the disk with the file system's next commit.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extract/extractparts.h"
#include "archive/extract/rename.h"
#include "archive/zip/zipformat.h"
#include "archive/extract/stale.h"
#include "archive/extract/tempname.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"

#define WRITEBACK (8 * 1024 * 1024)     // bytes of a file between two starts of its writing back
#define LANE_RUN (8 * 1024 * 1024)      // bytes a lane writes in one run of its task
#define LANE_RUN_SLOW (512 * 1024)      // of a file of a slow method (10-50 ns a byte), a few ms of work
#define LANE_FILES 256                  // and files, at most
#define LANE_BATCH 64                   // files waiting before a lane starts on them (unless flushed)
#define LANE_CLAIM 128                  // files of one folder a lane takes at a time, at most
#define SYNC_EVERY 500                  // ms between two syncs while files are written
#define FOLDER_PATH_SHORT 128           // bytes of a folder's place for a short path (most are)
// Files written that are synced without waiting for the time: a quarter
// of the largest ring, or a smaller ring full.
#define SYNC_FILES(pJob) ((pJob)->cSlotsRing < EXTRACT_SLOTS / 4 ? (pJob)->cSlotsRing : EXTRACT_SLOTS / 4)

// The most a slot's names take in the ring of slot texts, and the room a
// ring has per slot (most names are far shorter: more wait, never fewer).
#define SLOT_TEXT_MAX (EXTRACT_COMPONENT + MAX_PATH * sizeof(WCHAR))
#define SLOT_TEXT_PER_SLOT 128

enum { SLOT_WAITING, SLOT_WRITTEN, SLOT_SYNCING, SLOT_SYNCED, SLOT_RENAMED, SLOT_FAILED };
#define MET_FREE (-1)
#define MET_GONE (-2)
// The table of paths under way always has free places, or a probe never ends.
static_assert(EXTRACT_MET_TABLE >= 2 * EXTRACT_SLOTS, "more places than paths under way");

// The process's own state, not a job's: temporary names are unique in
// the process whichever job makes them (two jobs may write in one folder),
// and the handlers that remove temporaries at the end of the process are
// registered once for all the jobs under way. The thread that steps the
// jobs is the only one that touches them.
static unsigned int s_uTempCounter;   // makes temporary names unique in this process
static EXTRACTJOB* s_pFirstUnderWay;  // the jobs begun and not ended, for the end of the process
static BOOL s_fAtExit;                // the handlers are registered

// KindOfErrno: the reason for a failed file-system call.
int KindOfErrno(int nErr) {
  switch (nErr) {
    case ENOSPC:
    case EDQUOT:
      return XK_NOSPACE;
    case ENAMETOOLONG:
      return XK_TOOLONG;
    case ELOOP:
      return XK_LINK;
    case ENOTDIR:
      return XK_NOTFOLDER;
    default:
      return XK_FAILED;
  }
}

// HashPath: FNV-1a of cb bytes of a path.
unsigned long long HashPath(const char* psz, size_t cb) {
  unsigned long long ull = 14695981039346656037ull;

  while (cb-- > 0) ull = (ull ^ (unsigned char)*psz++) * 1099511628211ull;
  return ull;
}

// OpenFolder: makes (when missing) and opens the folders of a relative
// path, the first cComponents of them, one by one without following a
// link; the ones it made are noted as the job's. Returns the last
// folder's descriptor, or -1 with errno set.
int OpenFolder(EXTRACTJOB* pJob, const char* pszPath, int cComponents) {
  char szComponent[EXTRACT_COMPONENT];
  struct stat st;
  const char* psz = pszPath;
  const char* pszEnd;
  int fd = dup(pJob->fdDest);
  int fdNext;
  int nErr;
  BOOL fMade;

  while (fd >= 0 && cComponents-- > 0) {
    for (pszEnd = psz; *pszEnd != 0 && *pszEnd != '/'; pszEnd++) {
    }
    memcpy(szComponent, psz, (size_t)(pszEnd - psz));
    szComponent[pszEnd - psz] = 0;
    fMade = mkdirat(fd, szComponent, 0777) == 0;
    if (!fMade && errno != EEXIST) {
      nErr = errno;
      close(fd);
      errno = nErr;
      return -1;
    }
    if (fMade) NoteNamedPath(pJob, HashPath(pszPath, (size_t)(pszEnd - pszPath)));
    fdNext = openat(fd, szComponent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    nErr = errno;
    if (fMade && fdNext >= 0 && fstat(fdNext, &st) == 0) NoteMadeFolder(pJob, fdNext, &st);
    // What stands in the way says why: a link (ELOOP), or a file that is
    // not a folder (ENOTDIR), whichever the open answered.
    if (fdNext < 0 && (nErr == ELOOP || nErr == ENOTDIR) &&
        fstatat(fd, szComponent, &st, AT_SYMLINK_NOFOLLOW) == 0)
      nErr = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    close(fd);
    errno = nErr;
    fd = fdNext;
    psz = *pszEnd != 0 ? pszEnd + 1 : pszEnd;
  }
  return fd;
}

// NextTempName: a temporary's name, unique in this process.
static void NextTempName(char* pszTemp, size_t cbTemp) {
  FormatTempName(pszTemp, cbTemp, (long)getpid(), s_uTempCounter++);
}

// OpenTempIn: makes a temporary file in a folder, named pszTemp, or named
// again when a file of that name is in the way (another process's of the
// same number, in another PID namespace). Returns its descriptor, or -1
// with errno set.
static int OpenTempIn(int fdFolder, char* pszTemp, size_t cbTemp, unsigned int uMode) {
  unsigned int uAttempt = 0;
  int fd;

  for (;;) {
    fd = openat(fdFolder, pszTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t)uMode);
    if (fd >= 0 || errno != EEXIST || !NextTempAttempt(pszTemp, cbTemp, ++uAttempt)) return fd;
  }
}

// OpenTemp: makes the current entry's temporary file in its folder, for
// the entries written on this thread. Returns 0, or -1 with errno set.
int OpenTemp(EXTRACTJOB* pJob) {
  NextTempName(pJob->szTemp, sizeof(pJob->szTemp));
  pJob->fdOut = OpenTempIn(pJob->fdFolder, pJob->szTemp, sizeof(pJob->szTemp), pJob->uMode);
  return pJob->fdOut >= 0 ? 0 : -1;
}

// WriteAllAt: writes the whole buffer at llAt in the file (or, at -1, at
// its own offset), or fails with errno set.
BOOL WriteAllAt(int fd, const unsigned char* pb, size_t cb, long long llAt) {
  ssize_t cbWritten;

  while (cb > 0) {
    cbWritten = llAt < 0 ? write(fd, pb, cb) : pwrite(fd, pb, cb, (off_t)llAt);
    if (cbWritten < 0 && errno == EINTR) continue;
    if (cbWritten <= 0) {
      if (cbWritten == 0) errno = ENOSPC;
      return FALSE;
    }
    pb += cbWritten;
    cb -= (size_t)cbWritten;
    if (llAt >= 0) llAt += cbWritten;
  }
  return TRUE;
}

// WriteAll: writes the whole buffer, or fails with errno set.
BOOL WriteAll(int fd, const unsigned char* pb, size_t cb) {
  return WriteAllAt(fd, pb, cb, -1);
}

// WriteBackAsGrown: after cb more bytes of a file that holds cbDone, starts
// writing back its newest part and waits for the part before, so that a
// large file never holds much unwritten data and its sync is short.
void WriteBackAsGrown(int fd, unsigned long long cbDone, unsigned long long cb) {
  unsigned long long iPart = (cbDone + cb) / WRITEBACK;

  if (iPart == cbDone / WRITEBACK) return;
  sync_file_range(fd, (off_t)((iPart - 1) * WRITEBACK), WRITEBACK, SYNC_FILE_RANGE_WRITE);
  if (iPart >= 2)
    sync_file_range(fd, (off_t)((iPart - 2) * WRITEBACK), WRITEBACK,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

// RemoveTemp: closes and removes the current entry's temporary file, if any.
void RemoveTemp(EXTRACTJOB* pJob) {
  if (pJob->fdOut >= 0) {
    close(pJob->fdOut);
    pJob->fdOut = -1;
    unlinkat(pJob->fdFolder, pJob->szTemp, 0);
  }
}

// IsCancelled: whether the job's tasks are told to stop.
static BOOL IsCancelled(EXTRACTJOB* pJob) {
  return InterlockedLoad(&pJob->lCancel) != 0;
}

// SlotState and SetSlotState: a slot's state, shared by the step machine
// and the lanes (a lane's writes to the slot are seen by whoever reads the
// state it set).
static LONG SlotState(const EXTRACTSLOT* pSlot) {
  return InterlockedLoad(&pSlot->lState);
}
static void SetSlotState(EXTRACTSLOT* pSlot, LONG lState) {
  InterlockedStore(&pSlot->lState, lState);
}

// The paths under way: a table of their hashes, open addressing, the
// places of gone paths reused. A new entry whose path, or a folder of it,
// is under way waits for it, so that it meets the file as it will be.

// AddMet: a slot's path is under way.
static void AddMet(EXTRACTJOB* pJob, int iSlot) {
  unsigned long long ullHash = pJob->rgSlots[iSlot].ullHash;
  size_t i = (size_t)(ullHash & (pJob->cMetTable - 1));

  while (pJob->rgMet[i].iSlot >= 0) i = (i + 1) & (pJob->cMetTable - 1);
  if (pJob->rgMet[i].iSlot == MET_GONE) pJob->cMetGone--;
  pJob->rgMet[i].ullHash = ullHash;
  pJob->rgMet[i].iSlot = iSlot;
}

// RebuildMet: the table again from the slots under way, without the
// places of gone paths.
static void RebuildMet(EXTRACTJOB* pJob) {
  int i;

  for (i = 0; i < pJob->cMetTable; i++) pJob->rgMet[i].iSlot = MET_FREE;
  pJob->cMetGone = 0;
  for (i = 0; i < pJob->cSlots; i++) AddMet(pJob, (pJob->iSlotHead + i) % pJob->cSlotsRing);
}

// RemoveMet: a slot's path is no longer under way.
static void RemoveMet(EXTRACTJOB* pJob, int iSlot) {
  size_t i = (size_t)(pJob->rgSlots[iSlot].ullHash & (pJob->cMetTable - 1));

  while (pJob->rgMet[i].iSlot != MET_FREE) {
    if (pJob->rgMet[i].iSlot == iSlot) {
      pJob->rgMet[i].iSlot = MET_GONE;
      if (++pJob->cMetGone > pJob->cMetTable / 4) RebuildMet(pJob);
      return;
    }
    i = (i + 1) & (pJob->cMetTable - 1);
  }
}

// IsHashMet: whether a path of that hash is under way.
static BOOL IsHashMet(const EXTRACTJOB* pJob, unsigned long long ullHash) {
  size_t i = (size_t)(ullHash & (pJob->cMetTable - 1));

  while (pJob->rgMet[i].iSlot != MET_FREE) {
    if (pJob->rgMet[i].iSlot >= 0 && pJob->rgMet[i].ullHash == ullHash) return TRUE;
    i = (i + 1) & (pJob->cMetTable - 1);
  }
  return FALSE;
}

// IsPathMet: whether a file under way has the path, or the name of one of
// its folders. A file under way inside the path needs no wait: its folders
// are made already.
BOOL IsPathMet(const EXTRACTJOB* pJob, const char* pszPath) {
  size_t cch;

  if (pJob->cSlots == 0) return FALSE;
  for (cch = 0;; cch++) {
    if (pszPath[cch] != '/' && pszPath[cch] != 0) continue;
    if (IsHashMet(pJob, HashPath(pszPath, cch))) return TRUE;
    if (pszPath[cch] == 0) return FALSE;
  }
}

// AddDevice: a folder's file system joins those synced; pst is the
// folder's fstat, or null when it failed.
static void AddDevice(EXTRACTJOB* pJob, int fdFolder, const struct stat* pst) {
  int i;

  if (pst == NULL) {
    pJob->fSyncAll = TRUE;
    return;
  }
  for (i = 0; i < pJob->cDevices; i++)
    if (pJob->rgDevices[i] == (unsigned long long)pst->st_dev) return;
  if (pJob->cDevices == EXTRACT_DEVICES || (pJob->rgfdDevices[pJob->cDevices] = dup(fdFolder)) < 0) {
    pJob->fSyncAll = TRUE;
    return;
  }
  pJob->rgDevices[pJob->cDevices++] = (unsigned long long)pst->st_dev;
}

// FolderPathPlace: where the path of the folder at iFolder is kept, for a
// path of cch bytes: the short places first, then the long ones.
static char* FolderPathPlace(const EXTRACTJOB* pJob, int iFolder, size_t cch) {
  if (cch < FOLDER_PATH_SHORT) return pJob->abFolderPaths + (size_t)iFolder * FOLDER_PATH_SHORT;
  return pJob->abFolderPaths + (size_t)EXTRACT_FOLDERS * FOLDER_PATH_SHORT + (size_t)iFolder * EXTRACT_PATH;
}

// AcquireFolder: the place in rgFolders of an open folder of the files
// under way, its first cch bytes of pszPath made and opened when needed,
// and counted as used once more. -1 with errno set when it cannot be
// made; FOLDERS_FULL when every place is used by files under way.
int AcquireFolder(EXTRACTJOB* pJob, const char* pszPath, size_t cch) {
  char szPath[EXTRACT_PATH];
  unsigned long long ullHash = HashPath(pszPath, cch);
  EXTRACTFOLDER* pFolder;
  struct stat st;
  BOOL fStat;
  int iFree = -1;
  int i;
  int fd;

  pFolder = &pJob->rgFolders[pJob->iFolderLast];
  if (pFolder->fd >= 0 && pFolder->ullHash == ullHash && strlen(pFolder->pszPath) == cch &&
      memcmp(pFolder->pszPath, pszPath, cch) == 0) {
    pFolder->cRefs++;
    return pJob->iFolderLast;
  }
  for (i = 0; i < pJob->cFoldersMax; i++) {
    pFolder = &pJob->rgFolders[i];
    if (pFolder->fd >= 0 && pFolder->ullHash == ullHash && strlen(pFolder->pszPath) == cch &&
        memcmp(pFolder->pszPath, pszPath, cch) == 0) {
      pFolder->cRefs++;
      pJob->iFolderLast = i;
      return i;
    }
    if (pFolder->cRefs == 0 && (iFree < 0 || pFolder->fd < 0)) iFree = i;
  }
  if (iFree < 0) return FOLDERS_FULL;
  memcpy(szPath, pszPath, cch);
  szPath[cch] = 0;
  fd = OpenFolder(pJob, szPath, cch > 0 ? CountComponents(szPath) : 0);
  if (fd < 0) return -1;
  fStat = fstat(fd, &st) == 0;
  // Held before its first temporary, and swept the first time (a folder
  // the job made holds none).
  HoldFolder(fd, !(fStat && IsMadeFolder(pJob, &st)) && NoteSweptFolder(pJob, fStat ? &st : NULL));
  pFolder = &pJob->rgFolders[iFree];
  if (pFolder->fd >= 0) close(pFolder->fd);
  pFolder->fd = fd;
  pFolder->cRefs = 1;
  pFolder->fMade = fStat && IsMadeFolder(pJob, &st);
  pFolder->ullDev = fStat ? (unsigned long long)st.st_dev : 0;
  pFolder->ullIno = fStat ? (unsigned long long)st.st_ino : 0;
  pFolder->ullHash = ullHash;
  // Most paths are short: their pages stay few however many folders open.
  pFolder->pszPath = FolderPathPlace(pJob, iFree, cch);
  memcpy(pFolder->pszPath, szPath, cch + 1);
  pJob->iFolderLast = iFree;
  AddDevice(pJob, fd, fStat ? &st : NULL);
  return iFree;
}

// ReleaseFolder: a file under way no longer uses the folder (it stays
// open for the next ones until its place is wanted).
void ReleaseFolder(EXTRACTJOB* pJob, int iFolder) {
  if (iFolder >= 0) pJob->rgFolders[iFolder].cRefs--;
}

// RoundUpToPower: the least power of two that is c or more, c at most 2^30.
static int RoundUpToPower(int c) {
  int n = 1;

  while (n < c) n <<= 1;
  return n;
}

// TakeJobMemory: the job's tables, in one block of the kernel's pages
// sized to an archive of cEntries entries: a ring of slots that holds
// them all (EXTRACT_SLOTS at most, half on one thread), the table of the
// paths under way twice as large as the ring, that of the paths named half again as large as
// the entries and their folders (a full one costs looks at the disk, never
// a file), the lanes the pool can run, the links and folder times kept for the
// end, the open folders' paths and the slots' names. The pages read as
// zeros and are used only as the tables fill.
// FALSE when the block cannot be had.
BOOL TakeJobMemory(EXTRACTJOB* pJob, unsigned long long cEntries) {
  size_t cbLanes;
  size_t cbSlots;
  size_t cbMet;
  size_t cbKnown;
  size_t cbLater;
  size_t cbText;
  size_t cbFolderPaths;
  size_t cbAll;
  unsigned char* pb;
  int cSlotsMost;

  pJob->cLanes = (int)GetPoolThreadCount();
  if (pJob->cLanes > EXTRACT_LANES) pJob->cLanes = EXTRACT_LANES;
  // On one thread the pool's tasks run one at a time in the caller's
  // waits, so no file is written while a group syncs: half the largest
  // ring holds the group and the next one (a group is still a quarter of
  // the largest, SYNC_FILES).
  cSlotsMost = GetPoolThreadCount() == 1 ? EXTRACT_SLOTS / 2 : EXTRACT_SLOTS;
  pJob->cSlotsRing = cEntries < 64 ? 64 : cEntries > (unsigned long long)cSlotsMost ? cSlotsMost : (int)cEntries;
  pJob->cMetTable = RoundUpToPower(2 * pJob->cSlotsRing);
  pJob->cKnownTable =
      cEntries >= EXTRACT_KNOWN / 3 * 2 ? EXTRACT_KNOWN : RoundUpToPower((int)cEntries + (int)cEntries / 2 + 1024);
  // Each table on an 8-byte boundary, as its largest member wants.
  cbLanes = ((size_t)pJob->cLanes * sizeof(EXTRACTLANE) + 7) & ~(size_t)7;
  cbSlots = ((size_t)pJob->cSlotsRing * sizeof(EXTRACTSLOT) + 7) & ~(size_t)7;
  cbMet = (size_t)pJob->cMetTable * sizeof(EXTRACTMET);
  cbKnown = (size_t)pJob->cKnownTable * sizeof(unsigned long long);
  cbLater = ((size_t)EXTRACT_LATER * sizeof(EXTRACTLATER) + 7) & ~(size_t)7;
  cbText = (size_t)pJob->cSlotsRing * SLOT_TEXT_PER_SLOT + 2 * SLOT_TEXT_MAX;
  cbFolderPaths = (size_t)EXTRACT_FOLDERS * (FOLDER_PATH_SHORT + EXTRACT_PATH);
  cbAll = cbLanes + cbSlots + cbMet + cbKnown + cbLater + EXTRACT_LATER_TEXT + cbFolderPaths + cbText;
  pb = (unsigned char*)VirtualAlloc(NULL, (DWORD)cbAll, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  pJob->pvMemory = pb;
  if (pb == NULL) return FALSE;
  pJob->rgLanes = (EXTRACTLANE*)pb;
  pJob->rgSlots = (EXTRACTSLOT*)(pb + cbLanes);
  pJob->rgMet = (EXTRACTMET*)(pb + cbLanes + cbSlots);
  pJob->rgKnown = (unsigned long long*)(pb + cbLanes + cbSlots + cbMet);
  pJob->rgLater = (EXTRACTLATER*)(pb + cbLanes + cbSlots + cbMet + cbKnown);
  pJob->abLaterText = (char*)(pb + cbLanes + cbSlots + cbMet + cbKnown + cbLater);
  pJob->abFolderPaths = (char*)(pb + cbLanes + cbSlots + cbMet + cbKnown + cbLater + EXTRACT_LATER_TEXT);
  pJob->abSlotText = pJob->abFolderPaths + cbFolderPaths;
  pJob->cbSlotText = (unsigned int)cbText;
  return TRUE;
}

// ExtractDefaultOptions: see extract.h.
void ExtractDefaultOptions(EXTRACTOPTIONS* pOptions) {
  pOptions->msSyncEvery = SYNC_EVERY;
  pOptions->cbBlocksFrom = BLOCKS_FROM;
  pOptions->ullFalseMark = 0;
  pOptions->nRenameNoReplaceErrno = 0;
  pOptions->nLinkErrno = 0;
  pOptions->nOpenat2Errno = 0;
}

// FreeJobMemory: lets the job's memory go; nothing points into it after.
void FreeJobMemory(EXTRACTJOB* pJob) {
  if (pJob->pvMemory != NULL) VirtualFree(pJob->pvMemory, 0, MEM_RELEASE);
  if (pJob->pBlockBuffers != NULL) VirtualFree(pJob->pBlockBuffers, 0, MEM_RELEASE);
  pJob->pvMemory = NULL;
  pJob->pBlockBuffers = NULL;
  pJob->rgLanes = NULL;
  pJob->rgSlots = NULL;
  pJob->rgMet = NULL;
  pJob->rgKnown = NULL;
  pJob->rgLater = NULL;
  pJob->abLaterText = NULL;
  pJob->abSlotText = NULL;
  pJob->abFolderPaths = NULL;
}

// StartWriter: the writer's pool groups and limits for a new job, whose
// destination the job made when fMadeDest; its memory is taken.
void StartWriter(EXTRACTJOB* pJob, BOOL fMadeDest) {
  struct rlimit rl;
  struct stat st;
  BOOL fStat = fstat(pJob->fdDest, &st) == 0;
  int i;

  for (i = 0; i < EXTRACT_FOLDERS; i++) {
    pJob->rgFolders[i].fd = -1;
    pJob->rgFolders[i].pszPath = FolderPathPlace(pJob, i, 0);
  }
  for (i = 0; i < pJob->cMetTable; i++) pJob->rgMet[i].iSlot = MET_FREE;
  for (i = 0; i < pJob->cLanes; i++) {
    pJob->rgLanes[i].pJob = pJob;
    pJob->rgLanes[i].iSlot = -1;
    pJob->rgLanes[i].fdOut = -1;
  }
  // Half the descriptors left for the folders, each file under way holding
  // at most one of its own while it is written.
  pJob->cFoldersMax = EXTRACT_FOLDERS;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      rl.rlim_cur / 2 < EXTRACT_FOLDERS + 64)
    pJob->cFoldersMax = rl.rlim_cur / 2 > 64 + 1 ? (int)(rl.rlim_cur / 2 - 64) : 1;
  pJob->hWriters = CreateTaskGroup();
  pJob->hSyncs = CreateWaitingTaskGroup();  // syncs wait on the disk
  pJob->dwLastSync = GetTickCount();
  AddDevice(pJob, pJob->fdDest, fStat ? &st : NULL);
  if (fMadeDest && fStat) NoteMadeFolder(pJob, pJob->fdDest, &st);
}

// The ring of slot texts: each slot's names take bytes at its end (or,
// where they do not fit before the ring's end, from its start, the bytes
// passed over counted as the slot's), and give them back as the slot
// retires, in the same order.

// SlotTextPassedOver: the bytes at the ring's end passed over for cb
// bytes to fit in one piece.
static unsigned int SlotTextPassedOver(const EXTRACTJOB* pJob, unsigned int cb) {
  unsigned int ibTail = (pJob->ibSlotTextHead + pJob->cbSlotTextUsed) % pJob->cbSlotText;

  return ibTail + cb > pJob->cbSlotText ? pJob->cbSlotText - ibTail : 0;
}

// HasSlotTextRoom: whether the longest names a slot can have fit now.
static BOOL HasSlotTextRoom(const EXTRACTJOB* pJob) {
  return pJob->cbSlotTextUsed + SlotTextPassedOver(pJob, SLOT_TEXT_MAX) + SLOT_TEXT_MAX <= pJob->cbSlotText;
}

// TakeSlotText: the slot's leaf and shown names into the ring, which has
// room (HasSlotTextRoom).
static void TakeSlotText(EXTRACTJOB* pJob, EXTRACTSLOT* pSlot, const char* pszLeaf, LPCWSTR pszShown) {
  size_t cbLeaf = strnlen(pszLeaf, EXTRACT_COMPONENT - 1) + 1;
  size_t cchShown = 0;
  unsigned int ibShown = (unsigned int)((cbLeaf + 1) & ~(size_t)1);  // UTF-16 on an even byte
  unsigned int cb;
  unsigned int cbPassed;

  while (cchShown < MAX_PATH - 1 && pszShown[cchShown] != 0) cchShown++;
  cchShown++;
  cb = ibShown + (unsigned int)(cchShown * sizeof(WCHAR));
  cbPassed = SlotTextPassedOver(pJob, cb);
  pSlot->ibText = (pJob->ibSlotTextHead + pJob->cbSlotTextUsed + cbPassed) % pJob->cbSlotText;
  pSlot->cbTextTaken = cbPassed + cb;
  pSlot->ibShown = ibShown;
  memcpy(pJob->abSlotText + pSlot->ibText, pszLeaf, cbLeaf - 1);
  pJob->abSlotText[pSlot->ibText + cbLeaf - 1] = 0;
  memcpy(pJob->abSlotText + pSlot->ibText + ibShown, pszShown, (cchShown - 1) * sizeof(WCHAR));
  ((WCHAR*)(pJob->abSlotText + pSlot->ibText + ibShown))[cchShown - 1] = 0;
  pJob->cbSlotTextUsed += pSlot->cbTextTaken;
}

// SlotLeaf and SlotShown: a slot's names, in the ring.
static const char* SlotLeaf(const EXTRACTJOB* pJob, const EXTRACTSLOT* pSlot) {
  return pJob->abSlotText + pSlot->ibText;
}
static LPCWSTR SlotShown(const EXTRACTJOB* pJob, const EXTRACTSLOT* pSlot) {
  return (LPCWSTR)(pJob->abSlotText + pSlot->ibText + pSlot->ibShown);
}

// GiveBackSlotText: the oldest slot retires: its bytes are free again.
static void GiveBackSlotText(EXTRACTJOB* pJob, const EXTRACTSLOT* pSlot) {
  pJob->ibSlotTextHead = (pJob->ibSlotTextHead + pSlot->cbTextTaken) % pJob->cbSlotText;
  pJob->cbSlotTextUsed -= pSlot->cbTextTaken;
}

// HasRoomToWrite: whether another file can be handed to the lanes now.
BOOL HasRoomToWrite(const EXTRACTJOB* pJob) {
  return pJob->cSlots < pJob->cSlotsRing && HasSlotTextRoom(pJob);
}

// NewSlot: the next slot, in the archive's order, for the current entry.
static int NewSlot(EXTRACTJOB* pJob, LONG lState) {
  int iSlot = (pJob->iSlotHead + pJob->cSlots++) % pJob->cSlotsRing;
  EXTRACTSLOT* pSlot = &pJob->rgSlots[iSlot];

  // Its count before its state: a lane that finds it waiting finds the
  // count it holds now.
  InterlockedStore(&pSlot->lGiven, InterlockedLoad(&pJob->lSlotsGiven));
  SetSlotState(pSlot, lState);
  pSlot->nKind = XK_FAILED;
  pSlot->nErr = 0;
  pSlot->iFolder = pJob->iFolder;
  pSlot->fdFolder = pJob->rgFolders[pJob->iFolder].fd;
  pSlot->fReplace = pJob->fReplace;
  pSlot->ullHash = HashPath(pJob->szPath, strlen(pJob->szPath));
  pSlot->uMode = pJob->uMode;
  pSlot->uMethod = pJob->record.uMethod;
  pSlot->uFlags = pJob->record.uFlags;
  pSlot->ullData = pJob->ullData;
  pSlot->cbCompressed = pJob->record.cbCompressed;
  pSlot->cbEntry = pJob->cbEntry;
  pSlot->ulCrcWant = pJob->record.ulCrc;
  // The time is chosen here, once, not on a lane: an MS-DOS time is taken
  // in the local time zone, and the slot keeps 16 bytes where every time
  // the records give takes 64.
  pSlot->tMtime = ChooseEntryTime(&pJob->times);
  pSlot->nMtimeNsec = ChooseEntryNsec(&pJob->times);
  NextTempName(pSlot->szTemp, sizeof(pSlot->szTemp));
  TakeSlotText(pJob, pSlot, pJob->pszLeaf, pJob->szShown);
  pJob->iFolder = -1;  // the slot holds it now
  AddMet(pJob, iSlot);
  if (pJob->rgFolders[pSlot->iFolder].fMade) NoteNamedPath(pJob, pSlot->ullHash);
  return iSlot;
}

// EndLaneFile: the lane's file is written, or not (its temporary gone),
// and the lane is free for the next one.
static void EndLaneFile(EXTRACTLANE* pLane, LONG lState, int nKind, int nErr) {
  EXTRACTSLOT* pSlot = &pLane->pJob->rgSlots[pLane->iSlot];

  if (pLane->reader.bOpen) CloseEntryReader(&pLane->reader);
  if (pLane->fdOut >= 0) close(pLane->fdOut);
  pLane->fdOut = -1;
  if (lState != SLOT_WRITTEN && pLane->fOpen) unlinkat(pSlot->fdFolder, pLane->szTemp, 0);
  pLane->fOpen = FALSE;
  memcpy(pSlot->szTemp, pLane->szTemp, sizeof(pSlot->szTemp));
  pSlot->nKind = nKind;
  pSlot->nErr = nErr;
  // The state first: a sync that counts this file finds it written.
  SetSlotState(pSlot, lState);
  if (lState == SLOT_WRITTEN) InterlockedIncrement(&pLane->pJob->lFilesWritten);
  pLane->iSlot = -1;
}

// OpenLaneReader: the lane's reader on its file's data, at the place the
// local header's one read gave (the step machine read and checked it):
// the record holds what the reader checks the data against.
static int OpenLaneReader(EXTRACTLANE* pLane, const EXTRACTSLOT* pSlot) {
  EntryRecord record;

  ZeroMemory(&record, sizeof(record));
  record.info.compression_method = pSlot->uMethod;
  record.uMethod = pSlot->uMethod;
  record.uFlags = pSlot->uFlags;
  record.cbCompressed = pSlot->cbCompressed;
  record.cbSize = pSlot->cbEntry;
  record.ulCrc = pSlot->ulCrcWant;
  return OpenEntryReaderAt(&pLane->reader, &pLane->pJob->archive, &record, NULL, pSlot->ullData);
}

// OpenLaneFile: opens the lane's reader and makes its temporary file.
static BOOL OpenLaneFile(EXTRACTLANE* pLane, EXTRACTSLOT* pSlot) {
  int n;

  memcpy(pLane->szTemp, pSlot->szTemp, sizeof(pLane->szTemp));
  pLane->tMtime = pSlot->tMtime;
  pLane->nMtimeNsec = pSlot->nMtimeNsec;
  if (pSlot->uMethod == METHOD_STORED && pSlot->cbCompressed != pSlot->cbEntry) {
    EndLaneFile(pLane, SLOT_FAILED, XK_DAMAGED, 0);
    return FALSE;
  }
  n = OpenLaneReader(pLane, pSlot);
  if (n != ENTRY_OPENED) {
    EndLaneFile(pLane, SLOT_FAILED, n == ENTRY_NO_MEMORY ? XK_NOMEMORY : XK_DAMAGED, 0);
    return FALSE;
  }
  pLane->fdOut = OpenTempIn(pSlot->fdFolder, pLane->szTemp, sizeof(pLane->szTemp), pSlot->uMode);
  if (pLane->fdOut < 0) {
    EndLaneFile(pLane, SLOT_FAILED, KindOfErrno(errno), errno);
    return FALSE;
  }
  pLane->fOpen = TRUE;
  pLane->cbOut = 0;
  return TRUE;
}

// FinishLaneFile: the reader's end check passed (the stream ended at the
// compressed size, the size and the CRC-32 are the record's): the file
// gets its time and waits for its sync.
static void FinishLaneFile(EXTRACTLANE* pLane) {
  StampFileTime(pLane->fdOut, pLane->tMtime, pLane->nMtimeNsec);
  // Its writing back starts now, on this lane, so that the sync that
  // covers it finds little left to write. With one thread that start is
  // the thread's own time, a request to the disk per file; the group's
  // sync writes the files together instead, in far fewer requests.
  if (GetPoolThreadCount() > 1) sync_file_range(pLane->fdOut, 0, 0, SYNC_FILE_RANGE_WRITE);
  EndLaneFile(pLane, SLOT_WRITTEN, 0, 0);
}

// WriteLanePiece: the next piece of the lane's file, its end checked when
// it comes.
static void WriteLanePiece(EXTRACTLANE* pLane, EXTRACTSLOT* pSlot) {
  int cbPiece;

  if (!pLane->fOpen && !OpenLaneFile(pLane, pSlot)) return;
  cbPiece = ReadEntry(&pLane->reader, pLane->abOut, EXTRACT_LANE_BUFFER);
  if (cbPiece < 0) {
    EndLaneFile(pLane, SLOT_FAILED, XK_DAMAGED, 0);
    return;
  }
  if (cbPiece == 0) {
    FinishLaneFile(pLane);
    return;
  }
  if (!WriteAll(pLane->fdOut, pLane->abOut, (size_t)cbPiece)) {
    EndLaneFile(pLane, SLOT_FAILED, KindOfErrno(errno), errno);
    return;
  }
  WriteBackAsGrown(pLane->fdOut, pLane->cbOut, (unsigned long long)cbPiece);
  pLane->cbOut += (unsigned long long)cbPiece;
  pLane->cbRun += (unsigned long long)cbPiece;
}

// TakeNextSlot: the lane takes the next slot waiting for a lane; FALSE
// when there is none.
static BOOL TakeNextSlot(EXTRACTLANE* pLane) {
  EXTRACTJOB* pJob = pLane->pJob;
  EXTRACTSLOT* pSlot;
  LONG lTaken;
  LONG lGiven;
  LONG lEnd;
  int iFolder;

  for (;;) {
    if (pLane->lBatchNext < pLane->lBatchEnd) {
      lTaken = pLane->lBatchNext++;
      pSlot = &pJob->rgSlots[lTaken % pJob->cSlotsRing];
      // A file written on the step machine's thread holds its slot already,
      // and once renamed it may let the slot go to a file given later, under
      // a later count, before the lane comes to it (its run ended there, and
      // the next one had yet to start): that file is another lane's.
      if (SlotState(pSlot) != SLOT_WAITING || InterlockedLoad(&pSlot->lGiven) != lTaken)
        continue;
      pLane->iSlot = (int)(lTaken % pJob->cSlotsRing);
      return TRUE;
    }
    // A run of files that follow one another in one folder, so that the
    // lanes seldom wait for each other on a folder's lock: it ends where
    // the folder changes (the slots given are written before their count).
    lTaken = InterlockedLoad(&pJob->lSlotsTaken);
    lGiven = InterlockedLoad(&pJob->lSlotsGiven);
    if (lTaken >= lGiven) return FALSE;
    iFolder = pJob->rgSlots[lTaken % pJob->cSlotsRing].iFolder;
    for (lEnd = lTaken + 1; lEnd < lGiven && lEnd - lTaken < LANE_CLAIM; lEnd++)
      if (pJob->rgSlots[lEnd % pJob->cSlotsRing].iFolder != iFolder) break;
    if (InterlockedCompareExchange(&pJob->lSlotsTaken, lEnd, lTaken) != lTaken) continue;
    pLane->lBatchNext = lTaken;
    pLane->lBatchEnd = lEnd;
  }
}

// LaneRunFor: the bytes of a file of this method a run writes: with one
// thread a run is part of the step machine's step, which answers the
// window within a tenth of a second, and bzip2, LZMA, xz and PPMd take
// ten to fifty times deflate's time a byte.
static unsigned long long LaneRunFor(unsigned int uMethod) {
  switch (uMethod) {
    case METHOD_BZIP2:
    case METHOD_LZMA:
    case METHOD_XZ:
    case METHOD_PPMD:
      return LANE_RUN_SLOW;
    default:
      return LANE_RUN;
  }
}

// RunLane: a task: writes the files waiting, a few megabytes or a few
// hundred files at most, then ends (its file, when one is under way, goes
// on in its next run).
static void RunLane(void* pContext) {
  EXTRACTLANE* pLane = (EXTRACTLANE*)pContext;
  EXTRACTJOB* pJob = pLane->pJob;
  int cFiles = 0;

  pLane->cbRun = 0;
  for (;;) {
    if (IsCancelled(pJob)) {
      if (pLane->iSlot >= 0) EndLaneFile(pLane, SLOT_FAILED, XK_FAILED, ECANCELED);
      break;
    }
    if (pLane->iSlot < 0 && (pLane->cbRun >= LANE_RUN || cFiles >= LANE_FILES || !TakeNextSlot(pLane))) break;
    if (pLane->iSlot < 0) continue;
    WriteLanePiece(pLane, &pJob->rgSlots[pLane->iSlot]);
    if (pLane->iSlot < 0) cFiles++;
    if (pLane->iSlot >= 0 && pLane->cbRun >= LaneRunFor(pJob->rgSlots[pLane->iSlot].uMethod)) break;
  }
  InterlockedIncrement(&pJob->lLaneRunsEnded);
}

// WriteFileOnPool: the current entry, checked and its folder open, is
// given to the lanes; the entry no longer holds its folder. HasRoomToWrite
// must have said yes.
void WriteFileOnPool(EXTRACTJOB* pJob) {
  NewSlot(pJob, SLOT_WAITING);
  InterlockedIncrement(&pJob->lSlotsGiven);
  pJob->cOnLanes++;
}

// QueueWrittenFile: the current entry's whole, checked temporary, written
// on this thread, waits for its sync and rename like the lanes' files.
void QueueWrittenFile(EXTRACTJOB* pJob) {
  int iSlot;

  close(pJob->fdOut);
  pJob->fdOut = -1;
  iSlot = NewSlot(pJob, SLOT_WRITTEN);
  memcpy(pJob->rgSlots[iSlot].szTemp, pJob->szTemp, sizeof(pJob->rgSlots[iSlot].szTemp));
  InterlockedIncrement(&pJob->lFilesWritten);
  InterlockedIncrement(&pJob->lSlotsGiven);  // the lanes pass it over
}

// RunSync: a task: syncs every file system written to, so that the files
// written before it began are on the disk.
static void RunSync(void* pContext) {
  EXTRACTJOB* pJob = (EXTRACTJOB*)pContext;
  int i;

  pJob->nSyncErr = 0;
  if (pJob->fSyncAll) sync();
  for (i = 0; i < pJob->cDevices; i++)
    if (syncfs(pJob->rgfdDevices[i]) != 0 && pJob->nSyncErr == 0) pJob->nSyncErr = errno;
}

// RenameSlot: a synced file takes its name; a failed one is passed over.
static void RenameSlot(const EXTRACTJOB* pJob, EXTRACTSLOT* pSlot) {
  if (SlotState(pSlot) != SLOT_SYNCED) return;
  // Its descriptor was closed once it was written: FUSE keeps a file
  // unlinked while open under a hidden name, which the link-and-unlink
  // fallback would leave.
  if ((pSlot->fReplace
           ? renameat(pSlot->fdFolder, pSlot->szTemp, pSlot->fdFolder, SlotLeaf(pJob, pSlot))
           : RenameNoReplace(pSlot->fdFolder, pSlot->szTemp, pSlot->fdFolder, SlotLeaf(pJob, pSlot),
                             pJob->options.nRenameNoReplaceErrno, pJob->options.nLinkErrno)) == 0) {
    SetSlotState(pSlot, SLOT_RENAMED);
    return;
  }
  // A file that appeared since the question was asked is kept.
  pSlot->nKind = errno == EEXIST ? XK_KEPT : KindOfErrno(errno);
  pSlot->nErr = errno;
  SetSlotState(pSlot, SLOT_FAILED);
  unlinkat(pSlot->fdFolder, pSlot->szTemp, 0);
}

// RunRenames: a task: renames the wave's files a folder at a time, each
// folder's in the archive's order, while folders are left. Folders are
// apart, so that several tasks rename at once without waiting for each
// other's folder lock, and no name of one folder waits for another's.
static void RunRenames(void* pContext) {
  EXTRACTJOB* pJob = (EXTRACTJOB*)pContext;
  LONG iGroup;
  int i;

  while ((iGroup = InterlockedIncrement(&pJob->lRenameGroupNext) - 1) < pJob->cRenameGroups)
    for (i = pJob->rgiRenameGroup[iGroup]; i < pJob->rgiRenameGroup[iGroup + 1]; i++)
      RenameSlot(pJob, &pJob->rgSlots[pJob->rgiRenameOrder[i]]);
}

// RemoveSlotTemp: a slot's file is not put in place: its temporary goes.
static void RemoveSlotTemp(EXTRACTSLOT* pSlot) {
  LONG lState = SlotState(pSlot);

  if (lState == SLOT_WRITTEN || lState == SLOT_SYNCING || lState == SLOT_SYNCED)
    unlinkat(pSlot->fdFolder, pSlot->szTemp, 0);
}

// RetireSlots: the first cSlots slots are done with: counted, as written or
// not, in the archive's order, and their folders and paths let go.
static void RetireSlots(EXTRACTJOB* pJob, int cSlots) {
  EXTRACTSLOT* pSlot;

  while (cSlots-- > 0) {
    pSlot = &pJob->rgSlots[pJob->iSlotHead];
    if (SlotState(pSlot) == SLOT_RENAMED) {
      pJob->cWritten++;
    } else {
      RemoveSlotTemp(pSlot);
      if (pSlot->nErr != 0 && pSlot->nErr != ECANCELED && pSlot->nKind == KindOfErrno(pSlot->nErr))
        SkipForErrno(pJob, pSlot->nErr, SlotShown(pJob, pSlot));
      else if (pSlot->nErr != ECANCELED)
        SkipEntry(pJob, pSlot->nKind, SlotShown(pJob, pSlot));
    }
    ReleaseFolder(pJob, pSlot->iFolder);
    RemoveMet(pJob, pJob->iSlotHead);
    GiveBackSlotText(pJob, pSlot);
    pJob->iSlotHead = (pJob->iSlotHead + 1) % pJob->cSlotsRing;
    pJob->cSlots--;
  }
}

// FailSlot: a slot's file is not put in place, for the given reason.
static void FailSlot(EXTRACTSLOT* pSlot, int nErr) {
  RemoveSlotTemp(pSlot);
  pSlot->nKind = KindOfErrno(nErr);
  pSlot->nErr = nErr;
  SetSlotState(pSlot, SLOT_FAILED);
}

// TakeSync: the sync ended: the files it covered may take their names (or,
// when it failed, are not written).
static void TakeSync(EXTRACTJOB* pJob) {
  EXTRACTSLOT* pSlot;
  int i;

  CloseTask(pJob->hSync);
  pJob->hSync = NULL;
  for (i = 0; i < pJob->cSlots; i++) {
    pSlot = &pJob->rgSlots[(pJob->iSlotHead + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) != SLOT_SYNCING) continue;
    if (pJob->nSyncErr == 0)
      SetSlotState(pSlot, SLOT_SYNCED);
    else
      FailSlot(pSlot, pJob->nSyncErr);
  }
}

// StartSync: the files written so far are synced by a task.
static void StartSync(EXTRACTJOB* pJob) {
  EXTRACTSLOT* pSlot;
  int i;

  pJob->cSyncedUpTo = InterlockedLoad(&pJob->lFilesWritten);
  for (i = 0; i < pJob->cSlots; i++) {
    pSlot = &pJob->rgSlots[(pJob->iSlotHead + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) == SLOT_WRITTEN) SetSlotState(pSlot, SLOT_SYNCING);
  }
  pJob->dwLastSync = GetTickCount();
  pJob->hSync = SubmitTask(pJob->hSyncs, RunSync, pJob);
  if (pJob->hSync != NULL) return;
  for (i = 0; i < pJob->cSlots; i++) {  // cancelled: none of them is put in place
    pSlot = &pJob->rgSlots[(pJob->iSlotHead + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) == SLOT_SYNCING) FailSlot(pSlot, ECANCELED);
  }
}

// GroupRenames: the wave's synced files (cRename from iRenameFirst) in
// groups by folder, the folders in the order they first come, the files of
// each in the archive's order. Two places of one folder make one group.
static void GroupRenames(EXTRACTJOB* pJob) {
  int rgiGroupOf[EXTRACT_FOLDERS];  // the group of each place in rgFolders, or -1
  int rgiPlaceOf[EXTRACT_FOLDERS];  // the first place of each group
  int rgcIn[EXTRACT_FOLDERS + 1];
  const EXTRACTFOLDER* pFolder;
  const EXTRACTSLOT* pSlot;
  int cGroups = 0;
  int iSlot;
  int iGroup;
  int i;

  for (i = 0; i < EXTRACT_FOLDERS; i++) rgiGroupOf[i] = -1;
  for (i = 0; i < pJob->cRename; i++) {
    pSlot = &pJob->rgSlots[(pJob->iRenameFirst + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) != SLOT_SYNCED || rgiGroupOf[pSlot->iFolder] >= 0) continue;
    pFolder = &pJob->rgFolders[pSlot->iFolder];
    for (iGroup = 0; iGroup < cGroups; iGroup++)
      if (pFolder->ullIno != 0 && pJob->rgFolders[rgiPlaceOf[iGroup]].ullIno == pFolder->ullIno &&
          pJob->rgFolders[rgiPlaceOf[iGroup]].ullDev == pFolder->ullDev)
        break;
    if (iGroup == cGroups) {
      rgiPlaceOf[cGroups] = pSlot->iFolder;
      rgcIn[cGroups++] = 0;
    }
    rgiGroupOf[pSlot->iFolder] = iGroup;
  }
  // Each group's start, then its files in their order.
  for (i = 0; i < pJob->cRename; i++) {
    pSlot = &pJob->rgSlots[(pJob->iRenameFirst + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) == SLOT_SYNCED) rgcIn[rgiGroupOf[pSlot->iFolder]]++;
  }
  pJob->rgiRenameGroup[0] = 0;
  for (iGroup = 0; iGroup < cGroups; iGroup++) {
    pJob->rgiRenameGroup[iGroup + 1] = pJob->rgiRenameGroup[iGroup] + rgcIn[iGroup];
    rgcIn[iGroup] = pJob->rgiRenameGroup[iGroup];
  }
  for (i = 0; i < pJob->cRename; i++) {
    iSlot = (pJob->iRenameFirst + i) % pJob->cSlotsRing;
    pSlot = &pJob->rgSlots[iSlot];
    if (SlotState(pSlot) == SLOT_SYNCED) pJob->rgiRenameOrder[rgcIn[rgiGroupOf[pSlot->iFolder]]++] = iSlot;
  }
  pJob->cRenameGroups = cGroups;
  InterlockedStore(&pJob->lRenameGroupNext, 0);
}

// StartRenames: the synced files at the head of the slots are renamed, a
// wave at a time, by a task for each folder or for each lane, whichever
// is fewer.
static void StartRenames(EXTRACTJOB* pJob) {
  LONG lState;
  int cTasks = 0;
  int c = 0;
  int i;

  while (c < pJob->cSlots && c < EXTRACT_RENAMES) {
    lState = SlotState(&pJob->rgSlots[(pJob->iSlotHead + c) % pJob->cSlotsRing]);
    if (lState != SLOT_SYNCED && lState != SLOT_FAILED) break;
    c++;
  }
  if (c == 0) return;
  pJob->iRenameFirst = pJob->iSlotHead;
  pJob->cRename = c;
  GroupRenames(pJob);
  for (i = 0; i < pJob->cRenameGroups && i < pJob->cLanes && i < EXTRACT_RENAMERS; i++) {
    pJob->rghRenames[i] = SubmitTask(pJob->hSyncs, RunRenames, pJob);
    cTasks += pJob->rghRenames[i] != NULL;
  }
  if (cTasks > 0 || pJob->cRenameGroups == 0) return;
  RetireSlots(pJob, c);  // cancelled: none is renamed
  pJob->cRename = 0;
}

// AreRenamesEnded: whether every task of the wave ended, the first one
// waited for up to msWait (each, with INFINITE); the ended ones are let go.
static BOOL AreRenamesEnded(EXTRACTJOB* pJob, DWORD msWait) {
  BOOL fEnded = TRUE;
  int i;

  for (i = 0; i < EXTRACT_RENAMERS; i++) {
    if (pJob->rghRenames[i] == NULL) continue;
    if (WaitForTask(pJob->rghRenames[i], msWait) != WAIT_OBJECT_0) {
      fEnded = FALSE;
      continue;
    }
    if (msWait != INFINITE) msWait = 0;
    CloseTask(pJob->rghRenames[i]);
    pJob->rghRenames[i] = NULL;
  }
  return fEnded;
}

// TakeRenames: the wave's renames ended: their slots are done with.
static void TakeRenames(EXTRACTJOB* pJob) {
  RetireSlots(pJob, pJob->cRename);
  pJob->cRename = 0;
}

// AreFilesWaiting: whether enough files wait for a lane to start one: a
// batch of them, so that a run writes many small files, or any when the
// files are flushed (the end, a name met).
static BOOL AreFilesWaiting(EXTRACTJOB* pJob, BOOL fFlush) {
  LONG cWaiting = InterlockedLoad(&pJob->lSlotsGiven) - InterlockedLoad(&pJob->lSlotsTaken);

  return cWaiting >= LANE_BATCH || (fFlush && cWaiting > 0);
}

// TakeLanes: the lanes' runs that ended are taken (their bytes counted),
// and a run is handed to the pool for every lane with a file under way or
// files waiting (none once the job is cancelled).
static void TakeLanes(EXTRACTJOB* pJob, DWORD msWait, BOOL fFlush) {
  EXTRACTLANE* pLane;
  HTASK hTask;
  BOOL fWaiting;
  int i;

  for (;;) {
    // Nothing ended is asked of the pool only when a wait is wanted, or
    // when the pool runs the tasks in its waits.
    if (msWait == 0 && GetPoolThreadCount() > 1 &&
        InterlockedLoad(&pJob->lLaneRunsEnded) == pJob->cLaneRunsTaken)
      break;
    hTask = GetNextDoneTask(pJob->hWriters, msWait);
    if (hTask == NULL) break;
    msWait = 0;
    for (i = 0; i < pJob->cLanes; i++) {
      pLane = &pJob->rgLanes[i];
      if (pLane->hTask != hTask) continue;
      pLane->hTask = NULL;
      pJob->cbDone += pLane->cbRun;
      pLane->cbRun = 0;
    }
    CloseTask(hTask);
    pJob->cLaneRunsTaken++;
  }
  if (IsCancelled(pJob)) return;
  fWaiting = AreFilesWaiting(pJob, fFlush);
  for (i = 0; i < pJob->cLanes; i++) {
    pLane = &pJob->rgLanes[i];
    if (pLane->hTask == NULL && (pLane->iSlot >= 0 || pLane->lBatchNext < pLane->lBatchEnd || fWaiting))
      pLane->hTask = SubmitTask(pJob->hWriters, RunLane, pLane);
  }
}

// CountLanesRunning: lanes with a run under way.
static int CountLanesRunning(const EXTRACTJOB* pJob) {
  int c = 0;
  int i;

  for (i = 0; i < pJob->cLanes; i++) c += pJob->rgLanes[i].hTask != NULL;
  return c;
}

// IsLaneToStart: whether a lane without a run has a file under way, or
// files wait for one.
static BOOL IsLaneToStart(EXTRACTJOB* pJob, BOOL fFlush) {
  BOOL fWaiting = AreFilesWaiting(pJob, fFlush);
  int i;

  for (i = 0; i < pJob->cLanes; i++)
    if (pJob->rgLanes[i].hTask == NULL &&
        (fWaiting || pJob->rgLanes[i].iSlot >= 0 || pJob->rgLanes[i].lBatchNext < pJob->rgLanes[i].lBatchEnd))
      return TRUE;
  return FALSE;
}

// PumpWriter: takes what the pool's tasks finished, hands on what is due
// (the lanes' next runs, a sync, the renames after it), and waits up to
// msWait for something to finish when there is something to wait for.
// fFlush: the files written are synced now rather than when their time
// comes (the end, or a name met), once no lane is writing. The pool is
// asked about the lanes only when one ended, one is to start or a wait is
// wanted: each call takes the lock its threads share.
void PumpWriter(EXTRACTJOB* pJob, DWORD msWait, BOOL fFlush) {
  BOOL fInline = GetPoolThreadCount() == 1;  // the tasks run in the waits
  BOOL fLanesBusy;
  int cUnsynced;

  if (pJob->hWriters == NULL) return;
  fLanesBusy = CountLanesRunning(pJob) > 0;
  if (msWait > 0 || fInline ||
      InterlockedLoad(&pJob->lLaneRunsEnded) != pJob->cLaneRunsTaken ||
      IsLaneToStart(pJob, fFlush)) {
    TakeLanes(pJob, fLanesBusy ? msWait : 0, fFlush);
    if (fLanesBusy) msWait = 0;
  }
  if (pJob->hSync != NULL && WaitForTask(pJob->hSync, msWait) == WAIT_OBJECT_0) {
    TakeSync(pJob);
    msWait = 0;
  }
  if (pJob->cRename > 0 && AreRenamesEnded(pJob, msWait)) TakeRenames(pJob);
  fLanesBusy = CountLanesRunning(pJob) > 0 || IsLaneToStart(pJob, TRUE);
  cUnsynced = InterlockedLoad(&pJob->lFilesWritten) - pJob->cSyncedUpTo;
  if (pJob->hSync == NULL && cUnsynced > 0 &&
      ((fFlush && !fLanesBusy) || GetTickCount() - pJob->dwLastSync >= pJob->options.msSyncEvery ||
       cUnsynced >= SYNC_FILES(pJob)))
    StartSync(pJob);
  if (pJob->cRename == 0) StartRenames(pJob);
}

// IsWriterIdle: every file handed to the writer is done with.
BOOL IsWriterIdle(const EXTRACTJOB* pJob) {
  return pJob->cSlots == 0 && CountLanesRunning(pJob) == 0;
}

// CancelWriter: nothing more is written or renamed: the tasks are told to
// stop and waited for (a piece each), and every temporary goes. The files
// already renamed stay, whole. A sync under way is left to end by itself.
void CancelWriter(EXTRACTJOB* pJob) {
  int i;

  if (pJob->hWriters == NULL) return;
  InterlockedStore(&pJob->lCancel, 1);
  CancelTaskGroup(pJob->hWriters);
  while (CountLanesRunning(pJob) > 0) TakeLanes(pJob, INFINITE, FALSE);
  for (i = 0; i < pJob->cLanes; i++) {  // a file left between two runs
    EXTRACTLANE* pLane = &pJob->rgLanes[i];
    if (pLane->iSlot >= 0) EndLaneFile(pLane, SLOT_FAILED, XK_FAILED, ECANCELED);
  }
  if (pJob->cRename > 0 && AreRenamesEnded(pJob, INFINITE)) TakeRenames(pJob);
  for (i = 0; i < pJob->cSlots; i++) {
    EXTRACTSLOT* pSlot = &pJob->rgSlots[(pJob->iSlotHead + i) % pJob->cSlotsRing];
    if (SlotState(pSlot) != SLOT_RENAMED && SlotState(pSlot) != SLOT_FAILED) FailSlot(pSlot, ECANCELED);
  }
  RetireSlots(pJob, pJob->cSlots);
}

// EndWriter: waits for the writer's last task (a sync under way) and closes
// what it kept open.
void EndWriter(EXTRACTJOB* pJob) {
  int i;

  if (pJob->hWriters != NULL) CloseTaskGroup(pJob->hWriters);
  if (pJob->hSyncs != NULL) CloseTaskGroup(pJob->hSyncs);
  pJob->hWriters = NULL;
  pJob->hSyncs = NULL;
  pJob->hSync = NULL;
  for (i = 0; i < EXTRACT_RENAMERS; i++) pJob->rghRenames[i] = NULL;
  pJob->cRename = 0;
  for (i = 0; i < EXTRACT_FOLDERS; i++) {
    if (pJob->rgFolders[i].fd >= 0) close(pJob->rgFolders[i].fd);
    pJob->rgFolders[i].fd = -1;
  }
  for (i = 0; i < pJob->cDevices; i++) close(pJob->rgfdDevices[i]);
  pJob->cDevices = 0;
}

// RemoveTempAtExit: when the process ends in the middle of a job (its
// input or its terminal gone), the tasks are stopped and every temporary
// goes: the current entry's, the lanes' and those waiting for a rename.
static void RemoveTempAtExit(void) {
  EXTRACTJOB* pJob;
  int i;

  for (pJob = s_pFirstUnderWay; pJob != NULL; pJob = pJob->pNextUnderWay) {
    if (pJob->fdOut >= 0) unlinkat(pJob->fdFolder, pJob->szTemp, 0);
    if (pJob->hWriters == NULL) continue;
    InterlockedStore(&pJob->lCancel, 1);
    CancelTaskGroup(pJob->hWriters);
    WaitForTaskGroup(pJob->hWriters, 1000);
    for (i = 0; i < EXTRACT_RENAMERS; i++)
      if (pJob->rghRenames[i] != NULL) WaitForTask(pJob->rghRenames[i], 1000);
    for (i = 0; i < pJob->cLanes; i++)
      if (pJob->rgLanes[i].iSlot >= 0 && pJob->rgLanes[i].fOpen)
        unlinkat(pJob->rgSlots[pJob->rgLanes[i].iSlot].fdFolder, pJob->rgLanes[i].szTemp, 0);
    for (i = 0; i < pJob->cSlots; i++)
      RemoveSlotTemp(&pJob->rgSlots[(pJob->iSlotHead + i) % pJob->cSlotsRing]);
    RemoveLeftFolders(pJob);
  }
}

// WatchJobAtExit: the job's temporaries are removed should the process end
// before ExtractEnd (its input or its terminal gone).
void WatchJobAtExit(EXTRACTJOB* pJob) {
  // The pool is made first, so that it is still there when the handlers run.
  GetPoolThreadCount();
  if (!s_fAtExit) s_fAtExit = at_quick_exit(RemoveTempAtExit) == 0 && atexit(RemoveTempAtExit) == 0;
  ForgetJobAtExit(pJob);
  pJob->pNextUnderWay = s_pFirstUnderWay;
  s_pFirstUnderWay = pJob;
}

// ForgetJobAtExit: the job ended; nothing of it is left to remove.
void ForgetJobAtExit(EXTRACTJOB* pJob) {
  EXTRACTJOB** ppJob;

  for (ppJob = &s_pFirstUnderWay; *ppJob != NULL; ppJob = &(*ppJob)->pNextUnderWay) {
    if (*ppJob == pJob) {
      *ppJob = pJob->pNextUnderWay;
      return;
    }
  }
}
