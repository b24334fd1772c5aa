// Block decoding of xz and bzip2 entries on the pool. The step machine's
// thread hands out blocks in order to a ring of slots, a task each, and
// takes them back in the same order: it adds up their CRC-32s (combined,
// for the outputs written elsewhere) and, for bzip2, writes their outputs.
// Nothing here decides that an entry is damaged on the strength of the
// blocks alone: a structure it does not expect, a block that fails, a
// mark that leads nowhere, all send the entry back to the one-stream
// reader, which then says what is wrong, as it always did. Only a whole
// that decoded block by block, every check of the format passed, and
// disagrees with the record is damage here.
#include "archive/extract/blockdecode.h"

#include <errno.h>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "archive/extract/extractparts.h"
#include "archive/read/xzstreams.h"
#include "platform/kernel/memory.h"

enum { SLOT_FREE, SLOT_RUNNING, SLOT_DONE, SLOT_BAD, SLOT_OVERFLOW, SLOT_WRITE_FAILED };
enum { MARK_BLOCK, MARK_END, MARK_LATER, MARK_NONE };

#define BZ_BLOCK_MARK 0x314159265359ull
#define BZ_END_MARK 0x177245385090ull
#define MARK_BITS 48
#define MARK_MASK ((1ull << MARK_BITS) - 1)
#define BZ_HEADER_BITS 32       // "BZh" and the level
#define BZ_END_BITS (48 + 32)   // the end mark and the stream's CRC
#define TAKEN_PER_STEP 4        // blocks taken back in one call, at most (a few MiB written)
#define SERIAL_PER_STEP 16      // pieces of an overflowed block decoded in one call, at most
#define XZ_MEMORY (1ull << 30)  // xz decoders' memory, all at once, at most (but two of any size)

// IsStopped: whether the block's task is told to stop.
static BOOL IsStopped(const LONG* plStop, const LONG* plCancel) {
  return InterlockedLoad(plStop) != 0 || InterlockedLoad(plCancel) != 0;
}

// BigEndian64: eight bytes as one number, the first the highest.
static unsigned long long BigEndian64(const unsigned char* pb) {
  unsigned long long ull = 0;
  int i;

  for (i = 0; i < 8; i++) ull = (ull << 8) | pb[i];
  return ull;
}

// The one-block bzip2 stream.

// PutBits: the low n bits of v (n at most 32) after those waiting, and the
// whole bytes among them into the stream's buffer, which has room.
static void PutBits(BZBLOCK* p, unsigned long long v, int n) {
  p->ullBits = (p->ullBits << n) | (v & ((1ull << n) - 1));
  p->cBits += n;
  while (p->cBits >= 8) {
    p->pbIn[p->cbIn++] = (unsigned char)(p->ullBits >> (p->cBits - 8));
    p->cBits -= 8;
  }
}

// StartBzBlock: a block's one-block stream, from bit ullStart to ullEnd of
// the data. FALSE when libbz2 cannot start.
static BOOL StartBzBlock(BZBLOCK* p, const BLOCKDECODE* pBlocks, const EXTRACTJOB* pJob,
                         unsigned long long ullStart, unsigned long long ullEnd, unsigned long ulCrc, char cLevel) {
  p->fd = pJob->archive.fd;
  p->ullPayload = pBlocks->ullPayload;
  p->ullBit = ullStart;
  p->ullEndBit = ullEnd;
  p->ulCrc = ulCrc;
  p->cLevel = cLevel;
  p->plStop = &pBlocks->lStop;
  p->plCancel = &pJob->lCancel;
  p->nPart = 0;
  p->ullBits = 0;
  p->cBits = 0;
  p->ibIn = 0;
  p->cbIn = 0;
  memset(&p->bzs, 0, sizeof(p->bzs));
  p->fStarted = BZ2_bzDecompressInit(&p->bzs, 0, 0) == BZ_OK;
  return p->fStarted;
}

static void EndBzBlock(BZBLOCK* p) {
  if (p->fStarted) BZ2_bzDecompressEnd(&p->bzs);
  p->fStarted = FALSE;
}

