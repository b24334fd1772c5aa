// CheckEntryMethod, IsEntryPassword and ArchiveFileSize: what is known of an
// entry before its data is read. Methods 0 and 8 are read, and the
// traditional cipher, with minizip's cipher routines (the library as
// packaged is built without its own decryption).
#include "archive/methods.h"

#include <stdio.h>
#include <zlib.h>

// minizip's own traditional-cipher routines (static functions in a header).
#include <minizip/crypt.h>

#define FLAG_ENCRYPTED 0x0001   // general-purpose flag bit 0
#define FLAG_DESCRIPTOR 0x0008  // bit 3: CRC and sizes follow the data
#define FLAG_STRONG 0x0040      // bit 6: strong encryption
#define METHOD_STORED 0
#define METHOD_DEFLATED 8
#define METHOD_AES 99    // WinZip AES; the real method is in extra field 0x9901
#define CRYPT_HEADER 12  // bytes of the traditional cipher's header

// CipherCrcTable: zlib's CRC table in the width that the cipher routines
// take.
const unsigned long* CipherCrcTable(void) {
  static unsigned long s_rgTable[256];
  const z_crc_t* pTable = get_crc_table();
  int i;

  if (s_rgTable[1] == 0)
    for (i = 0; i < 256; i++) s_rgTable[i] = pTable[i];
  return s_rgTable;
}

// MethodName: the name of a compression method that minizip cannot read,
// or null for one without a well-known name.
static LPCWSTR MethodName(unsigned long nMethod) {
  switch (nMethod) {
    case 1:
      return TEXT("Shrink");
    case 2:
    case 3:
    case 4:
    case 5:
      return TEXT("Reduce");
    case 6:
      return TEXT("Implode");
    case 9:
      return TEXT("Deflate64");
    case 10:
      return TEXT("PKWARE DCL Implode");
    case 12:
      return TEXT("bzip2");
    case 14:
      return TEXT("LZMA");
    case 18:
      return TEXT("IBM TERSE");
    case 19:
      return TEXT("IBM LZ77");
    case 93:
      return TEXT("Zstandard");
    case 94:
      return TEXT("MP3");
    case 95:
      return TEXT("XZ");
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

// CheckEntryMethod: ENTRY_READABLE, ENTRY_ENCRYPTED, or ENTRY_UNSUPPORTED
// with pszWhy naming, for the entry pszName, what is not supported.
int CheckEntryMethod(const unz_file_info64* pInfo, LPCWSTR pszName, WCHAR* pszWhy, int cchWhy) {
  LPCWSTR pszMethod;

  pszWhy[0] = 0;
  if (pInfo->compression_method == METHOD_AES) {
    _snwprintf(pszWhy, cchWhy, TEXT("%s is encrypted with AES, which is not supported."), pszName);
    return ENTRY_UNSUPPORTED;
  }
  if ((pInfo->flag & FLAG_ENCRYPTED) && (pInfo->flag & FLAG_STRONG)) {
    _snwprintf(pszWhy, cchWhy, TEXT("%s uses strong encryption, which is not supported."), pszName);
    return ENTRY_UNSUPPORTED;
  }
  if (pInfo->compression_method != METHOD_STORED && pInfo->compression_method != METHOD_DEFLATED) {
    pszMethod = MethodName(pInfo->compression_method);
    if (pszMethod != NULL)
      _snwprintf(pszWhy, cchWhy, TEXT("%s is compressed with %s (method %u), which is not supported."),
                 pszName, pszMethod, (unsigned)pInfo->compression_method);
    else
      _snwprintf(pszWhy, cchWhy, TEXT("%s uses compression method %u, which is not supported."), pszName,
                 (unsigned)pInfo->compression_method);
    return ENTRY_UNSUPPORTED;
  }
  return (pInfo->flag & FLAG_ENCRYPTED) ? ENTRY_ENCRYPTED : ENTRY_READABLE;
}

// IsEntryPassword: whether the password decrypts the current entry's cipher
// header to its check byte (the CRC's high byte, or the time's when a data
// descriptor follows). One wrong password in 256 passes; reading the data
// then fails on its CRC.
BOOL IsEntryPassword(unzFile hZip, const unz_file_info64* pInfo, const char* pszPassword) {
  unsigned char abHeader[CRYPT_HEADER];
  const unsigned long* pTable = CipherCrcTable();
  unsigned long rgKeys[3];
  unsigned char bCheck;
  int i;

  if (unzOpenCurrentFile2(hZip, NULL, NULL, 1) != UNZ_OK) return FALSE;
  i = unzReadCurrentFile(hZip, abHeader, CRYPT_HEADER);
  unzCloseCurrentFile(hZip);
  if (i != CRYPT_HEADER) return FALSE;

  init_keys(pszPassword, rgKeys, pTable);
  for (i = 0; i < CRYPT_HEADER; i++) zdecode(rgKeys, pTable, abHeader[i]);
  bCheck = (pInfo->flag & FLAG_DESCRIPTOR) ? (unsigned char)(pInfo->dosDate >> 8)
                                           : (unsigned char)(pInfo->crc >> 24);
  memset(rgKeys, 0, sizeof(rgKeys));
  return abHeader[CRYPT_HEADER - 1] == bCheck;
}

// ArchiveFileSize: the size of the file at pszPath, 0 when it cannot be read.
unsigned long long ArchiveFileSize(const char* pszPath) {
  FILE* pFile = fopen(pszPath, "rb");
  long long cb;

  if (pFile == NULL) return 0;
  cb = fseeko(pFile, 0, SEEK_END) == 0 ? (long long)ftello(pFile) : 0;
  fclose(pFile);
  return cb > 0 ? (unsigned long long)cb : 0;
}
