// The archive opened once per command (ZipArchive: one descriptor for
// minizip's walk of the directory and for reading the data), an entry's
// central record read with its extra fields applied (EntryRecord), and the
// local header checked against that record, which gives the data's place.
#pragma once

#include <minizip/unzip.h>

#include "archive/zip/extrafield.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_OPENED 0           // the reader is open
#define ENTRY_DAMAGED -1         // the local header, the data's place or the data is wrong
#define ENTRY_WRONG_PASSWORD -2  // the password does not open the entry
#define ENTRY_UNREADABLE -3      // a method or an encryption that cannot be read
#define ENTRY_NO_MEMORY -4       // a decoder could not get its memory

#define ENTRY_READ_CHUNK 65536  // compressed bytes taken from the archive at a time (and a local extra field)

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
// ReadLocalHeader: the entry's local header, read once: checked against
// the central record (any disagreement is damage: signature, method, the
// encryption and descriptor flags, the name's bytes, and the CRC and sizes
// where it carries them), where the data starts (*pullData), and the times
// it gives into pTimes (its fLocalUnix and tLocalUnix; the rest is left as
// it is; pTimes may be NULL). pbScratch is ENTRY_READ_CHUNK bytes of the
// caller's for a long name or extra field, or NULL for room taken for the
// call from the kernel when one needs it. ENTRY_OPENED, ENTRY_DAMAGED, or
// ENTRY_NO_MEMORY when that room cannot be had.
int ReadLocalHeader(const ZipArchive* pArchive, const EntryRecord* pRecord, unsigned char* pbScratch,
                    unsigned long long* pullData, struct ENTRYTIMES* pTimes);
// CheckEntryHeader: whether the local header checks out against the
// central record (ReadLocalHeader's answer).
int CheckEntryHeader(const ZipArchive* pArchive, const EntryRecord* pRecord);
