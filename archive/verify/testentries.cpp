// Test Archive's engine: the walk of the directory on the caller's thread,
// batches of entries read to their checked end by lanes on the pool, and
// the failures kept in the archive's order. Left out: anything written;
// the data descriptor (the reader checks against the central record).
#include "archive/verify/testentries.h"

#include <time.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel.h"

#define WAIT_SLICE 10  // ms waited at once for a lane's run

// NowMs: a monotonic clock in milliseconds, for a lane's run.
static unsigned long long NowMs(void) {
  struct timespec ts;

  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (unsigned long long)ts.tv_sec * 1000ull + (unsigned long long)ts.tv_nsec / 1000000ull;
}

// SortDamage: why the reader found the entry damaged, from what it read.
static int SortDamage(const EntryReader* pReader) {
  if (!pReader->decoder.fEnded) return TC_DATA;
  if (pReader->ibIn != pReader->cbIn || pReader->cbTaken != pReader->cbPayload) return TC_LONG;
  if (pReader->cbOut != pReader->cbSize) return TC_SIZE;
  if (pReader->bCheckCrc && pReader->ulCrc != pReader->ulCrcWanted) return TC_CRC;
  if (pReader->bAes) return TC_MAC;
  return TC_DATA;
}

// OpenItem: the reader on the item's entry; FALSE with the item's result
// set when it cannot be opened.
static BOOL OpenItem(TESTLANE* pLane, TESTITEM* pItem) {
  int n = OpenEntryReader(&pLane->reader, &pLane->pJob->archive, &pItem->record, pItem->szPassword);

  if (n == ENTRY_OPENED) return TRUE;
  pItem->nKind = n == ENTRY_WRONG_PASSWORD ? TK_PASSWORD : n == ENTRY_UNREADABLE ? TK_UNREADABLE : TK_DAMAGED;
  pItem->nCause = n == ENTRY_NO_MEMORY ? TC_NOMEMORY : n == ENTRY_DAMAGED ? TC_HEADER : TC_NONE;
  return FALSE;
}

// EndItem: the open entry read to its end (n 0) or to its damage.
static void EndItem(TESTLANE* pLane, TESTITEM* pItem, int n) {
  pItem->nKind = n == 0 ? TK_GOOD : TK_DAMAGED;
  pItem->nCause = n == 0 ? TC_NONE : SortDamage(&pLane->reader);
  pItem->ulCrcGot = pLane->reader.ulCrc;
  pItem->cbGot = pLane->reader.cbOut;
  pLane->cbRun += pLane->reader.cbTaken - pLane->cbTakenBefore;
  CloseEntryReader(&pLane->reader);
  pLane->fOpen = FALSE;
}

// RunLane: the pool's task. Reads the lane's items, in order, for about
// TEST_RUN_MS, keeping its place in an entry it did not finish.
static void RunLane(void* pv) {
  TESTLANE* pLane = (TESTLANE*)pv;
  TESTJOB* pJob = pLane->pJob;
  unsigned long long msStart = NowMs();
  TESTITEM* pItem;
  int n;

  pLane->cbRun = 0;
  while (pLane->iItem < pLane->cItems && InterlockedLoad(&pJob->lCancel) == 0) {
    pItem = &pLane->rgItems[pLane->iItem];
    if (!pLane->fOpen) {
      if (!pItem->fRead || !OpenItem(pLane, pItem)) {
        pLane->iItem++;
        continue;
      }
      pLane->fOpen = TRUE;
      pLane->cbTakenBefore = 0;
    }
    do {
      n = ReadEntry(&pLane->reader, pLane->abOut, TEST_OUT);
    } while (n > 0 && NowMs() - msStart < TEST_RUN_MS);
    if (n > 0) {
      pLane->cbRun += pLane->reader.cbTaken - pLane->cbTakenBefore;
      pLane->cbTakenBefore = pLane->reader.cbTaken;
      return;
    }
    EndItem(pLane, pItem, n);
    pLane->iItem++;
    if (NowMs() - msStart >= TEST_RUN_MS) return;
  }
}

