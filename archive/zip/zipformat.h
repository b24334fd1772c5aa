// The ZIP format's own numbers, in one place for every reader of an
// archive's bytes: the records' signatures and fixed sizes, the
// general-purpose flags, the compression methods, and little-endian reads.
// (Extra field ids are archive/zip/extrafield.h's.)
#pragma once

// Signatures: a record's first four bytes, read as a little-endian number.
#define SIG_LOCAL 0x04034b50ul          // a local header
#define SIG_CENTRAL 0x02014b50ul        // a central-directory record
#define SIG_EOCD 0x06054b50ul           // the end of central directory record
#define SIG_ZIP64_LOCATOR 0x07064b50ul  // the Zip64 end record's locator
#define SIG_ZIP64_EOCD 0x06064b50ul     // the Zip64 end of central directory record

// Bytes of each record's fixed part, before its name (or its comment).
#define LOCAL_HEADER 30
#define CENTRAL_RECORD 46
#define EOCD_SIZE 22

// General-purpose flags.
#define FLAG_ENCRYPTED 0x0001   // bit 0: the data is encrypted
#define FLAG_LZMA_EOS 0x0002    // bit 1 under LZMA: an end marker ends the stream
#define FLAG_DESCRIPTOR 0x0008  // bit 3: CRC and sizes follow the data
#define FLAG_STRONG 0x0040      // bit 6: strong encryption
#define FLAG_UTF8 0x0800        // bit 11: the name and comment are UTF-8

// Compression methods.
#define METHOD_STORED 0
#define METHOD_DEFLATED 8
#define METHOD_DEFLATE64 9
#define METHOD_BZIP2 12
#define METHOD_LZMA 14
#define METHOD_ZSTD_OLD 20  // zstd under the number used before 93 was assigned
#define METHOD_ZSTD 93
#define METHOD_XZ 95
#define METHOD_PPMD 98  // PPMd, variant I revision 1
#define METHOD_AES 99  // WinZip AES: the real method is in the AES extra field

// ReadLE: the little-endian number in the cb bytes (at most 8) at pb.
static inline unsigned long long ReadLE(const unsigned char* pb, int cb) {
  unsigned long long ull = 0;

  while (cb-- > 0) ull = (ull << 8) | pb[cb];
  return ull;
}