// FillBz: more of the stream after what libbz2 left in the buffer. FALSE
// when the archive cannot be read or the task is told to stop.
static BOOL FillBz(BZBLOCK* p) {
  unsigned long long cb;
  unsigned int uShift;
  int n;
  size_t i;

  if (IsStopped(p->plStop, p->plCancel)) return FALSE;
  memmove(p->pbIn, p->pbIn + p->ibIn, p->cbIn - p->ibIn);
  p->cbIn -= p->ibIn;
  p->ibIn = 0;
  // Room kept for the end's bytes, or a byte's bits waiting.
  while (p->cbIn + 32 <= BLOCK_IN && p->nPart < 3) {
    if (p->nPart == 0) {
      PutBits(p, ((unsigned long long)'B' << 24) | ('Z' << 16) | ('h' << 8) | (unsigned char)p->cLevel,
              BZ_HEADER_BITS);
      p->nPart = 1;
    } else if (p->nPart == 2) {
      PutBits(p, BZ_END_MARK >> 24, 24);
      PutBits(p, BZ_END_MARK, 24);
      PutBits(p, p->ulCrc, 32);
      if (p->cBits > 0) PutBits(p, 0, 8 - p->cBits);
      p->nPart = 3;
    } else if (p->ullBit == p->ullEndBit) {
      p->nPart = 2;
    } else if (p->ullBit % 8 != 0 || p->ullEndBit - p->ullBit < 8) {
      // The bits of a byte the block starts or ends within.
      if (!ReadAt(p->fd, p->pbRaw, 1, p->ullPayload + p->ullBit / 8)) return FALSE;
      uShift = (unsigned int)(p->ullBit % 8);
      n = (int)(8 - uShift);
      if ((unsigned long long)n > p->ullEndBit - p->ullBit) n = (int)(p->ullEndBit - p->ullBit);
      PutBits(p, p->pbRaw[0] >> (8 - uShift - (unsigned int)n), n);
      p->ullBit += (unsigned long long)n;
    } else {
      cb = (p->ullEndBit - p->ullBit) / 8;
      if (cb > BLOCK_RAW) cb = BLOCK_RAW;
      if (cb > BLOCK_IN - 16 - p->cbIn) cb = BLOCK_IN - 16 - p->cbIn;
      if (!ReadAt(p->fd, p->pbRaw, (size_t)cb, p->ullPayload + p->ullBit / 8)) return FALSE;
      for (i = 0; i < cb; i++) PutBits(p, p->pbRaw[i], 8);
      p->ullBit += 8 * cb;
    }
  }
  return TRUE;
}

// RunBzBlock: decodes the block into up to cbOut bytes at pbOut, *pcbMade
// of them. 1 at the stream's end, with every byte fed used; 0 when the
// output is full first; -1 when the block does not decode, the archive
// cannot be read or the task is told to stop.
static int RunBzBlock(BZBLOCK* p, unsigned char* pbOut, size_t cbOut, size_t* pcbMade) {
  int n;

  *pcbMade = 0;
  for (;;) {
    if (p->ibIn == p->cbIn && (p->nPart == 3 || !FillBz(p))) return -1;
    p->bzs.next_in = (char*)p->pbIn + p->ibIn;
    p->bzs.avail_in = p->cbIn - p->ibIn;
    p->bzs.next_out = (char*)pbOut + *pcbMade;
    p->bzs.avail_out = (unsigned int)(cbOut - *pcbMade);
    n = BZ2_bzDecompress(&p->bzs);
    p->ibIn = p->cbIn - p->bzs.avail_in;
    *pcbMade = cbOut - p->bzs.avail_out;
    if (n == BZ_STREAM_END) return p->ibIn == p->cbIn && p->nPart == 3 ? 1 : -1;
    if (n != BZ_OK) return -1;
    if (*pcbMade == cbOut) return 0;
  }
}

// RunBzTask: a task: decodes a bzip2 block into its slot's buffer.
static void RunBzTask(void* pContext) {
  BLOCKSLOT* pSlot = (BLOCKSLOT*)pContext;
  EXTRACTJOB* pJob = pSlot->pJob;
  unsigned char* pbOut = pJob->pBlockBuffers->abOut[pSlot->iSlot];
  size_t cbMade = 0;
  int n = -1;

  if (StartBzBlock(&pSlot->bz, &pJob->blocks, pJob, pSlot->ullStart, pSlot->ullEnd, pSlot->ulBlockCrc,
                   pSlot->cLevel))
    n = RunBzBlock(&pSlot->bz, pbOut, BLOCK_OUT, &cbMade);
  EndBzBlock(&pSlot->bz);
  pSlot->cbMade = cbMade;
  pSlot->ulCrc = n == 1 ? crc32_gzip_refl(0, pbOut, cbMade) : 0;
  InterlockedStore(&pSlot->lState, n == 1 ? SLOT_DONE : n == 0 ? SLOT_OVERFLOW : SLOT_BAD);
}

