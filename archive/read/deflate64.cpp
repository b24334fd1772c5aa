// StartDeflate64 and RunDeflate64: an inflater in the shape of zlib's own,
// a state machine that stops wherever its input or output runs out and
// goes on from there. Codes are looked up in tables (a root table and
// sub-tables for longer codes); a fast loop decodes while at least 16 input
// bytes and room for a match are at hand, and the careful steps below it
// do the rest, bit by bit where they must. Matches reach back into this
// call's output, and before it into the window, which keeps the last 64 KiB
// given.
#include "archive/read/deflate64.h"

#include <string.h>

enum {
  MODE_HEADER,      // a block's three header bits
  MODE_STORED_LEN,  // a stored block's length and its complement
  MODE_STORED,      // a stored block's bytes
  MODE_TABLE,       // a dynamic block's code counts
  MODE_CODELENS,    // the code-length code's lengths
  MODE_LENS,        // the literal/length and distance code lengths
  MODE_CODES,       // literals, lengths and the end of the block
  MODE_LENEXT,      // a length's extra bits
  MODE_DIST,        // a distance code
  MODE_DISTEXT,     // a distance's extra bits
  MODE_MATCH,       // a match's bytes
  MODE_DONE,        // the last block ended
  MODE_BAD          // the stream is damaged
};

// Kinds of table entry (Deflate64Code.op).
#define OP_LIT 0x00   // a literal byte, or a code length
#define OP_BASE 0x20  // a base length or distance; the low bits say how many extra bits follow
#define OP_LINK 0x40  // a sub-table; the low bits say how many more bits index it
#define OP_END 0x80   // the end of the block
#define OP_BAD 0xC0   // a code that stands for nothing

#define KIND_CODELENS 0
#define KIND_LENS 1
#define KIND_DISTS 2

#define MAX_BITS 15  // the longest code
#define LENS_MAX 288
#define DISTS_MAX 32

static const unsigned short s_rgLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 3};
static const unsigned char s_rgLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
static const unsigned short s_rgDistBase[32] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
static const unsigned char s_rgDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the code-length code's lengths.
static const unsigned char s_rgCodeLenOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// MakeCode: the table entry of symbol uSym of a code of kind nKind, whose
// code takes cBits bits at its level.
static Deflate64Code MakeCode(int nKind, unsigned int uSym, unsigned int cBits) {
  Deflate64Code e;

  e.bits = (unsigned char)cBits;
  e.op = OP_LIT;
  e.val = (unsigned short)uSym;
  if (nKind == KIND_DISTS) {
    e.op = (unsigned char)(OP_BASE | s_rgDistExtra[uSym]);
    e.val = s_rgDistBase[uSym];
  } else if (nKind == KIND_LENS && uSym == 256) {
    e.op = OP_END;
  } else if (nKind == KIND_LENS && uSym > 256 && uSym < 286) {
    e.op = (unsigned char)(OP_BASE | s_rgLengthExtra[uSym - 257]);
    e.val = s_rgLengthBase[uSym - 257];
  } else if (nKind == KIND_LENS && uSym >= 286) {
    e.op = OP_BAD;
  }
  return e;
}

// Reverse: the low cBits bits of u in the opposite order (codes are sent
// from their first bit, and the table is indexed by the bits as they come).
static unsigned int Reverse(unsigned int u, unsigned int cBits) {
  unsigned int r = 0;

  while (cBits-- > 0) {
    r = (r << 1) | (u & 1);
    u >>= 1;
  }
  return r;
}

