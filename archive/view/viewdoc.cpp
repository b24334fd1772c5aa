// The viewer's document: the window of decompressed data, the text's
// encoding and layout, the hex layout, and moving the view. Offsets are
// always offsets in the entry; the window is reached only through ByteAt,
// which reads on or reads again as needed.
#include "archive/view/viewdoc.h"

#include "archive/zip/entryname.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"

#define REPLACEMENT 0xFFFD  // shown for bytes that are not text in the encoding
#define NO_BYTE -1

// The characters of 0x80 to 0x9F in Windows-1252; the five it leaves
// undefined are shown as REPLACEMENT.
static const unsigned short s_rgCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// ByteAt: the byte at ib, or NO_BYTE past the end of the data.
static int ByteAt(ViewDoc* pDoc, unsigned long long ib) {
  if (ib - pDoc->win.ibWindow < pDoc->win.cbWindow && ib >= pDoc->win.ibWindow)
    return pDoc->win.abWindow[ib - pDoc->win.ibWindow];
  if (!FillEntryWindow(&pDoc->win, ib)) return NO_BYTE;
  return pDoc->win.abWindow[ib - pDoc->win.ibWindow];
}

// IsControlByte: a byte that text holds only as a tab, line feed, form
// feed or carriage return.
static BOOL IsControlByte(unsigned char b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') || b == 0x7F;
}

// DetectViewEncoding: how the first cb bytes of an entry are shown: UTF-8
// or UTF-16 by a byte-order mark; else UTF-8 when they are valid UTF-8
// holding no control byte but tab, CR, LF and FF; else Windows-1252 when
// they hold none; else VIEW_BINARY. bCut: more bytes follow, so a
// sequence cut at the end is no fault. *pibText: where the text begins.
int DetectViewEncoding(const unsigned char* pb, unsigned int cb, BOOL bCut, unsigned long long* pibText) {
  unsigned int ib;
  int cbSeq;
  unsigned long cp;
  BOOL bUtf8 = TRUE;

  *pibText = 0;
  if (cb >= 3 && pb[0] == 0xEF && pb[1] == 0xBB && pb[2] == 0xBF) {
    *pibText = 3;
    return VIEW_UTF8;
  }
  if (cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE) {
    *pibText = 2;
    return VIEW_UTF16LE;
  }
  if (cb >= 2 && pb[0] == 0xFE && pb[1] == 0xFF) {
    *pibText = 2;
    return VIEW_UTF16BE;
  }
  for (ib = 0; ib < cb; ib++)
    if (IsControlByte(pb[ib])) return VIEW_BINARY;
  for (ib = 0; ib < cb && bUtf8; ib += cbSeq > 0 ? (unsigned int)cbSeq : 1) {
    cbSeq = Utf8Sequence(pb + ib, cb - ib, &cp);
    if (cbSeq == 0 || (cbSeq < 0 && !bCut)) bUtf8 = FALSE;
    if (cbSeq < 0) break;
  }
  return bUtf8 ? VIEW_UTF8 : VIEW_CP1252;
}

// NextChar: the character at *pib, moving *pib past it; FALSE at the end.
static BOOL NextChar(ViewDoc* pDoc, unsigned long long* pib, unsigned long* pch) {
  unsigned char ab[4];
  int b;
  int i;
  int cbSeq;
  unsigned long cp;
  unsigned long u;
  unsigned long u2;

  b = ByteAt(pDoc, *pib);
  if (b == NO_BYTE) return FALSE;
  switch (pDoc->nEncoding) {
    case VIEW_UTF16LE:
    case VIEW_UTF16BE:
      i = ByteAt(pDoc, *pib + 1);
      if (i == NO_BYTE) {
        *pib += 1;
        *pch = REPLACEMENT;
        return TRUE;
      }
      u = pDoc->nEncoding == VIEW_UTF16LE ? (unsigned long)(b | i << 8) : (unsigned long)(b << 8 | i);
      *pib += 2;
      *pch = u;
      if (u >= 0xDC00 && u <= 0xDFFF) *pch = REPLACEMENT;
      if (u >= 0xD800 && u <= 0xDBFF) {
        *pch = REPLACEMENT;
        b = ByteAt(pDoc, *pib);
        i = ByteAt(pDoc, *pib + 1);
        if (b == NO_BYTE || i == NO_BYTE) return TRUE;
        u2 = pDoc->nEncoding == VIEW_UTF16LE ? (unsigned long)(b | i << 8) : (unsigned long)(b << 8 | i);
        if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
          *pch = 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
          *pib += 2;
        }
      }
      return TRUE;

    case VIEW_CP1252:
      *pib += 1;
      *pch = b >= 0x80 && b < 0xA0 ? s_rgCp1252High[b - 0x80] : (unsigned long)b;
      return TRUE;

    default:
      *pib += 1;
      *pch = (unsigned long)b;
      if (b < 0x80) return TRUE;
      ab[0] = (unsigned char)b;
      for (i = 1; i < 4; i++) {
        b = ByteAt(pDoc, *pib - 1 + i);
        if (b == NO_BYTE) break;
        ab[i] = (unsigned char)b;
      }
      cbSeq = Utf8Sequence(ab, (unsigned long)i, &cp);
      if (cbSeq <= 0) {
        *pch = REPLACEMENT;
        return TRUE;
      }
      *pch = cp;
      *pib += (unsigned long long)cbSeq - 1;
      return TRUE;
  }
}

