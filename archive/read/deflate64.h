// Deflate64 (ZIP method 9): deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (lengths 3 to 65538) and distance codes 30 and 31
// (to 65536 back). A plain deflate stream does not decode the same
// through it wherever it uses length code 285 (a match of 258 bytes, with
// no extra bits in deflate): here that code reads 16 extra bits. No
// library decodes it, so it is ours: streaming, with any chunking of input
// and output, its window and tables inline, nothing allocated, and a plain
// struct copy of the state is a checkpoint.
#pragma once

#include <stddef.h>

#include "platform/types.h"

#define D64_WINDOW 65536     // bytes kept for matches: the farthest distance
#define D64_LEN_ROOT 10      // bits looked up at once for a literal or length
#define D64_DIST_ROOT 8      // bits looked up at once for a distance
#define D64_LEN_TABLE 2048   // entries of the literal/length table and its sub-tables
#define D64_DIST_TABLE 1024  // entries of the distance table and its sub-tables
#define D64_CODELEN_ROOT 7   // the code-length code's longest code: one level

#define D64_MORE 0
#define D64_END 1
#define D64_DAMAGED -1

// One table entry: what the next bits stand for.
typedef struct Deflate64Code {
  unsigned char op;    // D64_OP_* with the extra bits or the sub-table's bits in its low bits
  unsigned char bits;  // bits of the code at this level
  unsigned short val;  // the literal, the base length or distance, or the sub-table's offset
} Deflate64Code;

typedef struct Deflate64State {
  int nMode;                       // where the decoding stands: a header, a stored block, codes, a match
  BOOL fLastBlock;                 // the block under way is the stream's last
  unsigned long long ullBits;      // input bits taken and not used, the next in the lowest bit
  unsigned int cBits;              // how many
  unsigned int cbStored;           // bytes of the stored block still to copy
  unsigned int cLens;              // literal/length codes of the dynamic block
  unsigned int cDists;             // distance codes
  unsigned int cCodeLens;          // code-length codes
  unsigned int iLen;               // the next code length to read
  unsigned int uLength;            // the match under way: bytes still to copy
  unsigned int uDistance;          // and how far back
  unsigned int uExtra;             // extra bits wanted for the length or distance
  unsigned int uBase;              // its base
  unsigned char abLens[288 + 32];  // code lengths of the dynamic block
  Deflate64Code aCodeLens[1 << D64_CODELEN_ROOT];
  Deflate64Code aLens[D64_LEN_TABLE];
  Deflate64Code aDists[D64_DIST_TABLE];
  unsigned int iWindow;                // where the next byte goes in abWindow
  unsigned int cbWindow;               // bytes in abWindow, up to D64_WINDOW
  unsigned int uLongest;               // the longest match seen
  unsigned int uFarCodes;              // bit 0: distance code 30 was used, bit 1: code 31
  unsigned char abWindow[D64_WINDOW];  // the last bytes given, in a ring
} Deflate64State;

void StartDeflate64(Deflate64State* p);
int RunDeflate64(Deflate64State* p, const unsigned char* pbIn, size_t cbIn, BOOL fLastIn,
                 unsigned char* pbOut, size_t cbOut, size_t* pcbInUsed, size_t* pcbOutMade);