// BuildTable: the lookup table of the canonical code whose lengths are
// pbLens[0..cSymbols): a root table of nRoot bits in aTable, then a
// sub-table for each root entry that longer codes share, each just large
// enough. FALSE for a code that is over-subscribed, incomplete (one code of
// one bit excepted, as zlib allows, outside the code-length code), or too
// large for cTable entries.
static BOOL BuildTable(Deflate64Code* aTable, unsigned int cTable, unsigned int nRoot,
                       const unsigned char* pbLens, unsigned int cSymbols, int nKind) {
  unsigned short rgCount[MAX_BITS + 1];
  unsigned short rgOffset[MAX_BITS + 2];
  unsigned short rgSorted[LENS_MAX];
  Deflate64Code eBad;
  unsigned int uMax = 0;
  int nLeft = 1;
  unsigned int i;
  unsigned int uLen;
  unsigned int uCode = 0;
  unsigned int uCodeLen = 0;
  unsigned int uRev;
  unsigned int uStep;
  unsigned int iSub = 0;       // the sub-table being filled
  unsigned int cSubBits = 0;   // its index bits
  unsigned int uPrefix = ~0u;  // the root bits its codes share
  unsigned int cUsed = 1u << nRoot;
  unsigned int uCurr;
  int nRoom;

  memset(rgCount, 0, sizeof(rgCount));
  for (i = 0; i < cSymbols; i++) rgCount[pbLens[i]]++;
  for (uLen = 1; uLen <= MAX_BITS; uLen++)
    if (rgCount[uLen] != 0) uMax = uLen;
  for (uLen = 1; uLen <= MAX_BITS; uLen++) {
    nLeft = nLeft * 2 - rgCount[uLen];
    if (nLeft < 0) return FALSE;
  }
  if (nLeft > 0 && uMax != 0 && (nKind == KIND_CODELENS || uMax != 1)) return FALSE;

  eBad.op = OP_BAD;
  eBad.bits = 1;
  eBad.val = 0;
  for (i = 0; i < cUsed; i++) aTable[i] = eBad;
  if (uMax == 0) return TRUE;  // no codes: whatever comes is damage

  rgOffset[1] = 0;
  for (uLen = 1; uLen <= MAX_BITS; uLen++)
    rgOffset[uLen + 1] = (unsigned short)(rgOffset[uLen] + rgCount[uLen]);
  for (i = 0; i < cSymbols; i++)
    if (pbLens[i] != 0) rgSorted[rgOffset[pbLens[i]]++] = (unsigned short)i;

  for (i = 0; i < (unsigned int)(rgOffset[MAX_BITS + 1]); i++) {
    uLen = pbLens[rgSorted[i]];
    uCode <<= uLen - uCodeLen;
    uCodeLen = uLen;
    uRev = Reverse(uCode, uLen);
    uCode++;
    if (uLen <= nRoot) {
      for (uStep = uRev; uStep < (1u << nRoot); uStep += 1u << uLen)
        aTable[uStep] = MakeCode(nKind, rgSorted[i], uLen);
    } else {
      if ((uRev & ((1u << nRoot) - 1)) != uPrefix) {
        // A new sub-table: as many bits as the codes that follow need to
        // fill it (they come in order, so the ones sharing this prefix are
        // next).
        uPrefix = uRev & ((1u << nRoot) - 1);
        uCurr = uLen - nRoot;
        nRoom = 1 << uCurr;
        while (uCurr + nRoot < uMax) {
          nRoom -= rgCount[uCurr + nRoot];
          if (nRoom <= 0) break;
          uCurr++;
          nRoom <<= 1;
        }
        if (cUsed + (1u << uCurr) > cTable) return FALSE;
        iSub = cUsed;
        cSubBits = uCurr;
        cUsed += 1u << uCurr;
        for (uStep = 0; uStep < (1u << uCurr); uStep++) aTable[iSub + uStep] = eBad;
        aTable[uPrefix].op = (unsigned char)(OP_LINK | cSubBits);
        aTable[uPrefix].bits = (unsigned char)nRoot;
        aTable[uPrefix].val = (unsigned short)iSub;
      }
      for (uStep = uRev >> nRoot; uStep < (1u << cSubBits); uStep += 1u << (uLen - nRoot))
        aTable[iSub + uStep] = MakeCode(nKind, rgSorted[i], uLen - nRoot);
    }
    rgCount[uLen]--;
  }
  return TRUE;
}

// BuildFixed: the tables of a block with the fixed codes.
static void BuildFixed(Deflate64State* p) {
  unsigned char abLens[LENS_MAX];
  unsigned char abDists[DISTS_MAX];

  memset(abLens, 8, 144);
  memset(abLens + 144, 9, 112);
  memset(abLens + 256, 7, 24);
  memset(abLens + 280, 8, 8);
  memset(abDists, 5, DISTS_MAX);
  BuildTable(p->aLens, D64_LEN_TABLE, D64_LEN_ROOT, abLens, LENS_MAX, KIND_LENS);
  BuildTable(p->aDists, D64_DIST_TABLE, D64_DIST_ROOT, abDists, DISTS_MAX, KIND_DISTS);
}

