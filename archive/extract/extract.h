// Extraction: the entries of an archive written into a destination folder,
// a step at a time so the GUI thread stays live. Nothing is ever written
// outside the destination: names are checked, and every folder and file is
// made relative to the destination's descriptor without following links.
// Each file is written to a temporary name in its final folder and renamed
// only once its data is whole, its CRC-32 matches and it is on the disk.
//
// How the work is shared out:
// - The step machine (extract.cpp), on the caller's thread a step at a
//   time, walks the central directory, checks each entry's name, makes its
//   folders, and turns each stored or deflated file into a self-contained
//   work item, a slot (its folder, temporary's name, data's place, sizes,
//   CRC, times, names), put into a bounded ring in the archive's order; a
//   full ring waits for the committer. Other entries (encrypted, other
//   methods) it decodes itself through the entry reader into their
//   temporary, a large xz or bzip2 one by blocks on the pool
//   (archive/extract/blockdecode.h); they then wait in the ring like the
//   others.
// - Workers, the lanes (extractwrite.cpp), are tasks of the platform's
//   pool, one per thread (eight at most): each takes a run of waiting
//   slots, decodes their data and writes their temporaries, a few megabytes
//   per run.
// - One committer (extractwrite.cpp) syncs each group of written files, a
//   sync task calling syncfs once per file system written to, then renames
//   them into place, a rename task per folder, each folder's in the
//   archive's order, and retires the slots from the ring's head.
// - With one thread the pool makes no worker: the caller's step runs these
//   pieces itself, in its waits, one after the other while there is work.
// Every field the tasks and the caller share goes through the pool's
// atomic operations.
#pragma once

#include "archive/zip/entryname.h"
#include "archive/zip/entrytime.h"
#include "archive/read/entryread.h"
#include "archive/read/methods.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define EXTRACT_PATH 4096                 // the longest safe relative path kept, terminator included
#define EXTRACT_NAMES_KEPT 3              // names kept per kind of skip, for the summary

// Why an entry was not written.
enum {
  XK_DAMAGED,    // bad data, CRC mismatch, unreadable record
  XK_UNSAFE,     // absolute name, a ".." component, empty name, a temporary's name, a link found leading out once made
  XK_LINK,       // a symbolic-link entry, or a link in the way in the destination
  XK_METHOD,     // a compression method or encryption that cannot be read, or a Zip64 size too large
  XK_PASSWORD,   // encrypted, and no password or the wrong one
  XK_KEPT,       // a file of that name exists and was kept
  XK_NOSPACE,    // the disk is full
  XK_TOOLONG,    // a name the file system cannot hold
  XK_FAILED,     // any other write failure
  XK_NOTFOLDER,  // a file that is not a folder stands where a folder must go
  XK_NOMEMORY,   // its decoder could not get the memory its data asks for
  XK_COUNT
};

// What ExtractStep asks of its caller.
enum {
  XS_MORE,          // call again
  XS_ASK_REPLACE,   // the entry's file exists: answer with ExtractAnswerReplace
  XS_ASK_PASSWORD,  // an encrypted entry the kept password does not open: answer with ExtractSetPassword
  XS_DONE,          // finished; counts are final
};

// Answers to XS_ASK_REPLACE.
#define XR_REPLACE 1  // replace the existing file
#define XR_KEEP 2     // keep it, and go on
#define XR_STOP 3     // keep it, and stop

// Failures of ExtractBegin.
#define XB_ARCHIVE (-1)
#define XB_DESTINATION (-2)
#define XB_MEMORY (-3)  // the job's tables cannot be had

// Results of SafeEntryPath.
enum { NAME_SAFE, NAME_UNSAFE, NAME_TOOLONG, NAME_NOTHING };

// Whether an extraction takes the entry at *pPos; called on the thread
// that runs ExtractStep.
typedef BOOL (*EXTRACTTAKEPROC)(void* pv, const ENTRYPLACE* pPlace);

// What a job may be told besides its archive and destination: the program
// takes the defaults (ExtractBegin without options); tests and the fuzz
// target change them.
struct EXTRACTOPTIONS {
  DWORD msSyncEvery;                // between two syncs while files are written
  unsigned long long cbBlocksFrom;  // xz and bzip2 entries this large and larger are decoded by blocks
  unsigned long long ullFalseMark;  // a bit taken for a bzip2 block's mark besides those found, or 0
  // When not 0, what these calls answer without being made, as on a file
  // system or kernel without them: renameat2 with RENAME_NOREPLACE, linkat
  // and openat2.
  int nRenameNoReplaceErrno;
  int nLinkErrno;
  int nOpenat2Errno;
};

// An extraction under way: ExtractBegin makes it from the kernel's pages,
// ExtractEnd lets it go. What it holds is the engine's own.
struct EXTRACTJOB;

// Where an extraction stands, for a progress window.
struct EXTRACTPROGRESS {
  unsigned long long cbDone;   // bytes written, at most cbTotal
  unsigned long long cbTotal;  // uncompressed bytes of the entries to write, counted first
  int cFilesDone;              // files written or not written, at most cFilesTotal
  int cFilesTotal;             // entries to write that are not folder entries, counted with them
  WCHAR szShown[MAX_PATH];     // the current entry's name as shown (cut to fit)
};

