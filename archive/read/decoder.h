// Decompressing an entry's data in pieces, whatever its method: stored,
// deflate and Deflate64, bzip2, LZMA, zstd, xz and PPMd. One EntryDecoder per
// entry being read and per thread: it keeps all its state (the libraries'
// own allocations aside), so several run on different threads at once.
// It only decompresses: whether the stream ended where the entry's
// compressed size says, and its size and CRC, are the caller's to check.
#pragma once

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <stddef.h>
#include <zlib.h>

#include "archive/read/deflate64.h"
#include "archive/read/ppmd.h"
#include "archive/zip/zipformat.h"
#include "platform/types.h"

#define DECODE_MORE 0       // call again: more input wanted or more output to give
#define DECODE_END 1        // the stream ended where its format says it ends
#define DECODE_DAMAGED -1   // not a valid stream, or it ends before its format's end
#define DECODE_NOMEMORY -2  // the stream asks for more memory than can be had

#define DECODER_MEMORY_MAX (256ull << 20)  // the most an LZMA or xz dictionary may take

#define LZMA_ZIP_HEADER 9  // ZIP's LZMA header: version (2), properties size (2), properties (5)

typedef struct ZSTD_DCtx_s ZSTD_DStream;

// About 90 KiB, most of it isa-l's inflater or Deflate64's window and
// tables, which share their place (a decoder runs one method): keep one
// off a small stack.
typedef struct EntryDecoder {
  unsigned int uMethod;
  BOOL fStarted;              // the library's state below is initialised
  BOOL fEnded;                // DECODE_END was given
  unsigned long long cbSize;  // the uncompressed size (stored, and LZMA without an end marker, end there)
  unsigned long long cbOut;   // bytes given so far
  unsigned int uFlags;        // the entry's general-purpose flags
  bz_stream bzs;              // bzip2
  lzma_stream xzs;            // LZMA and xz
  ZSTD_DStream* pZstd;        // zstd
  unsigned char abLzma[LZMA_ZIP_HEADER];  // LZMA: the ZIP header, gathered across calls
  unsigned int cbLzma;                    // its bytes gathered so far
  size_t cbInflaterAhead;                 // deflate: bytes the inflater holds that are not counted as used
  BOOL fBetween;                          // bzip2, xz: a stream ended, what follows it not yet known
  unsigned char abNext[8];                // the bytes after it, held while they cannot tell
  unsigned int cbNext;
  union {
    Deflate64State d64;             // Deflate64
    PpmdState ppmd;                 // PPMd: its heap from the kernel, the rest inline
    struct inflate_state inflater;  // deflate: isa-l's, a plain struct that keeps its own history
  };
} EntryDecoder;

BOOL IsDecoderMethod(unsigned int uMethod);
int StartDecoder(EntryDecoder* p, unsigned int uMethod, unsigned int uFlags, unsigned long long cbSize);
int RunDecoder(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
               size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade);
void EndDecoder(EntryDecoder* p);
BOOL CanCopyDecoder(const EntryDecoder* p);
// DecoderMemory: the memory a decoder of uMethod takes for a stream that
// begins with the cb bytes at pb, as the stream's own header says (the
// LZMA dictionary cut to the entry's size, xz's first block's filters,
// zstd's first frame's window, PPMd's heap, bzip2's block size); 0 for a
// method whose state is the decoder's own; DECODER_MEMORY_UNKNOWN when the
// bytes do not tell.
#define DECODER_MEMORY_UNKNOWN (~0ull)
#define DECODER_HEADER_BYTES 1036  // enough for any of those headers: xz's stream header and its largest block header
unsigned long long DecoderMemory(unsigned int uMethod, unsigned int uFlags, unsigned long long cbSize,
                                 const unsigned char* pb, size_t cb);
int CopyDecoder(EntryDecoder* pTo, const EntryDecoder* pFrom);
