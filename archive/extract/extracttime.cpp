// Modes and times of the files extraction writes: the permission bits a
// file is made with, and its modification time set (the time itself is
// chosen by archive/zip/entrytime.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>

#include "archive/extract/extractparts.h"

// EntryFileMode: the permission bits for the file of an entry: a Unix
// regular file's own, or those of a Unix mode without file-type bits
// (Python's writestr writes 0600 so); else 0666 (less the umask).
unsigned int EntryFileMode(BOOL fUnix, unsigned int uUnixMode) {
  if (fUnix && (uUnixMode & S_IFMT) == S_IFREG) return uUnixMode & 0777;
  if (fUnix && (uUnixMode & S_IFMT) == 0 && (uUnixMode & 0777) != 0) return uUnixMode & 0777;
  return 0666;
}

// StampFileTime: gives the file its modification time, and its access
// time now. The access time is named on purpose: FUSE with a write-back
// cache keeps a change of the modification time alone in the kernel, and
// its later flush of the data sets that time again.
void StampFileTime(int fd, long long tMtime, long nNsec) {
  struct timespec rgts[2];

  rgts[0].tv_sec = 0;
  rgts[0].tv_nsec = UTIME_NOW;
  rgts[1].tv_sec = (time_t)tMtime;
  rgts[1].tv_nsec = nNsec >= 0 && nNsec < 1000000000 ? nNsec : 0;
  futimens(fd, rgts);
}
