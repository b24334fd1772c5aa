// StartDecoder, RunDecoder and EndDecoder: one calling shape over isa-l's
// inflater, our Deflate64 and PPMd, libbz2, liblzma (raw LZMA1 after ZIP's own
// header, and xz streams) and libzstd. Each call goes on until its input is
// used, its output is full, or the stream ends or breaks; a stream whose
// input ends (fLastIn) before its format's end is damaged.
#include "archive/read/decoder.h"

#include <string.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_estimateDStreamSize_fromFrame
#include <zstd.h>
#include <zstd_errors.h>

#define ZLIB_STEP 0x40000000u  // bytes handed to zlib or libbz2 at once: their counts are 32 bits

// Clamp: n cut to what a 32-bit count holds.
static unsigned int Clamp(size_t n) {
  return n < ZLIB_STEP ? (unsigned int)n : ZLIB_STEP;
}

// Stopped: after a library's step that neither ended nor broke, whether
// the call stops there, and with what: DECODE_MORE when the output is full
// or every byte of input was used and more may come; DECODE_DAMAGED when a
// step can make no progress on input that was the last (or on input it
// leaves); GO_ON while steps still make progress.
#define GO_ON -3
static int Stopped(BOOL fProgress, size_t cbInUsed, size_t cbIn, BOOL fLastIn, size_t cbOutMade,
                   size_t cbOut) {
  if (cbOutMade == cbOut) return DECODE_MORE;
  if (cbInUsed == cbIn && !fLastIn) return DECODE_MORE;
  return fProgress ? GO_ON : DECODE_DAMAGED;
}

// IsDecoderMethod: whether a compression method can be decoded.
BOOL IsDecoderMethod(unsigned int uMethod) {
  switch (uMethod) {
    case METHOD_STORED:
    case METHOD_DEFLATED:
    case METHOD_DEFLATE64:
    case METHOD_BZIP2:
    case METHOD_LZMA:
    case METHOD_ZSTD_OLD:
    case METHOD_ZSTD:
    case METHOD_XZ:
    case METHOD_PPMD:
      return TRUE;
    default:
      return FALSE;
  }
}

// StartDecoder: readies p for an entry of method uMethod, with its flags
// and its uncompressed size. DECODE_MORE (0) when ready, DECODE_DAMAGED for
// a method that cannot be decoded, DECODE_NOMEMORY; EndDecoder is safe
// after any of them.
int StartDecoder(EntryDecoder* p, unsigned int uMethod, unsigned int uFlags, unsigned long long cbSize) {
  lzma_stream xzsInit = LZMA_STREAM_INIT;
  int n;

  // Only the header is cleared: the method's own state is large and readied by its start.
  memset(p, 0, offsetof(EntryDecoder, d64));
  p->uMethod = uMethod;
  p->uFlags = uFlags;
  p->cbSize = cbSize;
  p->xzs = xzsInit;
  switch (uMethod) {
    case METHOD_STORED:
    case METHOD_LZMA:  // started once its header is read
      break;
    case METHOD_DEFLATED:
      isal_inflate_init(&p->inflater);  // raw deflate, no checksum: the reader checks the CRC
      break;
    case METHOD_DEFLATE64:
      StartDeflate64(&p->d64);
      break;
    case METHOD_PPMD:
      StartPpmd(&p->ppmd, cbSize);
      break;
    case METHOD_BZIP2:
      n = BZ2_bzDecompressInit(&p->bzs, 0, 0);
      if (n != BZ_OK) return n == BZ_MEM_ERROR ? DECODE_NOMEMORY : DECODE_DAMAGED;
      break;
    case METHOD_XZ:
      n = lzma_stream_decoder(&p->xzs, DECODER_MEMORY_MAX, 0);
      if (n != LZMA_OK) return n == LZMA_MEM_ERROR ? DECODE_NOMEMORY : DECODE_DAMAGED;
      break;
    case METHOD_ZSTD_OLD:
    case METHOD_ZSTD:
      p->pZstd = ZSTD_createDStream();
      if (p->pZstd == NULL) return DECODE_NOMEMORY;
      break;
    default:
      return DECODE_DAMAGED;
  }
  p->fStarted = TRUE;
  return DECODE_MORE;
}

