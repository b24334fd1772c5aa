// An entry's decompressed bytes reached at any place, in bounded memory: a
// window of them is kept; a place past it is read on to, a place before it
// is read again from the nearest checkpoint of the reader taken on the way
// (or from the entry's start). Checkpoints are taken a step apart where
// the decoder's state can be copied (stored, deflate, Deflate64); a full
// table keeps every other one and doubles the step. A window may instead
// start again from another's checkpoints (several windows over one entry,
// each at its own place). The viewer's document reads its entry so, and
// so does an archive compressed inside another.
#pragma once

#include "archive/read/entryread.h"
#include "archive/read/methods.h"
#include "archive/zip/entryname.h"

#define WINDOW_MAX (4u << 20)                // decompressed bytes kept, at most
#define WINDOW_MIN (256u << 10)              // ... at least, whatever size the entry gives
#define WINDOW_READ_STEP (256u << 10)        // bytes asked of the reader at a time
#define WINDOW_MAX_CHECKPOINTS 64            // reader checkpoints kept, at most
#define WINDOW_CHECKPOINT_STEP (4ull << 20)  // decompressed bytes between checkpoints at first

typedef struct EntryWindow {
  EntryReader reader;
  const ZipArchive* pArchive;   // the entry's archive, open while the window is
  EntryRecord record;           // the entry, to read it again from its start
  char szName[ENTRY_NAME_MAX];  // its stored name, which the record points to
  char szPassword[MAX_PASSWORD];
  unsigned long long ibWindow;  // the offset of abWindow[0] in the entry
  unsigned int cbWindow;
  BOOL bEnd;      // the reader has given its last byte
  BOOL bDamaged;  // ... because the data is damaged
  int cRestarts;  // times the entry was read again from its start or a checkpoint
  int cResumes;   // ... of them from a checkpoint
  unsigned long long cbCheckpointStep;
  int cCheckpoints;
  int cCheckpointSlots;  // room in rgCheckpoints: even, 2 to WINDOW_MAX_CHECKPOINTS, by the entry's size
  int rgiCheckpoints[WINDOW_MAX_CHECKPOINTS];  // slots in use, in the entry's order
  BOOL rgfCheckpointUsed[WINDOW_MAX_CHECKPOINTS];
  EntryCheckpoint* rgCheckpoints;  // never moved: an inflater copy knows its place
  const struct EntryWindow* pShared;  // the window whose checkpoints this one starts again from, or null
  // The checkpoints and the window are one block of the kernel's pages,
  // taken when the entry opens, sized to it, and given back when it closes.
  unsigned int cbWindowRoom;  // a power of two, WINDOW_MIN to WINDOW_MAX
  unsigned char* abWindow;
  void* pvBlock;
} EntryWindow;

// OpenEntryWindow: the entry, whose method and password were checked,
// opened at its start with an empty window. ENTRY_OPENED, ENTRY_NO_MEMORY
// when the window's memory cannot be had, or the reader's answer; nothing
// is kept open unless opened.
int OpenEntryWindow(EntryWindow* pWin, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword);
// OpenEntryWindowBeside: another window over pShared's entry, of
// cbWindowRoom bytes (a power of two, WINDOW_MIN to WINDOW_MAX), that takes
// no checkpoints and starts again from pShared's, which must stay open
// while it is.
int OpenEntryWindowBeside(EntryWindow* pWin, const EntryWindow* pShared, unsigned int cbWindowRoom);
// CloseEntryWindow: closes the entry, lets go of its checkpoints and memory
// and forgets its password.
void CloseEntryWindow(EntryWindow* pWin);
// FillEntryWindow: makes the window hold the byte at ib; FALSE when the
// data ends before it (bEnd, and bDamaged when it did not check out).
// Reading on keeps the later half of a full window; a byte far ahead drops
// the whole window, and is read from a checkpoint nearer it when there is
// one.
BOOL FillEntryWindow(EntryWindow* pWin, unsigned long long ib);
// RestartEntryWindow: opens the entry again at the last checkpoint that
// leaves room before ib for most of a window (or at its start), the window
// emptied.
void RestartEntryWindow(EntryWindow* pWin, unsigned long long ib);
// EntryWindowCheckpoint: that checkpoint, or null for the entry's start.
const EntryCheckpoint* EntryWindowCheckpoint(const EntryWindow* pWin, unsigned long long ib);
