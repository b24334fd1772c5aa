// The text of an entry's name, decoded by the ZIP format's rules and never
// by the process locale: one function, used by the listing and by every
// command that shows or writes an entry's name.
#pragma once

#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_NAME_MAX 65536  // units for the longest name (65535 bytes) and its terminator

// Utf8Sequence: the length of the well-formed UTF-8 sequence at pb (cb
// bytes there, at least one) and its code point in *pcp; 0 when none
// starts there (a stray byte, an overlong form, a surrogate, a value past
// U+10FFFF); -1 when the bytes end inside one that is well formed so far.
int Utf8Sequence(const unsigned char* pb, unsigned long cb, unsigned long* pcp);

// DecodeEntryName: the entry's name as UTF-16 text, chosen in this order:
//   1. an Info-ZIP Unicode Path extra field (0x7075, version 1) whose
//      CRC-32 matches the stored name: its UTF-8 text;
//   2. general-purpose bit 11 set in uFlag: the stored bytes as UTF-8;
//   3. stored bytes that are valid UTF-8: taken as UTF-8;
//   4. else the stored bytes in IBM code page 437.
// Bytes that are not valid UTF-8 under 1 or 2 become U+FFFD, one for each.
// pbName/cbName: the name as stored (the text ends at a byte 0, if any);
// pbExtra/cbExtra: the entry's central-directory extra field, or null/0;
// pszText/cchText: the caller's buffer, always terminated when cchText > 0.
// A text that does not fit is cut whole characters first (a surrogate pair
// is never split). Returns the units written without the terminator, or
// cchText when the text was cut. A byte gives at most one unit, so a
// buffer of ENTRY_NAME_MAX units holds any name whole.
int DecodeEntryName(unsigned long uFlag, const char* pbName, unsigned long cbName,
                    const unsigned char* pbExtra, unsigned long cbExtra, WCHAR* pszText, int cchText);

// TextToUtf8 and TextToCp437: text as UTF-8, or as IBM code page 437, in
// pszOut (cbOut bytes), always terminated. FALSE when it does not fit, or
// holds a character that code page 437 lacks (pszOut is then empty).
BOOL TextToUtf8(LPCWSTR psz, char* pszOut, size_t cbOut);
BOOL TextToCp437(LPCWSTR psz, char* pszOut, size_t cbOut);