// RunStored: the bytes as they are, up to the entry's size.
static int RunStored(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                     unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  unsigned long long cbLeft = p->cbSize - p->cbOut;
  size_t n = cbIn < cbOut ? cbIn : cbOut;

  if (n > cbLeft) n = (size_t)cbLeft;
  if (n > 0) memcpy(pbOut, pbIn, n);
  *pcbInUsed = n;
  *pcbOutMade = n;
  if (n == cbLeft) return DECODE_END;
  return Stopped(FALSE, n, cbIn, fLastIn, n, cbOut);
}

// RunInflate: isa-l's raw inflater. It takes up to 8 whole bytes ahead
// into its bit buffer. When a call stops with the output full, those bytes
// are not counted as used (the caller hands them again and they are passed
// over); at the stream's end they are given back; so the stream ends
// exactly after its last byte, before any bytes that follow it.
static int RunInflate(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                      unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  struct inflate_state* pState = &p->inflater;
  size_t cbTaken = p->cbInflaterAhead < cbIn ? p->cbInflaterAhead : cbIn;  // given to isa-l, held bytes too
  unsigned int cbInStep;
  unsigned int cbOutStep;
  size_t cbAhead;
  int n;
  int nStop;

  p->cbInflaterAhead = 0;
  for (;;) {
    cbInStep = Clamp(cbIn - cbTaken);
    cbOutStep = Clamp(cbOut - *pcbOutMade);
    pState->next_in = (uint8_t*)(pbIn + cbTaken);
    pState->avail_in = cbInStep;
    pState->next_out = pbOut + *pcbOutMade;
    pState->avail_out = cbOutStep;
    n = isal_inflate(pState);
    cbTaken += cbInStep - pState->avail_in;
    *pcbOutMade += cbOutStep - pState->avail_out;
    pState->next_in = NULL;
    pState->avail_in = 0;
    *pcbInUsed = cbTaken;
    if (n < 0) return DECODE_DAMAGED;
    cbAhead = (size_t)(pState->read_in_length / 8);
    if (pState->block_state == ISAL_BLOCK_FINISH) {
      // Bytes taken ahead in an earlier call that ended with its input
      // used: the stream ended before bytes that were given as its own.
      if (cbAhead > cbTaken) return DECODE_DAMAGED;
      *pcbInUsed = cbTaken - cbAhead;
      return DECODE_END;
    }
    nStop = Stopped(pState->avail_in < cbInStep || pState->avail_out < cbOutStep, cbTaken, cbIn, fLastIn,
                    *pcbOutMade, cbOut);
    if (nStop == DECODE_MORE && *pcbOutMade == cbOut) {
      if (cbAhead > cbTaken) cbAhead = cbTaken;
      p->cbInflaterAhead = cbAhead;
      *pcbInUsed = cbTaken - cbAhead;
    }
    if (nStop != GO_ON) return nStop;
  }
}

// RunBzip2: libbz2's decompressor, one bzip2 stream.
static int RunBzip2(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                    unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  unsigned int cbInStep;
  unsigned int cbOutStep;
  int n;
  int nStop;

  for (;;) {
    cbInStep = Clamp(cbIn - *pcbInUsed);
    cbOutStep = Clamp(cbOut - *pcbOutMade);
    p->bzs.next_in = (char*)(pbIn + *pcbInUsed);
    p->bzs.avail_in = cbInStep;
    p->bzs.next_out = (char*)(pbOut + *pcbOutMade);
    p->bzs.avail_out = cbOutStep;
    n = BZ2_bzDecompress(&p->bzs);
    *pcbInUsed += cbInStep - p->bzs.avail_in;
    *pcbOutMade += cbOutStep - p->bzs.avail_out;
    p->bzs.next_in = NULL;
    p->bzs.avail_in = 0;
    if (n == BZ_STREAM_END) return DECODE_END;
    if (n == BZ_MEM_ERROR) return DECODE_NOMEMORY;
    if (n != BZ_OK) return DECODE_DAMAGED;
    nStop = Stopped(p->bzs.avail_in < cbInStep || p->bzs.avail_out < cbOutStep, *pcbInUsed, cbIn, fLastIn,
                    *pcbOutMade, cbOut);
    if (nStop != GO_ON) return nStop;
  }
}