// KeepFailure: a failed item among the failures kept, which hold the
// first ones in the archive's order whatever order the lanes end in.
static void KeepFailure(TESTJOB* pJob, const TESTLANE* pLane, const TESTITEM* pItem) {
  TESTFAILURE* pFailure;
  int i = pJob->cFailures;

  while (i > 0 && pJob->rgFailures[i - 1].iEntry > pItem->iEntry) i--;
  if (i == TEST_FAILURES_KEPT) return;
  if (pJob->cFailures == TEST_FAILURES_KEPT) pJob->cFailures--;
  memmove(&pJob->rgFailures[i + 1], &pJob->rgFailures[i], (pJob->cFailures - i) * sizeof(TESTFAILURE));
  pJob->cFailures++;
  pFailure = &pJob->rgFailures[i];
  ZeroMemory(pFailure, sizeof(*pFailure));
  pFailure->iEntry = pItem->iEntry;
  pFailure->nKind = pItem->nKind;
  pFailure->nCause = pItem->nCause;
  pFailure->ulCrcGot = pItem->ulCrcGot;
  pFailure->ulCrcWant = pItem->record.ulCrc;
  pFailure->cbGot = pItem->cbGot;
  pFailure->cbWant = pItem->record.cbSize;
  // Decoded straight into its place, cut to fit at a whole character.
  DecodeEntryName(pItem->record.uFlags, pItem->record.pbName, pItem->record.cbName,
                  (const unsigned char*)pLane->abText + pItem->ibExtra, pItem->cbExtra, pFailure->szName, MAX_PATH);
  if (pItem->nKind == TK_UNREADABLE) CheckEntryMethod(&pItem->record, pFailure->szName, pFailure->szWhy, MAX_PATH);
  if (pItem->nCause == TC_NOMEMORY) DescribeNoMemory(pFailure->szName, pFailure->szWhy, MAX_PATH);
}

// TakeBack: the results of a lane's batch counted, the lane free again.
// Under a cancel, the items it did not come to are not counted.
static void TakeBack(TESTJOB* pJob, TESTLANE* pLane) {
  TESTITEM* pItem;
  int i;

  if (pLane->fOpen) {
    CloseEntryReader(&pLane->reader);
    pLane->fOpen = FALSE;
  }
  for (i = 0; i < pLane->iItem; i++) {
    pItem = &pLane->rgItems[i];
    pJob->cEntries++;
    pJob->rgcKind[pItem->nKind]++;
    if (pItem->nKind != TK_GOOD) KeepFailure(pJob, pLane, pItem);
  }
  for (i = 0; i < pLane->cItems; i++) WipeTestPassword(pLane->rgItems[i].szPassword);
  pLane->fBusy = FALSE;
  pLane->cItems = 0;
  pLane->iItem = 0;
  pLane->cbText = 0;
}

// SubmitLane: the lane's batch goes to the pool.
static void SubmitLane(TESTJOB* pJob, TESTLANE* pLane) {
  pLane->fBusy = TRUE;
  pLane->iItem = 0;
  if (pJob->iFilling >= 0 && &pJob->rgLanes[pJob->iFilling] == pLane) pJob->iFilling = -1;
  pLane->hTask = SubmitTask(pJob->hLanes, RunLane, pLane);
  if (pLane->hTask != NULL) return;
  // Read here, then, to the end: no test is lost for want of a task.
  while (pLane->iItem < pLane->cItems && InterlockedLoad(&pJob->lCancel) == 0) {
    RunLane(pLane);
    pJob->cbDone += pLane->cbRun;
  }
  TakeBack(pJob, pLane);
}

// TakeRuns: the lanes' runs that ended, within msWait: progress counted, a
// batch taken back once read, else its next run submitted (after the
// look, as a pool of one thread runs a queued task in that look).
static void TakeRuns(TESTJOB* pJob, DWORD msWait) {
  TESTLANE* pLane;
  HTASK hTask;
  int i;

  for (;;) {
    hTask = GetNextDoneTask(pJob->hLanes, msWait);
    if (hTask == NULL) break;
    msWait = 0;
    for (i = 0; i < pJob->cLanes; i++) {
      pLane = &pJob->rgLanes[i];
      if (pLane->hTask != hTask) continue;
      pLane->hTask = NULL;
      pJob->cbDone += pLane->cbRun;
      pLane->cbRun = 0;
      if (pLane->iItem >= pLane->cItems || InterlockedLoad(&pJob->lCancel) != 0) TakeBack(pJob, pLane);
    }
    CloseTask(hTask);
  }
  for (i = 0; i < pJob->cLanes; i++) {
    pLane = &pJob->rgLanes[i];
    if (!pLane->fBusy || pLane->hTask != NULL) continue;
    pLane->hTask = SubmitTask(pJob->hLanes, RunLane, pLane);
    if (pLane->hTask == NULL) TakeBack(pJob, pLane);  // the group refuses: what was read counts
  }
}

