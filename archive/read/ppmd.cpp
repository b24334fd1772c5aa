// StartPpmd, RunPpmd and EndPpmd. The model: contexts of up to the order's
// length, each with its symbols and their counts, kept in a heap of 12-byte
// units with free lists by size; the symbols seen go into a text area at
// the heap's bottom, and a context not yet made points into it. When the
// heap is full the model starts again or is cut down, as the header says.
// A symbol is decoded in the longest context that has it, escaping to
// shorter ones (with estimates learnt for masked contexts); an escape out
// of the shortest is the end marker, which follows the entry's last byte.
// The coder may read ahead a few bytes per context, so a symbol is decoded
// only while enough input is at hand (or the input is the last), the
// rest kept for the next call.
#include "archive/read/ppmd.h"

#include <string.h>

#include "archive/read/decoder.h"
#include "platform/kernel/memory.h"

enum {
  MODE_HEADER,   // the two-byte header
  MODE_CODE,     // the range coder's first four bytes
  MODE_SYMBOLS,  // the entry's bytes
  MODE_MARKER,   // the end marker after them
  MODE_DONE,
  MODE_BAD
};

#define UNIT_SIZE 12
#define MAX_FREQ 124
#define INT_BITS 7
#define PERIOD_BITS 7
#define BIN_SCALE (1 << (INT_BITS + PERIOD_BITS))
#define RC_TOP (1u << 24)
#define RC_BOT (1u << 15)
#define EMPTY_NODE 0xFFFFFFFFu
#define HEAP_ALIGN 4    // the text starts past the heap's first bytes, so that no offset of the model is 0
#define SYMBOL_NEED 96  // input bytes that one symbol may read at most: four per context, and the marker
#define SYM_END -1      // an escape out of the shortest context
#define SYM_BAD -2

// The model's records, laid over the heap's bytes.
struct __attribute__((may_alias)) PpmdSym {
  unsigned char bSymbol;
  unsigned char bFreq;
  unsigned short wSuccLow;  // the successor's offset, in halves: a record is 6 bytes
  unsigned short wSuccHigh;
};

struct __attribute__((may_alias)) PpmdContext {
  unsigned char bNumStats;  // symbols less one
  unsigned char bFlags;
  unsigned short wSummFreq;  // with one symbol, the symbol itself lies here (OneSym)
  unsigned int uStats;
  unsigned int uSuffix;
};

struct __attribute__((may_alias)) PpmdNode {
  unsigned int uStamp;
  unsigned int uNext;
  unsigned int uNU;
};

typedef struct PpmdSym PpmdSym;
typedef struct PpmdContext PpmdContext;
typedef struct PpmdNode PpmdNode;

static const unsigned char s_rgExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
static const unsigned short s_rgInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                 0x64A1, 0x5ABC, 0x6632, 0x6051};

static unsigned char* Ptr(PpmdState* p, unsigned int uOff) {
  return p->pbBase + uOff;
}
static unsigned int Ref(PpmdState* p, const void* pv) {
  return (unsigned int)((const unsigned char*)pv - p->pbBase);
}
static PpmdContext* Ctx(PpmdState* p, unsigned int uOff) {
  return (PpmdContext*)Ptr(p, uOff);
}
static PpmdSym* Stats(PpmdState* p, const PpmdContext* c) {
  return (PpmdSym*)Ptr(p, c->uStats);
}
static PpmdContext* Suffix(PpmdState* p, const PpmdContext* c) {
  return Ctx(p, c->uSuffix);
}
static PpmdSym* OneSym(PpmdContext* c) {
  return (PpmdSym*)&c->wSummFreq;
}
static PpmdNode* Node(PpmdState* p, unsigned int uOff) {
  return (PpmdNode*)Ptr(p, uOff);
}
static unsigned int Succ(const PpmdSym* s) {
  return (unsigned int)s->wSuccLow | (unsigned int)s->wSuccHigh << 16;
}
static void SetSucc(PpmdSym* s, unsigned int v) {
  s->wSuccLow = (unsigned short)(v & 0xFFFF);
  s->wSuccHigh = (unsigned short)(v >> 16);
}
static void SwapSyms(PpmdSym* a, PpmdSym* b) {
  PpmdSym t = *a;
  *a = *b;
  *b = t;
}
static unsigned int U2B(unsigned int nu) {
  return nu * UNIT_SIZE;
}
static unsigned int U2I(PpmdState* p, unsigned int nu) {
  return p->abUnits2Indx[nu - 1];
}
static unsigned int I2U(PpmdState* p, unsigned int i) {
  return p->abIndx2Units[i];
}
// CopyUnits: nu units from pvFrom to pvTo, which do not overlap.
static void CopyUnits(void* pvTo, const void* pvFrom, unsigned int nu) {
  memcpy(pvTo, pvFrom, U2B(nu));
}

// MakeTables: the constant tables of block sizes and estimate indexes.
static void MakeTables(PpmdState* p) {
  unsigned int i;
  unsigned int k;
  unsigned int m;
  unsigned int uStep;

  for (i = 0, k = 0; i < PPMD_INDEXES; i++) {
    uStep = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      p->abUnits2Indx[k++] = (unsigned char)i;
    } while (--uStep);
    p->abIndx2Units[i] = (unsigned char)k;
  }
  p->abNS2BSIndx[0] = 0 << 1;
  p->abNS2BSIndx[1] = 1 << 1;
  memset(p->abNS2BSIndx + 2, 2 << 1, 9);
  memset(p->abNS2BSIndx + 11, 3 << 1, 256 - 11);
  for (i = 0; i < 5; i++) p->abNS2Indx[i] = (unsigned char)i;
  for (m = i, k = 1; i < 260; i++) {
    p->abNS2Indx[i] = (unsigned char)m;
    if (--k == 0) k = (++m) - 4;
  }
}

// The heap's free lists.

static void InsertNode(PpmdState* p, void* pv, unsigned int uIndx) {
  PpmdNode* n = (PpmdNode*)pv;
  n->uStamp = EMPTY_NODE;
  n->uNext = p->auFreeList[uIndx];
  n->uNU = I2U(p, uIndx);
  p->auFreeList[uIndx] = Ref(p, pv);
  p->auStamps[uIndx]++;
}

