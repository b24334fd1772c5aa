// CheckEntryMethod: what is known of an entry before its data is read, and
// the names of the methods.
#include "archive/read/methods.h"

#include "archive/zip/zipformat.h"

// EntryMethodName: the name of a compression method, read or not (the
// properties name every one), or null for one without a well-known name.
LPCWSTR EntryMethodName(unsigned long nMethod) {
  switch (nMethod) {
    case 0:
      return TEXT("stored");
    case 8:
      return TEXT("Deflate");
    case 9:
      return TEXT("Deflate64");
    case 12:
      return TEXT("bzip2");
    case 14:
      return TEXT("LZMA");
    case 20:
    case 93:
      return TEXT("Zstandard");
    case 95:
      return TEXT("XZ");
    case 1:
      return TEXT("Shrink");
    case 2:
    case 3:
    case 4:
    case 5:
      return TEXT("Reduce");
    case 6:
      return TEXT("Implode");
    case 10:
      return TEXT("PKWARE DCL Implode");
    case 18:
      return TEXT("IBM TERSE");
    case 19:
      return TEXT("IBM LZ77");
    case 94:
      return TEXT("MP3");
    case 96:
      return TEXT("JPEG");
    case 97:
      return TEXT("WavPack");
    case 98:
      return TEXT("PPMd");
    default:
      return NULL;
  }
}

// DescribeNoMemory: the message for an entry whose decoder's memory
// cannot be had.
void DescribeNoMemory(LPCWSTR pszName, WCHAR* pszWhy, int cchWhy) {
  _snwprintf(pszWhy, cchWhy,
             TEXT("%s needs more memory to be decompressed than can be had here (256 MiB at most)."),
             pszName);
}

// CheckEntryMethod: ENTRY_READABLE, ENTRY_ENCRYPTED, or ENTRY_UNSUPPORTED
// with pszWhy naming, for the entry pszName, what is not supported.
int CheckEntryMethod(const EntryRecord* pRecord, LPCWSTR pszName, WCHAR* pszWhy, int cchWhy) {
  LPCWSTR pszMethod;
  unsigned int uMethod = pRecord->uMethod;

  pszWhy[0] = 0;
  // WinZip AES is read when its field names a known version and strength.
  if (pRecord->info.compression_method == METHOD_AES &&
      (!pRecord->fAes || pRecord->extra.uAesVersion < 1 || pRecord->extra.uAesVersion > 2 ||
       pRecord->extra.uAesStrength < 1 || pRecord->extra.uAesStrength > 3)) {
    _snwprintf(pszWhy, cchWhy, TEXT("%s is encrypted with AES, which is not supported."), pszName);
    return ENTRY_UNSUPPORTED;
  }
  if ((pRecord->uFlags & FLAG_ENCRYPTED) && (pRecord->uFlags & FLAG_STRONG)) {
    _snwprintf(pszWhy, cchWhy, TEXT("%s uses strong encryption, which is not supported."), pszName);
    return ENTRY_UNSUPPORTED;
  }
  if (!IsReadableMethod(uMethod)) {
    pszMethod = EntryMethodName(uMethod);
    if (pszMethod != NULL)
      _snwprintf(pszWhy, cchWhy, TEXT("%s is compressed with %s (method %u), which is not supported."),
                 pszName, pszMethod, uMethod);
    else
      _snwprintf(pszWhy, cchWhy, TEXT("%s uses compression method %u, which is not supported."), pszName,
                 uMethod);
    return ENTRY_UNSUPPORTED;
  }
  return pRecord->fEncrypted ? ENTRY_ENCRYPTED : ENTRY_READABLE;
}