// FreeLane: the lane the walk fills, or a free one; -1 when all are busy.
static int FreeLane(TESTJOB* pJob) {
  int i;

  if (pJob->iFilling >= 0) return pJob->iFilling;
  for (i = 0; i < pJob->cLanes; i++)
    if (!pJob->rgLanes[i].fBusy) {
      pJob->iFilling = i;
      return i;
    }
  return -1;
}

// ShowCurrent: the current entry's decoded name, for a question, cut to
// fit at a whole character.
static void ShowCurrent(TESTJOB* pJob) {
  DecodeEntryName(pJob->record.uFlags, pJob->szName, pJob->record.cbName, pJob->abExtra,
                  pJob->record.info.size_file_extra < ENTRY_NAME_MAX ? pJob->record.info.size_file_extra
                                                                     : ENTRY_NAME_MAX,
                  pJob->szShown, MAX_PATH);
}

// ReadCurrent: the walk's current record, and what its test needs: read
// by a lane (with a password), or a result known now. TS_ASK_PASSWORD
// when an encrypted entry's password is to be asked.
static int ReadCurrent(TESTJOB* pJob) {
  WCHAR szWhy[8];
  int n;

  ZeroMemory(&pJob->held, offsetof(TESTITEM, szPassword));
  pJob->held.iEntry = pJob->cWalked;
  if (ReadEntryRecord(&pJob->archive, &pJob->record, pJob->szName, ENTRY_NAME_MAX, pJob->abExtra,
                      ENTRY_NAME_MAX) != ENTRY_OPENED) {
    pJob->held.nKind = TK_DAMAGED;
    pJob->held.nCause = TC_RECORD;
    pJob->record.pbName = pJob->szName;
    pJob->record.cbName = (unsigned long)strlen(pJob->szName);
    return TS_MORE;
  }
  n = CheckEntryMethod(&pJob->record, TEXT(""), szWhy, 8);
  if (n == ENTRY_UNSUPPORTED) {
    pJob->held.nKind = TK_UNREADABLE;
    return TS_MORE;
  }
  pJob->held.fRead = TRUE;
  pJob->held.szPassword[0] = 0;
  if (n == ENTRY_ENCRYPTED) {
    // The empty password, while none was given, opens nothing: the
    // traditional cipher's check passes for one password in 256, the empty
    // one too, and the entry would read as damaged instead of asking.
    n = TryEntryPassword(&pJob->archive, &pJob->record, pJob->szPassword);
    if (n != ENTRY_WRONG_PASSWORD && !(n == ENTRY_OPENED && pJob->szPassword[0] == 0)) {
      strcpy(pJob->held.szPassword, pJob->szPassword);
      return TS_MORE;
    }
    ShowCurrent(pJob);
    pJob->fAsking = TRUE;
    return TS_ASK_PASSWORD;
  }
  return TS_MORE;
}

// PlaceHeld: the held entry into the lane's batch, its name and extra
// field copied; FALSE when the batch has no room left for them.
static BOOL PlaceHeld(TESTJOB* pJob, TESTLANE* pLane) {
  TESTITEM* pItem;
  unsigned int cbName = (unsigned int)pJob->record.cbName;
  unsigned int cbExtra = pJob->record.info.size_file_extra < ENTRY_NAME_MAX
                             ? (unsigned int)pJob->record.info.size_file_extra
                             : ENTRY_NAME_MAX;

  if (pLane->cItems == TEST_BATCH || TEST_BATCH_TEXT - pLane->cbText < cbName + 1 + cbExtra) return FALSE;
  pItem = &pLane->rgItems[pLane->cItems++];
  memcpy(pItem, &pJob->held, sizeof(*pItem));
  pItem->record = pJob->record;
  memcpy(pLane->abText + pLane->cbText, pJob->szName, cbName);
  pLane->abText[pLane->cbText + cbName] = 0;
  pItem->record.pbName = pLane->abText + pLane->cbText;
  pItem->ibExtra = pLane->cbText + cbName + 1;
  pItem->cbExtra = cbExtra;
  memcpy(pLane->abText + pItem->ibExtra, pJob->abExtra, cbExtra);
  pLane->cbText = pItem->ibExtra + cbExtra;
  WipeTestPassword(pJob->held.szPassword);
  return TRUE;
}

