// HoldFolder: an extraction killed (SIGKILL, a power loss) leaves its
// temporaries, .vandrelisk-PID-N.tmp, where nothing else removes them. A
// later extraction removes them from each folder it writes into, before
// its first file there, but only with proof that their writer is gone:
// every extraction holds each folder it writes temporaries into under a
// shared flock(2) lock, which the kernel drops when the process ends, and
// a sweep takes the lock exclusively, or leaves the folder as it is. A
// process id alone is no proof: in another PID namespace (a container
// sharing the folder) a live writer's id may name no process, or another
// one. The id must also name no process here, and only regular files of
// this user named exactly as the writer names them go.
#include "archive/extract/stale.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/extract/tempname.h"
#include "platform/kernel/file_lock.h"

#define HOLD_WAIT_MS 2000  // the longest wait for another extraction's sweep of a folder

// RemoveStale: removes the temporaries of ended processes from a folder
// held exclusively.
static void RemoveStale(int fdFolder) {
  struct dirent* pEntry;
  struct stat st;
  DIR* pDir = ListFolder(fdFolder);
  long lPid;

  if (pDir == NULL) return;
  while ((pEntry = readdir(pDir)) != NULL) {
    if (!IsTempName(pEntry->d_name, &lPid) || lPid <= 0 || lPid == (long)getpid()) continue;
    if (kill((pid_t)lPid, 0) == 0 || errno != ESRCH) continue;
    if (fstatat(fdFolder, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    unlinkat(fdFolder, pEntry->d_name, 0);
  }
  closedir(pDir);
}

DIR* ListFolder(int fdFolder) {
  DIR* pDir;
  int fd = openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // its own place in the folder

  if (fd < 0) return NULL;
  pDir = fdopendir(fd);
  if (pDir == NULL) close(fd);
  return pDir;
}

void HoldFolder(int fdFolder, BOOL fSweep) {
  if (fSweep && ce::kernel::TryLock(fdFolder, LOCK_EX)) RemoveStale(fdFolder);
  // Shared from here on, the exclusive lock turned into it. Another
  // extraction's sweep ends soon; a lock that another program keeps is
  // waited for no longer than that (this folder's temporaries are then
  // unguarded, as where the file system has no locks).
  ce::kernel::LockWithin(fdFolder, LOCK_SH, HOLD_WAIT_MS);
}
