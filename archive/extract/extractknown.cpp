// What an extraction made: the folders it made itself, known by their
// inodes, and the paths it named in them; and the folders it swept. Nothing was in such a folder
// before the job, so a name there that the job never gave is missing, and
// the existence check before a file is written needs no look at the disk
// (a lookup of a missing name waits for the folder's lock, which the
// writer's creates hold). A file that another process puts there meanwhile
// is kept all the same: it takes the name first, and the rename never
// replaces. The tables keep hashes; a path whose hash is among them is
// looked for on the disk as before, and once a table is full every path
// is. Left out: file systems that may fold a name's case, and folders that
// do (there two names that differ can meet): only ext4, XFS, Btrfs and
// tmpfs folders without case folding are taken.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include "archive/extract/extractparts.h"
#include "archive/extract/stale.h"

// KeepsCase: whether names in the folder differ whenever their bytes do:
// a file system known to compare bytes, and a folder that does not fold.
static BOOL KeepsCase(int fdFolder) {
  struct statfs sfs;
  int nFlags = 0;

  if (fstatfs(fdFolder, &sfs) != 0) return FALSE;
  switch ((unsigned long)sfs.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      break;
    default:
      return FALSE;
  }
  // Without the flags at all, a folder cannot be one that folds.
  if (ioctl(fdFolder, FS_IOC_GETFLAGS, &nFlags) != 0) return errno == ENOTTY;
  return (nFlags & FS_CASEFOLD_FL) == 0;
}

// InodePlace: the place of a folder's inode in a table of folders, or the
// free place where it would go.
static int InodePlace(const EXTRACTMADE* rg, int cPlaces, const struct stat* pst) {
  size_t i = (size_t)((unsigned long long)pst->st_ino % (unsigned long long)cPlaces);

  while (rg[i].ullIno != 0 &&
         (rg[i].ullIno != (unsigned long long)pst->st_ino || rg[i].ullDev != (unsigned long long)pst->st_dev))
    i = (i + 1) % (size_t)cPlaces;
  return (int)i;
}

// MadePlace: the place of a folder's inode in rgMade, or the free place
// where it would go.
static int MadePlace(const EXTRACTJOB* pJob, const struct stat* pst) {
  return InodePlace(pJob->rgMade, EXTRACT_MADE, pst);
}

// NoteSweptFolder: whether the folder (pst its fstat, null when that
// failed) is yet to be swept by this job, noted as swept from now on.
// Once the table is full, every folder is swept again each time.
BOOL NoteSweptFolder(EXTRACTJOB* pJob, const struct stat* pst) {
  int i;

  if (pst == NULL || pst->st_ino == 0 || pJob->cSwept >= EXTRACT_SWEPT / 4 * 3) return TRUE;
  i = InodePlace(pJob->rgSwept, EXTRACT_SWEPT, pst);
  if (pJob->rgSwept[i].ullIno != 0) return FALSE;
  pJob->rgSwept[i].ullDev = (unsigned long long)pst->st_dev;
  pJob->rgSwept[i].ullIno = (unsigned long long)pst->st_ino;
  pJob->cSwept++;
  return TRUE;
}

// NoteMadeFolder: the job just made the folder, open as fdFolder (pst its
// fstat): every name in it will be known, unless the table is full.
void NoteMadeFolder(EXTRACTJOB* pJob, int fdFolder, const struct stat* pst) {
  int i;

  if (pst->st_ino != 0 && pJob->cLeft < EXTRACT_MADE / 4 * 3) {
    i = InodePlace(pJob->rgLeft, EXTRACT_MADE, pst);
    if (pJob->rgLeft[i].ullIno == 0) {
      pJob->rgLeft[i].ullDev = (unsigned long long)pst->st_dev;
      pJob->rgLeft[i].ullIno = (unsigned long long)pst->st_ino;
      pJob->cLeft++;
    }
  }
  if (pst->st_ino == 0 || pJob->cMade >= EXTRACT_MADE / 4 * 3 || !KeepsCase(fdFolder)) return;
  i = MadePlace(pJob, pst);
  if (pJob->rgMade[i].ullIno != 0) return;
  pJob->rgMade[i].ullDev = (unsigned long long)pst->st_dev;
  pJob->rgMade[i].ullIno = (unsigned long long)pst->st_ino;
  pJob->cMade++;
}