// Lookup: the entry of the code that the bits begin with, and in *pcLen how
// many bits it takes; FALSE when more bits are needed to know.
static BOOL Lookup(const Deflate64Code* aTable, unsigned int nRoot, unsigned long long ullBits,
                   unsigned int cBits, Deflate64Code* pe, unsigned int* pcLen) {
  Deflate64Code e = aTable[ullBits & ((1u << nRoot) - 1)];
  Deflate64Code s;

  if ((e.op & 0xF0) == OP_LINK) {
    if (nRoot > cBits) return FALSE;
    s = aTable[e.val + ((ullBits >> nRoot) & ((1u << (e.op & 0x0F)) - 1))];
    if (nRoot + s.bits > cBits) return FALSE;
    *pe = s;
    *pcLen = nRoot + s.bits;
    return TRUE;
  }
  if (e.bits > cBits) return FALSE;
  *pe = e;
  *pcLen = e.bits;
  return TRUE;
}

// CopyMatch: cb bytes from uDist back to pOut, reaching before this call's
// output (which starts at pOutStart) into the window; the distance was
// checked. Returns the end of what it wrote.
static unsigned char* CopyMatch(const Deflate64State* p, const unsigned char* pOutStart, unsigned char* pOut,
                                unsigned int cb, unsigned int uDist) {
  size_t cbHave = (size_t)(pOut - pOutStart);
  unsigned int uBack;
  unsigned int iFrom;
  unsigned int n;
  unsigned int nFirst;
  const unsigned char* pFrom;

  if (uDist > cbHave) {
    uBack = uDist - (unsigned int)cbHave;
    iFrom = (p->iWindow - uBack) & (D64_WINDOW - 1);
    n = uBack < cb ? uBack : cb;
    nFirst = D64_WINDOW - iFrom < n ? D64_WINDOW - iFrom : n;
    memcpy(pOut, p->abWindow + iFrom, nFirst);
    memcpy(pOut + nFirst, p->abWindow, n - nFirst);
    pOut += n;
    cb -= n;
  }
  pFrom = pOut - uDist;
  if (uDist >= cb) {
    memcpy(pOut, pFrom, cb);
    return pOut + cb;
  }
  while (cb-- > 0) *pOut++ = *pFrom++;
  return pOut;
}

// UpdateWindow: the window after this call's output pb[0..cb).
static void UpdateWindow(Deflate64State* p, const unsigned char* pb, size_t cb) {
  unsigned int n;
  unsigned int nFirst;

  if (cb >= D64_WINDOW) {
    memcpy(p->abWindow, pb + cb - D64_WINDOW, D64_WINDOW);
    p->iWindow = 0;
    p->cbWindow = D64_WINDOW;
    return;
  }
  n = (unsigned int)cb;
  nFirst = D64_WINDOW - p->iWindow < n ? D64_WINDOW - p->iWindow : n;
  memcpy(p->abWindow + p->iWindow, pb, nFirst);
  memcpy(p->abWindow, pb + nFirst, n - nFirst);
  p->iWindow = (p->iWindow + n) & (D64_WINDOW - 1);
  p->cbWindow = p->cbWindow + n < D64_WINDOW ? p->cbWindow + n : D64_WINDOW;
}

// Load64: eight input bytes, the first in the lowest bits.
static unsigned long long Load64(const unsigned char* pb) {
  unsigned long long u;

  memcpy(&u, pb, sizeof(u));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  u = __builtin_bswap64(u);
#endif
  return u;
}

// StartDeflate64: readies p for a new stream. The window's bytes are left
// as they are: none is read before it is written.
void StartDeflate64(Deflate64State* p) {
  p->nMode = MODE_HEADER;
  p->fLastBlock = FALSE;
  p->ullBits = 0;
  p->cBits = 0;
  p->cbStored = 0;
  p->uLength = 0;
  p->uDistance = 0;
  p->iWindow = 0;
  p->cbWindow = 0;
  p->uLongest = 0;
  p->uFarCodes = 0;
}

// The fast loop's needs: input for two refills of the bit buffer, and room
// for a match's eight-byte overrun.
#define FAST_IN 16
#define FAST_OUT 8

// FastCode: the next code of a table, taken from the bit buffer after
// filling it to at least 56 bits from eight input bytes (those it does not
// count stay in the buffer's high bits, the same bits the next fill puts
// there).
static inline Deflate64Code FastCode(const Deflate64Code* aTable, unsigned int nRoot,
                                     unsigned long long* pullBits, unsigned int* pcBits,
                                     const unsigned char** ppIn) {
  unsigned long long ullBits = *pullBits | Load64(*ppIn) << *pcBits;
  unsigned int cBits = *pcBits;
  Deflate64Code e;

  *ppIn += (63 - cBits) >> 3;
  cBits |= 56;
  e = aTable[ullBits & ((1u << nRoot) - 1)];
  if ((e.op & 0xF0) == OP_LINK) {
    ullBits >>= nRoot;
    cBits -= nRoot;
    e = aTable[e.val + (ullBits & ((1u << (e.op & 0x0F)) - 1))];
  }
  *pullBits = ullBits >> e.bits;
  *pcBits = cBits - e.bits;
  return e;
}