// ReadXzHeader: the header of the xz block at ullAt (that ends before
// ullEnd) into pBlock, its filters into rgFilters (LZMA_FILTERS_MAX + 1),
// which lzma_filters_free frees whatever the answer; pbIn holds the header
// (1024 bytes). FALSE when it cannot be read or decoded.
static BOOL ReadXzHeader(int fd, unsigned long long ullAt, unsigned long long ullEnd, lzma_check check,
                         unsigned char* pbIn, lzma_block* pBlock, lzma_filter* rgFilters) {
  memset(pBlock, 0, sizeof(*pBlock));
  rgFilters[0].id = LZMA_VLI_UNKNOWN;
  if (ullAt >= ullEnd || !ReadAt(fd, pbIn, 1, ullAt) || pbIn[0] == 0) return FALSE;
  pBlock->version = 1;
  pBlock->check = check;
  pBlock->filters = rgFilters;
  pBlock->header_size = lzma_block_header_size_decode(pbIn[0]);
  return pBlock->header_size <= ullEnd - ullAt && ReadAt(fd, pbIn, pBlock->header_size, ullAt) &&
         lzma_block_header_decode(pBlock, NULL, pbIn) == LZMA_OK;
}

// RunXzTask: a task: decodes an xz block, its header and check as the
// stream's flags and the index say, and writes it at its place in the file.
static void RunXzTask(void* pContext) {
  BLOCKSLOT* pSlot = (BLOCKSLOT*)pContext;
  EXTRACTJOB* pJob = pSlot->pJob;
  BLOCKDECODE* p = &pJob->blocks;
  unsigned char* pbIn = pJob->pBlockBuffers->abIn[pSlot->iSlot];
  unsigned char* pbOut = pJob->pBlockBuffers->abOut[pSlot->iSlot];
  unsigned long long ullAt = p->ullPayload + pSlot->ullStart;
  unsigned long long ullEnd = p->ullPayload + pSlot->ullEnd;
  unsigned long long cbDone = 0;
  unsigned long ulCrc = 0;
  size_t cbBuffered = 0;
  size_t cb;
  lzma_stream xzs = LZMA_STREAM_INIT;
  lzma_filter rgFilters[LZMA_FILTERS_MAX + 1];
  lzma_block block;
  lzma_ret n;
  LONG lState = SLOT_BAD;

  if (!ReadXzHeader(pJob->archive.fd, ullAt, ullEnd, pSlot->check, pbIn, &block, rgFilters)) goto End;
  if (lzma_block_compressed_size(&block, pSlot->cbUnpadded) != LZMA_OK ||
      (block.uncompressed_size != LZMA_VLI_UNKNOWN && block.uncompressed_size != pSlot->cbOut) ||
      lzma_raw_decoder_memusage(rgFilters) > DECODER_MEMORY_MAX)
    goto End;
  block.uncompressed_size = pSlot->cbOut;
  if (lzma_block_decoder(&xzs, &block) != LZMA_OK) goto End;
  ullAt += block.header_size;
  for (;;) {
    if (IsStopped(&p->lStop, &pJob->lCancel)) goto End;
    if (xzs.avail_in == 0 && ullAt < ullEnd) {
      cb = ullEnd - ullAt < BLOCK_IN ? (size_t)(ullEnd - ullAt) : BLOCK_IN;
      if (!ReadAt(pJob->archive.fd, pbIn, cb, ullAt)) goto End;
      xzs.next_in = pbIn;
      xzs.avail_in = cb;
      ullAt += cb;
    }
    xzs.next_out = pbOut + cbBuffered;
    xzs.avail_out = BLOCK_OUT - cbBuffered;
    n = lzma_code(&xzs, ullAt == ullEnd ? LZMA_FINISH : LZMA_RUN);
    cbBuffered = BLOCK_OUT - xzs.avail_out;
    if (n != LZMA_OK && n != LZMA_STREAM_END) goto End;
    if (cbBuffered == BLOCK_OUT || (n == LZMA_STREAM_END && cbBuffered > 0)) {
      if (cbBuffered > pSlot->cbOut - cbDone) goto End;
      ulCrc = crc32_gzip_refl((uint32_t)ulCrc, pbOut, cbBuffered);
      if (!WriteAllAt(pJob->fdOut, pbOut, cbBuffered, (long long)(pSlot->ullOut + cbDone))) {
        pSlot->nErr = errno;
        lState = SLOT_WRITE_FAILED;
        goto End;
      }
      // Its writing back starts now, so that the file's sync finds little left.
      sync_file_range(pJob->fdOut, (off_t)(pSlot->ullOut + cbDone), (off_t)cbBuffered, SYNC_FILE_RANGE_WRITE);
      cbDone += cbBuffered;
      cbBuffered = 0;
    }
    if (n == LZMA_STREAM_END) {
      if (xzs.avail_in == 0 && ullAt == ullEnd && cbDone == pSlot->cbOut) lState = SLOT_DONE;
      break;
    }
  }
End:
  lzma_end(&xzs);
  lzma_filters_free(rgFilters, NULL);
  pSlot->cbMade = cbDone;
  pSlot->ulCrc = ulCrc;
  InterlockedStore(&pSlot->lState, lState);
}