static void* RemoveNode(PpmdState* p, unsigned int uIndx) {
  PpmdNode* n = Node(p, p->auFreeList[uIndx]);
  p->auFreeList[uIndx] = n->uNext;
  p->auStamps[uIndx]--;
  return n;
}

// SplitBlock: what is left of a block of uOld's size, once the first
// uNew's units are taken, goes back to the free lists.
static void SplitBlock(PpmdState* p, void* pv, unsigned int uOld, unsigned int uNew) {
  unsigned int nu = I2U(p, uOld) - I2U(p, uNew);
  unsigned char* pb = (unsigned char*)pv + U2B(I2U(p, uNew));
  unsigned int i = U2I(p, nu);
  unsigned int k;

  if (I2U(p, i) != nu) {
    k = I2U(p, --i);
    InsertNode(p, pb + U2B(k), nu - k - 1);
  }
  InsertNode(p, pb, i);
}

// GlueFreeBlocks: neighbouring free blocks joined, and the lists made again.
static void GlueFreeBlocks(PpmdState* p) {
  unsigned int uHead = 0;
  unsigned int* puPrev = &uHead;
  unsigned int i;
  unsigned int uNext;
  unsigned int nu;
  unsigned int k;
  PpmdNode* n;
  PpmdNode* n2;

  p->uGlueCount = 1 << 13;
  memset(p->auStamps, 0, sizeof(p->auStamps));
  // The order-0 context sits in the top unit, so no guard is needed at the
  // heap's end; one is at the gap, below which every block may be free.
  if (p->pbLoUnit != p->pbHiUnit) ((PpmdNode*)p->pbLoUnit)->uStamp = 0;
  for (i = 0; i < PPMD_INDEXES; i++) {
    uNext = p->auFreeList[i];
    p->auFreeList[i] = 0;
    while (uNext != 0) {
      n = Node(p, uNext);
      if (n->uNU != 0) {
        *puPrev = uNext;
        puPrev = &n->uNext;
        while ((n2 = n + n->uNU)->uStamp == EMPTY_NODE) {
          n->uNU += n2->uNU;
          n2->uNU = 0;
        }
      }
      uNext = n->uNext;
    }
  }
  *puPrev = 0;
  while (uHead != 0) {
    n = Node(p, uHead);
    uHead = n->uNext;
    nu = n->uNU;
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, n += 128) InsertNode(p, n, PPMD_INDEXES - 1);
    i = U2I(p, nu);
    if (I2U(p, i) != nu) {
      k = I2U(p, --i);
      InsertNode(p, n + k, nu - k - 1);
    }
    InsertNode(p, n, i);
  }
}

static void* AllocUnitsRare(PpmdState* p, unsigned int uIndx) {
  unsigned int i;
  unsigned int cb;
  void* pv;

  if (p->uGlueCount == 0) {
    GlueFreeBlocks(p);
    if (p->auFreeList[uIndx] != 0) return RemoveNode(p, uIndx);
  }
  i = uIndx;
  do {
    if (++i == PPMD_INDEXES) {
      cb = U2B(I2U(p, uIndx));
      p->uGlueCount--;
      if ((unsigned int)(p->pbUnitsStart - p->pbText) > cb) {
        p->pbUnitsStart -= cb;
        return p->pbUnitsStart;
      }
      return NULL;
    }
  } while (p->auFreeList[i] == 0);
  pv = RemoveNode(p, i);
  SplitBlock(p, pv, i, uIndx);
  return pv;
}

static void* AllocUnits(PpmdState* p, unsigned int uIndx) {
  unsigned int cb;
  void* pv;

  if (p->auFreeList[uIndx] != 0) return RemoveNode(p, uIndx);
  cb = U2B(I2U(p, uIndx));
  if (cb <= (unsigned int)(p->pbHiUnit - p->pbLoUnit)) {
    pv = p->pbLoUnit;
    p->pbLoUnit += cb;
    return pv;
  }
  return AllocUnitsRare(p, uIndx);
}

static void* ShrinkUnits(PpmdState* p, void* pvOld, unsigned int uOldNU, unsigned int uNewNU) {
  unsigned int i0 = U2I(p, uOldNU);
  unsigned int i1 = U2I(p, uNewNU);
  void* pv;

  if (i0 == i1) return pvOld;
  if (p->auFreeList[i1] != 0) {
    pv = RemoveNode(p, i1);
    CopyUnits(pv, pvOld, uNewNU);
    InsertNode(p, pvOld, i0);
    return pv;
  }
  SplitBlock(p, pvOld, i0, i1);
  return pvOld;
}

static void FreeUnits(PpmdState* p, void* pv, unsigned int nu) {
  InsertNode(p, pv, U2I(p, nu));
}

static void SpecialFreeUnit(PpmdState* p, void* pv) {
  if ((unsigned char*)pv != p->pbUnitsStart)
    InsertNode(p, pv, 0);
  else
    p->pbUnitsStart += UNIT_SIZE;
}

// MoveUnitsUp: a block low in the heap moved to a free one higher up, so
// that cutting the model down frees the text's end.
static void* MoveUnitsUp(PpmdState* p, void* pvOld, unsigned int nu) {
  unsigned int uIndx = U2I(p, nu);
  void* pv;

  if ((unsigned char*)pvOld > p->pbUnitsStart + 16 * 1024 || Ref(p, pvOld) > p->auFreeList[uIndx])
    return pvOld;
  pv = RemoveNode(p, uIndx);
  CopyUnits(pv, pvOld, nu);
  if ((unsigned char*)pvOld != p->pbUnitsStart)
    InsertNode(p, pvOld, uIndx);
  else
    p->pbUnitsStart += U2B(I2U(p, uIndx));
  return pv;
}

// ExpandTextArea: free blocks at the units' start given back to the text.
static void ExpandTextArea(PpmdState* p) {
  unsigned int auCount[PPMD_INDEXES];
  unsigned int i;
  unsigned int* puNext;
  PpmdNode* n;

  memset(auCount, 0, sizeof(auCount));
  if (p->pbLoUnit != p->pbHiUnit) ((PpmdNode*)p->pbLoUnit)->uStamp = 0;
  for (n = (PpmdNode*)p->pbUnitsStart; n->uStamp == EMPTY_NODE; n += n->uNU) {
    n->uStamp = 0;
    auCount[U2I(p, n->uNU)]++;
  }
  p->pbUnitsStart = (unsigned char*)n;
  for (i = 0; i < PPMD_INDEXES; i++) {
    puNext = &p->auFreeList[i];
    while (auCount[i] != 0) {
      n = Node(p, *puNext);
      while (n->uStamp == 0) {
        *puNext = n->uNext;
        n = Node(p, *puNext);
        p->auStamps[i]--;
        if (--auCount[i] == 0) break;
      }
      puNext = &n->uNext;
    }
  }
}

