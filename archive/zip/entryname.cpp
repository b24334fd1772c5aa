// DecodeEntryName: an entry's name by the rules the archivers follow (the
// Unicode Path extra field, the UTF-8 flag, UTF-8 written without the
// flag, IBM code page 437), from a fixed table: the same text on every
// machine, whatever the locale.
#include "archive/zip/entryname.h"

#include <zlib.h>

#include "archive/zip/extrafield.h"
#include "archive/zip/zipformat.h"

#define REPLACEMENT 0xFFFD  // stands for a byte that is not valid UTF-8

// IBM code page 437, bytes 0x80 to 0xFF; below 0x80 it is ASCII.
static const WCHAR s_rgwcCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Utf8Sequence: see the header. The second byte's range rules out the
// overlong forms, the surrogates and the values past U+10FFFF.
int Utf8Sequence(const unsigned char* pb, unsigned long cb, unsigned long* pcp) {
  unsigned long cp;
  unsigned char bLow = 0x80;
  unsigned char bHigh = 0xBF;
  int cbSeq;
  int i;

  if (pb[0] < 0x80) {
    *pcp = pb[0];
    return 1;
  }
  if (pb[0] >= 0xC2 && pb[0] <= 0xDF) {
    cbSeq = 2;
    cp = pb[0] & 0x1F;
  } else if (pb[0] >= 0xE0 && pb[0] <= 0xEF) {
    cbSeq = 3;
    cp = pb[0] & 0x0F;
  } else if (pb[0] >= 0xF0 && pb[0] <= 0xF4) {
    cbSeq = 4;
    cp = pb[0] & 0x07;
  } else {
    return 0;
  }
  if (pb[0] == 0xE0) bLow = 0xA0;
  if (pb[0] == 0xED) bHigh = 0x9F;
  if (pb[0] == 0xF0) bLow = 0x90;
  if (pb[0] == 0xF4) bHigh = 0x8F;
  for (i = 1; i < cbSeq; i++) {
    if ((unsigned long)i >= cb) return -1;
    if (pb[i] < (i == 1 ? bLow : 0x80) || pb[i] > (i == 1 ? bHigh : 0xBF)) return 0;
    cp = (cp << 6) | (pb[i] & 0x3F);
  }
  *pcp = cp;
  return cbSeq;
}

// TextLength: the bytes before the first byte 0, at most cb.
static unsigned long TextLength(const unsigned char* pb, unsigned long cb) {
  unsigned long i = 0;

  while (i < cb && pb[i] != 0) i++;
  return i;
}

// IsUtf8: whether all cb bytes are well-formed UTF-8.
static BOOL IsUtf8(const unsigned char* pb, unsigned long cb) {
  unsigned long cp;
  unsigned long i = 0;
  int cbSeq;

  while (i < cb) {
    if (pb[i] < 0x80) {
      i++;
      continue;
    }
    cbSeq = Utf8Sequence(pb + i, cb - i, &cp);
    if (cbSeq <= 0) return FALSE;
    i += (unsigned long)cbSeq;
  }
  return TRUE;
}

