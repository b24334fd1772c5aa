// PPMd variant I, revision 1 (ZIP method 98): a context model of orders 2
// to 16 over a heap of 1 to 256 MiB, driven by a carry-less range coder.
// The data starts with two little-endian bytes: bits 0-3 the order less
// one, bits 4-11 the heap's size in MiB less one, bits 12-15 what is done
// when the heap is full (0 start again, 1 cut the model down). No library
// decodes it, so it is ours: streaming with any chunking of input and
// output; the heap is the header's size in pages from the kernel, the
// rest of the state inline.
#pragma once

#include <stddef.h>

#include "platform/types.h"

#define PPMD_MORE 0
#define PPMD_END 1
#define PPMD_DAMAGED -1
#define PPMD_NOMEMORY -2

#define PPMD_ORDER_MIN 2
#define PPMD_ORDER_MAX 16
#define PPMD_INDEXES 38  // sizes of free block, in units of 12 bytes
#define PPMD_HOLD 192    // input bytes kept between calls: twice what one symbol may read

// A secondary escape estimate, for contexts whose symbols were masked.
typedef struct PpmdSee {
  unsigned short uSumm;
  unsigned char bShift;
  unsigned char bCount;
} PpmdSee;

struct PpmdContext;
struct PpmdSym;

typedef struct PpmdState {
  int nMode;                  // header, the coder's first bytes, symbols, the end marker, done, damaged
  unsigned long long cbLeft;  // bytes still to give before the end marker
  unsigned char abHeader[2];  // the two-byte header, gathered across calls
  unsigned int cbHeader;      // its bytes gathered
  unsigned int uMaxOrder;
  unsigned int uRestore;    // 0 start again, 1 cut off
  unsigned int cbHeap;      // the model's heap, as the header gives it
  unsigned char* pbPages;   // what the kernel gave: the heap at its start
  unsigned char* pbBase;    // offsets in the model count from here
  unsigned char* pbLoUnit;  // the free gap between the units below and the contexts above
  unsigned char* pbHiUnit;
  unsigned char* pbText;        // the text area: symbols seen, at the bottom of the heap
  unsigned char* pbUnitsStart;  // where the units start, above the text
  unsigned int uGlueCount;
  struct PpmdContext* pMinContext;
  struct PpmdContext* pMaxContext;
  struct PpmdSym* pFound;
  unsigned int uOrderFall;
  unsigned int uInitEsc;
  unsigned int uPrevSuccess;
  int nRunLength;
  int nInitRL;
  unsigned int uRange;  // the range coder
  unsigned int uCode;
  unsigned int uLow;
  const unsigned char* pbRead;  // the input being read: past its end reads give 0 and say so
  const unsigned char* pbReadEnd;
  BOOL fOverrun;
  BOOL fBroken;  // the coder reached a state no stream makes
  unsigned char abHold[PPMD_HOLD];
  unsigned int cbHold;
  unsigned char abIndx2Units[PPMD_INDEXES];
  unsigned char abUnits2Indx[128];
  unsigned int auFreeList[PPMD_INDEXES];
  unsigned int auStamps[PPMD_INDEXES];
  unsigned char abNS2BSIndx[256];
  unsigned char abNS2Indx[260];
  PpmdSee seeDummy;
  PpmdSee aSee[24][32];
  unsigned short awBinSumm[25][64];
} PpmdState;

void StartPpmd(PpmdState* p, unsigned long long cbSize);
int RunPpmd(PpmdState* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn, unsigned char* pbOut,
            size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade);
void EndPpmd(PpmdState* p);