// The model.

static void RestartModel(PpmdState* p) {
  unsigned int i;
  unsigned int k;
  unsigned int m;
  unsigned int r;
  unsigned short wVal;
  PpmdSym* s;
  PpmdSee* see;

  memset(p->auFreeList, 0, sizeof(p->auFreeList));
  memset(p->auStamps, 0, sizeof(p->auStamps));
  p->pbText = p->pbBase + HEAP_ALIGN;
  p->pbHiUnit = p->pbText + p->cbHeap;
  p->pbLoUnit = p->pbUnitsStart = p->pbHiUnit - p->cbHeap / 8 / UNIT_SIZE * 7 * UNIT_SIZE;
  p->uGlueCount = 0;
  p->uOrderFall = p->uMaxOrder;
  p->nRunLength = p->nInitRL = -(int)(p->uMaxOrder < 12 ? p->uMaxOrder : 12) - 1;
  p->uPrevSuccess = 0;
  p->pbHiUnit -= UNIT_SIZE;
  p->pMinContext = p->pMaxContext = (PpmdContext*)p->pbHiUnit;
  p->pMinContext->uSuffix = 0;
  p->pMinContext->bNumStats = 255;
  p->pMinContext->bFlags = 0;
  p->pMinContext->wSummFreq = 256 + 1;
  p->pFound = (PpmdSym*)p->pbLoUnit;
  p->pbLoUnit += U2B(256 / 2);
  p->pMinContext->uStats = Ref(p, p->pFound);
  for (i = 0; i < 256; i++) {
    s = &p->pFound[i];
    s->bSymbol = (unsigned char)i;
    s->bFreq = 1;
    SetSucc(s, 0);
  }
  for (i = m = 0; m < 25; m++) {
    while (p->abNS2Indx[i] == m) i++;
    for (k = 0; k < 8; k++) {
      wVal = (unsigned short)(BIN_SCALE - s_rgInitBinEsc[k] / (i + 1));
      for (r = 0; r < 64; r += 8) p->awBinSumm[m][k + r] = wVal;
    }
  }
  for (i = m = 0; m < 24; m++) {
    while (p->abNS2Indx[i + 3] == m + 3) i++;
    for (k = 0; k < 32; k++) {
      see = &p->aSee[m][k];
      see->bShift = PERIOD_BITS - 4;
      see->uSumm = (unsigned short)((2 * i + 5) << see->bShift);
      see->bCount = 7;
    }
  }
}

// Refresh: a context's counts halved (with uScale 1) after it lost symbols
// or grew too large.
static void Refresh(PpmdState* p, PpmdContext* c, unsigned int uOldNU, unsigned int uScale) {
  unsigned int i = c->bNumStats;
  unsigned int uEsc;
  unsigned int uSum;
  unsigned int uFlags;
  PpmdSym* s = (PpmdSym*)ShrinkUnits(p, Stats(p, c), uOldNU, (i + 2) >> 1);

  c->uStats = Ref(p, s);
  uFlags = (c->bFlags & (0x10 + 0x04 * uScale)) + 0x08 * (s->bSymbol >= 0x40);
  uEsc = c->wSummFreq - s->bFreq;
  uSum = (s->bFreq = (unsigned char)((s->bFreq + uScale) >> uScale));
  do {
    uEsc -= (++s)->bFreq;
    uSum += (s->bFreq = (unsigned char)((s->bFreq + uScale) >> uScale));
    uFlags |= 0x08 * (s->bSymbol >= 0x40);
  } while (--i);
  c->wSummFreq = (unsigned short)(uSum + ((uEsc + uScale) >> uScale));
  c->bFlags = (unsigned char)uFlags;
}

// CutOff: the model below c cut to what is reachable and above the text;
// the context's new offset, or 0 when it went.
static unsigned int CutOff(PpmdState* p, PpmdContext* c, unsigned int uOrder) {
  int i;
  unsigned int nu;
  PpmdSym* s;
  PpmdSym* s2;

  if (c->bNumStats == 0) {
    s = OneSym(c);
    if (Ptr(p, Succ(s)) >= p->pbUnitsStart) {
      if (uOrder < p->uMaxOrder)
        SetSucc(s, CutOff(p, Ctx(p, Succ(s)), uOrder + 1));
      else
        SetSucc(s, 0);
      if (Succ(s) != 0 || uOrder <= 9) return Ref(p, c);
    }
    SpecialFreeUnit(p, c);
    return 0;
  }
  nu = ((unsigned int)c->bNumStats + 2) >> 1;
  c->uStats = Ref(p, MoveUnitsUp(p, Stats(p, c), nu));
  for (s = Stats(p, c) + (i = c->bNumStats); s >= Stats(p, c); s--) {
    if (Ptr(p, Succ(s)) < p->pbUnitsStart) {
      s2 = Stats(p, c) + (i--);
      SetSucc(s, 0);
      SwapSyms(s, s2);
    } else if (uOrder < p->uMaxOrder) {
      SetSucc(s, CutOff(p, Ctx(p, Succ(s)), uOrder + 1));
    } else {
      SetSucc(s, 0);
    }
  }
  if (i != c->bNumStats && uOrder != 0) {
    c->bNumStats = (unsigned char)i;
    s = Stats(p, c);
    if (i < 0) {
      FreeUnits(p, s, nu);
      SpecialFreeUnit(p, c);
      return 0;
    }
    if (i == 0) {
      c->bFlags = (unsigned char)((c->bFlags & 0x10) + 0x08 * (s->bSymbol >= 0x40));
      *OneSym(c) = *s;
      FreeUnits(p, s, nu);
      OneSym(c)->bFreq = (unsigned char)(((unsigned int)OneSym(c)->bFreq + 11) >> 3);
    } else {
      Refresh(p, c, nu, c->wSummFreq > 16 * i);
    }
  }
  return Ref(p, c);
}