// PutChar: appends one code point at *pich; FALSE when it does not fit
// with the terminator.
static BOOL PutChar(unsigned long cp, WCHAR* pszText, int cchText, int* pich) {
  int cUnits = cp >= 0x10000 ? 2 : 1;

  if (*pich + cUnits >= cchText) return FALSE;
  if (cUnits == 2) {
    pszText[(*pich)++] = (WCHAR)(0xD800 + ((cp - 0x10000) >> 10));
    pszText[(*pich)++] = (WCHAR)(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    pszText[(*pich)++] = (WCHAR)cp;
  }
  return TRUE;
}

// DecodeBytes: cb bytes as UTF-8 (bUtf8) or code page 437 into the
// caller's buffer; see DecodeEntryName for the result.
static int DecodeBytes(const unsigned char* pb, unsigned long cb, BOOL bUtf8, WCHAR* pszText, int cchText) {
  unsigned long i = 0;
  unsigned long cp;
  int cbSeq;
  int ich = 0;

  while (i < cb) {
    // A run of ASCII, the usual text, one unit per byte.
    while (i < cb && pb[i] < 0x80 && ich + 1 < cchText) pszText[ich++] = pb[i++];
    if (i == cb) break;
    cbSeq = 1;
    if (pb[i] < 0x80) {
      cp = pb[i];
    } else if (!bUtf8) {
      cp = s_rgwcCp437[pb[i] - 0x80];
    } else {
      cbSeq = Utf8Sequence(pb + i, cb - i, &cp);
      if (cbSeq <= 0) {
        cbSeq = 1;
        cp = REPLACEMENT;
      }
    }
    if (!PutChar(cp, pszText, cchText, &ich)) {
      pszText[ich] = 0;
      return cchText;
    }
    i += (unsigned long)cbSeq;
  }
  pszText[ich] = 0;
  return ich;
}

// FindUnicodePath: the UTF-8 name of a Unicode Path field (version 1)
// whose CRC-32 is that of the stored name, or null.
static const unsigned char* FindUnicodePath(const unsigned char* pbExtra, unsigned long cbExtra,
                                            const char* pbName, unsigned long cbName,
                                            unsigned long* pcbText) {
  const unsigned char* pb;
  size_t cbField;
  size_t ib = 0;
  unsigned int uId;
  unsigned long ulCrc;

  while (NextExtraField(pbExtra, cbExtra, &ib, &uId, &pb, &cbField)) {
    if (uId != EXTRA_UNICODE_PATH || cbField < 5 || pb[0] != 1) continue;
    ulCrc = (unsigned long)pb[1] | ((unsigned long)pb[2] << 8) | ((unsigned long)pb[3] << 16) |
            ((unsigned long)pb[4] << 24);
    if (crc32(0, (const Bytef*)pbName, (uInt)cbName) != ulCrc) continue;
    *pcbText = (unsigned long)(cbField - 5);
    return pb + 5;
  }
  return NULL;
}

// DecodeEntryName: see the header.
int DecodeEntryName(unsigned long uFlag, const char* pbName, unsigned long cbName,
                    const unsigned char* pbExtra, unsigned long cbExtra, WCHAR* pszText, int cchText) {
  const unsigned char* pb = (const unsigned char*)pbName;
  const unsigned char* pbUnicode;
  unsigned long cbUnicode;
  unsigned long cb;

  if (pszText == NULL || cchText <= 0) return 0;
  if (pbName == NULL) cbName = 0;
  if (pbExtra != NULL) {
    pbUnicode = FindUnicodePath(pbExtra, cbExtra, pbName, cbName, &cbUnicode);
    if (pbUnicode != NULL)
      return DecodeBytes(pbUnicode, TextLength(pbUnicode, cbUnicode), TRUE, pszText, cchText);
  }
  cb = TextLength(pb, cbName);
  if (uFlag & FLAG_UTF8) return DecodeBytes(pb, cb, TRUE, pszText, cchText);
  return DecodeBytes(pb, cb, IsUtf8(pb, cb), pszText, cchText);
}

// TextToUtf8: see the header. A lone surrogate becomes U+FFFD.
BOOL TextToUtf8(LPCWSTR psz, char* pszOut, size_t cbOut) {
  size_t ib = 0;
  unsigned long c;
  int cb;

  if (cbOut == 0) return FALSE;
  for (; *psz != 0; psz++) {
    c = *psz;
    if (c >= 0xD800 && c <= 0xDBFF && psz[1] >= 0xDC00 && psz[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (psz[1] - 0xDC00);
      psz++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = REPLACEMENT;
    }
    cb = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (cbOut - ib <= (size_t)cb) {
      pszOut[ib] = 0;
      return FALSE;
    }
    if (cb == 1) {
      pszOut[ib++] = (char)c;
      continue;
    }
    pszOut[ib++] = (char)(cb == 2 ? 0xC0 | (c >> 6) : cb == 3 ? 0xE0 | (c >> 12) : 0xF0 | (c >> 18));
    if (cb == 4) pszOut[ib++] = (char)(0x80 | ((c >> 12) & 0x3F));
    if (cb >= 3) pszOut[ib++] = (char)(0x80 | ((c >> 6) & 0x3F));
    pszOut[ib++] = (char)(0x80 | (c & 0x3F));
  }
  pszOut[ib] = 0;
  return TRUE;
}

// TextToCp437: see the header.
BOOL TextToCp437(LPCWSTR psz, char* pszOut, size_t cbOut) {
  size_t ib = 0;
  int i;

  if (cbOut == 0) return FALSE;
  for (; *psz != 0; psz++) {
    if (ib + 1 >= cbOut) break;
    if (*psz < 0x80) {
      pszOut[ib++] = (char)*psz;
      continue;
    }
    for (i = 0; i < 128 && s_rgwcCp437[i] != *psz; i++) {
    }
    if (i == 128) break;
    pszOut[ib++] = (char)(0x80 + i);
  }
  pszOut[ib] = 0;
  if (*psz == 0) return TRUE;
  pszOut[0] = 0;
  return FALSE;
}