// LzmaResult: a liblzma result as the decoder's.
static int LzmaResult(lzma_ret n) {
  if (n == LZMA_MEM_ERROR || n == LZMA_MEMLIMIT_ERROR) return DECODE_NOMEMORY;
  return DECODE_DAMAGED;
}

// LzmaFilters: the raw LZMA1 filter for ZIP's header at pbHeader and its
// properties into rgFilters (2) with its options in pOpt. With the
// end-marker flag the stream ends at the marker (the entry's size is then
// the caller's to check), without it at the entry's size, and a marker
// there is damage. A dictionary larger than the entry is never reached, so
// it is cut to the entry's size. DECODE_MORE, DECODE_DAMAGED or DECODE_NOMEMORY.
static int LzmaFilters(const unsigned char* pbHeader, unsigned int uFlags, unsigned long long cbSize,
                       lzma_options_lzma* pOpt, lzma_filter* rgFilters) {
  unsigned int uProps = pbHeader[4];
  unsigned long long cbDict = (unsigned long long)pbHeader[5] | (unsigned long long)pbHeader[6] << 8 |
                              (unsigned long long)pbHeader[7] << 16 | (unsigned long long)pbHeader[8] << 24;

  if ((pbHeader[2] | pbHeader[3] << 8) != 5 || uProps >= 9 * 5 * 5) return DECODE_DAMAGED;
  if (cbDict > cbSize) cbDict = cbSize;
  if (cbDict < LZMA_DICT_SIZE_MIN) cbDict = LZMA_DICT_SIZE_MIN;
  if (cbDict > DECODER_MEMORY_MAX) return DECODE_NOMEMORY;
  memset(pOpt, 0, sizeof(*pOpt));
  pOpt->dict_size = (uint32_t)cbDict;
  pOpt->lc = uProps % 9;
  pOpt->lp = uProps / 9 % 5;
  pOpt->pb = uProps / 45;
  if (uFlags & FLAG_LZMA_EOS)
    lzma_set_ext_size(*pOpt, UINT64_MAX);
  else
    lzma_set_ext_size(*pOpt, cbSize);
  rgFilters[0].id = LZMA_FILTER_LZMA1EXT;
  rgFilters[0].options = pOpt;
  rgFilters[1].id = LZMA_VLI_UNKNOWN;
  rgFilters[1].options = NULL;
  return DECODE_MORE;
}

// StartLzma: the raw LZMA1 decoder for ZIP's header in abLzma.
static int StartLzma(EntryDecoder* p) {
  lzma_options_lzma opt;
  lzma_filter rgFilters[2];
  int nFilters = LzmaFilters(p->abLzma, p->uFlags, p->cbSize, &opt, rgFilters);
  lzma_ret n;

  if (nFilters != DECODE_MORE) return nFilters;
  n = lzma_raw_decoder(&p->xzs, rgFilters);
  return n == LZMA_OK ? DECODE_MORE : LzmaResult(n);
}

