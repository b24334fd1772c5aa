// The extraction engine's writer: folders made and opened one by one
// without following a link, each file written into an O_EXCL temporary in
// its final folder, whole files gathered in a batch that is synced and then
// renamed into place, and the temporaries removed when the process ends in
// the middle of a job.
//
// Whole files wait in a batch (at most EXTRACT_BATCH_FILES of them or
// BATCH_BYTES, and never past the end of a step) before they are synced and
// renamed: the first fsync commits the journal for all of them, and the
// later ones only wait for the disk's cache, where a sync and a rename per
// file would wait for one commit each. Each file is still synced before it
// takes its name. The folders are not synced (that would double the syncs
// of small files): a name reaches the disk with the file system's next
// commit, and never names a partial file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extractparts.h"
#include "archive/rename.h"

#define MAX_COMPONENT 255              // the longest name a Linux file system holds
#define WRITEBACK (8 * 1024 * 1024)    // bytes written between two starts of writing back
#define DATASYNC (16 * 1024 * 1024)    // and between two syncs of a large file's data
#define BATCH_BYTES (8 * 1024 * 1024)  // bytes of the files waiting in a batch, at most

static unsigned int s_uTempCounter;   // makes temporary names unique in this process
static EXTRACTJOB* s_pFirstUnderWay;  // the jobs begun and not ended, for the end of the process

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