// IsMadeFolder: whether the folder of that fstat is one the job made.
BOOL IsMadeFolder(const EXTRACTJOB* pJob, const struct stat* pst) {
  return pst->st_ino != 0 && pJob->rgMade[MadePlace(pJob, pst)].ullIno != 0;
}

// IsLeftFolder: whether the folder of that fstat is one the job made, on
// any file system.
static BOOL IsLeftFolder(const EXTRACTJOB* pJob, const struct stat* pst) {
  return pst->st_ino != 0 && pJob->rgLeft[InodePlace(pJob->rgLeft, EXTRACT_MADE, pst)].ullIno != 0;
}

// RemoveEmptyMadeIn: in the folder open as fdFolder, the folders the job
// made are emptied of the empty folders it made, then removed when empty;
// nothing else is. Each is opened without following a link; cDepth levels
// more are looked into.
static void RemoveEmptyMadeIn(const EXTRACTJOB* pJob, int fdFolder, int cDepth) {
  struct dirent* pEntry;
  struct stat st;
  DIR* pDir = ListFolder(fdFolder);
  int fdChild;

  if (pDir == NULL) return;
  while ((pEntry = readdir(pDir)) != NULL) {
    if (pEntry->d_type != DT_DIR && pEntry->d_type != DT_UNKNOWN) continue;
    if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
    fdChild = openat(fdFolder, pEntry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fdChild < 0) continue;
    if (fstat(fdChild, &st) == 0 && IsLeftFolder(pJob, &st)) {
      if (cDepth > 0) RemoveEmptyMadeIn(pJob, fdChild, cDepth - 1);
      unlinkat(fdFolder, pEntry->d_name, AT_REMOVEDIR);  // only when empty
    }
    close(fdChild);
  }
  closedir(pDir);
}

void RemoveLeftFolders(EXTRACTJOB* pJob) {
  struct stat st;
  int i;

  if (pJob->fdDest >= 0) RemoveEmptyMadeIn(pJob, pJob->fdDest, EXTRACT_LEFT_DEPTH);
  // The destination's own folders, deepest first, each only while it is
  // the one made (not a link, not another put in its place) and empty.
  for (i = pJob->cDestMade - 1; i >= 0; i--) {
    pJob->szDest[pJob->rgcchDestMade[i]] = 0;
    if (lstat(pJob->szDest, &st) != 0 || !S_ISDIR(st.st_mode) ||
        (unsigned long long)st.st_ino != pJob->rgDestMade[i].ullIno ||
        (unsigned long long)st.st_dev != pJob->rgDestMade[i].ullDev || rmdir(pJob->szDest) != 0)
      break;
  }
  pJob->cDestMade = 0;
}

// KnownPlace: the place of a path's hash in rgKnown, or the free place
// where it would go. 0 marks a free place: a hash of 0 counts as 1.
static size_t KnownPlace(const EXTRACTJOB* pJob, unsigned long long* pullHash) {
  size_t i;

  if (*pullHash == 0) *pullHash = 1;
  i = (size_t)(*pullHash % (unsigned long long)pJob->cKnownTable);
  while (pJob->rgKnown[i] != 0 && pJob->rgKnown[i] != *pullHash) i = (i + 1) % (size_t)pJob->cKnownTable;
  return i;
}

// NoteNamedPath: the job gives a path a name (a folder made, a file handed
// to the writer, whether or not it takes the name in the end). Once the
// table is full nothing is known any more.
void NoteNamedPath(EXTRACTJOB* pJob, unsigned long long ullHash) {
  size_t i;

  if (pJob->fKnownFull) return;
  i = KnownPlace(pJob, &ullHash);
  if (pJob->rgKnown[i] != 0) return;
  if (pJob->cKnown >= pJob->cKnownTable / 4 * 3) {
    pJob->fKnownFull = TRUE;
    return;
  }
  pJob->rgKnown[i] = ullHash;
  pJob->cKnown++;
}

// MayPathExist: whether a path in the folder at iFolder (in rgFolders) of
// that hash may name something already: FALSE only in a folder the job
// made, for a path it never named.
BOOL MayPathExist(const EXTRACTJOB* pJob, int iFolder, unsigned long long ullHash) {
  if (pJob->fKnownFull || !pJob->rgFolders[iFolder].fMade) return TRUE;
  return pJob->rgKnown[KnownPlace(pJob, &ullHash)] != 0;
}