// Finding bzip2's marks.

// MakeMarkTables: for each byte, the marks whose second and third bytes
// it can be, a bit per mark and shift (block marks the low eight, the end
// mark the high), so that most bytes are passed over after two looks.
// The tables start cleared.
static void MakeMarkTables(unsigned short rgw[2][256]) {
  unsigned long long ullShifted;
  int s;

  for (s = 0; s < 8; s++) {
    ullShifted = BZ_BLOCK_MARK << (16 - s);
    rgw[0][(ullShifted >> 48) & 0xFF] |= (unsigned short)(1 << s);
    rgw[1][(ullShifted >> 40) & 0xFF] |= (unsigned short)(1 << s);
    ullShifted = BZ_END_MARK << (16 - s);
    rgw[0][(ullShifted >> 48) & 0xFF] |= (unsigned short)(0x100 << s);
    rgw[1][(ullShifted >> 40) & 0xFF] |= (unsigned short)(0x100 << s);
  }
}

// NextMark: looks through one window for the next mark after the block
// being found: its bit and the CRC after it. MARK_BLOCK, MARK_END,
// MARK_LATER (none in this window: call again), MARK_NONE (the data ended,
// or cannot be read).
static int NextMark(EXTRACTJOB* pJob, unsigned long long* pullBit, unsigned long* pulCrc) {
  BLOCKDECODE* p = &pJob->blocks;
  const unsigned short* rgwSecond = p->rgwMarks[0];
  const unsigned short* rgwThird = p->rgwMarks[1];
  unsigned char* pbScan = pJob->pBlockBuffers->abScan;
  unsigned long long cbLeft;
  unsigned long long ullWord;
  unsigned long long ullBit = 0;
  size_t cbRead;
  size_t i;
  unsigned int uMask;
  int nKind = MARK_NONE;
  int s;

  if (p->ullScan >= p->cbPayload) return MARK_NONE;
  if (p->ullScan < p->ullWindow || p->ullScan >= p->ullWindow + p->cbWindow) {
    // A window from here, its tail only read (zeros past the data's end):
    // the bytes of a mark and its CRC that start in the window are in it.
    p->ullWindow = p->ullScan;
    cbLeft = p->cbPayload - p->ullWindow;
    cbRead = cbLeft < BLOCK_SCAN + BLOCK_SCAN_TAIL ? (size_t)cbLeft : BLOCK_SCAN + BLOCK_SCAN_TAIL;
    p->cbWindow = 0;
    if (!ReadAt(pJob->archive.fd, pbScan, cbRead, p->ullPayload + p->ullWindow)) return MARK_NONE;
    memset(pbScan + cbRead, 0, BLOCK_SCAN + BLOCK_SCAN_TAIL - cbRead);
    p->cbWindow = cbRead < BLOCK_SCAN ? (unsigned int)cbRead : BLOCK_SCAN;
  }
  for (i = (size_t)(p->ullScan - p->ullWindow); i < p->cbWindow && nKind == MARK_NONE; i++) {
    uMask = rgwSecond[pbScan[i + 1]] & rgwThird[pbScan[i + 2]];
    if (uMask == 0) continue;
    ullWord = BigEndian64(pbScan + i);
    for (s = 0; s < 8 && nKind == MARK_NONE; s++) {
      if ((uMask & (1u << s)) && ((ullWord >> (16 - s)) & MARK_MASK) == BZ_BLOCK_MARK) nKind = MARK_BLOCK;
      if ((uMask & (0x100u << s)) && ((ullWord >> (16 - s)) & MARK_MASK) == BZ_END_MARK) nKind = MARK_END;
      if (nKind != MARK_NONE) {
        ullBit = 8 * (p->ullWindow + i) + (unsigned long long)s;
        *pulCrc = (unsigned long)((BigEndian64(pbScan + i + 6) >> (32 - s)) & 0xFFFFFFFFu);
      }
    }
  }
  // A bit given for tests stands for a mark found before the next true one
  // (which is then found again).
  if (pJob->options.ullFalseMark > p->ullMark && pJob->options.ullFalseMark < 8 * (p->ullWindow + i) &&
      (nKind == MARK_NONE || pJob->options.ullFalseMark < ullBit)) {
    *pullBit = pJob->options.ullFalseMark;
    *pulCrc = 0;
    return MARK_BLOCK;
  }
  if (nKind == MARK_NONE) {
    p->ullScan = p->ullWindow + i;
    return p->ullScan >= p->cbPayload ? MARK_NONE : MARK_LATER;
  }
  p->ullScan = ullBit / 8 + MARK_BITS / 8;
  *pullBit = ullBit;
  return nKind;
}

