// The window over an entry's decompressed bytes and the reader's
// checkpoints behind it (see the header).
#include "archive/view/entrywindow.h"

#include "platform/kernel/memory.h"

// The scan relies on rgiCheckpoints listing the checkpoints by rising cbOut and keeps the last one
// at least three quarters of a window before ib, so that bytes before ib are in the window too.
// With a room of 64 and ib 200, it takes the last checkpoint at or below 152. NULL means reading
// from the entry's start.
const EntryCheckpoint* EntryWindowCheckpoint(const EntryWindow* pWin, unsigned long long ib) {
  unsigned long long cbBefore = pWin->cbWindowRoom / 4 * 3;
  unsigned long long ibWanted = ib > cbBefore ? ib - cbBefore : 0;
  const EntryCheckpoint* pCheckpoint = NULL;
  int i;

  // The distance above comes from this window's own room; only the checkpoints are the shared
  // window's.
  if (pWin->pShared != NULL) pWin = pWin->pShared;
  for (i = 0; i < pWin->cCheckpoints && pWin->rgCheckpoints[pWin->rgiCheckpoints[i]].cbOut <= ibWanted; i++)
    pCheckpoint = &pWin->rgCheckpoints[pWin->rgiCheckpoints[i]];
  return pCheckpoint;
}

// The reader is opened anew even for a resume, as a checkpoint is applied to an open reader. The
// window is left empty, for FillEntryWindow to fill.
void RestartEntryWindow(EntryWindow* pWin, unsigned long long ib) {
  const EntryCheckpoint* pCheckpoint = EntryWindowCheckpoint(pWin, ib);

  CloseEntryReader(&pWin->reader);
  pWin->ibWindow = 0;
  pWin->cbWindow = 0;
  pWin->bEnd = FALSE;
  pWin->cRestarts++;
  if (OpenEntryReader(&pWin->reader, pWin->pArchive, &pWin->record, pWin->szPassword) != ENTRY_OPENED ||
      (pCheckpoint != NULL && ResumeEntryReader(&pWin->reader, pCheckpoint) != ENTRY_OPENED)) {
    // With bEnd set the fill loop gives up at once, and bDamaged keeps it from trying a checkpoint
    // again.
    pWin->bEnd = TRUE;
    pWin->bDamaged = TRUE;
    return;
  }
  if (pCheckpoint != NULL) {
    // The window starts where the reader goes on: its next byte is always ibWindow + cbWindow.
    pWin->ibWindow = pCheckpoint->cbOut;
    pWin->cResumes++;
  }
}

// TakeCheckpoint: keeps the reader's state once it is a step past the last
// checkpoint and stands where one can be taken. A full table lets go of
// every other checkpoint and doubles the step.
static void TakeCheckpoint(EntryWindow* pWin) {
  int i;
  int iSlot;

  // After a step back, bytes read again stay below the last checkpoint's cbOut, so none is taken
  // twice and the order holds.
  if (pWin->reader.cbOut <
      (pWin->cCheckpoints > 0 ? pWin->rgCheckpoints[pWin->rgiCheckpoints[pWin->cCheckpoints - 1]].cbOut : 0) +
          pWin->cbCheckpointStep)
    return;
  // A window opened beside another has no slots and stops here.
  if (pWin->cCheckpointSlots == 0 || !CanCheckpointEntry(&pWin->reader)) return;
  if (pWin->cCheckpoints == pWin->cCheckpointSlots) {
    // With four slots at steps 1, 2, 3 and 4, those at 2 and 4 stay and the next is due at 6. Only
    // the order list is packed; the checkpoints keep their slots.
    for (i = 0; i < pWin->cCheckpointSlots; i += 2) {
      FreeEntryCheckpoint(&pWin->rgCheckpoints[pWin->rgiCheckpoints[i]]);
      pWin->rgfCheckpointUsed[pWin->rgiCheckpoints[i]] = FALSE;
    }
    for (i = 1; i < pWin->cCheckpointSlots; i += 2) pWin->rgiCheckpoints[i / 2] = pWin->rgiCheckpoints[i];
    pWin->cCheckpoints = pWin->cCheckpointSlots / 2;
    pWin->cbCheckpointStep *= 2;
    return;
  }
  // Ends within the table, because fewer checkpoints than slots are held here.
  for (iSlot = 0; pWin->rgfCheckpointUsed[iSlot]; iSlot++) {
  }
  if (SaveEntryCheckpoint(&pWin->reader, &pWin->rgCheckpoints[iSlot]) != 0) return;
  pWin->rgfCheckpointUsed[iSlot] = TRUE;
  pWin->rgiCheckpoints[pWin->cCheckpoints++] = iSlot;
}

