// The end of an extraction, once every file is written and in place: the
// link entries whose targets stay inside the destination are made, then
// each is resolved by the kernel beneath the destination, then the folder
// entries get their times (a file or link made or removed in a folder
// later would change its time again).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "archive/extract/beneath.h"
#include "archive/extract/extractparts.h"

// AddLaterText: a text into the job's room for paths and targets; its place
// there, or -1 when the room is full.
static int AddLaterText(EXTRACTJOB* pJob, const char* psz) {
  size_t cb = strlen(psz) + 1;
  unsigned int ib = pJob->cbLaterText;

  if (cb > EXTRACT_LATER_TEXT - ib) return -1;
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

// KeepFolderTime: the current entry, a folder, gets tMtime (and nNsec)
// at the end; one that cannot be kept keeps the time its contents gave it.
void KeepFolderTime(EXTRACTJOB* pJob, long long tMtime, long nNsec) {
  EXTRACTLATER* pLater = AddLater(pJob);

  if (pLater == NULL) return;
  pLater->tMtime = tMtime;
  pLater->nMtimeNsec = nNsec;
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
static void MakeLink(EXTRACTJOB* pJob, EXTRACTLATER* pLater) {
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
    pLater->fCounted = TRUE;
    pLater->fMade = TRUE;
  } else if (errno == EEXIST) {
    cb = readlinkat(fdFolder, pszLeaf, szExisting, sizeof(szExisting) - 1);
    if (cb >= 0 && (szExisting[cb] = 0, strcmp(szExisting, pszTarget) == 0)) {
      pJob->cWritten++;
      pLater->fCounted = TRUE;
    } else
      SkipEntry(pJob, XK_KEPT, pLater->szShown);
  } else {
    SkipForErrno(pJob, errno, pLater->szShown);
  }
  close(fdFolder);
}

// CheckMadeLink: a link there once every link is made, resolved beneath
// the destination by the kernel's rules: one that leads out of it, or
// cannot be resolved, is removed (when the job made it) and reported as
// unsafe. The name check before it compares names byte for byte, where the
// file system may not (a folder that folds case finds "b" through the link
// "B"), and a link met in the destination may differ from the entry of its
// name. A link to a missing name stays, as the name check let it.
static void CheckMadeLink(EXTRACTJOB* pJob, const EXTRACTLATER* pLater) {
  struct stat st;
  const char* pszPath = pJob->abLaterText + pLater->ibPath;
  const char* pszLeaf = strrchr(pszPath, '/');
  int fdFolder;

  if (!pLater->fCounted || ResolveBeneath(pJob->fdDest, pszPath, pJob->options.nOpenat2Errno) != BENEATH_OUTSIDE) return;
  pJob->cWritten--;
  SkipEntry(pJob, XK_UNSAFE, pLater->szShown);
  if (!pLater->fMade) return;  // the user's own, of the same target: left as it was
  fdFolder = OpenFolder(pJob, pszPath, CountComponents(pszPath) - 1);
  if (fdFolder < 0) return;
  pszLeaf = pszLeaf != NULL ? pszLeaf + 1 : pszPath;
  if (fstatat(fdFolder, pszLeaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    unlinkat(fdFolder, pszLeaf, 0);
  close(fdFolder);
}

// CheckLinksMade: a job stopped while it makes or checks its links: the
// links made and not yet checked are checked now; the folders keep the
// times their contents gave them.
void CheckLinksMade(EXTRACTJOB* pJob) {
  int iFirst = pJob->iLater < pJob->cLater ? 0 : pJob->iLater - pJob->cLater;
  int iEnd = pJob->iLater < pJob->cLater ? pJob->iLater : pJob->cLater;

  for (; iFirst < iEnd; iFirst++)
    if (pJob->rgLater[iFirst].fLink) CheckMadeLink(pJob, &pJob->rgLater[iFirst]);
  if (pJob->iLater < 2 * pJob->cLater) pJob->iLater = 2 * pJob->cLater;
}

// SetFolderTime: a folder entry's folder gets its time.
static void SetFolderTime(EXTRACTJOB* pJob, const EXTRACTLATER* pLater) {
  const char* pszPath = pJob->abLaterText + pLater->ibPath;
  int fd = OpenFolder(pJob, pszPath, CountComponents(pszPath));

  if (fd < 0) return;
  StampFileTime(fd, pLater->tMtime, pLater->nMtimeNsec);
  close(fd);
}

// DoLater: makes the next link, or checks the next one once every link is
// made (a link made later may change where an earlier one leads), or sets
// the next folder's time once every link is checked; FALSE when nothing is
// left to do.
BOOL DoLater(EXTRACTJOB* pJob) {
  EXTRACTLATER* pLater;
  int iPass = pJob->iLater / (pJob->cLater > 0 ? pJob->cLater : 1);

  if (pJob->iLater >= 3 * pJob->cLater) return FALSE;
  pLater = &pJob->rgLater[pJob->iLater++ % pJob->cLater];
  if (iPass == 0 && pLater->fLink) MakeLink(pJob, pLater);
  if (iPass == 1 && pLater->fLink) CheckMadeLink(pJob, pLater);
  if (iPass == 2 && !pLater->fLink) SetFolderTime(pJob, pLater);
  return TRUE;
}