// StartXz: the streams' footers, indexes and headers, from the data's end
// back to its start (xz data may hold several streams, and stream padding
// after each), which together must describe blocks, at least two, that
// fill the data and give the entry's size. FALSE for anything else.
static BOOL StartXz(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;
  lzma_filter rgFilters[LZMA_FILTERS_MAX + 1];
  lzma_block block;
  uint64_t ullMemory;

  p->pIndex = ReadXzStreams(pJob->archive.fd, p->ullPayload, p->cbPayload, pJob->abChunk, EXTRACT_CHUNK);
  if (p->pIndex == NULL) return FALSE;
  if (lzma_index_uncompressed_size(p->pIndex) != pJob->cbEntry || lzma_index_block_count(p->pIndex) < 2) {
    lzma_index_end(p->pIndex, NULL);
    p->pIndex = NULL;
    return FALSE;
  }
  lzma_index_iter_init(&p->iter, p->pIndex);
  p->check = lzma_index_checks(p->pIndex) == (1u << LZMA_CHECK_CRC64)   ? LZMA_CHECK_CRC64
             : lzma_index_checks(p->pIndex) == (1u << LZMA_CHECK_CRC32) ? LZMA_CHECK_CRC32
                                                                         : LZMA_CHECK_NONE;
  // As many blocks at once as the memory their decoders take allows, by
  // the first block's (the others are alike, as encoders write them).
  if (lzma_index_checks(p->pIndex) == (1u << p->check) &&
      ReadXzHeader(pJob->archive.fd, p->ullPayload + LZMA_STREAM_HEADER_SIZE, p->ullPayload + p->cbPayload,
                   p->check, pJob->abChunk, &block, rgFilters))
    ullMemory = lzma_raw_decoder_memusage(rgFilters);
  else
    ullMemory = DECODER_MEMORY_MAX;
  lzma_filters_free(rgFilters, NULL);
  if (ullMemory * (uint64_t)p->cSlots > XZ_MEMORY)
    p->cSlots = ullMemory >= XZ_MEMORY / 2 ? 2 : (int)(XZ_MEMORY / ullMemory);
  return TRUE;
}

