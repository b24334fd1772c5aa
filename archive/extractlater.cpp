// The end of an extraction, once every file is written and in place: the
// link entries whose targets stay inside the destination are made, then
// the folder entries get their times (a file or link made in a folder
// later would change its time again).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "archive/extractparts.h"

// AddLaterText: a text into the job's room for paths and targets; its place
// there, or -1 when the room is full.
static int AddLaterText(EXTRACTJOB* pJob, const char* psz) {
  size_t cb = strlen(psz) + 1;
  unsigned int ib = pJob->cbLaterText;

  if (cb > sizeof(pJob->abLaterText) - ib) return -1;
  memcpy(pJob->abLaterText + ib, psz, cb);
  pJob->cbLaterText += (unsigned int)cb;
  return (int)ib;
}

// AddLater: the current entry's path kept for the end; null when there is
// no room left.
static EXTRACTLATER* AddLater(EXTRACTJOB* pJob) {
  EXTRACTLATER* pLater;
  int ibPath;

  if (pJob->cLater == EXTRACT_LATER || (ibPath = AddLaterText(pJob, pJob->szPath)) < 0) return NULL;
  pLater = &pJob->rgLater[pJob->cLater++];
  memset(pLater, 0, sizeof(*pLater));
  pLater->ibPath = (unsigned int)ibPath;
  pLater->ullHash = HashPath(pJob->szPath, strlen(pJob->szPath));
  memcpy(pLater->szShown, pJob->szShown, sizeof(pLater->szShown));
  return pLater;
}

// KeepLink: the current entry is a link to pszTarget, made at the end; one
// that cannot be kept is reported as a link not made.
void KeepLink(EXTRACTJOB* pJob, const char* pszTarget) {
  unsigned int cbText = pJob->cbLaterText;
  int cLater = pJob->cLater;
  EXTRACTLATER* pLater = AddLater(pJob);
  int ibTarget = pLater != NULL ? AddLaterText(pJob, pszTarget) : -1;

  if (ibTarget < 0) {
    pJob->cbLaterText = cbText;
    pJob->cLater = cLater;
    SkipEntry(pJob, XK_LINK);
    return;
  }
  pLater->fLink = TRUE;
  pLater->ibTarget = (unsigned int)ibTarget;
}

// KeepFolderTime: the current entry, a folder, gets tMtime at the end; one
// that cannot be kept keeps the time its contents gave it.
void KeepFolderTime(EXTRACTJOB* pJob, long long tMtime) {
  EXTRACTLATER* pLater = AddLater(pJob);

  if (pLater != NULL) pLater->tMtime = tMtime;
}

// LookUpLink: the target of a link at a path in the destination: one of
// the job's link entries (made or not yet), else one on the disk.
static BOOL LookUpLink(void* pContext, const char* pszPath, char* pszTarget, size_t cbTarget) {
  EXTRACTJOB* pJob = (EXTRACTJOB*)pContext;
  unsigned long long ullHash = HashPath(pszPath, strlen(pszPath));
  const EXTRACTLATER* pLater;
  struct stat st;
  ssize_t cb;
  int i;

  for (i = 0; i < pJob->cLater; i++) {
    pLater = &pJob->rgLater[i];
    if (!pLater->fLink || pLater->ullHash != ullHash ||
        strcmp(pJob->abLaterText + pLater->ibPath, pszPath) != 0)
      continue;
    if (strlen(pJob->abLaterText + pLater->ibTarget) >= cbTarget) return FALSE;
    strcpy(pszTarget, pJob->abLaterText + pLater->ibTarget);
    return TRUE;
  }
  if (fstatat(pJob->fdDest, pszPath, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return FALSE;
  cb = readlinkat(pJob->fdDest, pszPath, pszTarget, cbTarget - 1);
  if (cb < 0) return FALSE;
  pszTarget[cb] = 0;
  return TRUE;
}

// MakeLink: a kept link made, when its target stays inside the
// destination. A link of that name and target already there counts as made.
static void MakeLink(EXTRACTJOB* pJob, const EXTRACTLATER* pLater) {
  char szExisting[LINK_TARGET_MAX];
  const char* pszPath = pJob->abLaterText + pLater->ibPath;
  const char* pszTarget = pJob->abLaterText + pLater->ibTarget;
  const char* pszLeaf = strrchr(pszPath, '/');
  ssize_t cb;
  int fdFolder;

  if (CheckLinkTarget(pszPath, pszTarget, LookUpLink, pJob) != LINK_INSIDE) {
    SkipEntry(pJob, XK_LINK, pLater->szShown);
    return;
  }
  fdFolder = OpenFolder(pJob, pszPath, CountComponents(pszPath) - 1);
  if (fdFolder < 0) {
    SkipForErrno(pJob, errno, pLater->szShown);
    return;
  }
  pszLeaf = pszLeaf != NULL ? pszLeaf + 1 : pszPath;
  if (symlinkat(pszTarget, fdFolder, pszLeaf) == 0) {
    pJob->cWritten++;
  } else if (errno == EEXIST) {
    cb = readlinkat(fdFolder, pszLeaf, szExisting, sizeof(szExisting) - 1);
    if (cb >= 0 && (szExisting[cb] = 0, strcmp(szExisting, pszTarget) == 0))
      pJob->cWritten++;
    else
      SkipEntry(pJob, XK_KEPT, pLater->szShown);
  } else {
    SkipForErrno(pJob, errno, pLater->szShown);
  }
  close(fdFolder);
}

// SetFolderTime: a folder entry's folder gets its time.
static void SetFolderTime(EXTRACTJOB* pJob, const EXTRACTLATER* pLater) {
  const char* pszPath = pJob->abLaterText + pLater->ibPath;
  int fd = OpenFolder(pJob, pszPath, CountComponents(pszPath));

  if (fd < 0) return;
  StampFileTime(fd, pLater->tMtime);
  close(fd);
}

// DoLater: makes the next link, or sets the next folder's time once every
// link is made; FALSE when nothing is left to do.
BOOL DoLater(EXTRACTJOB* pJob) {
  const EXTRACTLATER* pLater;

  if (pJob->iLater >= 2 * pJob->cLater) return FALSE;
  if (pJob->iLater < pJob->cLater) {
    pLater = &pJob->rgLater[pJob->iLater++];
    if (pLater->fLink) MakeLink(pJob, pLater);
  } else {
    pLater = &pJob->rgLater[pJob->iLater++ - pJob->cLater];
    if (!pLater->fLink) SetFolderTime(pJob, pLater);
  }
  return TRUE;
}