static unsigned int UsedMemory(PpmdState* p) {
  unsigned int v = 0;
  unsigned int i;

  for (i = 0; i < PPMD_INDEXES; i++) v += p->auStamps[i] * I2U(p, i);
  return p->cbHeap - (unsigned int)(p->pbHiUnit - p->pbLoUnit) - (unsigned int)(p->pbUnitsStart - p->pbText) -
         U2B(v);
}

// RestoreModel: the heap ran out; the contexts from the longest down to
// c1 lose the symbol just added, then the model starts again or is cut.
static void RestoreModel(PpmdState* p, PpmdContext* c1) {
  PpmdContext* c;
  PpmdSym* s;

  p->pbText = p->pbBase + HEAP_ALIGN;
  for (c = p->pMaxContext; c != c1; c = Suffix(p, c)) {
    if (--(c->bNumStats) == 0) {
      s = Stats(p, c);
      c->bFlags = (unsigned char)((c->bFlags & 0x10) + 0x08 * (s->bSymbol >= 0x40));
      *OneSym(c) = *s;
      SpecialFreeUnit(p, s);
      OneSym(c)->bFreq = (unsigned char)(((unsigned int)OneSym(c)->bFreq + 11) >> 3);
    } else {
      Refresh(p, c, (c->bNumStats + 3) >> 1, 0);
    }
  }
  for (; c != p->pMinContext; c = Suffix(p, c)) {
    if (c->bNumStats == 0)
      OneSym(c)->bFreq = (unsigned char)(OneSym(c)->bFreq - (OneSym(c)->bFreq >> 1));
    else if ((c->wSummFreq += 4) > 128 + 4 * c->bNumStats)
      Refresh(p, c, (c->bNumStats + 2) >> 1, 1);
  }
  if (p->uRestore == 0 || UsedMemory(p) < (p->cbHeap >> 1)) {
    RestartModel(p);
  } else {
    while (p->pMaxContext->uSuffix != 0) p->pMaxContext = Suffix(p, p->pMaxContext);
    do {
      CutOff(p, p->pMaxContext, 0);
      ExpandTextArea(p);
    } while (UsedMemory(p) > 3 * (p->cbHeap >> 2));
    p->uGlueCount = 0;
    p->uOrderFall = p->uMaxOrder;
  }
}