// StartBzip2Stream: a stream's header at byte ull of the data, and its
// first block's mark right after (data of several streams, as pbzip2
// writes, has one after another).
static BOOL StartBzip2Stream(EXTRACTJOB* pJob, unsigned long long ull) {
  BLOCKDECODE* p = &pJob->blocks;
  unsigned char ab[BZ_HEADER_BITS / 8 + 10];

  if (p->cbPayload - ull < sizeof(ab) + BZ_END_BITS / 8 ||
      !ReadAt(pJob->archive.fd, ab, sizeof(ab), p->ullPayload + ull) || memcmp(ab, "BZh", 3) != 0 ||
      ab[3] < '1' || ab[3] > '9' || (BigEndian64(ab + 4) >> 16) != BZ_BLOCK_MARK)
    return FALSE;
  p->cNextLevel = (char)ab[3];
  p->ullMark = 8 * ull + BZ_HEADER_BITS;
  p->ulMarkCrc = (unsigned long)(BigEndian64(ab + 6) & 0xFFFFFFFFu);
  p->ullScan = ull + sizeof(ab);
  p->ulCombined = 0;
  return TRUE;
}

// StartBzip2: the first stream's header and first mark.
static BOOL StartBzip2(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;

  MakeMarkTables(p->rgwMarks);
  if (p->cbPayload < BZ_HEADER_BITS / 8 + 10 + BZ_END_BITS / 8 || !StartBzip2Stream(pJob, 0)) return FALSE;
  p->cLevel = p->cNextLevel;
  return TRUE;
}

BOOL TakesBlocks(const EXTRACTJOB* pJob) {
  return !pJob->record.fEncrypted && (pJob->record.uMethod == METHOD_XZ || pJob->record.uMethod == METHOD_BZIP2) &&
         GetPoolThreadCount() >= 2 && pJob->cbEntry >= pJob->options.cbBlocksFrom;
}

BOOL StartBlocks(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;
  UINT cThreads = GetPoolThreadCount();
  BOOL fStarted;
  int i;

  if (!TakesBlocks(pJob)) return FALSE;
  // The buffers are taken for the first such entry and kept to the job's
  // end; without them the entry is decoded as one stream.
  if (pJob->pBlockBuffers == NULL)
    pJob->pBlockBuffers =
        (BLOCKBUFFERS*)VirtualAlloc(NULL, sizeof(BLOCKBUFFERS), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pJob->pBlockBuffers == NULL) return FALSE;
  ZeroMemory(p, sizeof(*p));
  p->uMethod = pJob->record.uMethod;
  p->ullPayload = pJob->reader.ullPayload;
  p->cbPayload = pJob->reader.cbPayload;
  p->cSlots = 2 * cThreads < BLOCK_SLOTS ? (int)(2 * cThreads) : BLOCK_SLOTS;
  fStarted = p->uMethod == METHOD_XZ ? StartXz(pJob) : StartBzip2(pJob);
  if (fStarted) p->hGroup = CreateTaskGroup();
  if (p->hGroup == NULL) {
    if (p->pIndex != NULL) lzma_index_end(p->pIndex, NULL);
    p->pIndex = NULL;
    return FALSE;
  }
  for (i = 0; i < BLOCK_SLOTS; i++) {
    p->rgSlots[i].pJob = pJob;
    p->rgSlots[i].iSlot = i;
    p->rgSlots[i].bz.pbIn = pJob->pBlockBuffers->abIn[i];
    p->rgSlots[i].bz.pbRaw = pJob->pBlockBuffers->abRaw[i];
  }
  p->serial.pbIn = pJob->pBlockBuffers->abIn[BLOCK_SLOTS];
  p->serial.pbRaw = pJob->pBlockBuffers->abRaw[BLOCK_SLOTS];
  p->fActive = TRUE;
  return TRUE;
}

