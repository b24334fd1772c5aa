// RenameNoReplace: renameat2 with RENAME_NOREPLACE where the file system
// has it; where it answers EINVAL (FUSE, NFS, 9p), a hard link to the new
// name and the old one removed, which is as atomic and never replaces;
// where hard links are refused too, a rename checked just before.
#include "archive/extract/rename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// TryRenameat2 is renameat2 with RENAME_NOREPLACE, or nErrno when that
// is not 0.
static int TryRenameat2(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nErrno) {
  if (nErrno != 0) {
    errno = nErrno;
    return -1;
  }
  return renameat2(fdFrom, pszFrom, fdTo, pszTo, RENAME_NOREPLACE);
}

// TryLinkat is linkat, or nErrno when that is not 0.
static int TryLinkat(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nErrno) {
  if (nErrno != 0) {
    errno = nErrno;
    return -1;
  }
  return linkat(fdFrom, pszFrom, fdTo, pszTo, 0);
}

// RenameNoReplace puts pszFrom under the name pszTo unless that exists.
int RenameNoReplace(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nRenameErrno, int nLinkErrno) {
  struct stat st;

  if (TryRenameat2(fdFrom, pszFrom, fdTo, pszTo, nRenameErrno) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;

  // The link fails with EEXIST when the name is taken. Once it is made the
  // file is in place: a temporary name that cannot be removed stays as a
  // second name of the same file.
  if (TryLinkat(fdFrom, pszFrom, fdTo, pszTo, nLinkErrno) == 0) {
    unlinkat(fdFrom, pszFrom, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;

  // No hard links either (some FUSE file systems, vfat): a file made
  // under the name by another process between this check and the rename,
  // a window of a few microseconds, is replaced.
  if (fstatat(fdTo, pszTo, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return renameat(fdFrom, pszFrom, fdTo, pszTo);
}