// NextRecord: the walk moves on; at the end, or at a record minizip cannot
// reach (the directory is damaged there), it is done.
static void NextRecord(TESTJOB* pJob) {
  int n = GoToNextEntry(&pJob->archive);

  pJob->cWalked++;
  pJob->fHeld = FALSE;
  if (n == WALK_AT_ENTRY) return;
  pJob->fWalkDone = TRUE;
  if (n == WALK_BROKEN) pJob->fDirectoryDamaged = TRUE;
}

// Walk: entries of the directory into free lanes until dwEnd, the lanes
// are all busy, or a password is to be asked. A full batch goes to the
// pool at once.
static int Walk(TESTJOB* pJob, DWORD dwStart, DWORD msBudget) {
  TESTLANE* pLane;
  int iLane;

  while (!pJob->fWalkDone && InterlockedLoad(&pJob->lCancel) == 0) {
    if (!pJob->fHeld) {
      if (ReadCurrent(pJob) == TS_ASK_PASSWORD) return TS_ASK_PASSWORD;
      pJob->fHeld = TRUE;
    }
    iLane = FreeLane(pJob);
    if (iLane < 0) break;
    pLane = &pJob->rgLanes[iLane];
    if (!PlaceHeld(pJob, pLane)) {
      SubmitLane(pJob, pLane);
      continue;
    }
    NextRecord(pJob);
    if (pLane->cItems == TEST_BATCH) SubmitLane(pJob, pLane);
    if ((pJob->cWalked & 63) == 0 && GetTickCount() - dwStart >= msBudget) break;
  }
  return TS_MORE;
}

// IsLaneBusy: some lane holds a batch.
static BOOL IsLaneBusy(const TESTJOB* pJob) {
  int i;

  for (i = 0; i < pJob->cLanes; i++)
    if (pJob->rgLanes[i].fBusy) return TRUE;
  return FALSE;
}

int TestBegin(TESTJOB* pJob, const char* pszArchive) {
  int i;
  int n;

  ZeroMemory(pJob, offsetof(TESTJOB, rgLanes));
  pJob->iFilling = -1;
  if (OpenZipArchive(&pJob->archive, pszArchive) != 0) return -1;
  pJob->cbTotal = pJob->archive.cbFile;
  pJob->hLanes = CreateTaskGroup();
  // One thread fewer than the pool has, so that the walk on the caller's
  // thread keeps a CPU of its own and hands out batches at once.
  pJob->cLanes = (int)GetPoolThreadCount() - 1;
  if (pJob->cLanes < 1) pJob->cLanes = 1;
  if (pJob->cLanes > TEST_LANES) pJob->cLanes = TEST_LANES;
  for (i = 0; i < pJob->cLanes; i++) {
    pJob->rgLanes[i].hTask = NULL;
    pJob->rgLanes[i].pJob = pJob;
    pJob->rgLanes[i].fBusy = FALSE;
    pJob->rgLanes[i].fOpen = FALSE;
    pJob->rgLanes[i].cItems = 0;
    pJob->rgLanes[i].iItem = 0;
    pJob->rgLanes[i].cbText = 0;
  }
  n = GoToFirstEntry(&pJob->archive);
  if (n != WALK_AT_ENTRY) {
    pJob->fWalkDone = TRUE;
    pJob->fDirectoryDamaged = n == WALK_BROKEN;
  }
  return 0;
}