// RunXz: liblzma, for xz streams and, past its header, LZMA.
static int RunXz(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
                 size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  size_t n;
  size_t cbInBefore;
  size_t cbOutBefore;
  int nStart;
  int nStop;
  lzma_ret nResult;

  if (p->uMethod == METHOD_LZMA && p->cbLzma < LZMA_ZIP_HEADER) {
    n = LZMA_ZIP_HEADER - p->cbLzma;
    if (n > cbIn) n = cbIn;
    memcpy(p->abLzma + p->cbLzma, pbIn, n);
    p->cbLzma += (unsigned int)n;
    *pcbInUsed = n;
    if (p->cbLzma < LZMA_ZIP_HEADER) return fLastIn ? DECODE_DAMAGED : DECODE_MORE;
    nStart = StartLzma(p);
    if (nStart != DECODE_MORE) return nStart;
  }
  for (;;) {
    cbInBefore = *pcbInUsed;
    cbOutBefore = *pcbOutMade;
    p->xzs.next_in = pbIn + cbInBefore;
    p->xzs.avail_in = cbIn - cbInBefore;
    p->xzs.next_out = pbOut + cbOutBefore;
    p->xzs.avail_out = cbOut - cbOutBefore;
    nResult = lzma_code(&p->xzs, fLastIn ? LZMA_FINISH : LZMA_RUN);
    *pcbInUsed = cbIn - p->xzs.avail_in;
    *pcbOutMade = cbOut - p->xzs.avail_out;
    p->xzs.next_in = NULL;
    p->xzs.avail_in = 0;
    p->xzs.next_out = NULL;
    p->xzs.avail_out = 0;
    if (nResult == LZMA_STREAM_END) return DECODE_END;
    if (nResult != LZMA_OK && nResult != LZMA_BUF_ERROR) return LzmaResult(nResult);
    nStop = Stopped(*pcbInUsed > cbInBefore || *pcbOutMade > cbOutBefore, *pcbInUsed, cbIn, fLastIn,
                    *pcbOutMade, cbOut);
    if (nStop != GO_ON) return nStop;
  }
}

// RunZstd: libzstd's streaming decoder, to the end of the first frame.
static int RunZstd(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                   unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  ZSTD_inBuffer in = {pbIn, cbIn, 0};
  ZSTD_outBuffer out = {pbOut, cbOut, 0};
  size_t n;
  size_t cbInBefore;
  size_t cbOutBefore;
  int nStop;
  ZSTD_ErrorCode nError;

  for (;;) {
    cbInBefore = in.pos;
    cbOutBefore = out.pos;
    n = ZSTD_decompressStream(p->pZstd, &out, &in);
    *pcbInUsed = in.pos;
    *pcbOutMade = out.pos;
    if (ZSTD_isError(n)) {
      nError = ZSTD_getErrorCode(n);
      return nError == ZSTD_error_memory_allocation || nError == ZSTD_error_frameParameter_windowTooLarge
                 ? DECODE_NOMEMORY
                 : DECODE_DAMAGED;
    }
    if (n == 0) return DECODE_END;
    nStop =
        Stopped(in.pos > cbInBefore || out.pos > cbOutBefore, in.pos, in.size, fLastIn, out.pos, out.size);
    if (nStop != GO_ON) return nStop;
  }
}

// After a stream's end (bzip2, xz).

#define XZ_MAGIC_SIZE 6
#define BZIP2_MAGIC_SIZE 4  // "BZh" and the level
#define XZ_PADDING 4        // xz's stream padding comes in groups of four zero bytes

enum { NEXT_STREAM, NEXT_PADDING, NEXT_END, NEXT_WAIT };

static const unsigned char s_abXzMagic[XZ_MAGIC_SIZE] = {0xFD, '7', 'z', 'X', 'Z', 0};

// IsMagicByte: whether byte i of a stream's start can be b.
static BOOL IsMagicByte(unsigned int uMethod, size_t i, unsigned char b) {
  if (uMethod == METHOD_XZ) return b == s_abXzMagic[i];
  return i < 3 ? b == (unsigned char)"BZh"[i] : b >= '1' && b <= '9';
}

