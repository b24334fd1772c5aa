// One path for an entry's bytes, shared by viewing and extracting. On an
// archive opened once per command and an entry's central record
// (archive/zip/ziparchive.h), the reader stacks, at open time: the source (pread from the data's true
// place, bounded by the compressed size), the local header checked against
// the central record, decryption, decompression, and one end check (the
// stream ends exactly at the compressed size, the bytes out are the size,
// the CRC-32 matches). Once open, a reader touches nothing but pread on the
// archive's descriptor, so several can run at once. A checkpoint keeps a
// reader's state at a place, so that reading can start again there instead
// of at the start.
#pragma once

#include "archive/read/cipher.h"
#include "archive/read/decoder.h"
#include "archive/zip/entrytime.h"
#include "archive/zip/ziparchive.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_APPENDIX 16384    // bytes made here that follow the payload: an index of the last xz blocks

typedef struct EntryReader {
  int fd;
  unsigned long long ullPayload;  // where the decoder's input starts in the file
  unsigned long long cbPayload;   // its bytes: the compressed size less cipher header, salt and code
  unsigned long long cbTaken;     // of them, read so far
  unsigned long long ullEnd;      // where the entry's data ends in the file
  unsigned long long cbOut;       // bytes given so far
  unsigned long long cbSize;      // the uncompressed size the central record gives
  unsigned long ulCrc;            // CRC-32 of the bytes given so far
  unsigned long ulCrcWanted;      // the CRC-32 the central record gives
  BOOL bCheckCrc;                 // FALSE under AE-2, whose code stands for the CRC
  BOOL bOpen;
  BOOL bTraditional;  // deciphered by trad
  BOOL bAes;          // deciphered by aes, its code checked at the end
  TradCipher trad;
  AesCipher aes;
  int nState;         // 0 while reading, 1 at a checked end, ENTRY_DAMAGED
  unsigned int ibIn;  // the next byte of abIn for the decoder
  unsigned int cbIn;  // bytes in abIn, deciphered
  // After SeekEntryTail: the decoder reads the payload's bytes from
  // ullFileBase on (shifted uShift bits to the left), then abAppendix.
  unsigned long long ullFileBase;
  unsigned int uShift;
  unsigned int cbAppendix;
  BOOL bUnplaced;  // where the bytes read stand in the entry is known only at its end
  ENTRYTIMES times;  // after OpenEntryReader: the central record's times and the local header's
  // Not cleared as a reader opens: each is written before it is read.
  unsigned char abAppendix[ENTRY_APPENDIX];
  unsigned char abIn[ENTRY_READ_CHUNK];
  EntryDecoder decoder;  // last: its Deflate64 state is large
} EntryReader;

// A reader's state at a place, taken where its decoder can be copied
// (stored, deflate).
typedef struct EntryCheckpoint {
  BOOL bDecoder;  // decoder holds a copy
  TradCipher trad;
  AesCipher aes;
  unsigned long long cbTaken;
  unsigned long long cbOut;
  unsigned long ulCrc;
  EntryDecoder decoder;
} EntryCheckpoint;

// IsReadableMethod: whether entries of this method can be decompressed.
BOOL IsReadableMethod(unsigned int uMethod);
// TryEntryPassword: whether the password opens the entry (ENTRY_OPENED),
// or why not (ENTRY_NO_MEMORY when a reader's memory cannot be had). Any
// thread may call it.
int TryEntryPassword(const ZipArchive* pArchive, const EntryRecord* pRecord, const char* pszPassword);

// OpenEntryReader: ENTRY_OPENED, or another ENTRY_ answer with nothing open.
// The local header is read once, here (ReadLocalHeader): its times are the
// reader's; unless the record keeps its data's place (CheckEntryHeader
// read the header), which is then taken, the times the central record's.
int OpenEntryReader(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword);
// OpenEntryReaderAt: the same for an entry whose local header was read
// already and put its data at ullData: nothing of the header is read
// again, and the reader's times are not filled.
int OpenEntryReaderAt(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                      const char* pszPassword, unsigned long long ullData);
// ReadEntry: up to cb bytes of the entry's data into pv. The count given,
// 0 at its end when it checked out, ENTRY_DAMAGED when it did not or the
// data cannot be read; after that every call answers the same.
int ReadEntry(EntryReader* pReader, void* pv, unsigned int cb);
void CloseEntryReader(EntryReader* pReader);
// SeekEntryTail: moves a reader not at its end, of a plain xz entry of one
// stream of blocks with its index, to the latest block start from which at
// least cbTail bytes remain, so that reading on gives the entry's last
// bytes without decoding those before: the blocks from there are read as a
// stream of their own (the stream's header, those blocks, an index of them
// made here). A plain bzip2 entry goes to its last blocks, found by their
// marks near its end, read as a stream of their own (its header, their bits
// shifted to a byte's start, its end mark with a CRC made of theirs); where
// they start in the entry is known once they are read (*pcbAt is then
// ENTRY_UNPLACED, and the entry's size gives it). The entry's CRC-32 is then
// not checked; the blocks' checks (and xz's index's sizes) are. TRUE with
// *pcbAt the entry's offset reading goes on from; FALSE, with the reader
// untouched, for any other entry.
#define ENTRY_UNPLACED (~0ull)
BOOL SeekEntryTail(EntryReader* pReader, unsigned long long cbTail, unsigned long long* pcbAt);
BOOL CanCheckpointEntry(const EntryReader* pReader);
int SaveEntryCheckpoint(const EntryReader* pReader, EntryCheckpoint* pCheckpoint);
int ResumeEntryReader(EntryReader* pReader, const EntryCheckpoint* pCheckpoint);
void FreeEntryCheckpoint(EntryCheckpoint* pCheckpoint);
