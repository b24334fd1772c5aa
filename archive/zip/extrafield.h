// An entry's extra field, read in one place for the listing, the reader and
// extraction: the Zip64 extended information (0x0001), the NTFS times
// (0x000a), the extended timestamp (0x5455), the Info-ZIP Unicode Path (0x7075) and WinZip AES
// (0x9901). Other fields are passed over; a field whose length runs past
// the end ends the walk.
#pragma once

#include <stddef.h>

#include "platform/text/crt.h"
#include "platform/types.h"

#define EXTRA_ZIP64 0x0001
#define EXTRA_NTFS 0x000a
#define EXTRA_TIMESTAMP 0x5455
#define EXTRA_UNICODE_PATH 0x7075
#define EXTRA_AES 0x9901

#define ZIP64_MARK32 0xFFFFFFFFull  // a 32-bit size or offset that says "see the Zip64 field"
#define ZIP64_MARK16 0xFFFFu        // a disk number that says the same

typedef struct ExtraFields {
  BOOL fZip64Short;           // a marked value has no place in the Zip64 field (or there is none)
  BOOL fMtime;                // the extended timestamp gave a modification time
  long long tMtime;           // ... in Unix seconds
  BOOL fNtfsMtime;            // the NTFS field gave a modification time (7-Zip and Windows tools write it)
  long long tNtfsMtime;       // ... in whole Unix seconds
  long nNtfsNsec;             // ... and its nanoseconds (in steps of 100)
  BOOL fAes;                  // a WinZip AES field was found
  unsigned int uAesVersion;   // 1 (AE-1) or 2 (AE-2)
  unsigned int uAesStrength;  // 1, 2, 3: 128, 192, 256 bits
  unsigned int uAesMethod;    // the real compression method
} ExtraFields;

// NextExtraField: the field at *pib of the cb bytes at pb; moves *pib past
// it. FALSE when no whole field is left.
BOOL NextExtraField(const unsigned char* pb, size_t cb, size_t* pib, unsigned int* puId,
                    const unsigned char** ppbData, size_t* pcbData);

// ParseExtraFields: fills *pFields from the extra field. The Zip64 field's
// 8-byte values (4 bytes for the disk) replace, in this order, those of
// *pcbSize, *pcbCompressed, *pullOffset and *pulDisk that hold their mark;
// a value not marked takes no place in the field. A pointer may be null
// (a local header has no offset or disk).
void ParseExtraFields(const unsigned char* pb, size_t cb, unsigned long long* pcbSize,
                      unsigned long long* pcbCompressed, unsigned long long* pullOffset,
                      unsigned long* pulDisk, ExtraFields* pFields);