int TestStep(TESTJOB* pJob, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  TESTLANE* pLane;
  BOOL fWaited = FALSE;  // the last look at the lanes was a wait
  DWORD msSpent;

  if (pJob->fAsking) return TS_ASK_PASSWORD;
  for (;;) {
    if (!fWaited) TakeRuns(pJob, 0);
    fWaited = FALSE;
    if (!pJob->fWalkDone && InterlockedLoad(&pJob->lCancel) == 0 &&
        Walk(pJob, dwStart, msBudget) == TS_ASK_PASSWORD) {
      // What the walk gathered is read meanwhile.
      if (pJob->iFilling >= 0 && pJob->rgLanes[pJob->iFilling].cItems > 0)
        SubmitLane(pJob, &pJob->rgLanes[pJob->iFilling]);
      return TS_ASK_PASSWORD;
    }
    if ((pJob->fWalkDone || InterlockedLoad(&pJob->lCancel) != 0) && pJob->iFilling >= 0) {
      pLane = &pJob->rgLanes[pJob->iFilling];
      if (pLane->cItems > 0 && InterlockedLoad(&pJob->lCancel) == 0) {
        SubmitLane(pJob, pLane);
      } else {
        // Cancelled before it went to the pool: none of it counts.
        pJob->iFilling = -1;
        pLane->iItem = 0;
        TakeBack(pJob, pLane);
      }
    }
    if ((pJob->fWalkDone || InterlockedLoad(&pJob->lCancel) != 0) && !IsLaneBusy(pJob)) return TS_DONE;
    msSpent = GetTickCount() - dwStart;
    if (msSpent >= msBudget) break;
    // The walk waits for a lane, or has ended: wait for a run's end. On a
    // pool of one thread that wait runs a lane's run, which fits only
    // when time for it is left.
    if (pJob->fWalkDone || InterlockedLoad(&pJob->lCancel) != 0 || FreeLane(pJob) < 0) {
      if (GetPoolThreadCount() == 1 && msBudget - msSpent < TEST_RUN_MS) break;
      TakeRuns(pJob, msBudget - msSpent < WAIT_SLICE ? msBudget - msSpent : WAIT_SLICE);
      fWaited = TRUE;
    }
  }
  // A batch begun is read while the caller looks at its messages.
  if (pJob->iFilling >= 0 && pJob->rgLanes[pJob->iFilling].cItems > 0)
    SubmitLane(pJob, &pJob->rgLanes[pJob->iFilling]);
  return TS_MORE;
}

void TestSetPassword(TESTJOB* pJob, const char* pszPassword) {
  if (!pJob->fAsking) return;
  pJob->fAsking = FALSE;
  pJob->fHeld = TRUE;
  if (pszPassword == NULL) {
    pJob->held.fRead = FALSE;
    pJob->held.nKind = TK_PASSWORD;
    return;
  }
  snprintf(pJob->szPassword, sizeof(pJob->szPassword), "%s", pszPassword);
  strcpy(pJob->held.szPassword, pJob->szPassword);
}

void TestCancel(TESTJOB* pJob) {
  InterlockedStore(&pJob->lCancel, 1);
  pJob->fCancelled = TRUE;
  pJob->fAsking = FALSE;
}

void TestEnd(TESTJOB* pJob) {
  int i;

  if (pJob->hLanes != NULL) {
    InterlockedStore(&pJob->lCancel, 1);
    CloseTaskGroup(pJob->hLanes);
    pJob->hLanes = NULL;
  }
  for (i = 0; i < pJob->cLanes; i++) {
    if (pJob->rgLanes[i].fOpen) CloseEntryReader(&pJob->rgLanes[i].reader);
    pJob->rgLanes[i].fOpen = FALSE;
    pJob->rgLanes[i].hTask = NULL;
    if (pJob->rgLanes[i].fBusy) TakeBack(pJob, &pJob->rgLanes[i]);
  }
  CloseZipArchive(&pJob->archive);
  WipeTestPassword(pJob->szPassword);
  WipeTestPassword(pJob->held.szPassword);
}

// WipeTestPassword: a password buffer overwritten where the compiler does
// not drop it.
void WipeTestPassword(char* psz) {
  volatile char* pc = psz;
  int i;

  if (psz[0] == 0) return;  // empty: these buffers are only ever filled by a whole copy, and wiped whole
  for (i = 0; i < MAX_PASSWORD; i++) pc[i] = 0;
}