// CreateSuccessors: the contexts the found symbol leads to, made from the
// text it points into; NULL when the heap is full.
static PpmdContext* CreateSuccessors(PpmdState* p, BOOL fSkip, PpmdSym* s1, PpmdContext* c) {
  PpmdSym up;
  PpmdSym* aps[PPMD_ORDER_MAX + 1];
  PpmdSym* s;
  PpmdContext* c1;
  unsigned int uUpBranch = Succ(p->pFound);
  unsigned int cPs = 0;
  unsigned int uSucc;
  unsigned int cf;
  unsigned int s0;
  unsigned char bFlags;

  if (!fSkip) aps[cPs++] = p->pFound;
  while (c->uSuffix != 0) {
    c = Suffix(p, c);
    if (s1 != NULL) {
      s = s1;
      s1 = NULL;
    } else if (c->bNumStats != 0) {
      for (s = Stats(p, c); s->bSymbol != p->pFound->bSymbol; s++) {
      }
      if (s->bFreq < MAX_FREQ - 9) {
        s->bFreq++;
        c->wSummFreq++;
      }
    } else {
      s = OneSym(c);
      s->bFreq = (unsigned char)(s->bFreq + (!Suffix(p, c)->bNumStats & (s->bFreq < 24)));
    }
    uSucc = Succ(s);
    if (uSucc != uUpBranch) {
      c = Ctx(p, uSucc);
      if (cPs == 0) return c;
      break;
    }
    // No context is longer than the order; a model that says otherwise is
    // not one a stream makes.
    if (cPs == PPMD_ORDER_MAX + 1) {
      p->fBroken = TRUE;
      return NULL;
    }
    aps[cPs++] = s;
  }
  up.bSymbol = *Ptr(p, uUpBranch);
  SetSucc(&up, uUpBranch + 1);
  bFlags = (unsigned char)(0x10 * (p->pFound->bSymbol >= 0x40) + 0x08 * (up.bSymbol >= 0x40));
  if (c->bNumStats == 0) {
    up.bFreq = OneSym(c)->bFreq;
  } else {
    for (s = Stats(p, c); s->bSymbol != up.bSymbol; s++) {
    }
    cf = s->bFreq - 1;
    s0 = c->wSummFreq - c->bNumStats - cf;
    up.bFreq = (unsigned char)(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }
  while (cPs != 0) {
    if (p->pbHiUnit != p->pbLoUnit) {
      p->pbHiUnit -= UNIT_SIZE;
      c1 = (PpmdContext*)p->pbHiUnit;
    } else if (p->auFreeList[0] != 0) {
      c1 = (PpmdContext*)RemoveNode(p, 0);
    } else {
      c1 = (PpmdContext*)AllocUnitsRare(p, 0);
      if (c1 == NULL) return NULL;
    }
    c1->bNumStats = 0;
    c1->bFlags = bFlags;
    *OneSym(c1) = up;
    c1->uSuffix = Ref(p, c);
    SetSucc(aps[--cPs], Ref(p, c1));
    c = c1;
  }
  return c;
}

// ReduceOrder: a symbol without a successor; the order falls to the
// suffix that has one.
static PpmdContext* ReduceOrder(PpmdState* p, PpmdSym* s1, PpmdContext* c) {
  PpmdSym* s = NULL;
  PpmdSym* s2;
  PpmdContext* c1 = c;
  PpmdContext* pSucc;
  unsigned int uUpBranch = Ref(p, p->pbText);

  SetSucc(p->pFound, uUpBranch);
  p->uOrderFall++;
  for (;;) {
    if (s1 != NULL) {
      c = Suffix(p, c);
      s = s1;
      s1 = NULL;
    } else {
      if (c->uSuffix == 0) return c;
      c = Suffix(p, c);
      if (c->bNumStats != 0) {
        if ((s = Stats(p, c))->bSymbol != p->pFound->bSymbol) do {
            s++;
          } while (s->bSymbol != p->pFound->bSymbol);
        if (s->bFreq < MAX_FREQ - 9) {
          s->bFreq += 2;
          c->wSummFreq += 2;
        }
      } else {
        s = OneSym(c);
        s->bFreq = (unsigned char)(s->bFreq + (s->bFreq < 32));
      }
    }
    if (Succ(s) != 0) break;
    SetSucc(s, uUpBranch);
    p->uOrderFall++;
  }
  if (Succ(s) <= uUpBranch) {
    s2 = p->pFound;
    p->pFound = s;
    pSucc = CreateSuccessors(p, FALSE, NULL, c);
    SetSucc(s, pSucc == NULL ? 0 : Ref(p, pSucc));
    p->pFound = s2;
  }
  if (p->uOrderFall == 1 && c1 == p->pMaxContext) {
    SetSucc(p->pFound, Succ(s));
    p->pbText--;
  }
  if (Succ(s) == 0) return NULL;
  return Ctx(p, Succ(s));
}

static void UpdateModel(PpmdState* p) {
  unsigned int uSucc;
  unsigned int uFSucc = Succ(p->pFound);
  unsigned int s0;
  unsigned int ns;
  unsigned int ns1;
  unsigned int uOldNU;
  unsigned int i;
  unsigned int cf;
  unsigned int sf;
  unsigned int uFFreq = p->pFound->bFreq;
  unsigned char bFlag;
  unsigned char bFSymbol = p->pFound->bSymbol;
  PpmdContext* c;
  PpmdContext* cs;
  PpmdSym* s = NULL;
  PpmdSym* s2;
  void* pv;

  if (p->pFound->bFreq < MAX_FREQ / 4 && p->pMinContext->uSuffix != 0) {
    c = Suffix(p, p->pMinContext);
    if (c->bNumStats == 0) {
      s = OneSym(c);
      if (s->bFreq < 32) s->bFreq++;
    } else {
      s = Stats(p, c);
      if (s->bSymbol != p->pFound->bSymbol) {
        do {
          s++;
        } while (s->bSymbol != p->pFound->bSymbol);
        if (s[0].bFreq >= s[-1].bFreq) {
          SwapSyms(&s[0], &s[-1]);
          s--;
        }
      }
      if (s->bFreq < MAX_FREQ - 9) {
        s->bFreq += 2;
        c->wSummFreq += 2;
      }
    }
  }
  c = p->pMaxContext;
  if (p->uOrderFall == 0 && uFSucc != 0) {
    cs = CreateSuccessors(p, TRUE, s, p->pMinContext);
    if (cs == NULL) {
      SetSucc(p->pFound, 0);
      RestoreModel(p, c);
    } else {
      SetSucc(p->pFound, Ref(p, cs));
      p->pMaxContext = cs;
    }
    return;
  }
  *p->pbText++ = p->pFound->bSymbol;
  uSucc = Ref(p, p->pbText);
  if (p->pbText >= p->pbUnitsStart) {
    RestoreModel(p, c);
    return;
  }
  if (uFSucc == 0) {
    cs = ReduceOrder(p, s, p->pMinContext);
    if (cs == NULL) {
      RestoreModel(p, c);
      return;
    }
    uFSucc = Ref(p, cs);
  } else if (Ptr(p, uFSucc) < p->pbUnitsStart) {
    cs = CreateSuccessors(p, FALSE, s, p->pMinContext);
    if (cs == NULL) {
      RestoreModel(p, c);
      return;
    }
    uFSucc = Ref(p, cs);
  }
  if (--p->uOrderFall == 0) {
    uSucc = uFSucc;
    p->pbText -= (p->pMaxContext != p->pMinContext);
  }
  s0 = p->pMinContext->wSummFreq - (ns = p->pMinContext->bNumStats) - uFFreq;
  bFlag = (unsigned char)(0x08 * (bFSymbol >= 0x40));
  for (; c != p->pMinContext; c = Suffix(p, c)) {
    if ((ns1 = c->bNumStats) != 0) {
      if ((ns1 & 1) != 0) {
        // The symbols' block grows by one unit.
        uOldNU = (ns1 + 1) >> 1;
        i = U2I(p, uOldNU);
        if (i != U2I(p, uOldNU + 1)) {
          pv = AllocUnits(p, i + 1);
          if (pv == NULL) {
            RestoreModel(p, c);
            return;
          }
          CopyUnits(pv, Stats(p, c), uOldNU);
          InsertNode(p, Stats(p, c), i);
          c->uStats = Ref(p, pv);
        }
      }
      c->wSummFreq = (unsigned short)(c->wSummFreq + (3 * ns1 + 1 < ns));
    } else {
      s2 = (PpmdSym*)AllocUnits(p, 0);
      if (s2 == NULL) {
        RestoreModel(p, c);
        return;
      }
      *s2 = *OneSym(c);
      c->uStats = Ref(p, s2);
      if (s2->bFreq < MAX_FREQ / 4 - 1)
        s2->bFreq <<= 1;
      else
        s2->bFreq = MAX_FREQ - 4;
      c->wSummFreq = (unsigned short)(s2->bFreq + p->uInitEsc + (ns > 2));
    }
    cf = 2 * uFFreq * (c->wSummFreq + 6);
    sf = s0 + c->wSummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->wSummFreq += 4;
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->wSummFreq = (unsigned short)(c->wSummFreq + cf);
    }
    s2 = Stats(p, c) + ns1 + 1;
    SetSucc(s2, uSucc);
    s2->bSymbol = bFSymbol;
    s2->bFreq = (unsigned char)cf;
    c->bFlags |= bFlag;
    c->bNumStats = (unsigned char)(ns1 + 1);
  }
  p->pMaxContext = p->pMinContext = Ctx(p, uFSucc);
}

