// An archive compressed inside another, made readable as an archive of its
// own under a path that stands for it (the outer path, '/', the entry's
// name). Deflate and Deflate64 are read in place: a first pass over the
// entry takes checkpoints of its decoder a few MiB apart, and every read
// the archive's readers make (minizip's, the program's) is served from a
// window over the entry, decoded from the nearest checkpoint. Readers go
// back and forth between the directory at the end and the data before it:
// a few windows are kept, each where it was last read, so that each goes
// on where it stands. Methods
// whose decoders' states cannot be kept (bzip2, LZMA, zstd, xz, PPMd) are
// decompressed once into a copy under the temporary folder, whose name
// goes as soon as it is read and whose room goes when the archive is left.
// The first pass and the copy go in steps that a pool task may run.
#pragma once

#include "archive/view/entrywindow.h"

#define INNER_WINDOWS 3           // windows over an entry read in place: the first pass's and two more
#define INNER_MORE_WINDOW (1u << 20)  // the room of each of the two

#define INNER_IN_PLACE 0  // read through a window over the entry
#define INNER_COPY 1      // read from a copy under the temporary folder

#define INNER_MORE 0           // StepInnerArchive: call again
#define INNER_READY 1          // ... the whole entry was read and checked
#define INNER_NOT_ARCHIVE -1   // ... its data does not start as an archive's
#define INNER_DAMAGED -2       // ... it is damaged, or cannot be read
#define INNER_NOT_WRITTEN -3   // ... the copy could not be written (nErrno says why)

typedef struct InnerArchive {
  ZipArchive outer;             // the archive it is in, open while it is read
  EntryWindow win;              // the entry's bytes, and the checkpoints of the first pass
  EntryWindow rgMore[INNER_WINDOWS - 1];     // more windows, opened as reads need them
  BOOL rgfMore[INNER_WINDOWS - 1];           // ... that one is open
  unsigned long rgulUsed[INNER_WINDOWS];     // when each window was last read from
  unsigned long ulReads;                     // reads served
  int nWay;                     // INNER_IN_PLACE or INNER_COPY
  int nState;                   // the last answer of StepInnerArchive
  unsigned long long cbDone;    // bytes read on (or written to the copy)
  char szInner[MAX_PATH];       // the path that stands for it
  char szCopy[MAX_PATH];        // the copy's path, while it has a name
  int fdCopy;                   // the copy, while it is written
  int nErrno;                   // why it could not be
  BOOL fShown;                  // szInner stands for it
  unsigned char abExtra[65536];  // the entry's central extra field
} InnerArchive;

// InnerArchiveWay: how an entry of this method is read, INNER_IN_PLACE or
// INNER_COPY.
int InnerArchiveWay(unsigned int uMethod);
// OpenInnerArchive: the entry at pPlace of the archive at pszOuter (not
// encrypted, of a method the reader reads), to stand for pszInner once
// ready. Its memory is the kernel's. ENTRY_OPENED, or an ENTRY_ answer
// with nothing kept.
int OpenInnerArchive(InnerArchive** ppInner, const char* pszOuter, const ENTRYPLACE* pPlace,
                     const char* pszInner);
// StepInnerArchive: reads on for about msBudget; INNER_MORE until the
// entry was read to its checked end, then INNER_READY, or why not. It
// touches only the inner archive and reads only its outer one: a pool
// task may run it, one at a time.
int StepInnerArchive(InnerArchive* pInner, DWORD msBudget);
// ShowInnerArchive: once ready, szInner stands for the archive for every
// open (and a copy's name goes). 0, or -1.
int ShowInnerArchive(InnerArchive* pInner);
// CloseInnerArchive: szInner forgotten, the outer archive closed, any copy
// removed, the memory given back. NULL is let be.
void CloseInnerArchive(InnerArchive* pInner);
