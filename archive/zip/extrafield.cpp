// NextExtraField and ParseExtraFields: the walk over an extra field and
// the five fields the program reads.
#include "archive/zip/extrafield.h"

#include "archive/zip/zipformat.h"

#include <cstring>

BOOL NextExtraField(const unsigned char* pb, size_t cb, size_t* pib, unsigned int* puId,
                    const unsigned char** ppbData, size_t* pcbData) {
  size_t ib = *pib;
  size_t cbField;

  if (pb == NULL || ib > cb || cb - ib < 4) return FALSE;
  cbField = (size_t)ReadLE(pb + ib + 2, 2);
  if (cbField > cb - ib - 4) return FALSE;
  *puId = (unsigned int)ReadLE(pb + ib, 2);
  *ppbData = pb + ib + 4;
  *pcbData = cbField;
  *pib = ib + 4 + cbField;
  return TRUE;
}

// TakeZip64: the values of the Zip64 field, in order, into those marked.
static void TakeZip64(const unsigned char* pb, size_t cb, unsigned long long* pcbSize,
                      unsigned long long* pcbCompressed, unsigned long long* pullOffset,
                      unsigned long* pulDisk, ExtraFields* pFields) {
  unsigned long long* rgpull[3] = {pcbSize, pcbCompressed, pullOffset};
  size_t ib = 0;
  int i;

  for (i = 0; i < 3; i++) {
    if (rgpull[i] == NULL || *rgpull[i] != ZIP64_MARK32) continue;
    if (cb - ib < 8) {
      pFields->fZip64Short = TRUE;
      return;
    }
    *rgpull[i] = ReadLE(pb + ib, 8);
    ib += 8;
  }
  if (pulDisk != NULL && *pulDisk == ZIP64_MARK16) {
    if (cb - ib < 4) {
      pFields->fZip64Short = TRUE;
      return;
    }
    *pulDisk = (unsigned long)ReadLE(pb + ib, 4);
  }
}

// TakeNtfsTime: the modification time of the NTFS field (four reserved
// bytes, then tagged attributes; tag 1 holds three FILETIMEs, the first
// the modification time, in 100 ns since 1601), in whole Unix seconds and
// nanoseconds. A time of 0 says none.
static void TakeNtfsTime(const unsigned char* pb, size_t cb, ExtraFields* pFields) {
  const unsigned long long ullTo1970 = 11644473600ull;  // seconds from 1601 to 1970
  unsigned long long ullTime;
  size_t ib = 4;
  size_t cbAttr;

  while (ib <= cb && cb - ib >= 4) {
    cbAttr = (size_t)ReadLE(pb + ib + 2, 2);
    if (cbAttr > cb - ib - 4) return;
    if (ReadLE(pb + ib, 2) == 1 && cbAttr >= 8) {
      ullTime = ReadLE(pb + ib + 4, 8);
      if (ullTime == 0) return;
      pFields->fNtfsMtime = TRUE;
      pFields->tNtfsMtime = (long long)(ullTime / 10000000ull) - (long long)ullTo1970;
      pFields->nNtfsNsec = (long)(ullTime % 10000000ull) * 100;
      return;
    }
    ib += 4 + cbAttr;
  }
}

// IsMarked: whether a value asks for the Zip64 field.
static BOOL IsMarked(const unsigned long long* pull) {
  return pull != NULL && *pull == ZIP64_MARK32;
}

void ParseExtraFields(const unsigned char* pb, size_t cb, unsigned long long* pcbSize,
                      unsigned long long* pcbCompressed, unsigned long long* pullOffset,
                      unsigned long* pulDisk, ExtraFields* pFields) {
  const unsigned char* pbData;
  size_t cbData;
  size_t ib = 0;
  unsigned int uId;
  BOOL fZip64 = FALSE;

  memset(pFields, 0, sizeof(*pFields));
  while (NextExtraField(pb, cb, &ib, &uId, &pbData, &cbData)) {
    switch (uId) {
      case EXTRA_ZIP64:
        // The first Zip64 field counts; a second one changes nothing.
        if (!fZip64) TakeZip64(pbData, cbData, pcbSize, pcbCompressed, pullOffset, pulDisk, pFields);
        fZip64 = TRUE;
        break;
      case EXTRA_NTFS:
        if (!pFields->fNtfsMtime) TakeNtfsTime(pbData, cbData, pFields);
        break;
      case EXTRA_TIMESTAMP:
        // Flags, then the modification time when bit 0 says it is there.
        if (!pFields->fMtime && cbData >= 5 && (pbData[0] & 1)) {
          pFields->fMtime = TRUE;
          pFields->tMtime = (long long)(int)(unsigned int)ReadLE(pbData + 1, 4);
        }
        break;
      case EXTRA_AES:
        // Version, "AE", strength, method.
        if (!pFields->fAes && cbData >= 7 && pbData[2] == 'A' && pbData[3] == 'E') {
          pFields->fAes = TRUE;
          pFields->uAesVersion = (unsigned int)ReadLE(pbData, 2);
          pFields->uAesStrength = pbData[4];
          pFields->uAesMethod = (unsigned int)ReadLE(pbData + 5, 2);
        }
        break;
    }
  }
  if (!fZip64 && (IsMarked(pcbSize) || IsMarked(pcbCompressed) || IsMarked(pullOffset) ||
                  (pulDisk != NULL && *pulDisk == ZIP64_MARK16)))
    pFields->fZip64Short = TRUE;
}