// Rescale: the context's counts halved, its symbols kept in order of
// count, those at zero dropped.
static void Rescale(PpmdState* p) {
  unsigned int i;
  unsigned int uAdder;
  unsigned int uSum;
  unsigned int uEsc;
  unsigned int cStats;
  unsigned int n0;
  unsigned int n1;
  PpmdContext* mc = p->pMinContext;
  PpmdSym* aStats = Stats(p, mc);
  PpmdSym* s = p->pFound;
  PpmdSym* s1;
  PpmdSym t;

  t = *s;
  for (; s != aStats; s--) s[0] = s[-1];
  *s = t;
  uEsc = mc->wSummFreq - s->bFreq;
  s->bFreq += 4;
  uAdder = p->uOrderFall != 0;
  s->bFreq = (unsigned char)((s->bFreq + uAdder) >> 1);
  uSum = s->bFreq;
  i = mc->bNumStats;
  do {
    uEsc -= (++s)->bFreq;
    s->bFreq = (unsigned char)((s->bFreq + uAdder) >> 1);
    uSum += s->bFreq;
    if (s[0].bFreq > s[-1].bFreq) {
      s1 = s;
      t = *s1;
      do {
        s1[0] = s1[-1];
      } while (--s1 != aStats && t.bFreq > s1[-1].bFreq);
      *s1 = t;
    }
  } while (--i);
  if (s->bFreq == 0) {
    cStats = mc->bNumStats;
    do {
      i++;
    } while ((--s)->bFreq == 0);
    uEsc += i;
    mc->bNumStats = (unsigned char)(mc->bNumStats - i);
    if (mc->bNumStats == 0) {
      t = *aStats;
      t.bFreq = (unsigned char)((2 * t.bFreq + uEsc - 1) / uEsc);
      if (t.bFreq > MAX_FREQ / 3) t.bFreq = MAX_FREQ / 3;
      InsertNode(p, aStats, U2I(p, (cStats + 2) >> 1));
      mc->bFlags = (unsigned char)((mc->bFlags & 0x10) + 0x08 * (t.bSymbol >= 0x40));
      *(p->pFound = OneSym(mc)) = t;
      return;
    }
    n0 = (cStats + 2) >> 1;
    n1 = (mc->bNumStats + 2) >> 1;
    if (n0 != n1) mc->uStats = Ref(p, ShrinkUnits(p, aStats, n0, n1));
    mc->bFlags &= ~0x08;
    s = Stats(p, mc);
    mc->bFlags |= 0x08 * (s->bSymbol >= 0x40);
    i = mc->bNumStats;
    do {
      mc->bFlags |= 0x08 * ((++s)->bSymbol >= 0x40);
    } while (--i);
  }
  mc->wSummFreq = (unsigned short)(uSum + uEsc - (uEsc >> 1));
  mc->bFlags |= 0x04;
  p->pFound = Stats(p, mc);
}

// MakeEscFreq: the escape's estimate for a context whose cMasked
// symbols are masked, and the estimate to update.
static PpmdSee* MakeEscFreq(PpmdState* p, unsigned int cMasked, unsigned int* puEsc) {
  PpmdContext* mc = p->pMinContext;
  PpmdSee* see;
  unsigned int r;
  unsigned int ns = mc->bNumStats;

  if (ns == 0xFF) {
    *puEsc = 1;
    return &p->seeDummy;
  }
  see = p->aSee[(unsigned int)p->abNS2Indx[ns + 2] - 3] + (mc->wSummFreq > 11 * (ns + 1)) +
        2 * (unsigned int)(2 * ns < ((unsigned int)Suffix(p, mc)->bNumStats + cMasked)) + mc->bFlags;
  r = see->uSumm >> see->bShift;
  see->uSumm = (unsigned short)(see->uSumm - r);
  *puEsc = r + (r == 0);
  return see;
}

static void UpdateSee(PpmdSee* see) {
  if (see->bShift < PERIOD_BITS && --see->bCount == 0) {
    see->uSumm = (unsigned short)(see->uSumm << 1);
    see->bCount = (unsigned char)(3 << see->bShift++);
  }
}

static void NextContext(PpmdState* p) {
  PpmdContext* c = Ctx(p, Succ(p->pFound));

  if (p->uOrderFall == 0 && (unsigned char*)c >= p->pbUnitsStart) {
    p->pMinContext = p->pMaxContext = c;
  } else {
    UpdateModel(p);
    p->pMinContext = p->pMaxContext;
  }
}

// Found in the first context tried, not its first symbol.
static void Update1(PpmdState* p) {
  PpmdSym* s = p->pFound;

  s->bFreq += 4;
  p->pMinContext->wSummFreq += 4;
  if (s[0].bFreq > s[-1].bFreq) {
    SwapSyms(&s[0], &s[-1]);
    p->pFound = --s;
    if (s->bFreq > MAX_FREQ) Rescale(p);
  }
  NextContext(p);
}

// Found as the first context's first symbol.
static void Update1First(PpmdState* p) {
  p->uPrevSuccess = (2 * p->pFound->bFreq >= p->pMinContext->wSummFreq);
  p->nRunLength += (int)p->uPrevSuccess;
  p->pMinContext->wSummFreq += 4;
  if ((p->pFound->bFreq += 4) > MAX_FREQ) Rescale(p);
  NextContext(p);
}

// Found in a context of one symbol.
static void UpdateBin(PpmdState* p) {
  p->pFound->bFreq = (unsigned char)(p->pFound->bFreq + (p->pFound->bFreq < 196));
  p->uPrevSuccess = 1;
  p->nRunLength++;
  NextContext(p);
}

// Found after an escape.
static void Update2(PpmdState* p) {
  p->pMinContext->wSummFreq += 4;
  if ((p->pFound->bFreq += 4) > MAX_FREQ) Rescale(p);
  p->nRunLength = p->nInitRL;
  UpdateModel(p);
  p->pMinContext = p->pMaxContext;
}

// The range coder.

static unsigned int ReadByte(PpmdState* p) {
  if (p->pbRead == p->pbReadEnd) {
    p->fOverrun = TRUE;
    return 0;
  }
  return *p->pbRead++;
}

// Threshold: the count the code stands at, out of uTotal; uTotal or more
// when the coder cannot divide its range so finely (no stream does that).
static unsigned int Threshold(PpmdState* p, unsigned int uTotal) {
  p->uRange /= uTotal;
  if (p->uRange == 0) {
    p->fBroken = TRUE;
    return uTotal;
  }
  return p->uCode / p->uRange;
}

static void Decode(PpmdState* p, unsigned int uStart, unsigned int uSize) {
  uStart *= p->uRange;
  p->uLow += uStart;
  p->uCode -= uStart;
  p->uRange *= uSize;
  while ((p->uLow ^ (p->uLow + p->uRange)) < RC_TOP ||
         (p->uRange < RC_BOT && ((p->uRange = (0 - p->uLow) & (RC_BOT - 1)), 1))) {
    if (p->uRange == 0) {
      p->fBroken = TRUE;
      return;
    }
    p->uCode = (p->uCode << 8) | ReadByte(p);
    p->uRange <<= 8;
    p->uLow <<= 8;
  }
}