// What an extraction did, for its summary.
struct EXTRACTSUMMARY {
  int cWritten;             // files written
  int cFolders;             // folder entries made
  BOOL fCancelled;          // it was stopped
  int rgcSkipped[XK_COUNT];  // entries not written, by why
  int rgnErrno[XK_COUNT];   // the errno of each kind's first failure that had one, else 0
  WCHAR rgszSkipped[XK_COUNT][EXTRACT_NAMES_KEPT][MAX_PATH];  // the first names of each kind
};

// Checks and normalises an entry's name for writing under the destination:
// '\' counts as a separator, empty and "." components go, an absolute name
// (leading '/' or '\', or a drive letter), a ".." component, an empty name
// and a component of more than 255 bytes are refused. A name of "."
// components alone ("./") names nothing: NAME_NOTHING. The path
// is never cut: one that does not fit cbPath is NAME_TOOLONG.
int SafeEntryPath(const char* pszName, char* pszPath, size_t cbPath);
// Whether an entry's name (UTF-8, '\' a separator too, empty and "."
// components passed over) lies in a safe relative folder: its first
// components are the folder's, or it is the folder itself. Unsafe names
// that lie there so are reported with the folder's entries.
BOOL IsEntryInFolder(const char* pszName, const char* pszFolder);

// Opens the archive and the destination (made when missing), and takes the
// job and its memory from the kernel, sized to the archive: *ppJob, or null
// when it fails. pPos null means every entry. Returns 0, or XB_ARCHIVE or
// XB_DESTINATION when that one cannot be opened (*pnErrDestination, when
// given, then says why: an errno, or 0), or XB_MEMORY when the memory
// cannot be had; after a failure nothing is left made or open.
int ExtractBegin(EXTRACTJOB** ppJob, const char* pszArchive, const char* pszDest, const ENTRYPLACE* pPos,
                 const EXTRACTOPTIONS* pOptions = NULL, int* pnErrDestination = NULL);
// The options ExtractBegin takes when given none.
void ExtractDefaultOptions(EXTRACTOPTIONS* pOptions);
// Works for about msBudget milliseconds, or until an answer is needed.
int ExtractStep(EXTRACTJOB* pJob, DWORD msBudget);
void ExtractAnswerReplace(EXTRACTJOB* pJob, int nAnswer);  // XR_REPLACE, XR_KEEP or XR_STOP
// For XS_ASK_REPLACE, what the question is about: the size and
// modification time of the file there, and those of the entry (its time as
// its central record gives it). FALSE when the file is gone meanwhile.
BOOL ExtractReplaceDetails(const EXTRACTJOB* pJob, unsigned long long* pcbThere, long long* ptThere,
                           unsigned long long* pcbEntry, long long* ptEntry);
// An answer "to all", XR_REPLACE or XR_KEEP: the current question's
// answer, and that of every later one of this extraction, which is not
// asked.
void ExtractReplaceAll(EXTRACTJOB* pJob, int nAnswer);
// Right after an ExtractBegin for one entry: takes instead the folder made
// of that entry's first cLevels folders, with all it holds (its entries
// and those of the folders in it). 0, or -1 when the entry cannot be read
// or its name is not safe, or it has no such folder.
int ExtractTakeFolder(EXTRACTJOB* pJob, int cLevels);
// Right after an ExtractBegin for every entry: takes only those pfnTake
// takes.
void ExtractTakeOnly(EXTRACTJOB* pJob, EXTRACTTAKEPROC pfnTake, void* pv);
// Right after an ExtractBegin: every file goes in the destination itself,
// under its last name; folder entries make nothing. A name met twice asks
// as a file that exists does.
void ExtractWithoutFolders(EXTRACTJOB* pJob);
// The answer to XS_ASK_PASSWORD: a password that fits the current entry
// (GetEntryPassword checks it), kept for the next ones, or null when none
// was given (the entry is then not written).
void ExtractSetPassword(EXTRACTJOB* pJob, const char* pszPassword);
// Stops the work: the partial file is removed, nothing more is written.
void ExtractCancel(EXTRACTJOB* pJob);
// Where the job stands now, and what it did so far.
void ExtractGetProgress(const EXTRACTJOB* pJob, EXTRACTPROGRESS* pProgress);
void ExtractGetSummary(const EXTRACTJOB* pJob, EXTRACTSUMMARY* pSummary);
// For XS_ASK_PASSWORD, the entry asked about, as GetEntryPassword checks
// a password: the job's archive and the entry's record, the job's until
// the next step.
void ExtractAskedEntry(const EXTRACTJOB* pJob, const ZipArchive** ppArchive, const EntryRecord** ppRecord);
// Closes everything and lets the job go (*ppJob null after; a null job is
// passed over). After a Cancel, or when nothing was written, the folders
// the job made and left empty go (the destination too, when the job made
// it); no other folder is touched. pSummary, when given, receives what the
// job did, once all that is done.
void ExtractEnd(EXTRACTJOB** ppJob, EXTRACTSUMMARY* pSummary = NULL);