// CharWidth: a character's width in pixels (0 without a measure), and its
// columns in *pcColumns.
static int CharWidth(const ViewDoc* pDoc, unsigned long ch, int* pcColumns) {
  *pcColumns = 1;
  return pDoc->measures.pfnCharWidth != NULL ? pDoc->measures.pfnCharWidth(ch, pcColumns) : 0;
}

// FitsRow: whether a character fits after col columns and cx pixels of a
// row. The first character of a row always does, so that every row takes
// one.
static BOOL FitsRow(const ViewDoc* pDoc, int col, int cx, unsigned long ch) {
  int cColumns;
  int cxChar = CharWidth(pDoc, ch, &cColumns);

  return col == 0 ||
         (col + cColumns <= pDoc->cColumns && (pDoc->measures.pfnCharWidth == NULL || cx + cxChar <= pDoc->measures.cxRow));
}

// PutChar: appends a character to a row's text, as one unit or two.
static void PutChar(WCHAR* psz, int* pcch, unsigned long ch) {
  if (psz == NULL) return;
  if (ch >= 0x10000) {
    psz[(*pcch)++] = (WCHAR)(0xD800 + ((ch - 0x10000) >> 10));
    psz[(*pcch)++] = (WCHAR)(0xDC00 + ((ch - 0x10000) & 0x3FF));
  } else {
    psz[(*pcch)++] = (WCHAR)ch;
  }
}

