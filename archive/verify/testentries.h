// Testing an archive: every entry read through the entry reader to its
// checked end (size, CRC-32, AES code), nothing written. The caller's
// thread walks the directory in steps and hands entries in batches to
// lanes on the platform's pool; a lane reads for a bounded time per run
// and keeps its place in a large entry, so a pool of one thread (where the
// caller runs the tasks) stays live too. Encrypted entries take the
// password that opened the last one, or ask the caller (TS_ASK_PASSWORD).
// What failed is kept, by kind and cause, for the caller's summary.
#pragma once

#include "archive/zip/entryname.h"
#include "archive/read/entryread.h"
#include "archive/read/methods.h"
#include "platform/kernel/pool.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define TEST_LANES 16                    // tasks reading at once, at most
#define TEST_BATCH 512                   // entries handed to a lane at once
#define TEST_BATCH_TEXT (3 * ENTRY_NAME_MAX)  // bytes of a batch's names and extra fields: any one entry fits
#define TEST_OUT (256 * 1024)            // bytes decompressed per read
#define TEST_RUN_MS 40                   // a lane's run, at most (about)
#define TEST_FAILURES_KEPT 100           // failed entries named, in the archive's order

// What an entry's test found.
enum {
  TK_GOOD,
  TK_DAMAGED,     // see the cause
  TK_UNREADABLE,  // a method or an encryption that cannot be read
  TK_PASSWORD,    // encrypted, and no password or the wrong one
  TK_COUNT
};

// Why an entry is damaged.
enum {
  TC_NONE,
  TC_RECORD,     // its directory record cannot be read
  TC_HEADER,     // its local header disagrees with the record, or its data lies outside the file
  TC_DATA,       // the compressed data is broken or ends early
  TC_LONG,       // the data goes on past the entry's compressed size, or gives more than its size
  TC_SIZE,       // fewer bytes than the size the record gives
  TC_CRC,        // the CRC-32 does not match
  TC_MAC,        // the AES authentication code does not match
  TC_NOMEMORY,   // a decoder could not get its memory
};

// What TestStep asks of its caller.
enum {
  TS_MORE,          // call again
  TS_ASK_PASSWORD,  // the current entry (record, szShown) wants a password: TestSetPassword
  TS_DONE,          // finished (or cancelled); counts are final
};

typedef struct TESTFAILURE {
  int iEntry;    // its place in the directory, from 0
  int nKind;     // TK_DAMAGED, TK_UNREADABLE, TK_PASSWORD
  int nCause;    // TC_ for damage
  unsigned long ulCrcGot;   // TC_CRC: the CRC-32 of the data
  unsigned long ulCrcWant;  // and the record's
  unsigned long long cbGot; // TC_SIZE: the bytes the data gave
  unsigned long long cbWant;
  WCHAR szName[MAX_PATH];   // the entry's decoded name, cut to fit
  WCHAR szWhy[MAX_PATH];    // TK_UNREADABLE and TC_NOMEMORY: the sentence that says why
} TESTFAILURE;

// An entry handed to a lane.
typedef struct TESTITEM {
  int iEntry;                  // its place in the directory, from 0
  EntryRecord record;          // pbName points into the batch's text
  unsigned int ibExtra;        // its central extra field in the batch's text
  unsigned int cbExtra;
  int nKind;                   // the result, set by the lane (or before, when no reading is needed)
  int nCause;
  unsigned long ulCrcGot;
  unsigned long long cbGot;
  BOOL fRead;                  // the lane is to read it
  char szPassword[MAX_PASSWORD];
} TESTITEM;

typedef struct TESTLANE {
  HTASK hTask;                  // its run under way, or null
  struct TESTJOB* pJob;
  BOOL fBusy;                   // holds a batch not yet taken back
  int cItems;
  int iItem;                    // the next item to read, or the one open
  BOOL fOpen;                   // reader is open on rgItems[iItem]
  unsigned long long cbRun;     // compressed bytes read in the last run, for the progress
  unsigned long long cbTakenBefore;  // of the open entry, counted in an earlier run
  unsigned int cbText;
  EntryReader reader;
  TESTITEM rgItems[TEST_BATCH];
  unsigned char abOut[TEST_OUT];
  char abText[TEST_BATCH_TEXT];
} TESTLANE;

typedef struct TESTJOB {
  ZipArchive archive;
  BOOL fWalkDone;
  BOOL fDirectoryDamaged;       // the walk stopped at a record minizip could not reach
  BOOL fCancelled;
  BOOL fAsking;                 // the current entry waits for TestSetPassword
  LONG lCancel;                 // set for the lanes to stop (shared)
  HTASKGROUP hLanes;
  int cLanes;
  int iFilling;                 // the lane being filled by the walk, or -1
  int cWalked;                  // records the walk went past
  BOOL fHeld;                   // held is the current record's, waiting for room in a lane
  TESTITEM held;
  // Totals.
  unsigned long long cbTotal;   // the archive's bytes, for the progress
  unsigned long long cbDone;    // compressed bytes read so far
  int cEntries;                 // entries tested (folders too)
  int rgcKind[TK_COUNT];
  int cFailures;                // failures kept in rgFailures
  TESTFAILURE rgFailures[TEST_FAILURES_KEPT];
  char szPassword[MAX_PASSWORD];  // the password that opened the last encrypted entry
  // The current entry of the walk.
  EntryRecord record;
  WCHAR szShown[MAX_PATH];      // its decoded name, cut to fit
  char szName[ENTRY_NAME_MAX];
  unsigned char abExtra[ENTRY_NAME_MAX];
  TESTLANE rgLanes[TEST_LANES];  // last: large
} TESTJOB;

// TestBegin: opens the archive. 0, or -1 when it cannot be opened (an
// archive without entries too: IsEmptyZipArchive tells).
int TestBegin(TESTJOB* pJob, const char* pszArchive);
// TestStep: works for about msBudget milliseconds or until a password is
// wanted. TS_MORE, TS_ASK_PASSWORD or TS_DONE.
int TestStep(TESTJOB* pJob, DWORD msBudget);
// TestSetPassword: the answer to TS_ASK_PASSWORD, a password that opens
// the current entry (kept for the next ones), or null when none was given.
void TestSetPassword(TESTJOB* pJob, const char* pszPassword);
// TestCancel: the lanes stop; what was tested stays counted.
void TestCancel(TESTJOB* pJob);
// TestEnd: waits for the lanes and closes the archive; the counts and the
// failures stay readable. Passwords are wiped.
void TestEnd(TESTJOB* pJob);
// WipeTestPassword: overwrites a password buffer of MAX_PASSWORD bytes.
void WipeTestPassword(char* psz);