// WhatFollows: what pb[0..cb) starts, after a stream's end: another stream
// of the method, a group of xz's stream padding, or neither (the end);
// NEXT_WAIT when they cannot tell yet and more bytes may follow (fMore).
static int WhatFollows(unsigned int uMethod, const unsigned char* pb, size_t cb, BOOL fMore) {
  size_t cbMagic = uMethod == METHOD_XZ ? XZ_MAGIC_SIZE : BZIP2_MAGIC_SIZE;
  size_t i;

  if (cb == 0) return fMore ? NEXT_WAIT : NEXT_END;
  if (uMethod == METHOD_XZ && pb[0] == 0) {
    for (i = 0; i < XZ_PADDING && i < cb; i++)
      if (pb[i] != 0) return NEXT_END;
    return cb >= XZ_PADDING ? NEXT_PADDING : fMore ? NEXT_WAIT : NEXT_END;
  }
  for (i = 0; i < cbMagic && i < cb; i++)
    if (!IsMagicByte(uMethod, i, pb[i])) return NEXT_END;
  return cb >= cbMagic ? NEXT_STREAM : fMore ? NEXT_WAIT : NEXT_END;
}

// StartNextStream: the library readied for another stream.
static int StartNextStream(EntryDecoder* p) {
  int n;

  if (p->uMethod == METHOD_BZIP2) {
    BZ2_bzDecompressEnd(&p->bzs);
    memset(&p->bzs, 0, sizeof(p->bzs));
    n = BZ2_bzDecompressInit(&p->bzs, 0, 0);
    if (n == BZ_OK) return DECODE_MORE;
    p->fStarted = FALSE;  // nothing left to end
    return n == BZ_MEM_ERROR ? DECODE_NOMEMORY : DECODE_DAMAGED;
  }
  n = lzma_stream_decoder(&p->xzs, DECODER_MEMORY_MAX, 0);
  return n == LZMA_OK ? DECODE_MORE : LzmaResult((lzma_ret)n);
}