// RunFast: decodes literals and matches of a block while input and room
// last, up to the block's end or a match that does not fit (left in
// uLength and uDistance for the careful steps). Enters with fewer than 8
// bits in the buffer, and gives back the whole bytes it did not use.
static void RunFast(Deflate64State* p, const unsigned char** ppIn, const unsigned char* pInEnd,
                    const unsigned char* pOutStart, unsigned char** ppOut, unsigned char* pOutEnd) {
  const unsigned char* pIn = *ppIn;
  unsigned char* pOut = *ppOut;
  unsigned long long ullBits = p->ullBits;
  unsigned int cBits = p->cBits;
  const Deflate64Code* aLens = p->aLens;
  const Deflate64Code* aDists = p->aDists;
  Deflate64Code e;
  unsigned int uLen;
  unsigned int uDist;
  unsigned int cExtra;
  const unsigned char* pFrom;
  unsigned char* pEnd;

  while (pInEnd - pIn >= FAST_IN && pOutEnd - pOut >= 1) {
    e = FastCode(aLens, D64_LEN_ROOT, &ullBits, &cBits, &pIn);
    if (e.op == OP_LIT) {
      *pOut++ = (unsigned char)e.val;
      continue;
    }
    if ((e.op & OP_BASE) == 0) {
      p->nMode = e.op == OP_END ? (p->fLastBlock ? MODE_DONE : MODE_HEADER) : MODE_BAD;
      break;
    }
    cExtra = e.op & 0x1F;
    uLen = e.val + (unsigned int)(ullBits & ((1u << cExtra) - 1));
    ullBits >>= cExtra;
    cBits -= cExtra;

    e = FastCode(aDists, D64_DIST_ROOT, &ullBits, &cBits, &pIn);
    if ((e.op & OP_BASE) == 0) {
      p->nMode = MODE_BAD;
      break;
    }
    cExtra = e.op & 0x1F;
    uDist = e.val + (unsigned int)(ullBits & ((1u << cExtra) - 1));
    ullBits >>= cExtra;
    cBits -= cExtra;
    if (uDist > p->cbWindow + (size_t)(pOut - pOutStart)) {
      p->nMode = MODE_BAD;
      break;
    }
    if (uLen > p->uLongest) p->uLongest = uLen;
    p->uFarCodes |= (unsigned int)(uDist > 32768) << (uDist > 49152);
    if ((size_t)(pOutEnd - pOut) < (size_t)uLen + FAST_OUT) {
      p->uLength = uLen;
      p->uDistance = uDist;
      p->nMode = MODE_MATCH;
      break;
    }
    pEnd = pOut + uLen;
    pFrom = pOut - uDist;
    if (uDist > (size_t)(pOut - pOutStart)) {
      pOut = CopyMatch(p, pOutStart, pOut, uLen, uDist);
    } else if (uDist >= 8) {
      // Eight bytes at a time, the last ones past the match's end (there
      // is room: they are written over next).
      do {
        memcpy(pOut, pFrom, 8);
        pOut += 8;
        pFrom += 8;
      } while (pOut < pEnd);
      pOut = pEnd;
    } else if (uDist == 1) {
      memset(pOut, pOut[-1], uLen);
      pOut = pEnd;
    } else {
      while (pOut < pEnd) *pOut++ = *pFrom++;
    }
  }
  // Whole bytes taken into the buffer and not used go back to the input.
  pIn -= cBits >> 3;
  cBits &= 7;
  ullBits &= (1ull << cBits) - 1;
  p->ullBits = ullBits;
  p->cBits = cBits;
  *ppIn = pIn;
  *ppOut = pOut;
}

// NEED: at least n bits in the buffer, or the call stops for input (more
// may come) or with damage (none will).
#define NEED(n)                                     \
  while (cBits < (unsigned int)(n)) {               \
    if (pIn == pInEnd) goto starved;                \
    ullBits |= (unsigned long long)*pIn++ << cBits; \
    cBits += 8;                                     \
  }
#define BITS(n) ((unsigned int)(ullBits & ((1ull << (n)) - 1)))
#define DROP(n)      \
  do {               \
    ullBits >>= (n); \
    cBits -= (n);    \
  } while (0)
