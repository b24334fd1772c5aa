// RemoveStaleTemporaries: an extraction killed (SIGKILL, a power loss)
// leaves its temporary, .vandrelisk-PID-N.tmp, where nothing else removes
// it. A later extraction into the same folder removes those whose process
// no longer runs. Only regular files of this user with exactly that name
// go; a temporary whose PID a live process has taken since stays.
#include "archive/stale.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define TEMP_PREFIX ".vandrelisk-"
#define TEMP_SUFFIX ".tmp"

// ParseDigits reads the decimal number at psz up to the first non-digit,
// as "%u" writes it: the character after it, or NULL when there is no
// digit, a leading zero or a number too big.
static const char* ParseDigits(const char* psz, unsigned long* pul) {
  const char* pszStart = psz;

  *pul = 0;
  if (psz[0] == '0' && psz[1] >= '0' && psz[1] <= '9') return NULL;
  while (*psz >= '0' && *psz <= '9') {
    if (*pul > 0x7FFFFFFFul / 10) return NULL;
    *pul = *pul * 10 + (unsigned long)(*psz - '0');
    psz++;
  }
  return psz == pszStart ? NULL : psz;
}

// TempOwnerPid answers the PID in a temporary's name, 0 when the name is
// not one of this program's temporaries.
static pid_t TempOwnerPid(const char* pszName) {
  unsigned long ulPid;
  unsigned long ulCounter;
  const char* psz;

  if (strncmp(pszName, TEMP_PREFIX, sizeof(TEMP_PREFIX) - 1) != 0) return 0;
  psz = ParseDigits(pszName + sizeof(TEMP_PREFIX) - 1, &ulPid);
  if (psz == NULL || *psz != '-') return 0;
  psz = ParseDigits(psz + 1, &ulCounter);
  if (psz == NULL || strcmp(psz, TEMP_SUFFIX) != 0) return 0;
  return (pid_t)ulPid;
}

// RemoveStaleTemporaries removes the temporaries of ended processes.
void RemoveStaleTemporaries(int fdFolder) {
  struct dirent* pEntry;
  struct stat st;
  DIR* pDir;
  pid_t pid;
  int fd = openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // its own place in the folder

  if (fd < 0) return;
  pDir = fdopendir(fd);
  if (pDir == NULL) {
    close(fd);
    return;
  }
  while ((pEntry = readdir(pDir)) != NULL) {
    pid = TempOwnerPid(pEntry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    // A process that runs, even one of another user, keeps its files.
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (fstatat(fdFolder, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    unlinkat(fdFolder, pEntry->d_name, 0);
  }
  closedir(pDir);
}
