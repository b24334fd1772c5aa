// Decoding an xz or bzip2 entry by blocks, many at once on the pool, into
// the entry's temporary. The step machine starts it once the entry's
// reader and temporary are open, and steps it until it answers; anything
// it cannot vouch for sends the entry back to the one-stream reader,
// which is still at its start.
//
// xz: the stream's footer and index give every block's place and size;
// each task decodes a block and writes it at its place in the file.
// bzip2: the blocks are found by their 48-bit mark at any bit; each task
// decodes one as a one-block stream built on the fly, into a buffer of
// its slot, which the step machine writes in order.
#pragma once

#include <bzlib.h>
#include <lzma.h>

#include "platform/kernel/pool.h"
#include "platform/types.h"

#define BLOCK_SLOTS 32               // blocks under way at once, at most (two per pool thread)
#define BLOCK_OUT (2 * 1024 * 1024)  // a block's output kept in its slot: a 900k bzip2 block with room
#define BLOCK_IN (64 * 1024)         // compressed bytes fed to a decoder at a time
#define BLOCK_RAW (32 * 1024)        // compressed bytes read at a time to be shifted for bzip2
#define BLOCK_SCAN (1024 * 1024)     // compressed bytes looked through at a time for bzip2's marks
#define BLOCK_SCAN_TAIL 16  // bytes read past a scan window: a mark and its CRC (14 bytes) across its end
#define BLOCKS_FROM (1024 * 1024)  // entries this large and larger are decoded by blocks

// What StepBlocks answers.
enum {
  BLOCKS_MORE,     // call again
  BLOCKS_DONE,     // the file is whole, its size and CRC-32 the record's
  BLOCKS_SERIAL,   // the entry goes to the one-stream reader: the file is empty again
  BLOCKS_DAMAGED,  // every block decoded, and the whole does not match the record
  BLOCKS_FAILED,   // a write failed: errno in BLOCKDECODE's nErr
};

// A one-block bzip2 stream fed from the archive: "BZh" and the level, the
// block's bits shifted to a byte boundary, the end mark and the block's
// CRC standing for the stream's.
struct BZBLOCK {
  bz_stream bzs;
  BOOL fStarted;
  int fd;
  unsigned long long ullPayload;  // where the entry's data starts in the file
  unsigned long long ullBit;      // the next bit of the block to feed, from the data's start
  unsigned long long ullEndBit;   // the bit after its last
  unsigned long ulCrc;            // the block's CRC, from its header
  char cLevel;
  const LONG* plStop;  // the flags that stop it
  const LONG* plCancel;
  int nPart;                   // 0: the stream's header next, 1: the block's bits, 2: the end, 3: all fed
  unsigned long long ullBits;  // bits waiting to be fed, high first
  int cBits;
  unsigned char* pbIn;   // BLOCK_IN bytes: the stream fed to libbz2
  unsigned char* pbRaw;  // BLOCK_RAW bytes: the archive's bytes read
  unsigned int ibIn;
  unsigned int cbIn;
};

// A block under way, or done and waiting for its turn.
struct BLOCKSLOT {
  HTASK hTask;
  struct EXTRACTJOB* pJob;
  int iSlot;
  LONG lState;                    // (shared with its task)
  unsigned long long ullStart;    // xz: its first byte in the data; bzip2: its first bit
  unsigned long long ullEnd;      // xz: the byte after its last; bzip2: the bit after its last
  unsigned long long ullOut;      // xz: where its output goes in the file
  unsigned long long cbOut;       // xz: its uncompressed size
  unsigned long long cbUnpadded;  // xz: the index's unpadded size
  unsigned long ulCrc;            // CRC-32 of its output
  unsigned long ulBlockCrc;       // bzip2: the CRC its header gives
  char cLevel;                    // bzip2: its stream's level
  lzma_check check;               // xz: its stream's check
  unsigned long long cbMade;      // after the task, the bytes it made
  int nErr;                       // a failed write's errno
  BZBLOCK bz;
};

// The block decoding of the current entry.
struct BLOCKDECODE {
  BOOL fActive;
  unsigned int uMethod;
  LONG lStop;  // set for the tasks to stop (shared)
  HTASKGROUP hGroup;
  int cSlots;                     // slots used
  int iHead;                      // the oldest slot under way
  int cBusy;                      // slots under way
  unsigned long long ullPayload;  // where the entry's data starts in the file
  unsigned long long cbPayload;   // its bytes
  unsigned long long cbTaken;     // output taken in order
  unsigned long ulCrc;            // CRC-32 of the output taken in order
  BOOL fAllGiven;                 // every block is handed to a slot
  int nErr;                       // BLOCKS_FAILED's errno
  // xz
  lzma_index* pIndex;
  lzma_index_iter iter;
  lzma_check check;
  // bzip2
  char cLevel;
  unsigned long long ullMark;    // the bit where the block not yet handed starts
  unsigned long ulMarkCrc;       // its CRC
  unsigned long ulCombined;      // the stream's CRC over the blocks found so far
  char cNextLevel;               // the next stream's level, for the blocks after the one just given
  unsigned long long ullScan;    // the next byte to look at for a mark
  unsigned long long ullWindow;  // the scan window's first byte
  unsigned int cbWindow;         // its bytes (a tail of zeros after the data's end)
  BOOL fSerialBlock;             // the head block overflowed its slot: decoded here
  unsigned short rgwMarks[2][256];  // for each byte, the marks whose second and third bytes it can be
  BZBLOCK serial;
  BLOCKSLOT rgSlots[BLOCK_SLOTS];
};

// The buffers, taken from the kernel's pages for the job's first entry
// decoded by blocks and never cleared as a whole: an extraction that
// decodes no blocks has none.
struct BLOCKBUFFERS {
  unsigned char abOut[BLOCK_SLOTS][BLOCK_OUT];
  unsigned char abIn[BLOCK_SLOTS + 1][BLOCK_IN];  // the last for the block decoded here
  unsigned char abRaw[BLOCK_SLOTS + 1][BLOCK_RAW];
  unsigned char abScan[BLOCK_SCAN + BLOCK_SCAN_TAIL];
};

struct EXTRACTJOB;

// TakesBlocks: whether the current entry is one block decoding is for
// (xz or bzip2, large, not encrypted, with threads to share it).
BOOL TakesBlocks(const EXTRACTJOB* pJob);
// StartBlocks: whether the current entry (its reader open at its start,
// its temporary open and empty) is decoded by blocks; when not, nothing
// was started.
BOOL StartBlocks(EXTRACTJOB* pJob);
// StepBlocks: takes the blocks done, in order, and hands out more, waiting
// at most msWait for one. A BLOCKS_ answer; after any but BLOCKS_MORE the
// tasks are ended.
int StepBlocks(EXTRACTJOB* pJob, DWORD msWait);
// EndBlocks: the tasks are told to stop and waited for; nothing is left
// started. Safe when none was.
void EndBlocks(EXTRACTJOB* pJob);
