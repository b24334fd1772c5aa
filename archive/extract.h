// Extraction: the entries of an archive written into a destination folder,
// a step at a time so the GUI thread stays live. Nothing is ever written
// outside the destination: names are checked, and every folder and file is
// made relative to the destination's descriptor without following links.
// Each file is written to a temporary name in its final folder and renamed
// only once its data is whole, its CRC-32 matches and it is on the disk.
#pragma once

#include <minizip/unzip.h>

#include "archive/entryname.h"
#include "archive/entryread.h"
#include "archive/methods.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define EXTRACT_PATH 4096           // the longest safe relative path kept, terminator included
#define EXTRACT_NAMES_KEPT 3        // names kept per kind of skip, for the summary
#define EXTRACT_CHUNK (256 * 1024)  // bytes decompressed per read
#define EXTRACT_BATCH_FILES 128     // whole files waiting to be synced and renamed (two descriptors each)
#define EXTRACT_EXTRA_MAX 65536     // the largest extra field an entry can have, and one byte more
#define EXTRACT_RANGES 4096         // separate stretches of the archive remembered, to find overlaps

// Why an entry was not written.
enum {
  XK_DAMAGED,    // bad data, CRC mismatch, unreadable record
  XK_UNSAFE,     // absolute name, a ".." component, empty name
  XK_LINK,       // a symbolic-link entry, or a link in the way in the destination
  XK_METHOD,     // a compression method or encryption that cannot be read, or a Zip64 size too large
  XK_PASSWORD,   // encrypted, and no password or the wrong one
  XK_KEPT,       // a file of that name exists and was kept
  XK_NOSPACE,    // the disk is full
  XK_TOOLONG,    // a name the file system cannot hold
  XK_FAILED,     // any other write failure
  XK_NOTFOLDER,  // a file that is not a folder stands where a folder must go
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

// Results of SafeEntryPath.
enum { NAME_SAFE, NAME_UNSAFE, NAME_TOOLONG, NAME_NOTHING };

// A whole, checked file in its temporary, waiting for its sync and rename.
struct EXTRACTWAITING {
  int fdOut;
  int fdFolder;
  char szTemp[64];
  char szPath[EXTRACT_PATH];  // its relative path, for names met later
  size_t ibLeaf;              // its last component, inside szPath
  BOOL fReplace;
  WCHAR szShown[MAX_PATH];
};

// Bytes of the archive that an entry read took, from its local header to
// the end of its data.
struct EXTRACTRANGE {
  unsigned long long ullStart;
  unsigned long long ullEnd;
};

struct EXTRACTJOB {
  ZipArchive archive;           // opened once: minizip's walk and the data's reads
  int fdDest;                   // the destination folder
  BOOL fAll;                    // every entry, or only the one at pos
  unz64_file_pos pos;           // the one entry
  char szFolder[EXTRACT_PATH];  // with fAll, only the entries in this safe relative folder; "" for all
  int nReplaceAll;              // XR_REPLACE or XR_KEEP answers every later replace question; 0 asks
  int nPhase;                   // internal: which part of the work comes next
  BOOL fCancelled;
  // The current entry.
  char szPath[EXTRACT_PATH];  // its safe relative path, UTF-8
  WCHAR szShown[MAX_PATH];    // its decoded name as shown (cut to fit)
  int fdFolder;               // its folder, or -1
  const char* pszLeaf;        // its last component, inside szPath
  int fdOut;                  // its temporary file, or -1
  char szTemp[64];            // the temporary file's name in fdFolder
  BOOL fReplace;              // the user allowed replacing this entry's file
  EntryRecord record;         // its central-directory record
  BOOL fDataOpen;             // reader is open on its data
  EntryReader reader;
  BOOL fEncrypted;
  BOOL fPasswordAsked;             // a password was asked for it
  unsigned long long cbEntry;      // its uncompressed size
  unsigned long long cbEntryDone;  // bytes written of it
  long long tMtime;                // its modification time, Unix seconds
  unsigned int uMode;              // permission bits for the new file
  // Totals.
  unsigned long long cbTotal;  // uncompressed bytes of the entries to write, counted first
  BOOL fCounting;
  unsigned long long cbDone;
  int cWritten;  // files written
  int cFolders;  // folder entries made
  int rgcSkipped[XK_COUNT];
  int rgnErrno[XK_COUNT];  // the errno of each kind's first failure that had one, else 0
  int nErrDestination;     // after XB_DESTINATION, why the destination could not be opened, or 0
  WCHAR rgszSkipped[XK_COUNT][EXTRACT_NAMES_KEPT][MAX_PATH];
  // The password that opened the last encrypted entry, tried first.
  char szPassword[MAX_PASSWORD];
  // Where the entries read so far lie, merged and in order.
  EXTRACTRANGE rgRanges[EXTRACT_RANGES];
  int cRanges;
  // The writer's batch: whole files waiting for their sync and rename.
  EXTRACTWAITING rgWaiting[EXTRACT_BATCH_FILES];
  int cWaiting;
  unsigned long long cbWaiting;  // their bytes
  EXTRACTJOB* pNextUnderWay;     // the next job begun and not ended, for the end of the process
  // Room for the current entry's record and data.
  char szName[ENTRY_NAME_MAX];               // its stored name
  WCHAR szText[ENTRY_NAME_MAX];              // its decoded text
  char szUtf8[3 * ENTRY_NAME_MAX];           // that text in UTF-8, as files are named
  unsigned char abExtra[EXTRACT_EXTRA_MAX];  // its central-directory extra field
  unsigned char abChunk[EXTRACT_CHUNK];      // decompressed data on its way to the file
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

// Opens the archive and the destination (made when missing). pPos null
// means every entry. Returns 0, or XB_ARCHIVE or XB_DESTINATION when that
// one cannot be opened.
int ExtractBegin(EXTRACTJOB* pJob, const char* pszArchive, const char* pszDest, const unz64_file_pos* pPos);
// Works for about msBudget milliseconds, or until an answer is needed.
int ExtractStep(EXTRACTJOB* pJob, DWORD msBudget);
void ExtractAnswerReplace(EXTRACTJOB* pJob, int nAnswer);  // XR_REPLACE, XR_KEEP or XR_STOP
// An answer "to all", XR_REPLACE or XR_KEEP: the current question's
// answer, and that of every later one of this extraction, which is not
// asked.
void ExtractReplaceAll(EXTRACTJOB* pJob, int nAnswer);
// Right after an ExtractBegin for one entry: takes instead the folder made
// of that entry's first cLevels folders, with all it holds (its entries
// and those of the folders in it). 0, or -1 when the entry cannot be read
// or its name is not safe, or it has no such folder.
int ExtractTakeFolder(EXTRACTJOB* pJob, int cLevels);
// The answer to XS_ASK_PASSWORD: a password that fits the current entry
// (GetEntryPassword checks it), kept for the next ones, or null when none
// was given (the entry is then not written).
void ExtractSetPassword(EXTRACTJOB* pJob, const char* pszPassword);
// Stops the work: the partial file is removed, nothing more is written.
void ExtractCancel(EXTRACTJOB* pJob);
// Closes everything; the counts stay readable.
void ExtractEnd(EXTRACTJOB* pJob);