static unsigned short* BinSumm(PpmdState* p) {
  PpmdContext* mc = p->pMinContext;

  return &p->awBinSumm[p->abNS2Indx[OneSym(mc)->bFreq - 1]][p->abNS2BSIndx[Suffix(p, mc)->bNumStats] +
                                                            p->uPrevSuccess + mc->bFlags +
                                                            ((p->nRunLength >> 26) & 0x20)];
}

// DecodeSymbol: the next byte, SYM_END for the end marker, or SYM_BAD.
static int DecodeSymbol(PpmdState* p) {
  unsigned char abMask[256];
  PpmdSym* aps[256];
  PpmdSym* s;
  PpmdSym** pps;
  PpmdSee* see;
  unsigned short* pwProb;
  unsigned int i;
  unsigned int uCount;
  unsigned int uHi;
  unsigned int uSum;
  unsigned int cMasked;
  unsigned int cNum;
  unsigned char bSym;

  if (p->pMinContext->bNumStats != 0) {
    s = Stats(p, p->pMinContext);
    uCount = Threshold(p, p->pMinContext->wSummFreq);
    if (uCount < (uHi = s->bFreq)) {
      Decode(p, 0, s->bFreq);
      p->pFound = s;
      bSym = s->bSymbol;
      Update1First(p);
      return bSym;
    }
    p->uPrevSuccess = 0;
    i = p->pMinContext->bNumStats;
    do {
      if ((uHi += (++s)->bFreq) > uCount) {
        Decode(p, uHi - s->bFreq, s->bFreq);
        p->pFound = s;
        bSym = s->bSymbol;
        Update1(p);
        return bSym;
      }
    } while (--i);
    if (uCount >= p->pMinContext->wSummFreq) return SYM_BAD;
    Decode(p, uHi, p->pMinContext->wSummFreq - uHi);
    memset(abMask, 0xFF, sizeof(abMask));
    abMask[s->bSymbol] = 0;
    i = p->pMinContext->bNumStats;
    do {
      abMask[(--s)->bSymbol] = 0;
    } while (--i);
  } else {
    pwProb = BinSumm(p);
    p->uRange >>= 14;
    if (p->uRange == 0) return SYM_BAD;
    if (p->uCode / p->uRange < *pwProb) {
      Decode(p, 0, *pwProb);
      *pwProb =
          (unsigned short)(*pwProb + (1 << INT_BITS) - ((*pwProb + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS));
      bSym = (p->pFound = OneSym(p->pMinContext))->bSymbol;
      UpdateBin(p);
      return bSym;
    }
    Decode(p, *pwProb, (1 << 14) - *pwProb);
    *pwProb = (unsigned short)(*pwProb - ((*pwProb + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS));
    p->uInitEsc = s_rgExpEscape[*pwProb >> 10];
    memset(abMask, 0xFF, sizeof(abMask));
    abMask[OneSym(p->pMinContext)->bSymbol] = 0;
    p->uPrevSuccess = 0;
  }
  for (;;) {
    if (p->fBroken) return SYM_BAD;
    cMasked = p->pMinContext->bNumStats;
    do {
      p->uOrderFall++;
      if (p->pMinContext->uSuffix == 0) return SYM_END;
      p->pMinContext = Suffix(p, p->pMinContext);
    } while (p->pMinContext->bNumStats == cMasked);
    uHi = 0;
    s = Stats(p, p->pMinContext);
    i = 0;
    cNum = p->pMinContext->bNumStats - cMasked;
    do {
      if (abMask[s->bSymbol]) {
        uHi += s->bFreq;
        aps[i++] = s;
      }
      s++;
    } while (i != cNum);
    see = MakeEscFreq(p, cMasked, &uSum);
    uSum += uHi;
    uCount = Threshold(p, uSum);
    if (uCount < uHi) {
      pps = aps;
      for (uHi = 0; (uHi += (*pps)->bFreq) <= uCount; pps++) {
      }
      s = *pps;
      Decode(p, uHi - s->bFreq, s->bFreq);
      UpdateSee(see);
      p->pFound = s;
      bSym = s->bSymbol;
      Update2(p);
      return bSym;
    }
    if (uCount >= uSum) return SYM_BAD;
    Decode(p, uHi, uSum - uHi);
    see->uSumm = (unsigned short)(see->uSumm + uSum);
    do {
      abMask[aps[--i]->bSymbol] = 0;
    } while (i != 0);
  }
}

// The stream.

void StartPpmd(PpmdState* p, unsigned long long cbSize) {
  p->nMode = MODE_HEADER;
  p->cbLeft = cbSize;
  p->cbHeader = 0;
  p->cbHold = 0;
  p->pbPages = NULL;
  p->fOverrun = FALSE;
  p->fBroken = FALSE;
}

void EndPpmd(PpmdState* p) {
  if (p->pbPages != NULL) VirtualFree(p->pbPages, 0, MEM_RELEASE);
  p->pbPages = NULL;
}

// StartModel: the header read; the heap taken and the model readied.
static int StartModel(PpmdState* p) {
  unsigned int w = (unsigned int)p->abHeader[0] | (unsigned int)p->abHeader[1] << 8;
  unsigned long long cbHeap = ((unsigned long long)((w >> 4) & 0xFF) + 1) << 20;

  p->uMaxOrder = (w & 0x0F) + 1;
  p->uRestore = w >> 12;
  if (p->uMaxOrder < PPMD_ORDER_MIN || p->uRestore > 1) return PPMD_DAMAGED;
  if (cbHeap > DECODER_MEMORY_MAX) return PPMD_NOMEMORY;
  p->pbPages = (unsigned char*)VirtualAlloc(NULL, (DWORD)cbHeap + HEAP_ALIGN + UNIT_SIZE,
                                            MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p->pbPages == NULL) return PPMD_NOMEMORY;
  p->cbHeap = (unsigned int)cbHeap;
  p->pbBase = p->pbPages;
  MakeTables(p);
  RestartModel(p);
  p->seeDummy.bShift = PERIOD_BITS;
  p->seeDummy.uSumm = 0;
  p->seeDummy.bCount = 64;
  return PPMD_MORE;
}

// Step: one step of the stream on the input at pbRead, output into *ppbOut.
// PPMD_MORE to go on, PPMD_END, PPMD_DAMAGED.
static int Step(PpmdState* p, unsigned char** ppbOut) {
  unsigned int i;
  int n;

  switch (p->nMode) {
    case MODE_CODE:
      p->uLow = 0;
      p->uRange = 0xFFFFFFFF;
      p->uCode = 0;
      for (i = 0; i < 4; i++) p->uCode = (p->uCode << 8) | ReadByte(p);
      if (p->uCode == 0xFFFFFFFF) return PPMD_DAMAGED;
      p->nMode = p->cbLeft > 0 ? MODE_SYMBOLS : MODE_MARKER;
      return PPMD_MORE;
    case MODE_SYMBOLS:
      n = DecodeSymbol(p);
      if (n < 0 || p->fBroken) return PPMD_DAMAGED;
      *(*ppbOut)++ = (unsigned char)n;
      if (--p->cbLeft == 0) p->nMode = MODE_MARKER;
      return PPMD_MORE;
    default:  // MODE_MARKER: the marker, and the coder's code at zero there
      n = DecodeSymbol(p);
      if (n != SYM_END || p->fBroken || p->uCode != 0) return PPMD_DAMAGED;
      p->nMode = MODE_DONE;
      return PPMD_END;
  }
}

// Wants: whether a step could still be taken with this output: room for
// a byte, or a step that gives none.
static BOOL Wants(const PpmdState* p, const unsigned char* pbMade, const unsigned char* pbOutEnd) {
  return pbMade < pbOutEnd || p->nMode != MODE_SYMBOLS;
}

// Steps: steps on pbIn[0..cbIn) while at least SYMBOL_NEED bytes are left
// (to the end when fFinal) and the output has room; *pcbRead says what was
// read. PPMD_MORE when it stopped for either, PPMD_END, PPMD_DAMAGED.
static int Steps(PpmdState* p, const unsigned char* pbIn, size_t cbIn, BOOL fFinal, unsigned char** ppbOut,
                 unsigned char* pbOutEnd, size_t* pcbRead) {
  int n = PPMD_MORE;

  p->pbRead = pbIn;
  p->pbReadEnd = pbIn + cbIn;
  while (Wants(p, *ppbOut, pbOutEnd)) {
    if ((size_t)(p->pbReadEnd - p->pbRead) < SYMBOL_NEED && !fFinal) break;
    n = Step(p, ppbOut);
    // A symbol that reads past the end of the input is cut short (or, when
    // more input may follow, read more than any symbol can).
    if (p->fOverrun) n = PPMD_DAMAGED;
    if (n != PPMD_MORE) break;
  }
  *pcbRead = (size_t)(p->pbRead - pbIn);
  return n;
}

// RunPpmd: the header, then the data. Input short of what a symbol may
// read waits in abHold for the next call's, ahead of it. Should the stream
// end inside bytes held from an earlier call, none of this call's input is
// used: what followed the stream there is not given back.
int RunPpmd(PpmdState* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
            size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade) {
  unsigned char* pbMade = pbOut;
  unsigned char* pbOutEnd = pbOut + cbOut;
  size_t cbUsed = 0;
  size_t cbRead;
  size_t cbAdd;
  size_t cbHeld;
  int n = PPMD_MORE;

  *pcbInUsed = 0;
  *pcbOutMade = 0;
  if (p->nMode == MODE_DONE) return PPMD_END;
  if (p->nMode == MODE_BAD) return PPMD_DAMAGED;
  if (p->nMode == MODE_HEADER) {
    while (p->cbHeader < 2 && cbUsed < cbIn) p->abHeader[p->cbHeader++] = pbIn[cbUsed++];
    *pcbInUsed = cbUsed;
    if (p->cbHeader < 2) return fLastIn ? PPMD_DAMAGED : PPMD_MORE;
    n = StartModel(p);
    if (n != PPMD_MORE) {
      p->nMode = MODE_BAD;
      return n;
    }
    p->nMode = MODE_CODE;
  }
  if (p->cbHold > 0) {
    // The held bytes (fewer than a symbol may read) with new ones after
    // them; once the decoder reads past the held ones, it goes on in the
    // new input itself.
    cbHeld = p->cbHold;
    cbAdd = cbIn - cbUsed;
    if (cbAdd > PPMD_HOLD - cbHeld) cbAdd = PPMD_HOLD - cbHeld;
    memcpy(p->abHold + cbHeld, pbIn + cbUsed, cbAdd);
    n = Steps(p, p->abHold, cbHeld + cbAdd, fLastIn && cbUsed + cbAdd == cbIn, &pbMade, pbOutEnd, &cbRead);
    if (cbRead >= cbHeld) {
      p->cbHold = 0;
      cbUsed += cbRead - cbHeld;
    } else {
      memmove(p->abHold, p->abHold + cbRead, cbHeld + cbAdd - cbRead);
      p->cbHold = (unsigned int)(cbHeld - cbRead);
      if (n == PPMD_MORE && Wants(p, pbMade, pbOutEnd)) {
        // Still short of what a symbol may read: the new bytes are held too.
        p->cbHold += (unsigned int)cbAdd;
        cbUsed += cbAdd;
      }
    }
  }
  if (n == PPMD_MORE && p->cbHold == 0 && Wants(p, pbMade, pbOutEnd)) {
    n = Steps(p, pbIn + cbUsed, cbIn - cbUsed, fLastIn, &pbMade, pbOutEnd, &cbRead);
    cbUsed += cbRead;
    if (n == PPMD_MORE && Wants(p, pbMade, pbOutEnd) && cbUsed < cbIn) {
      memcpy(p->abHold, pbIn + cbUsed, cbIn - cbUsed);
      p->cbHold = (unsigned int)(cbIn - cbUsed);
      cbUsed = cbIn;
    }
  }
  *pcbInUsed = cbUsed;
  *pcbOutMade = (size_t)(pbMade - pbOut);
  if (n == PPMD_MORE && fLastIn && cbUsed == cbIn && Wants(p, pbMade, pbOutEnd)) n = PPMD_DAMAGED;
  if (n == PPMD_DAMAGED) p->nMode = MODE_BAD;
  if (n == PPMD_END) p->cbHold = 0;
  return n;
}