// NextBlock: the next block's place into a slot. MARK_BLOCK when there is
// one, MARK_LATER when bzip2's scan goes on in the next call, MARK_END once
// every block was given, MARK_NONE when the stream is not as expected.
static int NextBlock(EXTRACTJOB* pJob, BLOCKSLOT* pSlot) {
  BLOCKDECODE* p = &pJob->blocks;
  unsigned long long ullBit = 0;
  unsigned long ulCrc = 0;
  int nKind;

  if (p->uMethod == METHOD_XZ) {
    if (lzma_index_iter_next(&p->iter, LZMA_INDEX_ITER_BLOCK)) return MARK_END;
    pSlot->ullStart = p->iter.block.compressed_file_offset;
    pSlot->ullEnd = pSlot->ullStart + p->iter.block.total_size;
    pSlot->ullOut = p->iter.block.uncompressed_file_offset;
    pSlot->check = p->iter.stream.flags->check;
    pSlot->cbOut = p->iter.block.uncompressed_size;
    pSlot->cbUnpadded = p->iter.block.unpadded_size;
    return MARK_BLOCK;
  }
  nKind = NextMark(pJob, &ullBit, &ulCrc);
  if (nKind == MARK_LATER || nKind == MARK_NONE) return nKind;
  if (ullBit - p->ullMark < MARK_BITS + 32) return MARK_NONE;
  pSlot->ullStart = p->ullMark;
  pSlot->ullEnd = ullBit;
  pSlot->ulBlockCrc = p->ulMarkCrc;
  pSlot->cLevel = p->cLevel;
  p->ulCombined = ((p->ulCombined << 1) | (p->ulCombined >> 31)) & 0xFFFFFFFFu;
  p->ulCombined ^= p->ulMarkCrc;
  p->ullMark = ullBit;
  p->ulMarkCrc = ulCrc;
  if (nKind != MARK_END) return MARK_BLOCK;
  // A stream's last block: the stream's CRC must be that of its blocks,
  // and the stream must end in the last byte of the data, or another
  // stream start in the byte after it.
  if (ulCrc != p->ulCombined) return MARK_NONE;
  if ((ullBit + BZ_END_BITS + 7) / 8 == p->cbPayload) {
    p->fAllGiven = TRUE;
    return MARK_BLOCK;
  }
  if (!StartBzip2Stream(pJob, (ullBit + BZ_END_BITS + 7) / 8)) return MARK_NONE;
  p->cLevel = p->cNextLevel;
  return MARK_BLOCK;
}

// HandOut: fills the free slots with the next blocks, a task each.
// BLOCKS_MORE, or BLOCKS_SERIAL.
static int HandOut(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;
  BLOCKSLOT* pSlot;
  int nKind;

  while (!p->fAllGiven && p->cBusy < p->cSlots) {
    pSlot = &p->rgSlots[(p->iHead + p->cBusy) % p->cSlots];
    nKind = NextBlock(pJob, pSlot);
    if (nKind == MARK_LATER) return BLOCKS_MORE;
    if (nKind == MARK_NONE) return BLOCKS_SERIAL;
    if (nKind == MARK_END) {
      p->fAllGiven = TRUE;
      break;
    }
    pSlot->nErr = 0;
    pSlot->cbMade = 0;
    InterlockedStore(&pSlot->lState, SLOT_RUNNING);
    pSlot->hTask = SubmitTask(p->hGroup, p->uMethod == METHOD_XZ ? RunXzTask : RunBzTask, pSlot);
    if (pSlot->hTask == NULL) {
      InterlockedStore(&pSlot->lState, SLOT_FREE);
      return BLOCKS_SERIAL;
    }
    p->cBusy++;
  }
  return BLOCKS_MORE;
}

// TakeOutput: cb more bytes of the output, in order, their CRC-32 ulCrc.
// FALSE when the output is larger than the entry.
static BOOL TakeOutput(EXTRACTJOB* pJob, unsigned long ulCrc, unsigned long long cb) {
  BLOCKDECODE* p = &pJob->blocks;

  if (cb > pJob->cbEntry - p->cbTaken) return FALSE;
  p->ulCrc = crc32_combine(p->ulCrc, ulCrc, (z_off_t)cb);
  p->cbTaken += cb;
  pJob->cbEntryDone += cb;
  pJob->cbDone += cb;
  return TRUE;
}

// StepSerialBlock: a few pieces of the block too large for its slot,
// decoded and written here. BLOCKS_MORE, or the answer that ends it all.
static int StepSerialBlock(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;
  size_t cbMade;
  int n;
  int i;

  for (i = 0; i < SERIAL_PER_STEP; i++) {
    n = RunBzBlock(&p->serial, pJob->abChunk, EXTRACT_CHUNK, &cbMade);
    if (n < 0 || !TakeOutput(pJob, crc32_gzip_refl(0, pJob->abChunk, cbMade), cbMade)) return BLOCKS_SERIAL;
    if (!WriteAll(pJob->fdOut, pJob->abChunk, cbMade)) {
      p->nErr = errno;
      return BLOCKS_FAILED;
    }
    WriteBackAsGrown(pJob->fdOut, pJob->cbEntryDone - cbMade, cbMade);
    if (n == 1) {
      EndBzBlock(&p->serial);
      p->fSerialBlock = FALSE;
      return BLOCKS_MORE;
    }
  }
  return BLOCKS_MORE;
}