// LayRow: lays out the text row that starts at ibRow and answers where the
// next one starts (ibRow itself at the end of the data). A line ends at
// LF, CR LF, CR or FF; a line longer than the row breaks after its last
// blank in the row, or at the row's end when it has none; a row that fills
// up takes a line break or one blank that follows it. Tabs go to the next
// multiple of 8; other control characters show as '.'. psz, when not null,
// receives the row's text (VIEW_ROW_UNITS units).
static unsigned long long LayRow(ViewDoc* pDoc, unsigned long long ibRow, WCHAR* psz) {
  unsigned long long ib = ibRow;
  unsigned long long ibChar;
  unsigned long long ibNext;
  unsigned long long ibBreak = ibRow;
  unsigned long ch;
  unsigned long ch2;
  int cchBreak = 0;
  int cch = 0;
  int col = 0;
  int cx = 0;
  int cColumns;
  int cSpaces;

  for (;;) {
    ibChar = ib;
    if (!NextChar(pDoc, &ib, &ch)) {
      ib = ibChar;
      break;
    }
    if (ch == '\n' || ch == '\f') break;
    if (ch == '\r') {
      ibNext = ib;
      if (NextChar(pDoc, &ibNext, &ch2) && ch2 == '\n') ib = ibNext;
      break;
    }
    if (ch < 0x20 ? ch != '\t' : ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = '.';
    if (!FitsRow(pDoc, col, cx, ch == '\t' ? ' ' : ch)) {
      if (ch == ' ') break;
      if (ibBreak > ibRow) {
        ib = ibBreak;
        cch = cchBreak;
      } else {
        ib = ibChar;
      }
      break;
    }
    if (ch == '\t') {
      cSpaces = 8 - col % 8;
      if (col + cSpaces > pDoc->cColumns) cSpaces = pDoc->cColumns - col;
      do {
        PutChar(psz, &cch, ' ');
        cx += CharWidth(pDoc, ' ', &cColumns);
        col += cColumns;
      } while (--cSpaces > 0 && FitsRow(pDoc, col, cx, ' '));
      ibBreak = ib;
      cchBreak = cch;
      continue;
    }
    PutChar(psz, &cch, ch);
    cx += CharWidth(pDoc, ch, &cColumns);
    col += cColumns;
    if (ch == ' ') {
      ibBreak = ib;
      cchBreak = cch;
    }
  }
  if (psz != NULL) psz[cch] = 0;
  return ib;
}

// AddMark: remembers a row start that lies at least a step from the marks
// on either side of it, in order. A full table keeps every other mark and
// doubles the step.
static void AddMark(ViewDoc* pDoc, unsigned long long ib) {
  int iLow = 0;
  int iHigh = pDoc->cMarks;
  int iMid;
  int i;

  // iLow: the first mark past ib.
  while (iLow < iHigh) {
    iMid = (iLow + iHigh) / 2;
    if (pDoc->rgMarks[iMid] <= ib)
      iLow = iMid + 1;
    else
      iHigh = iMid;
  }
  if (iLow > 0 && ib < pDoc->rgMarks[iLow - 1] + pDoc->cbMarkStep) return;
  if (iLow < pDoc->cMarks && pDoc->rgMarks[iLow] < ib + pDoc->cbMarkStep) return;
  if (pDoc->cMarks == pDoc->cMarkSlots) {
    for (i = 0; i < pDoc->cMarkSlots / 2; i++) pDoc->rgMarks[i] = pDoc->rgMarks[2 * i];
    pDoc->cMarks = pDoc->cMarkSlots / 2;
    pDoc->cbMarkStep *= 2;
    AddMark(pDoc, ib);
    return;
  }
  memmove(pDoc->rgMarks + iLow + 1, pDoc->rgMarks + iLow,
          (size_t)(pDoc->cMarks - iLow) * sizeof(pDoc->rgMarks[0]));
  pDoc->rgMarks[iLow] = ib;
  pDoc->cMarks++;
}

// NextRow: where the row after the one at ib starts, marked on the way.
static unsigned long long NextRow(ViewDoc* pDoc, unsigned long long ib) {
  unsigned long long ibNext = LayRow(pDoc, ib, NULL);

  AddMark(pDoc, ibNext);
  return ibNext;
}

// HasByte: whether the data goes on to ib.
static BOOL HasByte(ViewDoc* pDoc, unsigned long long ib) {
  return ByteAt(pDoc, ib) != NO_BYTE;
}

// UnitOf: the bytes of a character unit of the text's encoding, for line
// feeds looked for in the window.
static unsigned long long UnitOf(const ViewDoc* pDoc) {
  return pDoc->nEncoding == VIEW_UTF16LE || pDoc->nEncoding == VIEW_UTF16BE ? 2 : 1;
}

// IsLineEndAt: whether the unit at p, in the window, is a line feed or a
// form feed, after which a row always starts.
static BOOL IsLineEndAt(const ViewDoc* pDoc, unsigned long long p) {
  const unsigned char* pb = pDoc->win.abWindow + (p - pDoc->win.ibWindow);
  int iLowByte = pDoc->nEncoding == VIEW_UTF16BE ? 1 : 0;

  return (pb[iLowByte] == '\n' || pb[iLowByte] == '\f') && (UnitOf(pDoc) == 1 || pb[1 - iLowByte] == 0);
}

// MarkAtOrBefore: the last mark at or before ib, or the text's start.
static unsigned long long MarkAtOrBefore(const ViewDoc* pDoc, unsigned long long ib) {
  unsigned long long ibBest = pDoc->ibText;
  int iLow = 0;
  int iHigh = pDoc->cMarks - 1;
  int iMid;

  while (iLow <= iHigh) {
    iMid = (iLow + iHigh) / 2;
    if (pDoc->rgMarks[iMid] <= ib) {
      ibBest = pDoc->rgMarks[iMid];
      iLow = iMid + 1;
    } else {
      iHigh = iMid - 1;
    }
  }
  return ibBest;
}

// RowStartBefore: a row start at or before ib (and not before ibText): the
// later of the last mark there and the place after the last line feed or
// form feed that ends there, looked for back in the window.
static unsigned long long RowStartBefore(ViewDoc* pDoc, unsigned long long ib) {
  unsigned long long ibBest = MarkAtOrBefore(pDoc, ib);
  unsigned long long ibLow;
  unsigned long long ibWindowEnd;
  unsigned long long p;
  unsigned long long cbUnit = UnitOf(pDoc);

  if (ib < ibBest + cbUnit) return ibBest;

  // The window is to hold the bytes looked at, from the scan's reach to
  // ib: reading again for them starts at a checkpoint well before.
  ibLow = ib > VIEW_SCAN_BACK ? ib - VIEW_SCAN_BACK : 0;
  if (ibLow < ibBest) ibLow = ibBest;
  if (ByteAt(pDoc, ibLow) == NO_BYTE || ByteAt(pDoc, ib - 1) == NO_BYTE) return ibBest;
  ibWindowEnd = pDoc->win.ibWindow + pDoc->win.cbWindow;

  // Units [p, p + cbUnit) that end by ib, from the last one back, within
  // the window, the scan's reach and what the mark already gives.
  if (ibLow < pDoc->win.ibWindow) ibLow = pDoc->win.ibWindow;
  p = pDoc->ibText + ((ib - pDoc->ibText) / cbUnit - 1) * cbUnit;
  while (p >= ibLow) {
    if (p + cbUnit <= ibWindowEnd && IsLineEndAt(pDoc, p)) return p + cbUnit;
    if (p < pDoc->ibText + cbUnit) break;
    p -= cbUnit;
  }
  return ibBest;
}

// PrevRow: the start of the row before the one at ib.
static unsigned long long PrevRow(ViewDoc* pDoc, unsigned long long ib) {
  unsigned long long ibRow;
  unsigned long long ibNext;

  if (ib <= pDoc->ibText) return ib;
  ibRow = RowStartBefore(pDoc, ib - 1);
  for (;;) {
    ibNext = NextRow(pDoc, ibRow);
    if (ibNext >= ib || ibNext == ibRow) return ibRow;
    ibRow = ibNext;
  }
}

// HexCharWidth: a character's width in the face of the hex rows.
static int HexCharWidth(const ViewDoc* pDoc, unsigned long ch, int* pcColumns) {
  *pcColumns = 1;
  if (pDoc->measures.pfnHexWidth != NULL) return pDoc->measures.pfnHexWidth(ch, pcColumns);
  return CharWidth(pDoc, ch, pcColumns);
}

// HexBlanks: the blanks of a hex row of cbRow bytes: one after the offset,
// one between two bytes and one more between two groups of four, two
// before the characters.
static int HexBlanks(int cbRow) {
  return 1 + (cbRow - 1) + (cbRow - 1) / 4 + 2;
}

// HexLayout: the widest hex row that fits, of 1 to 16 bytes: offset digits,
// the bytes in groups of four, the bytes as characters.
static void HexLayout(ViewDoc* pDoc) {
  static const char s_szDigits[] = "0123456789ABCDEF";
  unsigned long long cb = pDoc->win.record.cbSize;
  int cxDigit = 0;  // the widest digit, the widest character a byte shows as
  int cxChar = 0;
  int cColumns;
  int cb_row;
  int cWidth;
  int cx;
  int i;

  for (i = 0; i < 16; i++)
    if ((cx = HexCharWidth(pDoc, (unsigned char)s_szDigits[i], &cColumns)) > cxDigit) cxDigit = cx;
  for (i = 0x20; i < 0x7F; i++)
    if ((cx = HexCharWidth(pDoc, (unsigned long)i, &cColumns)) > cxChar) cxChar = cx;
  pDoc->cHexDigits = 8;
  while (pDoc->cHexDigits < 16 && (cb >> (4 * pDoc->cHexDigits)) != 0) pDoc->cHexDigits++;
  for (cb_row = 16; cb_row > 1; cb_row--) {
    cWidth = pDoc->cHexDigits + 2 * cb_row + HexBlanks(cb_row) + cb_row;
    if (cWidth <= pDoc->cColumns &&
        (pDoc->measures.pfnCharWidth == NULL || (pDoc->cHexDigits + 2 * cb_row) * cxDigit +
                                           HexBlanks(cb_row) * HexCharWidth(pDoc, ' ', &cColumns) + cb_row * cxChar <=
                                       pDoc->measures.cxRow))
      break;
  }
  pDoc->cbHexRow = cb_row;
}

// FreeMarks: the row marks' block given back.
static void FreeMarks(ViewDoc* pDoc) {
  if (pDoc->rgMarks != NULL) VirtualFree(pDoc->rgMarks, 0, MEM_RELEASE);
  pDoc->rgMarks = NULL;
  pDoc->cMarks = 0;
  pDoc->cMarkSlots = 0;
}

// OpenViewDoc: opens the entry, whose method and password were checked,
// for a view of cColumns by cRows, as text when its first bytes are text.
// ENTRY_OPENED, or the reader's answer with nothing open.
int OpenViewDoc(ViewDoc* pDoc, const ZipArchive* pArchive, const EntryRecord* pRecord,
                const char* pszPassword, int cColumns, int cRows, const VIEWMEASURES* pMeasures) {
  unsigned int cbSample;
  int n;

  ZeroMemory(pDoc, sizeof(*pDoc));
  pDoc->cColumns = cColumns < 1 ? 1 : cColumns > VIEW_MAX_COLUMNS ? VIEW_MAX_COLUMNS : cColumns;
  pDoc->cRows = cRows < 1 ? 1 : cRows > VIEW_MAX_ROWS ? VIEW_MAX_ROWS : cRows;
  pDoc->cbMarkStep = VIEW_MARK_STEP;
  if (pMeasures != NULL) pDoc->measures = *pMeasures;
  // Room for the marks the entry's bytes can hold, a step apart at least.
  // A size that is wrong costs layout only: the marks thin out as they
  // would for any entry larger than their room.
  pDoc->cMarkSlots = VIEW_MIN_MARKS;
  while (pDoc->cMarkSlots < VIEW_MAX_MARKS && (unsigned long long)pDoc->cMarkSlots < pRecord->cbSize / VIEW_MARK_STEP + 2)
    pDoc->cMarkSlots *= 2;
  pDoc->rgMarks = (unsigned long long*)VirtualAlloc(NULL, (DWORD)(pDoc->cMarkSlots * sizeof(unsigned long long)),
                                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pDoc->rgMarks == NULL) return ENTRY_NO_MEMORY;
  n = OpenEntryWindow(&pDoc->win, pArchive, pRecord, pszPassword);
  if (n != ENTRY_OPENED) {
    FreeMarks(pDoc);
    return n;
  }

  FillEntryWindow(&pDoc->win, VIEW_SAMPLE - 1);
  cbSample = pDoc->win.cbWindow < VIEW_SAMPLE ? pDoc->win.cbWindow : VIEW_SAMPLE;
  pDoc->nEncoding =
      DetectViewEncoding(pDoc->win.abWindow, cbSample, !pDoc->win.bEnd || pDoc->win.cbWindow > cbSample, &pDoc->ibText);
  HexLayout(pDoc);
  pDoc->nMode = pDoc->nEncoding == VIEW_BINARY ? VIEW_AS_HEX : VIEW_AS_TEXT;
  if (pDoc->nEncoding == VIEW_BINARY) pDoc->nEncoding = VIEW_CP1252;  // how it reads when shown as text
  pDoc->ibTop = pDoc->nMode == VIEW_AS_TEXT ? pDoc->ibText : 0;
  pDoc->rgMarks[0] = pDoc->ibText;
  pDoc->cMarks = 1;
  return ENTRY_OPENED;
}

// CloseViewDoc: closes the entry, lets go of its checkpoints and marks,
// and forgets its password.
void CloseViewDoc(ViewDoc* pDoc) {
  CloseEntryWindow(&pDoc->win);
  FreeMarks(pDoc);
}

// SetViewMode: shows the entry the other way, at the same place, at once.
void SetViewMode(ViewDoc* pDoc, int nMode) {
  pDoc->nMove = VIEW_MOVE_NONE;
  if (nMode == pDoc->nMode) return;
  if (nMode == VIEW_AS_HEX) {
    pDoc->nMode = nMode;
    pDoc->ibTop -= pDoc->ibTop % (unsigned long long)pDoc->cbHexRow;
    return;
  }
  BeginViewText(pDoc);
  while (!ViewMoveOn(pDoc, 1000)) {
  }
}

// ViewLineDown: one row down, when a row lies below the screen.
BOOL ViewLineDown(ViewDoc* pDoc) {
  unsigned long long ib = pDoc->ibTop;
  int i;

  if (pDoc->nMode == VIEW_AS_HEX) {
    if (!HasByte(pDoc, ib + (unsigned long long)pDoc->cbHexRow * (unsigned long long)pDoc->cRows))
      return FALSE;
    pDoc->ibTop += (unsigned long long)pDoc->cbHexRow;
    return TRUE;
  }
  for (i = 0; i < pDoc->cRows; i++) ib = NextRow(pDoc, ib);
  if (!HasByte(pDoc, ib)) return FALSE;
  pDoc->ibTop = NextRow(pDoc, pDoc->ibTop);
  return TRUE;
}

// ViewLineUp: one row up, when the top row is not the first.
BOOL ViewLineUp(ViewDoc* pDoc) {
  if (pDoc->nMode == VIEW_AS_HEX) {
    if (pDoc->ibTop == 0) return FALSE;
    pDoc->ibTop -= (unsigned long long)pDoc->cbHexRow;
    return TRUE;
  }
  if (pDoc->ibTop <= pDoc->ibText) return FALSE;
  pDoc->ibTop = PrevRow(pDoc, pDoc->ibTop);
  return TRUE;
}

// ViewPageDown: a screenful down, or as far as there is.
void ViewPageDown(ViewDoc* pDoc) {
  int i;

  for (i = 0; i < pDoc->cRows; i++)
    if (!ViewLineDown(pDoc)) break;
}

// ViewPageUp: a screenful up, or as far as there is.
void ViewPageUp(ViewDoc* pDoc) {
  int i;

  for (i = 0; i < pDoc->cRows; i++)
    if (!ViewLineUp(pDoc)) break;
}

// ViewHome: the first screen.
void ViewHome(ViewDoc* pDoc) {
  pDoc->ibTop = pDoc->nMode == VIEW_AS_TEXT ? pDoc->ibText : 0;
}

// KeepMoveStart: keeps a row start in the move's ring, which holds the
// last cRows + 1 of them.
static void KeepMoveStart(ViewDoc* pDoc, unsigned long long ib) {
  pDoc->rgMoveStarts[pDoc->cMoveStarts % (pDoc->cRows + 1)] = ib;
  pDoc->cMoveStarts++;
}

// KeepLineStarts: the place after each line feed or form feed in the
// window that the move has not looked at yet goes into the ring: the last
// cRows + 1 lines hold at least a screen of rows, so the layout of the
// last screen starts at the first of them.
static void KeepLineStarts(ViewDoc* pDoc) {
  unsigned long long cbUnit = UnitOf(pDoc);
  unsigned long long ibWindowEnd = pDoc->win.ibWindow + pDoc->win.cbWindow;
  unsigned long long p = pDoc->ibMoveScanned;

  if (p < pDoc->win.ibWindow) p = pDoc->win.ibWindow;
  if (p < pDoc->ibText) p = pDoc->ibText;
  p += (cbUnit - (p - pDoc->ibText) % cbUnit) % cbUnit;
  for (; p + cbUnit <= ibWindowEnd; p += cbUnit)
    if (IsLineEndAt(pDoc, p)) KeepMoveStart(pDoc, p + cbUnit);
  if (p > pDoc->ibMoveScanned) pDoc->ibMoveScanned = p;
}

// BeginViewEnd: the way to the last screen, from the latest row start
// known before the data read so far ends: a mark, or the top row.
void BeginViewEnd(ViewDoc* pDoc) {
  unsigned long long ibEnd = pDoc->win.ibWindow + pDoc->win.cbWindow;
  unsigned long long ibStart = MarkAtOrBefore(pDoc, ibEnd);
  unsigned long long ibTail;

  if (pDoc->nMode == VIEW_AS_TEXT && pDoc->ibTop > ibStart && pDoc->ibTop <= ibEnd) ibStart = pDoc->ibTop;
  pDoc->nMove = VIEW_MOVE_END;
  pDoc->fMoveReading = TRUE;
  pDoc->fMoveByTail = FALSE;
  pDoc->cMoveStarts = 0;
  // Far from the end of an xz entry, only its last blocks are read: the
  // window starts again there, and the last screen is laid out from the
  // line starts found in them.
  if (!pDoc->win.bEnd && pDoc->win.record.cbSize > ibEnd && pDoc->win.record.cbSize - ibEnd > VIEW_TAIL_FROM &&
      SeekEntryTail(&pDoc->win.reader, pDoc->win.cbWindowRoom / 2, &ibTail)) {
    // bzip2's last blocks are placed once read, by the entry's size; till
    // then they stand past it, so that the rows of the view, should the
    // move stop, are read again where they are.
    if (ibTail == ENTRY_UNPLACED) ibTail = pDoc->win.record.cbSize;
    pDoc->fMoveByTail = TRUE;
    pDoc->win.ibWindow = ibTail;
    pDoc->win.cbWindow = 0;
    pDoc->ibMoveScanned = ibTail;
    return;
  }
  KeepMoveStart(pDoc, ibStart);
  pDoc->ibMoveScanned = ibStart;
}

// BeginViewText: the way from hex to text, to the row that holds the top
// byte, laid out from a row start before it.
void BeginViewText(ViewDoc* pDoc) {
  pDoc->nMove = VIEW_MOVE_NONE;
  pDoc->fMoveReading = FALSE;
  if (pDoc->nMode == VIEW_AS_TEXT) return;
  pDoc->nMove = VIEW_MOVE_TEXT;
  pDoc->ibMoveTarget = pDoc->ibTop > pDoc->ibText ? pDoc->ibTop : pDoc->ibText;
  pDoc->ibMoveRow =
      pDoc->ibMoveTarget > pDoc->ibText ? RowStartBefore(pDoc, pDoc->ibMoveTarget) : pDoc->ibText;
}

// EndLastScreen: the last screen's top, once the layout from the ring's
// oldest line start reached the end, keeping the rows' starts in the ring.
// Too few rows there are made up by rows above.
static void EndLastScreen(ViewDoc* pDoc) {
  unsigned long long ibTop;
  int cRows = pDoc->cRows;
  int i;

  if (pDoc->cMoveStarts >= cRows) {
    ibTop = pDoc->rgMoveStarts[(pDoc->cMoveStarts - cRows) % (cRows + 1)];
  } else {
    ibTop = pDoc->cMoveStarts > 0 ? pDoc->rgMoveStarts[0] : pDoc->ibMoveRow;
    for (i = pDoc->cMoveStarts; i < cRows && ibTop > pDoc->ibText; i++) ibTop = PrevRow(pDoc, ibTop);
  }
  pDoc->ibTop = ibTop;
}

// PlaceTail: the last blocks read without their place, which the entry's
// size gives now that they ended there: the window and the line starts
// found move to it. More bytes than the entry holds are damage.
static void PlaceTail(ViewDoc* pDoc) {
  unsigned long long ibEnd = pDoc->win.ibWindow + pDoc->win.cbWindow;
  unsigned long long cbBy;
  int i;

  pDoc->win.reader.bUnplaced = FALSE;
  if (ibEnd - pDoc->win.record.cbSize > pDoc->win.record.cbSize) {
    pDoc->win.bDamaged = TRUE;
    return;
  }
  cbBy = ibEnd - pDoc->win.record.cbSize;
  pDoc->win.ibWindow -= cbBy;
  pDoc->ibMoveScanned -= cbBy;
  for (i = 0; i < pDoc->cRows + 1 && i < pDoc->cMoveStarts; i++) pDoc->rgMoveStarts[i] -= cbBy;
}

// ViewMoveOn: see the header. The end is read first (which checks the
// entry), then the last lines laid out; rows are laid out 32 at a time
// between looks at the clock.
BOOL ViewMoveOn(ViewDoc* pDoc, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  unsigned long long ibEnd;
  unsigned long long ibNext;
  int cLaid = 0;
  int i;

  if (pDoc->nMove == VIEW_MOVE_NONE) return TRUE;
  while (pDoc->fMoveReading) {
    KeepLineStarts(pDoc);
    if (!HasByte(pDoc, pDoc->win.ibWindow + pDoc->win.cbWindow)) {
      KeepLineStarts(pDoc);
      if (pDoc->win.reader.bUnplaced) PlaceTail(pDoc);
      if (pDoc->fMoveByTail && pDoc->nMode == VIEW_AS_TEXT && pDoc->cMoveStarts < pDoc->cRows + 1 &&
          !pDoc->win.bDamaged) {
        // Too few lines in the last blocks to lay the last screen out
        // from: the whole entry is read instead.
        pDoc->fMoveByTail = FALSE;
        FillEntryWindow(&pDoc->win, pDoc->ibText);
        pDoc->cMoveStarts = 0;
        KeepMoveStart(pDoc, pDoc->ibText);
        pDoc->ibMoveScanned = pDoc->ibText;
        continue;
      }
      pDoc->fMoveReading = FALSE;
      ibEnd = pDoc->win.ibWindow + pDoc->win.cbWindow;
      if (pDoc->nMode == VIEW_AS_HEX) {
        pDoc->ibTop = ibEnd == 0 ? 0 : (ibEnd - 1) - (ibEnd - 1) % (unsigned long long)pDoc->cbHexRow;
        for (i = 1; i < pDoc->cRows && pDoc->ibTop > 0; i++)
          pDoc->ibTop -= (unsigned long long)pDoc->cbHexRow;
        pDoc->nMove = VIEW_MOVE_NONE;
        return TRUE;
      }
      pDoc->ibMoveRow = pDoc->cMoveStarts <= pDoc->cRows + 1
                            ? pDoc->rgMoveStarts[0]
                            : pDoc->rgMoveStarts[pDoc->cMoveStarts % (pDoc->cRows + 1)];
      pDoc->cMoveStarts = 0;
      break;
    }
    if (GetTickCount() - dwStart >= msBudget) return FALSE;
  }
  for (;;) {
    ibNext = NextRow(pDoc, pDoc->ibMoveRow);
    if (pDoc->nMove == VIEW_MOVE_TEXT && (ibNext > pDoc->ibMoveTarget || ibNext == pDoc->ibMoveRow)) {
      pDoc->ibTop = pDoc->ibMoveRow;
      pDoc->nMode = VIEW_AS_TEXT;
      break;
    }
    if (pDoc->nMove == VIEW_MOVE_END && ibNext == pDoc->ibMoveRow) {
      EndLastScreen(pDoc);
      break;
    }
    if (pDoc->nMove == VIEW_MOVE_END) KeepMoveStart(pDoc, pDoc->ibMoveRow);
    pDoc->ibMoveRow = ibNext;
    if (++cLaid % 32 == 0 && GetTickCount() - dwStart >= msBudget) return FALSE;
  }
  pDoc->nMove = VIEW_MOVE_NONE;
  return TRUE;
}

// ViewEnd: the last screen, at once.
void ViewEnd(ViewDoc* pDoc) {
  BeginViewEnd(pDoc);
  while (!ViewMoveOn(pDoc, 1000)) {
  }
}

// HexRow: the hex row at ib into psz; FALSE past the end of the data.
static BOOL HexRow(ViewDoc* pDoc, unsigned long long ib, WCHAR* psz) {
  static const char s_szDigits[] = "0123456789ABCDEF";
  int cch = 0;
  int i;
  int b;
  int cbRow = pDoc->cbHexRow;
  int rgb[16];

  if (!HasByte(pDoc, ib)) return FALSE;
  for (i = 0; i < cbRow; i++) rgb[i] = ByteAt(pDoc, ib + (unsigned long long)i);
  for (i = pDoc->cHexDigits - 1; i >= 0; i--) psz[cch++] = (WCHAR)s_szDigits[(ib >> (4 * i)) & 0xF];
  psz[cch++] = ' ';
  for (i = 0; i < cbRow; i++) {
    if (i > 0) psz[cch++] = ' ';
    if (i > 0 && i % 4 == 0) psz[cch++] = ' ';
    b = rgb[i];
    psz[cch++] = b == NO_BYTE ? ' ' : (WCHAR)s_szDigits[b >> 4];
    psz[cch++] = b == NO_BYTE ? ' ' : (WCHAR)s_szDigits[b & 0xF];
  }
  psz[cch++] = ' ';
  psz[cch++] = ' ';
  for (i = 0; i < cbRow && rgb[i] != NO_BYTE; i++)
    psz[cch++] = rgb[i] >= 0x20 && rgb[i] < 0x7F ? (WCHAR)rgb[i] : (WCHAR)'.';
  psz[cch] = 0;
  return TRUE;
}

// GetViewRows: the texts of the screen's rows, from the top; empty rows
// past the end. Returns how many rows hold data.
int GetViewRows(ViewDoc* pDoc, WCHAR (*prgRows)[VIEW_ROW_UNITS]) {
  unsigned long long ib = pDoc->ibTop;
  unsigned long long ibNext;
  int cFilled = 0;
  int i;

  for (i = 0; i < pDoc->cRows; i++) {
    prgRows[i][0] = 0;
    if (pDoc->nMode == VIEW_AS_HEX) {
      if (HexRow(pDoc, ib, prgRows[i])) cFilled++;
      ib += (unsigned long long)pDoc->cbHexRow;
      continue;
    }
    ibNext = LayRow(pDoc, ib, prgRows[i]);
    AddMark(pDoc, ibNext);
    if (ibNext != ib) cFilled++;
    ib = ibNext;
  }
  pDoc->fEndShown = !HasByte(pDoc, ib);
  return cFilled;
}

// GetViewPercent: how far into the entry the top row is, 0 to 100, and
// 100 on the last screen (the screen last given) unless it is the first.
// Text is counted from its first byte, so that the first screen is 0%
// after a byte-order mark too.
int GetViewPercent(const ViewDoc* pDoc) {
  unsigned long long ibFirst = pDoc->nMode == VIEW_AS_TEXT ? pDoc->ibText : 0;
  unsigned long long cb = pDoc->win.record.cbSize;
  unsigned long long ib = pDoc->ibTop;

  if (cb <= ibFirst) return 0;                                    // nothing past the mark
  if (ib >= cb || (pDoc->fEndShown && ib > ibFirst)) return 100;  // the last screen, unless also the first
  ib = ib > ibFirst ? ib - ibFirst : 0;
  cb -= ibFirst;
  if (cb < (1ull << 56)) return (int)(ib * 100 / cb);
  return (int)(ib / (cb / 100));
}

int GetViewReadPercent(const ViewDoc* pDoc) {
  unsigned long long cb = pDoc->win.record.cbSize;
  unsigned long long ib = pDoc->win.ibWindow + pDoc->win.cbWindow;

  if (pDoc->win.bEnd || cb == 0) return 100;
  if (ib >= cb) return 99;  // read to its size, its end not yet checked
  if (cb < (1ull << 56)) return (int)(ib * 100 / cb);
  return (int)(ib / (cb / 100));
}

// BeginViewReread: see the header. The bytes a move up of a screen looks
// at reach VIEW_SCAN_BACK above its highest row, whose rows take at most
// four bytes a unit.
BOOL BeginViewReread(ViewDoc* pDoc) {
  unsigned long long cbReach = VIEW_SCAN_BACK + 4ull * VIEW_ROW_UNITS * (unsigned long long)pDoc->cRows;
  unsigned long long ib = pDoc->ibTop > cbReach ? pDoc->ibTop - cbReach : 0;
  const EntryCheckpoint* pCheckpoint;

  pDoc->fRereading = FALSE;
  if (ib >= pDoc->win.ibWindow || pDoc->win.bDamaged) return FALSE;
  pCheckpoint = EntryWindowCheckpoint(&pDoc->win, ib);
  if (ib - (pCheckpoint != NULL ? pCheckpoint->cbOut : 0) <= pDoc->win.cbWindowRoom) return FALSE;
  pDoc->fRereading = TRUE;
  pDoc->fRereadBegun = FALSE;
  pDoc->ibReread = ib;
  return TRUE;
}

// ViewRereadOn: see the header.
BOOL ViewRereadOn(ViewDoc* pDoc, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  unsigned long long ib = pDoc->ibReread;

  if (!pDoc->fRereading) return TRUE;
  if (!pDoc->fRereadBegun) {
    pDoc->fRereadBegun = TRUE;
    RestartEntryWindow(&pDoc->win, ib);
  }
  // A read step at a time (WINDOW_READ_STEP bytes) until the window holds ib.
  while (!pDoc->win.bEnd && ib >= pDoc->win.ibWindow + pDoc->win.cbWindow) {
    HasByte(pDoc, pDoc->win.ibWindow + pDoc->win.cbWindow);
    if (GetTickCount() - dwStart >= msBudget) return FALSE;
  }
  pDoc->fRereading = FALSE;
  return TRUE;
}