// Reads on until byte ib is in the window; FALSE when the data ends or breaks before it. Bytes
// already in the window stay usable after damage.
BOOL FillEntryWindow(EntryWindow* pWin, unsigned long long ib) {
  const EntryCheckpoint* pCheckpoint;
  unsigned int cbAsk;
  int n;

  if (ib < pWin->ibWindow) {
    RestartEntryWindow(pWin, ib);
  } else if (ib - pWin->ibWindow >= pWin->cbWindow + pWin->cbWindowRoom && !pWin->bDamaged) {
    // Far ahead: from a checkpoint past what was read, when there is one.
    pCheckpoint = EntryWindowCheckpoint(pWin, ib);
    // A checkpoint at or before the window's end would only mean decompressing the same bytes
    // again.
    if (pCheckpoint != NULL && pCheckpoint->cbOut > pWin->ibWindow + pWin->cbWindow) RestartEntryWindow(pWin, ib);
  }
  while (ib >= pWin->ibWindow + pWin->cbWindow) {
    if (pWin->bEnd) return FALSE;
    if (pWin->cbWindow == pWin->cbWindowRoom) {
      // With a room of 64 filled from 0, ib 100 lets all 64 bytes go, while ib 80 keeps 32 to 63.
      // Either way at least half a room before ib remains.
      if (ib >= pWin->ibWindow + pWin->cbWindowRoom + pWin->cbWindowRoom / 2) {
        pWin->ibWindow += pWin->cbWindow;
        pWin->cbWindow = 0;
      } else {
        memmove(pWin->abWindow, pWin->abWindow + pWin->cbWindowRoom / 2, pWin->cbWindowRoom / 2);
        pWin->ibWindow += pWin->cbWindowRoom / 2;
        pWin->cbWindow -= pWin->cbWindowRoom / 2;
      }
    }
    cbAsk = pWin->cbWindowRoom - pWin->cbWindow;
    if (cbAsk > WINDOW_READ_STEP) cbAsk = WINDOW_READ_STEP;
    n = ReadEntry(&pWin->reader, pWin->abWindow + pWin->cbWindow, cbAsk);
    if (n <= 0) {
      pWin->bEnd = TRUE;
      if (n < 0) pWin->bDamaged = TRUE;
    } else {
      pWin->cbWindow += (unsigned int)n;
      TakeCheckpoint(pWin);
    }
  }
  return TRUE;
}

// TakeWindowMemory: the checkpoints and the window, sized to the entry by
// the size its record gives: a window that holds it all (within the
// bounds) and a checkpoint slot for each step of it. A size that is wrong
// costs rereading only: the window slides and the checkpoints thin out as
// they would for any entry larger than them.
static BOOL TakeWindowMemory(EntryWindow* pWin) {
  unsigned long long cbSize = pWin->record.cbSize;
  unsigned long long cSteps = cbSize / WINDOW_CHECKPOINT_STEP + 1;
  unsigned int cbCheckpoints;

  // The room ends above cbSize unless WINDOW_MAX stops it, so a read for the end of the data finds
  // space and pushes nothing out.
  pWin->cbWindowRoom = WINDOW_MIN;
  while (pWin->cbWindowRoom < WINDOW_MAX && pWin->cbWindowRoom <= cbSize) pWin->cbWindowRoom *= 2;
  // Compared before the cast to int, so a huge cbSize cannot overflow the count.
  pWin->cCheckpointSlots = cSteps >= WINDOW_MAX_CHECKPOINTS / 2 ? WINDOW_MAX_CHECKPOINTS : 2 * (int)cSteps;
  cbCheckpoints = (unsigned int)(pWin->cCheckpointSlots * sizeof(EntryCheckpoint));
  // Rounded up to a multiple of 64 (100 becomes 128), which puts the window on a 64-byte boundary
  // behind the table.
  cbCheckpoints = (cbCheckpoints + 63u) & ~63u;
  pWin->pvBlock = VirtualAlloc(NULL, cbCheckpoints + pWin->cbWindowRoom, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pWin->pvBlock == NULL) return FALSE;
  pWin->rgCheckpoints = (EntryCheckpoint*)pWin->pvBlock;  // the kernel's pages read as zeros
  pWin->abWindow = (unsigned char*)pWin->pvBlock + cbCheckpoints;
  return TRUE;
}