// TakeDone: the blocks done at the head of the slots, in order, a few at
// most. BLOCKS_MORE, or the answer that ends it all.
static int TakeDone(EXTRACTJOB* pJob, int* pcTaken) {
  BLOCKDECODE* p = &pJob->blocks;
  BLOCKSLOT* pSlot;
  LONG lState;

  *pcTaken = 0;
  while (p->cBusy > 0 && !p->fSerialBlock && *pcTaken < TAKEN_PER_STEP) {
    pSlot = &p->rgSlots[p->iHead];
    lState = InterlockedLoad(&pSlot->lState);
    if (lState == SLOT_RUNNING) break;
    // Its state is the task's last act: the task ends right after.
    WaitForTask(pSlot->hTask, INFINITE);
    CloseTask(pSlot->hTask);
    pSlot->hTask = NULL;
    InterlockedStore(&pSlot->lState, SLOT_FREE);
    p->iHead = (p->iHead + 1) % p->cSlots;
    p->cBusy--;
    (*pcTaken)++;
    if (lState == SLOT_BAD) return BLOCKS_SERIAL;
    if (lState == SLOT_WRITE_FAILED) {
      p->nErr = pSlot->nErr;
      return BLOCKS_FAILED;
    }
    if (lState == SLOT_OVERFLOW) {
      // Decoded again here, into the file, a piece at a time.
      if (!StartBzBlock(&p->serial, p, pJob, pSlot->ullStart, pSlot->ullEnd, pSlot->ulBlockCrc, pSlot->cLevel))
        return BLOCKS_SERIAL;
      p->fSerialBlock = TRUE;
      break;
    }
    if (!TakeOutput(pJob, pSlot->ulCrc, pSlot->cbMade)) return BLOCKS_SERIAL;
    if (p->uMethod == METHOD_BZIP2 &&
        !WriteAll(pJob->fdOut, pJob->pBlockBuffers->abOut[pSlot->iSlot], (size_t)pSlot->cbMade)) {
      p->nErr = errno;
      return BLOCKS_FAILED;
    }
    // Written back as it grows (an xz block's task wrote its part already,
    // and started its writing back): the sync at the end finds little left.
    WriteBackAsGrown(pJob->fdOut, pJob->cbEntryDone - pSlot->cbMade, pSlot->cbMade);
  }
  return BLOCKS_MORE;
}

int StepBlocks(EXTRACTJOB* pJob, DWORD msWait) {
  BLOCKDECODE* p = &pJob->blocks;
  int cTaken = 0;
  int n;

  if (!p->fActive) return BLOCKS_SERIAL;
  n = p->fSerialBlock ? StepSerialBlock(pJob) : TakeDone(pJob, &cTaken);
  if (n == BLOCKS_MORE) n = HandOut(pJob);
  if (n == BLOCKS_MORE && p->fAllGiven && p->cBusy == 0 && !p->fSerialBlock)
    n = p->cbTaken == pJob->cbEntry && p->ulCrc == pJob->record.ulCrc ? BLOCKS_DONE : BLOCKS_DAMAGED;
  if (n != BLOCKS_MORE) {
    EndBlocks(pJob);
    return n;
  }
  // Nothing came back: the oldest block is waited for a little.
  if (cTaken == 0 && !p->fSerialBlock && p->cBusy > 0 && msWait > 0)
    WaitForTask(p->rgSlots[p->iHead].hTask, msWait);
  return BLOCKS_MORE;
}

void EndBlocks(EXTRACTJOB* pJob) {
  BLOCKDECODE* p = &pJob->blocks;
  int i;

  if (!p->fActive) return;
  InterlockedStore(&p->lStop, 1);
  // The queued tasks are dropped, the running ones end at their next piece.
  CancelTaskGroup(p->hGroup);
  CloseTaskGroup(p->hGroup);
  p->hGroup = NULL;
  for (i = 0; i < BLOCK_SLOTS; i++) p->rgSlots[i].hTask = NULL;
  EndBzBlock(&p->serial);
  if (p->pIndex != NULL) lzma_index_end(p->pIndex, NULL);
  p->pIndex = NULL;
  p->fActive = FALSE;
}
