// Reading an entry's data in pieces: its stored or deflated bytes, through
// the traditional cipher when it is encrypted, with its CRC-32 and size
// checked at its end. Opened only where the local header agrees with the
// central record and the data lies inside the file. A checkpoint keeps the
// reader's state at a place, so that reading can start again there instead
// of at the start. Shared by viewing and extracting.
#pragma once

#include <minizip/unzip.h>
#include <zlib.h>

#include "platform/ce.h"

#define ENTRY_OPENED 0    // the reader is open
#define ENTRY_DAMAGED -1  // the local header or the data's place is wrong, or the data is

#define ENTRY_READ_CHUNK 16384  // compressed bytes taken from the archive at a time

typedef struct EntryReader {
  unzFile hZip;
  unsigned long rgKeys[3];  // the cipher's state, for an encrypted entry
  z_stream zs;              // the inflater, for a deflated entry
  unsigned char abIn[ENTRY_READ_CHUNK];
  unsigned long long cbRaw;   // compressed bytes taken from the archive so far
  unsigned long long cbOut;   // bytes given so far
  unsigned long long cbSize;  // the uncompressed size the central record gives
  unsigned long ulCrc;        // CRC-32 of the bytes given so far
  unsigned long ulCrcWanted;  // the CRC-32 the central record gives
  BOOL bOpen;
  BOOL bEncrypted;
  BOOL bDeflated;
  BOOL bInflating;  // zs is initialised
  BOOL bRawEnd;     // every compressed byte was taken
  int nState;       // 0 while reading, 1 at a checked end, ENTRY_DAMAGED
} EntryReader;

typedef struct EntryCheckpoint {
  z_stream zs;   // a copy of the inflater, for a deflated entry
  BOOL bStream;  // zs holds a copy
  unsigned long rgKeys[3];
  unsigned long long cbRaw;
  unsigned long long cbOut;
  unsigned long ulCrc;
} EntryCheckpoint;

int OpenEntryReader(EntryReader* pReader, unzFile hZip, const unz_file_info64* pInfo, const char* pszPassword,
                    unsigned long long cbArchive);
int ReadEntry(EntryReader* pReader, void* pv, unsigned int cb);
void CloseEntryReader(EntryReader* pReader);
BOOL CanCheckpointEntry(const EntryReader* pReader);
int SaveEntryCheckpoint(const EntryReader* pReader, EntryCheckpoint* pCheckpoint);
int ResumeEntryReader(EntryReader* pReader, const EntryCheckpoint* pCheckpoint);
void FreeEntryCheckpoint(EntryCheckpoint* pCheckpoint);
