// An archive compressed inside another (see the header). In place, a read
// at a place before the window starts again from the checkpoint before it;
// after the first pass the window holds the entry's end, where minizip
// looks first (the end record and the directory).
#include "archive/view/inner.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/crtfile/archivefile.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"

int InnerArchiveWay(unsigned int uMethod) {
  return uMethod == METHOD_STORED || uMethod == METHOD_DEFLATED || uMethod == METHOD_DEFLATE64 ? INNER_IN_PLACE
                                                                                                : INNER_COPY;
}

int OpenInnerArchive(InnerArchive** ppInner, const char* pszOuter, const ENTRYPLACE* pPlace,
                     const char* pszInner) {
  InnerArchive* pInner;
  EntryRecord record;
  char szName[ENTRY_NAME_MAX];
  int n = ENTRY_DAMAGED;

  *ppInner = NULL;
  if (strlen(pszInner) >= MAX_PATH) return ENTRY_DAMAGED;
  pInner = (InnerArchive*)VirtualAlloc(NULL, sizeof(InnerArchive), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pInner == NULL) return ENTRY_NO_MEMORY;
  pInner->fdCopy = -1;
  strcpy(pInner->szInner, pszInner);
  if (OpenZipArchive(&pInner->outer, pszOuter) == 0) {
    if (ReadEntryRecordAt(&pInner->outer, pPlace, &record, szName, sizeof(szName), pInner->abExtra,
                          sizeof(pInner->abExtra)) == ENTRY_OPENED) {
      pInner->nWay = InnerArchiveWay(record.uMethod);
      n = record.fEncrypted ? ENTRY_UNREADABLE : OpenEntryWindow(&pInner->win, &pInner->outer, &record, NULL);
    }
    if (n != ENTRY_OPENED) CloseZipArchive(&pInner->outer);
  }
  if (n != ENTRY_OPENED) {
    VirtualFree(pInner, 0, MEM_RELEASE);
    return n;
  }
  *ppInner = pInner;
  return ENTRY_OPENED;
}

// IsZipStart: a local header first, or the end record of an archive of no
// entries.
static BOOL IsZipStart(const unsigned char* ab) {
  return ab[0] == 'P' && ab[1] == 'K' && ((ab[2] == 3 && ab[3] == 4) || (ab[2] == 5 && ab[3] == 6));
}

// MakeCopy: a new file under the temporary folder (TMPDIR, else /tmp).
static BOOL MakeCopy(InnerArchive* pInner) {
  const char* pszTemp = getenv("TMPDIR");
  int n;

  if (pszTemp == NULL || pszTemp[0] == 0) pszTemp = "/tmp";
  n = snprintf(pInner->szCopy, MAX_PATH, "%s/vandrelisk-inner-XXXXXX", pszTemp);
  if (n < 0 || n >= MAX_PATH) {
    pInner->szCopy[0] = 0;
    pInner->nErrno = ENAMETOOLONG;
    return FALSE;
  }
  pInner->fdCopy = mkstemp(pInner->szCopy);
  if (pInner->fdCopy < 0) {
    pInner->nErrno = errno;
    pInner->szCopy[0] = 0;
    return FALSE;
  }
  return TRUE;
}

// WriteCopy: the window's bytes the copy does not hold yet, written to it.
static BOOL WriteCopy(InnerArchive* pInner) {
  EntryWindow* pWin = &pInner->win;
  const unsigned char* pb = pWin->abWindow + (pInner->cbDone - pWin->ibWindow);
  size_t cb = (size_t)(pWin->ibWindow + pWin->cbWindow - pInner->cbDone);
  ssize_t n;

  while (cb > 0) {
    n = write(pInner->fdCopy, pb, cb);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      pInner->nErrno = n < 0 ? errno : ENOSPC;
      return FALSE;
    }
    pb += n;
    cb -= (size_t)n;
    pInner->cbDone += (unsigned long long)n;
  }
  return TRUE;
}

// Settle: the step's answer kept, and a copy that will not be used removed.
static int Settle(InnerArchive* pInner, int nState) {
  pInner->nState = nState;
  if (nState < 0 && pInner->fdCopy >= 0) {
    close(pInner->fdCopy);
    pInner->fdCopy = -1;
    unlink(pInner->szCopy);
    pInner->szCopy[0] = 0;
  }
  return nState;
}

int StepInnerArchive(InnerArchive* pInner, DWORD msBudget) {
  EntryWindow* pWin = &pInner->win;
  DWORD dwStart = GetTickCount();
  unsigned long long ibEnd;

  if (pInner->nState != INNER_MORE) return pInner->nState;
  do {
    ibEnd = pWin->ibWindow + pWin->cbWindow;
    if (!FillEntryWindow(pWin, ibEnd)) {
      if (pWin->bDamaged) return Settle(pInner, ibEnd < 4 ? INNER_NOT_ARCHIVE : INNER_DAMAGED);
      if (ibEnd < 22) return Settle(pInner, INNER_NOT_ARCHIVE);
      return Settle(pInner, INNER_READY);
    }
    if (ibEnd == 0) {
      // The first bytes tell whether it is an archive at all.
      if (pWin->cbWindow < 4 || !IsZipStart(pWin->abWindow)) return Settle(pInner, INNER_NOT_ARCHIVE);
      if (pInner->nWay == INNER_COPY && !MakeCopy(pInner)) return Settle(pInner, INNER_NOT_WRITTEN);
    }
    if (pInner->nWay == INNER_COPY) {
      if (!WriteCopy(pInner)) return Settle(pInner, INNER_NOT_WRITTEN);
    } else {
      pInner->cbDone = pWin->ibWindow + pWin->cbWindow;
    }
  } while (GetTickCount() - dwStart < msBudget);
  return INNER_MORE;
}