// DECODE: the next code of a table, pulling input until it is known.
#define DECODE(table, root)                                     \
  while (!Lookup((table), (root), ullBits, cBits, &e, &cLen)) { \
    if (pIn == pInEnd) goto starved;                            \
    ullBits |= (unsigned long long)*pIn++ << cBits;             \
    cBits += 8;                                                 \
  }

// RunDeflate64: decodes what it can of pbIn[0..cbIn) into pbOut[0..cbOut),
// saying what it used and made. D64_MORE when the output is full or the
// input was all used (fLastIn: none follows, and a stream that wants more
// is damaged); D64_END at the stream's end, the bytes after it unused;
// D64_DAMAGED, then for every call after.
int RunDeflate64(Deflate64State* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                 unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  const unsigned char* pIn = pbIn;
  const unsigned char* pInEnd = pbIn + cbIn;
  unsigned char* pOut = pbOut;
  unsigned char* pOutEnd = pbOut + cbOut;
  unsigned long long ullBits = p->ullBits;
  unsigned int cBits = p->cBits;
  int nResult = D64_MORE;
  Deflate64Code e;
  unsigned int cLen = 0;
  unsigned int n;
  unsigned int uRepeat;
  unsigned char bRepeat;

  for (;;) {
    switch (p->nMode) {
      case MODE_HEADER:
        NEED(3);
        p->fLastBlock = BITS(1);
        n = (ullBits >> 1) & 3;
        DROP(3);
        if (n == 0) {
          DROP(cBits & 7);
          p->nMode = MODE_STORED_LEN;
        } else if (n == 1) {
          BuildFixed(p);
          p->nMode = MODE_CODES;
        } else if (n == 2) {
          p->nMode = MODE_TABLE;
        } else {
          p->nMode = MODE_BAD;
        }
        break;
      case MODE_STORED_LEN:
        NEED(32);
        if ((BITS(16) ^ 0xFFFF) != ((ullBits >> 16) & 0xFFFF)) {
          p->nMode = MODE_BAD;
          break;
        }
        p->cbStored = BITS(16);
        DROP(32);
        p->nMode = MODE_STORED;
        break;
      case MODE_STORED:
        if (p->cbStored == 0) {
          p->nMode = p->fLastBlock ? MODE_DONE : MODE_HEADER;
          break;
        }
        if (pOut == pOutEnd) goto leave;
        if (cBits >= 8) {
          *pOut++ = (unsigned char)BITS(8);
          DROP(8);
          p->cbStored--;
          break;
        }
        if (pIn == pInEnd) goto starved;
        n = p->cbStored;
        if (n > (size_t)(pInEnd - pIn)) n = (unsigned int)(pInEnd - pIn);
        if (n > (size_t)(pOutEnd - pOut)) n = (unsigned int)(pOutEnd - pOut);
        memcpy(pOut, pIn, n);
        pIn += n;
        pOut += n;
        p->cbStored -= n;
        break;
      case MODE_TABLE:
        NEED(14);
        p->cLens = BITS(5) + 257;
        p->cDists = ((ullBits >> 5) & 0x1F) + 1;
        p->cCodeLens = ((ullBits >> 10) & 0xF) + 4;
        DROP(14);
        p->iLen = 0;
        p->nMode = MODE_CODELENS;
        break;
      case MODE_CODELENS:
        while (p->iLen < p->cCodeLens) {
          NEED(3);
          p->abLens[s_rgCodeLenOrder[p->iLen++]] = (unsigned char)BITS(3);
          DROP(3);
        }
        while (p->iLen < 19) p->abLens[s_rgCodeLenOrder[p->iLen++]] = 0;
        if (!BuildTable(p->aCodeLens, 1u << D64_CODELEN_ROOT, D64_CODELEN_ROOT, p->abLens, 19,
                        KIND_CODELENS)) {
          p->nMode = MODE_BAD;
          break;
        }
        p->iLen = 0;
        p->nMode = MODE_LENS;
        break;
      case MODE_LENS:
        while (p->iLen < p->cLens + p->cDists) {
          DECODE(p->aCodeLens, D64_CODELEN_ROOT);
          if (e.op == OP_BAD) {
            p->nMode = MODE_BAD;
            break;
          }
          if (e.val < 16) {
            DROP(cLen);
            p->abLens[p->iLen++] = (unsigned char)e.val;
            continue;
          }
          // A repeat: its extra bits are read with its code.
          n = e.val == 16 ? 2 : e.val == 17 ? 3 : 7;
          NEED(cLen + n);
          uRepeat = (unsigned int)((ullBits >> cLen) & ((1u << n) - 1)) + (e.val == 16   ? 3
                                                                           : e.val == 17 ? 3
                                                                                         : 11);
          DROP(cLen + n);
          if (e.val == 16 && p->iLen == 0) {
            p->nMode = MODE_BAD;
            break;
          }
          bRepeat = e.val == 16 ? p->abLens[p->iLen - 1] : 0;
          if (uRepeat > p->cLens + p->cDists - p->iLen) {
            p->nMode = MODE_BAD;
            break;
          }
          while (uRepeat-- > 0) p->abLens[p->iLen++] = bRepeat;
        }
        if (p->nMode == MODE_BAD) break;
        // The end-of-block code must exist; the distances follow the lengths.
        if (p->abLens[256] == 0 ||
            !BuildTable(p->aLens, D64_LEN_TABLE, D64_LEN_ROOT, p->abLens, p->cLens, KIND_LENS) ||
            !BuildTable(p->aDists, D64_DIST_TABLE, D64_DIST_ROOT, p->abLens + p->cLens, p->cDists,
                        KIND_DISTS)) {
          p->nMode = MODE_BAD;
          break;
        }
        p->nMode = MODE_CODES;
        break;
      case MODE_CODES:
        if (pOut == pOutEnd) goto leave;
        if (pInEnd - pIn >= FAST_IN && cBits < 8) {
          p->ullBits = ullBits;
          p->cBits = cBits;
          RunFast(p, &pIn, pInEnd, pbOut, &pOut, pOutEnd);
          ullBits = p->ullBits;
          cBits = p->cBits;
          if (p->nMode != MODE_CODES || pOut == pOutEnd || pInEnd - pIn >= FAST_IN) break;
        }
        DECODE(p->aLens, D64_LEN_ROOT);
        DROP(cLen);
        if (e.op == OP_LIT) {
          *pOut++ = (unsigned char)e.val;
        } else if (e.op == OP_END) {
          p->nMode = p->fLastBlock ? MODE_DONE : MODE_HEADER;
        } else if (e.op & OP_BASE) {
          p->uBase = e.val;
          p->uExtra = e.op & 0x1F;
          p->nMode = MODE_LENEXT;
        } else {
          p->nMode = MODE_BAD;
        }
        break;
      case MODE_LENEXT:
        NEED(p->uExtra);
        p->uLength = p->uBase + BITS(p->uExtra);
        DROP(p->uExtra);
        p->nMode = MODE_DIST;
        break;
      case MODE_DIST:
        DECODE(p->aDists, D64_DIST_ROOT);
        DROP(cLen);
        if ((e.op & OP_BASE) == 0) {
          p->nMode = MODE_BAD;
          break;
        }
        p->uBase = e.val;
        p->uExtra = e.op & 0x1F;
        p->nMode = MODE_DISTEXT;
        break;
      case MODE_DISTEXT:
        NEED(p->uExtra);
        p->uDistance = p->uBase + BITS(p->uExtra);
        DROP(p->uExtra);
        if (p->uDistance > p->cbWindow + (size_t)(pOut - pbOut)) {
          p->nMode = MODE_BAD;
          break;
        }
        if (p->uLength > p->uLongest) p->uLongest = p->uLength;
        p->uFarCodes |= (unsigned int)(p->uDistance > 32768) << (p->uDistance > 49152);
        p->nMode = MODE_MATCH;
        break;
      case MODE_MATCH:
        if (pOut == pOutEnd) goto leave;
        n = p->uLength;
        if (n > (size_t)(pOutEnd - pOut)) n = (unsigned int)(pOutEnd - pOut);
        pOut = CopyMatch(p, pbOut, pOut, n, p->uDistance);
        p->uLength -= n;
        if (p->uLength == 0) p->nMode = MODE_CODES;
        break;
      case MODE_DONE:
        nResult = D64_END;
        goto leave;
      default:
        nResult = D64_DAMAGED;
        goto leave;
    }
  }
starved:
  if (fLastIn) {
    p->nMode = MODE_BAD;
    nResult = D64_DAMAGED;
  }
leave:
  p->ullBits = ullBits;
  p->cBits = cBits;
  UpdateWindow(p, pbOut, (size_t)(pOut - pbOut));
  *pcbInUsed = (size_t)(pIn - pbIn);
  *pcbOutMade = (size_t)(pOut - pbOut);
  return nResult;
}