// RunStream: the method's library on pbIn from *pcbInUsed, into pbOut from
// *pcbOutMade, both counts going on from where they stand.
static int RunStream(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
                     size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  if (p->uMethod == METHOD_BZIP2) return RunBzip2(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
  return RunXz(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
}

// RunStreams: bzip2 and xz data of several streams, as their tools read
// them: after a stream's end comes another stream, xz's stream padding, or
// the data's end; anything else ends the data there, the bytes unused (the
// caller judges them). The bytes after a stream are held (all of this
// call's input, fewer than a magic) while they cannot tell; when they turn
// out to be neither, they are not given back.
static int RunStreams(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
                      size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  unsigned char abLook[sizeof(p->abNext) * 2];
  size_t cbLook;
  size_t cbFrom;
  size_t cbHeldUsed;
  size_t cbHeldMade;
  int n = p->fBetween ? DECODE_END : RunStream(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);

  while (n == DECODE_END) {
    if (*pcbOutMade == cbOut) {
      // No room for a next stream's bytes: the next call looks.
      p->fBetween = TRUE;
      return DECODE_MORE;
    }
    memcpy(abLook, p->abNext, p->cbNext);
    cbFrom = cbIn - *pcbInUsed;
    if (cbFrom > sizeof(p->abNext)) cbFrom = sizeof(p->abNext);
    memcpy(abLook + p->cbNext, pbIn + *pcbInUsed, cbFrom);
    cbLook = p->cbNext + cbFrom;
    switch (WhatFollows(p->uMethod, abLook, cbLook, !fLastIn || *pcbInUsed + cbFrom < cbIn)) {
      case NEXT_WAIT:
        memcpy(p->abNext, abLook, cbLook);
        p->cbNext = (unsigned int)cbLook;
        p->fBetween = TRUE;
        *pcbInUsed = cbIn;
        return DECODE_MORE;
      case NEXT_PADDING:
        *pcbInUsed += XZ_PADDING - p->cbNext;
        p->cbNext = 0;
        break;
      case NEXT_STREAM:
        p->fBetween = FALSE;
        n = StartNextStream(p);
        if (n != DECODE_MORE) return n;
        cbHeldUsed = 0;
        cbHeldMade = *pcbOutMade;
        if (p->cbNext > 0) {
          n = RunStream(p, p->abNext, p->cbNext, FALSE, pbOut, cbOut, &cbHeldUsed, &cbHeldMade);
          *pcbOutMade = cbHeldMade;
          if (n != DECODE_MORE || cbHeldUsed < p->cbNext) return n == DECODE_MORE ? DECODE_DAMAGED : n;
        }
        p->cbNext = 0;
        n = RunStream(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
        break;
      default:
        p->fBetween = FALSE;
        p->cbNext = 0;
        return DECODE_END;
    }
  }
  return n;
}

// RunDecoder: decodes what it can of pbIn[0..cbIn) into pbOut[0..cbOut),
// saying in *pcbInUsed and *pcbOutMade what it used and made. fLastIn: no
// input follows. DECODE_MORE when the output is full or every byte of
// input was used; DECODE_END where the stream ends, the bytes after it
// unused (a second zstd frame among them; bzip2 and xz go on through
// further streams and xz's stream padding; LZMA without an end marker may
// need a last call with fLastIn to end);
// DECODE_DAMAGED; DECODE_NOMEMORY. After END, every call answers END.
int RunDecoder(EntryDecoder* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
               size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  int n;

  *pcbInUsed = 0;
  *pcbOutMade = 0;
  if (!p->fStarted) return DECODE_DAMAGED;
  if (p->fEnded) return DECODE_END;
  switch (p->uMethod) {
    case METHOD_STORED:
      n = RunStored(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    case METHOD_DEFLATED:
      n = RunInflate(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    case METHOD_DEFLATE64:
      n = RunDeflate64(&p->d64, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    case METHOD_PPMD:
      n = RunPpmd(&p->ppmd, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    case METHOD_BZIP2:
    case METHOD_XZ:
      n = RunStreams(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    case METHOD_LZMA:
      n = RunXz(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
    default:
      n = RunZstd(p, pbIn, cbIn, fLastIn, pbOut, cbOut, pcbInUsed, pcbOutMade);
      break;
  }
  p->cbOut += *pcbOutMade;
  if (n == DECODE_END) p->fEnded = TRUE;
  return n;
}

// EndDecoder: lets go of what the libraries hold. Safe twice, and after a
// failed StartDecoder.
void EndDecoder(EntryDecoder* p) {
  if (!p->fStarted) return;
  switch (p->uMethod) {
    case METHOD_BZIP2:
      BZ2_bzDecompressEnd(&p->bzs);
      break;
    case METHOD_LZMA:
    case METHOD_XZ:
      lzma_end(&p->xzs);
      break;
    case METHOD_PPMD:
      EndPpmd(&p->ppmd);
      break;
    case METHOD_ZSTD_OLD:
    case METHOD_ZSTD:
      ZSTD_freeDStream(p->pZstd);
      p->pZstd = NULL;
      break;
    default:
      break;
  }
  p->fStarted = FALSE;
}

// CanCopyDecoder: whether CopyDecoder can copy p's state: stored, deflate
// and Deflate64 (isa-l's inflater and ours are plain structs); the other
// libraries cannot.
BOOL CanCopyDecoder(const EntryDecoder* p) {
  return p->fStarted &&
         (p->uMethod == METHOD_STORED || p->uMethod == METHOD_DEFLATED || p->uMethod == METHOD_DEFLATE64);
}

// CopyDecoder: pTo, which holds nothing, made a copy of pFrom that goes on
// from the same place. DECODE_MORE (0), DECODE_DAMAGED when pFrom cannot be
// copied, DECODE_NOMEMORY; pTo is safe to end after any of them.
int CopyDecoder(EntryDecoder* pTo, const EntryDecoder* pFrom) {
  memset(pTo, 0, offsetof(EntryDecoder, d64));
  if (!CanCopyDecoder(pFrom)) return DECODE_DAMAGED;
  memcpy(pTo, pFrom, offsetof(EntryDecoder, d64));
  if (pFrom->uMethod == METHOD_DEFLATE64) pTo->d64 = pFrom->d64;
  if (pFrom->uMethod == METHOD_DEFLATED) pTo->inflater = pFrom->inflater;
  return DECODE_MORE;
}

// XzMemory: what liblzma takes for the xz stream that begins at pb: its
// first block's filters (a stream's blocks are alike as xz writes them).
static unsigned long long XzMemory(const unsigned char* pb, size_t cb) {
  lzma_stream_flags flags;
  lzma_block block;
  lzma_filter rgFilters[LZMA_FILTERS_MAX + 1];
  unsigned long long cbMemory = DECODER_MEMORY_UNKNOWN;
  uint64_t n;

  if (cb < LZMA_STREAM_HEADER_SIZE + 1 || lzma_stream_header_decode(&flags, pb) != LZMA_OK ||
      pb[LZMA_STREAM_HEADER_SIZE] == 0)
    return DECODER_MEMORY_UNKNOWN;
  memset(&block, 0, sizeof(block));
  rgFilters[0].id = LZMA_VLI_UNKNOWN;
  block.version = 1;
  block.check = flags.check;
  block.filters = rgFilters;
  block.header_size = lzma_block_header_size_decode(pb[LZMA_STREAM_HEADER_SIZE]);
  if (LZMA_STREAM_HEADER_SIZE + block.header_size <= cb &&
      lzma_block_header_decode(&block, NULL, pb + LZMA_STREAM_HEADER_SIZE) == LZMA_OK) {
    n = lzma_raw_decoder_memusage(rgFilters);
    if (n != UINT64_MAX) cbMemory = n;
  }
  lzma_filters_free(rgFilters, NULL);
  return cbMemory;
}

unsigned long long DecoderMemory(unsigned int uMethod, unsigned int uFlags, unsigned long long cbSize,
                                 const unsigned char* pb, size_t cb) {
  lzma_options_lzma opt;
  lzma_filter rgFilters[2];
  uint64_t n;
  size_t cbZstd;

  switch (uMethod) {
    case METHOD_STORED:
    case METHOD_DEFLATED:
    case METHOD_DEFLATE64:
      return 0;
    case METHOD_BZIP2:
      // libbz2's decompressor: its state and four bytes per byte of a block.
      if (cb < 4 || memcmp(pb, "BZh", 3) != 0 || pb[3] < '1' || pb[3] > '9') return DECODER_MEMORY_UNKNOWN;
      return sizeof(bz_stream) + 65536 + (unsigned long long)(pb[3] - '0') * 400000;
    case METHOD_LZMA:
      if (cb < LZMA_ZIP_HEADER || LzmaFilters(pb, uFlags, cbSize, &opt, rgFilters) != DECODE_MORE)
        return DECODER_MEMORY_UNKNOWN;
      n = lzma_raw_decoder_memusage(rgFilters);
      return n == UINT64_MAX ? DECODER_MEMORY_UNKNOWN : n;
    case METHOD_XZ:
      return XzMemory(pb, cb);
    case METHOD_ZSTD_OLD:
    case METHOD_ZSTD:
      cbZstd = ZSTD_estimateDStreamSize_fromFrame(pb, cb);
      return ZSTD_isError(cbZstd) ? DECODER_MEMORY_UNKNOWN : cbZstd;
    case METHOD_PPMD:
      if (cb < 2) return DECODER_MEMORY_UNKNOWN;
      return ((unsigned long long)((pb[0] | pb[1] << 8) >> 4 & 0xFF) + 1) << 20;
    default:
      return DECODER_MEMORY_UNKNOWN;
  }
}