// Holds: whether a window holds the byte at ib, or reaches it by reading
// on less than its room.
static BOOL Holds(const EntryWindow* pWin, unsigned long long ib, BOOL fReadingOn) {
  if (ib < pWin->ibWindow) return FALSE;
  return ib - pWin->ibWindow < pWin->cbWindow + (fReadingOn && !pWin->bEnd ? pWin->cbWindowRoom : 0);
}

// WindowFor: the window to read the byte at ib from: one that holds it,
// else one that reaches it by reading on, else the one read from longest
// ago (opened then if it was not), which starts again from a checkpoint.
static EntryWindow* WindowFor(InnerArchive* pInner, unsigned long long ib) {
  EntryWindow* rgpWin[INNER_WINDOWS];
  int iOldest = 0;
  int i;
  int iPass;

  rgpWin[0] = &pInner->win;
  for (i = 1; i < INNER_WINDOWS; i++) rgpWin[i] = pInner->rgfMore[i - 1] ? &pInner->rgMore[i - 1] : NULL;
  for (iPass = 0; iPass < 2; iPass++)
    for (i = 0; i < INNER_WINDOWS; i++)
      if (rgpWin[i] != NULL && Holds(rgpWin[i], ib, iPass == 1)) {
        pInner->rgulUsed[i] = ++pInner->ulReads;
        return rgpWin[i];
      }
  for (i = 1; i < INNER_WINDOWS; i++)
    if (rgpWin[i] == NULL || pInner->rgulUsed[i] < pInner->rgulUsed[iOldest]) iOldest = i;
  if (iOldest > 0 && rgpWin[iOldest] == NULL) {
    if (OpenEntryWindowBeside(&pInner->rgMore[iOldest - 1], &pInner->win, INNER_MORE_WINDOW) == ENTRY_OPENED) {
      pInner->rgfMore[iOldest - 1] = TRUE;
      rgpWin[iOldest] = &pInner->rgMore[iOldest - 1];
    } else {
      iOldest = 0;
    }
  }
  pInner->rgulUsed[iOldest] = ++pInner->ulReads;
  return rgpWin[iOldest];
}

// ReadInner: the read layer's source of an archive read in place: bytes
// at `at` from a window, decoded there from the nearest checkpoint.
static long long ReadInner(void* pvContext, void* pv, size_t cb, unsigned long long at) {
  InnerArchive* pInner = (InnerArchive*)pvContext;
  EntryWindow* pWin = WindowFor(pInner, at);
  unsigned char* pb = (unsigned char*)pv;
  size_t cbDone = 0;
  size_t cbHere;
  size_t ib;

  while (cbDone < cb) {
    if (!FillEntryWindow(pWin, at + cbDone)) {
      if (pWin->bDamaged && cbDone == 0) return -1;
      break;
    }
    ib = (size_t)(at + cbDone - pWin->ibWindow);
    cbHere = pWin->cbWindow - ib < cb - cbDone ? pWin->cbWindow - ib : cb - cbDone;
    memcpy(pb + cbDone, pWin->abWindow + ib, cbHere);
    cbDone += cbHere;
  }
  return (long long)cbDone;
}

int ShowInnerArchive(InnerArchive* pInner) {
  int n;

  if (pInner->nState != INNER_READY || pInner->fShown) return -1;
  if (pInner->nWay == INNER_IN_PLACE) {
    n = ce_OpenSourceArchive(pInner->szInner, pInner->cbDone, ReadInner, pInner);
  } else {
    // The copy is read through the descriptor the read layer keeps open:
    // its name goes now, its room when the archive is left.
    close(pInner->fdCopy);
    pInner->fdCopy = -1;
    n = ce_OpenNestedArchive(pInner->szCopy, 0, pInner->cbDone, pInner->szInner);
    unlink(pInner->szCopy);
    pInner->szCopy[0] = 0;
    // Its reader is done with: the window's memory goes back.
    CloseEntryWindow(&pInner->win);
  }
  pInner->fShown = n == 0;
  return n;
}

void CloseInnerArchive(InnerArchive* pInner) {
  int i;

  if (pInner == NULL) return;
  if (pInner->fShown) ce_ForgetNestedArchive(pInner->szInner);
  Settle(pInner, INNER_DAMAGED);
  for (i = 0; i < INNER_WINDOWS - 1; i++)
    if (pInner->rgfMore[i]) CloseEntryWindow(&pInner->rgMore[i]);
  CloseEntryWindow(&pInner->win);
  CloseZipArchive(&pInner->outer);
  VirtualFree(pInner, 0, MEM_RELEASE);
}
