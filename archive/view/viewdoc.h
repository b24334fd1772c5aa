// The viewer's document: one entry read in bounded memory, shown as text
// (UTF-8, UTF-16 with a byte-order mark, or Windows-1252, wrapped at the
// row's width, tabs to the next multiple of 8) or as a hex dump. A window
// of the decompressed data is kept around the view; moving past it reads
// on, moving back before it reads again from the nearest checkpoint of the
// reader taken on the way (or from the start). Row starts are marked along
// the way, so a row above the view is found by laying out from a near mark
// instead of from the start.
#pragma once

#include "archive/view/entrywindow.h"

#define VIEW_WINDOW WINDOW_MAX             // decompressed bytes kept around the view, at most
#define VIEW_MIN_WINDOW WINDOW_MIN         // ... at least, whatever size the entry gives
#define VIEW_SAMPLE 65536u                 // bytes looked at to tell text from binary
#define VIEW_MAX_MARKS 65536               // row starts kept, in order, at most; thinned out when full
#define VIEW_MIN_MARKS 64                  // ... at least, whatever size the entry gives
#define VIEW_MARK_STEP 4096u               // bytes between marks at first
#define VIEW_SCAN_BACK 65536u              // bytes looked back for a line break
#define VIEW_TAIL_FROM (4ull * VIEW_WINDOW)  // End goes by the index when farther than this from the end (xz)
#define VIEW_MAX_COLUMNS 64
#define VIEW_MAX_ROWS 64
#define VIEW_ROW_UNITS (2 * VIEW_MAX_COLUMNS + 1)  // a row's text: a character may take two units

#define VIEW_BINARY 0
#define VIEW_UTF8 1
#define VIEW_UTF16LE 2
#define VIEW_UTF16BE 3
#define VIEW_CP1252 4

#define VIEW_AS_TEXT 0
#define VIEW_AS_HEX 1

#define VIEW_MOVE_NONE 0
#define VIEW_MOVE_END 1   // to the last screen
#define VIEW_MOVE_TEXT 2  // from hex to text, at the row that holds the top byte

// A character's measure on the screen: its width in pixels, answered, and
// in the terminal's columns, in *pcColumns (1 unless it is wide).
typedef int (*VIEWCHARWIDTH)(unsigned long ch, int* pcColumns);

// How a document measures its rows, given as it opens and kept as it was
// given. With a character's measure, rows are laid out by both: a row ends
// where its next character would pass cColumns or cxRow, and the hex row
// is the widest that fits both. Without one each character takes a column.
typedef struct VIEWMEASURES {
  VIEWCHARWIDTH pfnCharWidth;  // a character's measure, or null
  VIEWCHARWIDTH pfnHexWidth;   // in the face hex rows are shown in (a fixed-width one), or null for the text's
  int cxRow;                   // a row's width in pixels
} VIEWMEASURES;

typedef struct ViewDoc {
  EntryWindow win;              // the entry's bytes around the view, and the reader's checkpoints
  int nEncoding;                // VIEW_BINARY or the text's encoding
  int nMode;                    // VIEW_AS_TEXT or VIEW_AS_HEX
  int cColumns;                 // characters in a row
  int cRows;                    // rows on a screen
  int cbHexRow;                 // bytes in a hex row
  int cHexDigits;               // digits of a hex offset
  VIEWMEASURES measures;        // given as it opened
  unsigned long long ibText;    // the text's first byte, past a byte-order mark
  unsigned long long ibTop;     // the first byte of the top row
  unsigned long long cbMarkStep;
  int cMarks;
  int cMarkSlots;  // room in rgMarks: a power of two, VIEW_MIN_MARKS to VIEW_MAX_MARKS, by the entry's size
  BOOL fEndShown;  // the screen last given shows the end of the data
  // A move laid out in steps (ViewMoveOn); the view stays where it was
  // until it is done.
  int nMove;                         // VIEW_MOVE_*
  BOOL fMoveReading;                 // ... reading on to the end first
  BOOL fMoveByTail;                  // ... from the last blocks, which its index found (SeekEntryTail)
  unsigned long long ibMoveTarget;   // ... the byte whose row is looked for
  unsigned long long ibMoveRow;      // ... the row start the layout has reached
  unsigned long long ibMoveScanned;  // ... bytes read on to here were looked at for line starts
  int cMoveStarts;                   // ... row starts kept, the last cRows + 1 in a ring
  unsigned long long rgMoveStarts[VIEW_MAX_ROWS + 1];
  // Reading again from the start (or a far checkpoint) before a move up,
  // in steps (ViewRereadOn).
  BOOL fRereading;
  BOOL fRereadBegun;            // ... the reader was opened again
  unsigned long long ibReread;  // ... the byte the window must reach
  // The row starts marked, in a block of the kernel's pages of its own,
  // taken as the document opens, sized to the entry, and given back as it
  // closes.
  unsigned long long* rgMarks;
} ViewDoc;

// OpenViewDoc: ENTRY_OPENED, ENTRY_NO_MEMORY when the document's memory
// cannot be had, or the reader's answer; nothing is kept open unless
// opened. pMeasures null lays out by columns alone.
int OpenViewDoc(ViewDoc* pDoc, const ZipArchive* pArchive, const EntryRecord* pRecord,
                const char* pszPassword, int cColumns, int cRows, const VIEWMEASURES* pMeasures = NULL);
void CloseViewDoc(ViewDoc* pDoc);
int DetectViewEncoding(const unsigned char* pb, unsigned int cb, BOOL bCut, unsigned long long* pibText);
void SetViewMode(ViewDoc* pDoc, int nMode);
BOOL ViewLineDown(ViewDoc* pDoc);
BOOL ViewLineUp(ViewDoc* pDoc);
void ViewPageDown(ViewDoc* pDoc);
void ViewPageUp(ViewDoc* pDoc);
void ViewHome(ViewDoc* pDoc);
// The moves that may read or lay out much of the entry go in steps: begun,
// then carried on by ViewMoveOn for about msBudget at a time until it
// answers TRUE, when the view has moved (and the mode changed). A move not
// carried to its end leaves the view as it was; another move forgets it.
void BeginViewEnd(ViewDoc* pDoc);
void BeginViewText(ViewDoc* pDoc);
BOOL ViewMoveOn(ViewDoc* pDoc, DWORD msBudget);
// A move up whose bytes lie before the window, far from any checkpoint
// (decoders that cannot be copied take none: bzip2, LZMA, zstd, xz), reads
// the entry again from its start: BeginViewReread says whether it must
// (TRUE), and ViewRereadOn then reads for about msBudget at a time, TRUE
// once the window holds those bytes and the move can be made at once.
BOOL BeginViewReread(ViewDoc* pDoc);
BOOL ViewRereadOn(ViewDoc* pDoc, DWORD msBudget);
// The same moves at once, all steps in one call.
void ViewEnd(ViewDoc* pDoc);
int GetViewRows(ViewDoc* pDoc, WCHAR (*prgRows)[VIEW_ROW_UNITS]);
int GetViewPercent(const ViewDoc* pDoc);
// How far the reading of the entry has come, in per cent of its size: 100
// once the reader gave its last byte (or the entry is empty).
int GetViewReadPercent(const ViewDoc* pDoc);