// What the checkpoints themselves hold must be freed before this, as their table lies in the
// block.
static void FreeWindowMemory(EntryWindow* pWin) {
  if (pWin->pvBlock != NULL) VirtualFree(pWin->pvBlock, 0, MEM_RELEASE);
  pWin->pvBlock = NULL;
  pWin->rgCheckpoints = NULL;
  pWin->abWindow = NULL;
  pWin->cCheckpointSlots = 0;
}

// Only the pointer to the archive is kept, so the archive must outlive the window. The result is
// OpenEntryReader's, or ENTRY_NO_MEMORY.
int OpenEntryWindow(EntryWindow* pWin, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword) {
  int n;

  ZeroMemory(pWin, sizeof(*pWin));
  pWin->pArchive = pArchive;
  pWin->record = *pRecord;
  memcpy(pWin->szName, pRecord->pbName, pRecord->cbName);
  // The copied record still pointed at the caller's name.
  pWin->record.pbName = pWin->szName;
  pWin->cbCheckpointStep = WINDOW_CHECKPOINT_STEP;
  // A password too long for the buffer is left out, not cut: the entry is then tried with an empty
  // one.
  if (pszPassword != NULL && strlen(pszPassword) < MAX_PASSWORD) strcpy(pWin->szPassword, pszPassword);
  n = TakeWindowMemory(pWin) ? OpenEntryReader(&pWin->reader, pArchive, &pWin->record, pWin->szPassword)
                             : ENTRY_NO_MEMORY;
  if (n != ENTRY_OPENED) {
    FreeWindowMemory(pWin);
    ZeroMemory(pWin->szPassword, sizeof(pWin->szPassword));
  }
  return n;
}

// Has its own reader and bytes but borrows pShared's checkpoints, so pShared must stay open as
// long as this window is used. cbWindowRoom must be even, since a slide moves exactly half of it.
int OpenEntryWindowBeside(EntryWindow* pWin, const EntryWindow* pShared, unsigned int cbWindowRoom) {
  int n;

  ZeroMemory(pWin, sizeof(*pWin));
  pWin->pArchive = pShared->pArchive;
  pWin->record = pShared->record;
  memcpy(pWin->szName, pShared->szName, sizeof(pWin->szName));
  pWin->record.pbName = pWin->szName;
  memcpy(pWin->szPassword, pShared->szPassword, sizeof(pWin->szPassword));
  pWin->pShared = pShared;
  pWin->cbWindowRoom = cbWindowRoom;
  pWin->pvBlock = VirtualAlloc(NULL, cbWindowRoom, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  pWin->abWindow = (unsigned char*)pWin->pvBlock;
  n = pWin->pvBlock != NULL ? OpenEntryReader(&pWin->reader, pWin->pArchive, &pWin->record, pWin->szPassword)
                            : ENTRY_NO_MEMORY;
  if (n != ENTRY_OPENED) {
    FreeWindowMemory(pWin);
    ZeroMemory(pWin->szPassword, sizeof(pWin->szPassword));
  }
  return n;
}

// For a window opened beside another cCheckpoints is 0, so the shared checkpoints are left alone.
void CloseEntryWindow(EntryWindow* pWin) {
  int i;

  CloseEntryReader(&pWin->reader);
  for (i = 0; i < pWin->cCheckpoints; i++) {
    FreeEntryCheckpoint(&pWin->rgCheckpoints[pWin->rgiCheckpoints[i]]);
    pWin->rgfCheckpointUsed[pWin->rgiCheckpoints[i]] = FALSE;
  }
  pWin->cCheckpoints = 0;
  FreeWindowMemory(pWin);
  ZeroMemory(pWin->szPassword, sizeof(pWin->szPassword));
}