// OpenFolder: makes (when missing) and opens the folders of a relative
// path, the first cComponents of them, one by one without following a
// link. Returns the last folder's descriptor, or -1 with errno set.
int OpenFolder(int fdDest, const char* pszPath, int cComponents) {
  char szComponent[MAX_COMPONENT + 1];
  struct stat st;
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

// OpenTemp: makes the current entry's temporary file, with a name of its
// own, in its folder. Returns 0, or -1 with errno set.
int OpenTemp(EXTRACTJOB* pJob) {
  int i;

  for (i = 0; i < 100 && pJob->fdOut < 0; i++) {
    snprintf(pJob->szTemp, sizeof(pJob->szTemp), ".vandrelisk-%ld-%u.tmp", (long)getpid(), s_uTempCounter++);
    pJob->fdOut = openat(pJob->fdFolder, pJob->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         (mode_t)pJob->uMode);
    if (pJob->fdOut < 0 && errno != EEXIST) break;
  }
  return pJob->fdOut >= 0 ? 0 : -1;
}

// WriteAll: writes the whole buffer, or fails with errno set.
BOOL WriteAll(int fd, const unsigned char* pb, size_t cb) {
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

// WriteBackAsGrown: after cb more bytes of the current file, starts its
// writing back every few parts and syncs its data every few more. Writing
// back as the file grows keeps the sync before the rename short (the
// disk's cache is emptied a part at a time too), so that no step waits
// long for the disk.
void WriteBackAsGrown(EXTRACTJOB* pJob, unsigned long long cb) {
  if ((pJob->cbEntryDone + cb) / WRITEBACK > pJob->cbEntryDone / WRITEBACK)
    sync_file_range(pJob->fdOut, 0, 0, SYNC_FILE_RANGE_WRITE);
  if ((pJob->cbEntryDone + cb) / DATASYNC > pJob->cbEntryDone / DATASYNC) fdatasync(pJob->fdOut);
}

// RemoveTemp: closes and removes the current temporary file, if any.
void RemoveTemp(EXTRACTJOB* pJob) {
  if (pJob->fdOut >= 0) {
    close(pJob->fdOut);
    pJob->fdOut = -1;
    unlinkat(pJob->fdFolder, pJob->szTemp, 0);
  }
}

// DropWaiting: closes a waiting file, its temporary removed unless it
// was renamed.
static void DropWaiting(EXTRACTWAITING* pWait, BOOL fRemove) {
  if (pWait->fdOut >= 0) close(pWait->fdOut);
  pWait->fdOut = -1;
  if (fRemove) unlinkat(pWait->fdFolder, pWait->szTemp, 0);
  close(pWait->fdFolder);
  pWait->fdFolder = -1;
}

// DiscardBatch: the waiting files are not put in place (cancelled).
void DiscardBatch(EXTRACTJOB* pJob) {
  int i;

  for (i = 0; i < pJob->cWaiting; i++) DropWaiting(&pJob->rgWaiting[i], TRUE);
  pJob->cWaiting = 0;
  pJob->cbWaiting = 0;
}

// CommitBatch: syncs every waiting file, then renames each in order. A
// failed sync or rename counts that file as not written and removes its
// temporary; the others go on.
void CommitBatch(EXTRACTJOB* pJob) {
  EXTRACTWAITING* pWait;
  int i;

  if (pJob->cWaiting == 0) return;
  // Their writing back ends first (on ext4 that also records where the
  // data went), so that one journal commit holds every file of the batch.
  for (i = 0; i < pJob->cWaiting; i++)
    sync_file_range(pJob->rgWaiting[i].fdOut, 0, 0,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  for (i = 0; i < pJob->cWaiting; i++) {
    pWait = &pJob->rgWaiting[i];
    if (fsync(pWait->fdOut) != 0) {
      SkipForErrno(pJob, errno, pWait->szShown);
      DropWaiting(pWait, TRUE);
    }
  }
  for (i = 0; i < pJob->cWaiting; i++) {
    pWait = &pJob->rgWaiting[i];
    if (pWait->fdOut < 0) continue;  // its sync failed
    // Closed before its name moves: FUSE keeps a file unlinked while open
    // under a hidden name, which the link-and-unlink fallback would leave.
    close(pWait->fdOut);
    pWait->fdOut = -1;
    if ((pWait->fReplace
             ? renameat(pWait->fdFolder, pWait->szTemp, pWait->fdFolder, pWait->szPath + pWait->ibLeaf)
             : RenameNoReplace(pWait->fdFolder, pWait->szTemp, pWait->fdFolder,
                               pWait->szPath + pWait->ibLeaf)) != 0) {
      // A file that appeared since the question was asked is kept.
      if (errno == EEXIST)
        SkipEntry(pJob, XK_KEPT, pWait->szShown);
      else
        SkipForErrno(pJob, errno, pWait->szShown);
      DropWaiting(pWait, TRUE);
      continue;
    }
    DropWaiting(pWait, FALSE);
    pJob->cWritten++;
  }
  pJob->cWaiting = 0;
  pJob->cbWaiting = 0;
}

// QueueFile: the current entry's whole, checked temporary joins the batch
// (committed at once when the batch is full); the entry no longer holds
// its file or folder.
void QueueFile(EXTRACTJOB* pJob) {
  EXTRACTWAITING* pWait;

  // Its writing back starts now, while the next files are written.
  sync_file_range(pJob->fdOut, 0, 0, SYNC_FILE_RANGE_WRITE);
  pWait = &pJob->rgWaiting[pJob->cWaiting++];
  pWait->fdOut = pJob->fdOut;
  pWait->fdFolder = pJob->fdFolder;
  memcpy(pWait->szTemp, pJob->szTemp, sizeof(pWait->szTemp));
  memcpy(pWait->szPath, pJob->szPath, strlen(pJob->szPath) + 1);
  pWait->ibLeaf = (size_t)(pJob->pszLeaf - pJob->szPath);
  pWait->fReplace = pJob->fReplace;
  memcpy(pWait->szShown, pJob->szShown, sizeof(pWait->szShown));
  pJob->cbWaiting += pJob->cbEntry;
  pJob->fdOut = -1;
  pJob->fdFolder = -1;
}

// IsBatchFull: whether the batch must be committed before another file.
BOOL IsBatchFull(const EXTRACTJOB* pJob) {
  return pJob->cWaiting == EXTRACT_BATCH_FILES || pJob->cbWaiting >= BATCH_BYTES;
}

// CommitIfMet: commits the batch first when the entry's path is a waiting
// file's, or one of them lies inside the other, so that the entry meets
// the earlier file (as an existing file, or a file where a folder goes).
void CommitIfMet(EXTRACTJOB* pJob) {
  size_t cb;
  size_t cbWaiting;
  size_t cbPath = strlen(pJob->szPath);
  int i;

  for (i = 0; i < pJob->cWaiting; i++) {
    cbWaiting = strlen(pJob->rgWaiting[i].szPath);
    cb = cbWaiting < cbPath ? cbWaiting : cbPath;
    if (memcmp(pJob->rgWaiting[i].szPath, pJob->szPath, cb) != 0) continue;
    if (cbWaiting == cbPath ||
        (cbWaiting < cbPath ? pJob->szPath[cb] : pJob->rgWaiting[i].szPath[cb]) == '/') {
      CommitBatch(pJob);
      return;
    }
  }
}

// RemoveTempAtExit: when the process ends in the middle of an entry (its
// input or its terminal gone), that entry's temporary file goes too, and
// those of the files waiting for their rename.
static void RemoveTempAtExit(void) {
  EXTRACTJOB* pJob;
  int i;

  for (pJob = s_pFirstUnderWay; pJob != NULL; pJob = pJob->pNextUnderWay) {
    if (pJob->fdOut >= 0) unlinkat(pJob->fdFolder, pJob->szTemp, 0);
    for (i = 0; i < pJob->cWaiting; i++)
      if (pJob->rgWaiting[i].fdOut >= 0) unlinkat(pJob->rgWaiting[i].fdFolder, pJob->rgWaiting[i].szTemp, 0);
  }
}

// WatchJobAtExit: the job's temporaries are removed should the process end
// before ExtractEnd (its input or its terminal gone).
void WatchJobAtExit(EXTRACTJOB* pJob) {
  static BOOL s_fAtExit;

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
