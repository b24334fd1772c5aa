// The archive opened once per command (ZipArchive: one descriptor for
// minizip's walk of the directory and for reading the data), the walk
// moved to an entry by its place (ENTRYPLACE) or from one to the next, an
// entry's central record read with its extra fields applied (EntryRecord),
// and the local header checked against that record, which gives the
// data's place. minizip stays inside archive/: nothing here names its types.
#pragma once

#include "archive/zip/extrafield.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_OPENED 0           // the reader is open
#define ENTRY_DAMAGED -1         // the local header, the data's place or the data is wrong
#define ENTRY_WRONG_PASSWORD -2  // the password does not open the entry
#define ENTRY_UNREADABLE -3      // a method or an encryption that cannot be read
#define ENTRY_NO_MEMORY -4       // a decoder could not get its memory

#define ENTRY_READ_CHUNK 65536  // compressed bytes taken from the archive at a time (and a local extra field)

// How a step of the walk through the directory ended.
#define WALK_AT_ENTRY 0  // the walk is at an entry, whose record reads
#define WALK_ENDED 1     // the directory ended: no entry after the last one
#define WALK_BROKEN -1   // the record there does not read

// An entry's place in the directory, to go back to it: its index in the
// walk and where its central record starts, counted from the archive
// proper (bytes before it left out), as the walk counts.
typedef struct ENTRYPLACE {
  unsigned long long iEntry;     // records before it in a walk from the first
  unsigned long long ullRecord;  // where its record starts
} ENTRYPLACE;

// A central record's fixed part as stored, no Zip64 value applied; the
// fields keep the names the program's readers of a record always used.
typedef struct CentralRecord {
  unsigned long version;             // made by: the system in the high byte, the ZIP version in the low
  unsigned long version_needed;      // to extract
  unsigned long flag;                // the general-purpose flags
  unsigned long compression_method;  // as stored (METHOD_AES for an AES entry)
  unsigned long dosDate;             // the MS-DOS date and time, date in the high half
  unsigned long crc;
  unsigned long long compressed_size;    // 32-bit as stored (ZIP64_MARK32: in the Zip64 field)
  unsigned long long uncompressed_size;  // the same
  unsigned long size_filename;
  unsigned long size_file_extra;
  unsigned long size_file_comment;
  unsigned long disk_num_start;
  unsigned long internal_fa;
  unsigned long external_fa;    // the host's attributes: a Unix mode in the high half
  unsigned long long ullLocal;  // the local header's place as stored (32-bit)
} CentralRecord;

// An archive open for one command.
typedef struct ZipArchive {
  void* hZip;                   // minizip's walk of the directory, reading through fd
  int fd;                       // the archive's one descriptor, or -1
  unsigned long long cbFile;    // its size, from fstat
  unsigned long long cbBefore;  // bytes before the archive proper (a self-extractor's stub)
  BOOL fZip64End;               // its directory ends with a Zip64 end record
  unsigned long long ullDirectory;  // where the central directory starts in the file
  unsigned long long cbDirectory;   // its size; 0 when neither can be told
} ZipArchive;

// An entry's central record, its Zip64 values applied.
typedef struct EntryRecord {
  CentralRecord info;               // the record as stored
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
  unsigned long long ullRecord;  // where the central record is in the file
  unsigned long long ullData;    // where the data starts, once CheckEntryHeader kept it; 0 before
} EntryRecord;

// ReadAt: cb bytes of the file at ull, by pread, whole or not at all.
BOOL ReadAt(int fd, unsigned char* pb, size_t cb, unsigned long long ull);

// OpenZipArchive: opens the file and minizip's walk on it. 0, or -1 with
// nothing open.
int OpenZipArchive(ZipArchive* pArchive, const char* pszPath);
void CloseZipArchive(ZipArchive* pArchive);
// ParseCentralRecord: the fixed part of a central record from its
// CENTRAL_RECORD bytes at pb; FALSE when no record starts there (another
// signature). The one reader of a record's fields, for the walk and for
// ReadEntryRecord.
BOOL ParseCentralRecord(const unsigned char* pb, CentralRecord* pInfo);
// CentralRecordSize: the bytes of the whole record, name, extra field and
// comment included.
unsigned long long CentralRecordSize(const CentralRecord* pInfo);

// GoToFirstEntry and GoToNextEntry: a step of the archive's walk through
// its directory, as minizip walks it: WALK_AT_ENTRY, WALK_ENDED, or
// WALK_BROKEN when the record reached does not read.
int GoToFirstEntry(ZipArchive* pArchive);
int GoToNextEntry(ZipArchive* pArchive);
// GoToEntry: the walk to the entry at *pPlace (as GetCurrentPlace or
// the listing gave it for this archive); FALSE when no record reads there.
BOOL GoToEntry(ZipArchive* pArchive, const ENTRYPLACE* pPlace);
// GetCurrentPlace: the place of the walk's current entry; FALSE when the
// walk is at none.
BOOL GetCurrentPlace(const ZipArchive* pArchive, ENTRYPLACE* pPlace);
// CountEntries: the entries the end record counts (0 when it cannot be
// read; 0 and 0xFFFF then promise nothing).
unsigned long long CountEntries(const ZipArchive* pArchive);
// ReadArchiveComment: the archive's comment, from its end record, into
// pszComment of cbComment bytes (terminated when it fits); its bytes, or
// -1 when it cannot be read.
int ReadArchiveComment(const ZipArchive* pArchive, char* pszComment, size_t cbComment);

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
// ReadEntryRecordAt: the same for the entry at *pPlace, the walk moved
// there first.
int ReadEntryRecordAt(ZipArchive* pArchive, const ENTRYPLACE* pPlace, EntryRecord* pRecord, char* pszName,
                      size_t cbName, unsigned char* pbExtra, size_t cbExtra);
// ReadEntryComment: the comment of the record ReadEntryRecord read, into
// pszComment of cbComment bytes (cut to cbComment - 1, terminated).
// Returns its bytes, 0 when it has none or it cannot be read.
unsigned long ReadEntryComment(const ZipArchive* pArchive, const EntryRecord* pRecord, char* pszComment,
                               size_t cbComment);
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
// central record (ReadLocalHeader's answer); where it does, the record
// keeps where the data starts, so that a password tried and a reader
// opened on the record after do not read the header again.
int CheckEntryHeader(const ZipArchive* pArchive, EntryRecord* pRecord);
