// ResolveBeneath: the kernel's own resolution, confined to the folder, or
// the same rules walked here where the kernel lacks openat2 (before 5.6,
// or a sandbox that refuses it).
#include "archive/extract/beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "archive/extract/linktarget.h"

#define OPENAT2_TRIES 4  // resolutions raced by a rename or a mount, before the walk is used

// TryOpenat2: openat2 of a path beneath fdRoot, its last link followed,
// or nErrno when that is not 0.
static int TryOpenat2(int fdRoot, const char* pszPath, int nErrno) {
  struct open_how how;

  if (nErrno != 0) {
    errno = nErrno;
    return -1;
  }
  memset(&how, 0, sizeof(how));
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return (int)syscall(SYS_openat2, fdRoot, pszPath, &how, sizeof(how));
}

// WalkBeneath: the resolution a component at a time: a folder is entered
// without following a link, a link's target is read and put in front of
// what is left, ".." goes back to the folder entered before, and never
// above fdRoot.
static int WalkBeneath(int fdRoot, const char* pszPath) {
  char szRest[LINK_TARGET_MAX];   // the components still to follow
  char szLink[LINK_TARGET_MAX];   // a link's target, then that before what was left
  char szName[LINK_TARGET_MAX];   // the component at hand
  struct stat st;
  size_t ib = 0;
  size_t cch;
  size_t cchLeft;
  ssize_t cbLink;
  int cDepth = 0;
  int cHops = 0;
  int nResult = BENEATH_INSIDE;
  int fdNext;
  int fd;

  if (strlen(pszPath) >= sizeof(szRest)) return BENEATH_OUTSIDE;
  strcpy(szRest, pszPath);
  fd = openat(fdRoot, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return BENEATH_OUTSIDE;
  while (szRest[ib] != 0) {
    for (cch = 0; szRest[ib + cch] != 0 && szRest[ib + cch] != '/'; cch++) {
    }
    memcpy(szName, szRest + ib, cch);
    szName[cch] = 0;
    ib += cch + (szRest[ib + cch] == '/');
    if (cch == 0 || strcmp(szName, ".") == 0) continue;
    if (strcmp(szName, "..") == 0) {
      if (cDepth == 0) {
        nResult = BENEATH_OUTSIDE;  // above the folder
        break;
      }
      fdNext = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      cDepth--;
    } else if (fstatat(fd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      nResult = errno == ENOENT ? BENEATH_MISSING : BENEATH_OUTSIDE;
      break;
    } else if (S_ISLNK(st.st_mode)) {
      // Its target, from the folder it is in, then the rest.
      cbLink = readlinkat(fd, szName, szLink, sizeof(szLink) - 1);
      if (++cHops > LINK_HOPS_MAX || cbLink <= 0 || szLink[0] == '/') {
        nResult = BENEATH_OUTSIDE;
        break;
      }
      // With the separator that followed its name, if one did.
      cchLeft = szRest[ib - 1] == '/' ? strlen(szRest + ib - 1) : 0;
      if ((size_t)cbLink + cchLeft >= sizeof(szLink)) {
        nResult = BENEATH_OUTSIDE;
        break;
      }
      memcpy(szLink + cbLink, szRest + ib - 1, cchLeft);
      szLink[cbLink + cchLeft] = 0;
      memcpy(szRest, szLink, (size_t)cbLink + cchLeft + 1);
      ib = 0;
      continue;
    } else if (S_ISDIR(st.st_mode)) {
      fdNext = openat(fd, szName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      cDepth++;
    } else {
      // A file ends the path; one taken as a folder cannot be resolved.
      if (szRest[ib - 1] == '/') nResult = BENEATH_OUTSIDE;
      break;
    }
    if (fdNext < 0) {
      nResult = errno == ENOENT ? BENEATH_MISSING : BENEATH_OUTSIDE;
      break;
    }
    close(fd);
    fd = fdNext;
  }
  close(fd);
  return nResult;
}

int ResolveBeneath(int fdRoot, const char* pszPath, int nOpenat2Errno) {
  int fd = -1;
  int i;

  for (i = 0; i < OPENAT2_TRIES; i++) {
    fd = TryOpenat2(fdRoot, pszPath, nOpenat2Errno);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd >= 0) {
    close(fd);
    return BENEATH_INSIDE;
  }
  switch (errno) {
    case ENOENT:
      return BENEATH_MISSING;
    case ENOSYS:  // no openat2 (before 5.6)
    case EPERM:   // a sandbox that refuses it
    case EAGAIN:  // raced every time
    case E2BIG:   // a kernel that knows another open_how
      return WalkBeneath(fdRoot, pszPath);
    default:  // EXDEV: out of the folder; ELOOP, ENOTDIR, EACCES...: not resolved
      return BENEATH_OUTSIDE;
  }
}
