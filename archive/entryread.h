// One path for an entry's bytes, shared by viewing and extracting. The
// archive is opened once per command (ZipArchive: one descriptor for
// minizip's walk of the directory and for reading the data); an entry's
// central record is read with its extra fields applied (EntryRecord); the
// reader then stacks, at open time: the source (pread from the data's true
// place, bounded by the compressed size), the local header checked against
// the central record, decryption, decompression, and one end check (the
// stream ends exactly at the compressed size, the bytes out are the size,
// the CRC-32 matches). Once open, a reader touches nothing but pread on the
// archive's descriptor, so several can run at once. A checkpoint keeps a
// reader's state at a place, so that reading can start again there instead
// of at the start.
#pragma once

#include <minizip/unzip.h>

#include "archive/cipher.h"
#include "archive/decoder.h"
#include "archive/extrafield.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_OPENED 0           // the reader is open
#define ENTRY_DAMAGED -1         // the local header, the data's place or the data is wrong
#define ENTRY_WRONG_PASSWORD -2  // the password does not open the entry
#define ENTRY_UNREADABLE -3      // a method or an encryption that cannot be read
#define ENTRY_NO_MEMORY -4       // a decoder could not get its memory

#define ENTRY_READ_CHUNK 65536  // compressed bytes taken from the archive at a time (and a local extra field)
#define ENTRY_APPENDIX 16384    // bytes made here that follow the payload: an index of the last xz blocks

// An archive open for one command.
typedef struct ZipArchive {
  unzFile hZip;                 // minizip's walk of the directory, reading through fd
  int fd;                       // the archive's one descriptor, or -1
  unsigned long long cbFile;    // its size, from fstat
  unsigned long long cbBefore;  // bytes before the archive proper (a self-extractor's stub)
  BOOL fZip64End;               // its directory ends with a Zip64 end record
  unsigned long long ullDirectory;  // where the central directory starts in the file
  unsigned long long cbDirectory;   // its size; 0 when neither can be told
} ZipArchive;

// An entry's central record, its Zip64 values applied.
typedef struct EntryRecord {
  unz_file_info64 info;             // minizip's copy of the record
  unsigned long long cbSize;        // the uncompressed size
  unsigned long long cbCompressed;  // the compressed size, cipher header and code included
  unsigned long long ullLocal;      // the local header's place in the file
  unsigned int uMethod;             // the compression method (for AES, the one under the cipher)
  unsigned int uFlags;              // the general-purpose flags
  unsigned long ulCrc;
  unsigned long ulDosDate;
  BOOL fEncrypted;  // traditional or AES
  BOOL fAes;
  ExtraFields extra;
  const char* pbName;  // the stored name (the caller's buffer), for the local header's check
  unsigned long cbName;
} EntryRecord;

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

// ReadAt: cb bytes of the file at ull, by pread, whole or not at all.
BOOL ReadAt(int fd, unsigned char* pb, size_t cb, unsigned long long ull);

// OpenZipArchive: opens the file and minizip's walk on it. 0, or -1 with
// nothing open.
int OpenZipArchive(ZipArchive* pArchive, const char* pszPath);
void CloseZipArchive(ZipArchive* pArchive);
// IsEmptyZipArchive: whether the file is an archive without entries whose
// end record stands at its start (which minizip does not find).
BOOL IsEmptyZipArchive(const char* pszPath);

// ReadEntryRecord: the record of the current entry of the archive's walk,
// its stored name and central extra field into the caller's buffers (a
// name of cbName - 1 bytes and an extra field of cbExtra bytes at most;
// 65536 each hold any). The name is terminated. The record keeps pszName.
// ENTRY_OPENED, or ENTRY_DAMAGED when the record cannot be read.
int ReadEntryRecord(const ZipArchive* pArchive, EntryRecord* pRecord, char* pszName, size_t cbName,
                    unsigned char* pbExtra, size_t cbExtra);
// IsReadableMethod: whether entries of this method can be decompressed.
BOOL IsReadableMethod(unsigned int uMethod);
// CheckEntryHeader: the local header against the central record, and the
// data's place inside the file. ENTRY_OPENED, ENTRY_DAMAGED, or
// ENTRY_NO_MEMORY when room to read the header cannot be had.
int CheckEntryHeader(const ZipArchive* pArchive, const EntryRecord* pRecord);
// CheckEntryHeaderAt: the same, and where the data starts, and the local
// extra field's modification time when it gives one (either may be NULL).
// pbScratch is ENTRY_READ_CHUNK bytes of the caller's to read the header
// into, or NULL for room taken for the call from the kernel.
int CheckEntryHeaderAt(const ZipArchive* pArchive, const EntryRecord* pRecord, unsigned long long* pullData,
                       BOOL* pfMtime, long long* ptMtime, unsigned char* pbScratch);
// TryEntryPassword: whether the password opens the entry (ENTRY_OPENED),
// or why not (ENTRY_NO_MEMORY when a reader's memory cannot be had). Any
// thread may call it.
int TryEntryPassword(const ZipArchive* pArchive, const EntryRecord* pRecord, const char* pszPassword);

// OpenEntryReader: ENTRY_OPENED, or another ENTRY_ answer with nothing open.
int OpenEntryReader(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword);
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
