// OpenEntryReader, ReadEntry and CloseEntryReader: an entry's data through
// minizip's raw reading, zlib's inflater and minizip's cipher routines.
// The data is read raw because the packaged minizip cannot decrypt; the
// CRC-32 is then ours to check, the same way for every method.
#include "archive/entryread.h"

#include <minizip/crypt.h>

#include "archive/methods.h"

#define FLAG_ENCRYPTED 0x0001
#define METHOD_DEFLATED 8
#define CRYPT_HEADER 12

// Decrypt: deciphers cb bytes in place.
static void Decrypt(EntryReader* pReader, unsigned char* pb, unsigned int cb) {
  const unsigned long* pTable = CipherCrcTable();
  unsigned int i;

  for (i = 0; i < cb; i++) zdecode(pReader->rgKeys, pTable, pb[i]);
}

// ReadRaw: the next compressed bytes, deciphered; 0 at their end, -1 when
// they cannot be read (among them data that ends early).
static int ReadRaw(EntryReader* pReader, unsigned char* pb, unsigned int cb) {
  int n = unzReadCurrentFile(pReader->hZip, pb, cb);

  if (n > 0) pReader->cbRaw += (unsigned int)n;
  if (n > 0 && pReader->bEncrypted) Decrypt(pReader, pb, (unsigned int)n);
  return n;
}

// OpenEntryReader: opens the current entry of hZip, whose method was
// checked (stored or deflated) and whose password, when it is encrypted,
// was found. ENTRY_OPENED, or ENTRY_DAMAGED with nothing open.
int OpenEntryReader(EntryReader* pReader, unzFile hZip, const unz_file_info64* pInfo, const char* pszPassword,
                    unsigned long long cbArchive) {
  unsigned char abHeader[CRYPT_HEADER];
  unsigned long long ibData;

  ZeroMemory(pReader, sizeof(*pReader));
  pReader->hZip = hZip;
  pReader->cbSize = pInfo->uncompressed_size;
  pReader->ulCrcWanted = pInfo->crc;
  pReader->ulCrc = crc32(0L, Z_NULL, 0);
  pReader->bEncrypted = (pInfo->flag & FLAG_ENCRYPTED) != 0;
  pReader->bDeflated = pInfo->compression_method == METHOD_DEFLATED;

  // minizip refuses a local header that does not agree with the central
  // record (signature, method, name length, and CRC and sizes when no
  // data descriptor follows).
  if (unzOpenCurrentFile2(hZip, NULL, NULL, 1) != UNZ_OK) return ENTRY_DAMAGED;
  pReader->bOpen = TRUE;
  ibData = unzGetCurrentFileZStreamPos64(hZip);
  if (ibData > cbArchive || pInfo->compressed_size > cbArchive - ibData) {
    CloseEntryReader(pReader);
    return ENTRY_DAMAGED;
  }

  if (pReader->bEncrypted) {
    init_keys(pszPassword != NULL ? pszPassword : "", pReader->rgKeys, CipherCrcTable());
    if (ReadRaw(pReader, abHeader, CRYPT_HEADER) != CRYPT_HEADER) {
      CloseEntryReader(pReader);
      return ENTRY_DAMAGED;
    }
  }
  if (pReader->bDeflated) {
    if (inflateInit2(&pReader->zs, -MAX_WBITS) != Z_OK) {
      CloseEntryReader(pReader);
      return ENTRY_DAMAGED;
    }
    pReader->bInflating = TRUE;
  }
  return ENTRY_OPENED;
}

// CheckEnd: the data's end was reached; its size and CRC-32 decide.
static int CheckEnd(EntryReader* pReader) {
  pReader->nState =
      pReader->cbOut == pReader->cbSize && pReader->ulCrc == pReader->ulCrcWanted ? 1 : ENTRY_DAMAGED;
  return pReader->nState == 1 ? 0 : ENTRY_DAMAGED;
}

// Took: counts bytes given; more than the central record says is damage.
static int Took(EntryReader* pReader, const unsigned char* pb, unsigned int cb) {
  if (cb > pReader->cbSize - pReader->cbOut) {
    pReader->nState = ENTRY_DAMAGED;
    return ENTRY_DAMAGED;
  }
  pReader->ulCrc = crc32(pReader->ulCrc, pb, cb);
  pReader->cbOut += cb;
  return (int)cb;
}

// ReadEntry: up to cb bytes of the entry's data into pv. The count given,
// 0 at its end when it checked out, ENTRY_DAMAGED when it did not or the
// data cannot be read; after that every call answers the same.
int ReadEntry(EntryReader* pReader, void* pv, unsigned int cb) {
  unsigned char* pbOut = (unsigned char*)pv;
  int n;
  int nInflate;
  unsigned int cbMade;

  if (pReader->nState == ENTRY_DAMAGED || !pReader->bOpen) return ENTRY_DAMAGED;
  if (pReader->nState == 1 || cb == 0) return 0;

  if (!pReader->bDeflated) {
    n = ReadRaw(pReader, pbOut, cb);
    if (n < 0) {
      pReader->nState = ENTRY_DAMAGED;
      return ENTRY_DAMAGED;
    }
    if (n == 0) return CheckEnd(pReader);
    return Took(pReader, pbOut, (unsigned int)n);
  }

  pReader->zs.next_out = pbOut;
  pReader->zs.avail_out = cb;
  for (;;) {
    if (pReader->zs.avail_in == 0 && !pReader->bRawEnd) {
      n = ReadRaw(pReader, pReader->abIn, ENTRY_READ_CHUNK);
      if (n < 0) {
        pReader->nState = ENTRY_DAMAGED;
        return ENTRY_DAMAGED;
      }
      if (n == 0) pReader->bRawEnd = TRUE;
      pReader->zs.next_in = pReader->abIn;
      pReader->zs.avail_in = (uInt)n;
    }
    nInflate = inflate(&pReader->zs, Z_NO_FLUSH);
    cbMade = cb - pReader->zs.avail_out;
    if (nInflate == Z_STREAM_END) {
      if (cbMade > 0) {
        n = Took(pReader, pbOut, cbMade);
        // The next call finds the end and checks it.
        pReader->bRawEnd = TRUE;
        pReader->zs.avail_in = 0;
        return n;
      }
      return CheckEnd(pReader);
    }
    if (nInflate != Z_OK && !(nInflate == Z_BUF_ERROR && !pReader->bRawEnd)) {
      // A broken stream, or compressed data that ends before the stream.
      // What came out before the break is given; the next call fails.
      n = cbMade > 0 ? Took(pReader, pbOut, cbMade) : ENTRY_DAMAGED;
      pReader->nState = ENTRY_DAMAGED;
      return n;
    }
    if (cbMade > 0) return Took(pReader, pbOut, cbMade);
  }
}

// CloseEntryReader: closes what OpenEntryReader opened.
void CloseEntryReader(EntryReader* pReader) {
  if (pReader->bInflating) inflateEnd(&pReader->zs);
  if (pReader->bOpen) unzCloseCurrentFile(pReader->hZip);
  pReader->bInflating = FALSE;
  pReader->bOpen = FALSE;
  ZeroMemory(pReader->rgKeys, sizeof(pReader->rgKeys));
}

// CanCheckpointEntry: whether the reader stands where a checkpoint can be
// taken: the inflater has used every compressed byte it was given, so the
// cipher's state and the count of bytes taken describe the same place.
BOOL CanCheckpointEntry(const EntryReader* pReader) {
  return pReader->bOpen && pReader->nState == 0 && (!pReader->bDeflated || pReader->zs.avail_in == 0);
}

// SaveEntryCheckpoint: keeps the reader's state. 0, or -1 when no
// checkpoint can be taken here or the inflater cannot be copied.
int SaveEntryCheckpoint(const EntryReader* pReader, EntryCheckpoint* pCheckpoint) {
  ZeroMemory(pCheckpoint, sizeof(*pCheckpoint));
  if (!CanCheckpointEntry(pReader)) return -1;
  if (pReader->bDeflated) {
    if (inflateCopy(&pCheckpoint->zs, (z_streamp)&pReader->zs) != Z_OK) return -1;
    pCheckpoint->bStream = TRUE;
  }
  memcpy(pCheckpoint->rgKeys, pReader->rgKeys, sizeof(pCheckpoint->rgKeys));
  pCheckpoint->cbRaw = pReader->cbRaw;
  pCheckpoint->cbOut = pReader->cbOut;
  pCheckpoint->ulCrc = pReader->ulCrc;
  return 0;
}

// ResumeEntryReader: moves a reader just opened on the same entry to the
// checkpoint: the compressed bytes before it are passed over unread by the
// inflater and the cipher, whose states come from the checkpoint.
// ENTRY_OPENED, or ENTRY_DAMAGED with the reader closed.
int ResumeEntryReader(EntryReader* pReader, const EntryCheckpoint* pCheckpoint) {
  unsigned long long cbLeft;
  int n;

  if (!pReader->bOpen || pCheckpoint->cbRaw < pReader->cbRaw) {
    CloseEntryReader(pReader);
    return ENTRY_DAMAGED;
  }
  cbLeft = pCheckpoint->cbRaw - pReader->cbRaw;
  while (cbLeft > 0) {
    n = unzReadCurrentFile(pReader->hZip, pReader->abIn,
                           cbLeft < ENTRY_READ_CHUNK ? (unsigned int)cbLeft : ENTRY_READ_CHUNK);
    if (n <= 0) {
      CloseEntryReader(pReader);
      return ENTRY_DAMAGED;
    }
    cbLeft -= (unsigned int)n;
  }
  if (pReader->bDeflated) {
    if (pReader->bInflating) inflateEnd(&pReader->zs);
    pReader->bInflating = FALSE;
    if (!pCheckpoint->bStream || inflateCopy(&pReader->zs, (z_streamp)&pCheckpoint->zs) != Z_OK) {
      CloseEntryReader(pReader);
      return ENTRY_DAMAGED;
    }
    pReader->bInflating = TRUE;
    pReader->zs.avail_in = 0;
  }
  memcpy(pReader->rgKeys, pCheckpoint->rgKeys, sizeof(pReader->rgKeys));
  pReader->cbRaw = pCheckpoint->cbRaw;
  pReader->cbOut = pCheckpoint->cbOut;
  pReader->ulCrc = pCheckpoint->ulCrc;
  return ENTRY_OPENED;
}

// FreeEntryCheckpoint: lets go of what a checkpoint holds.
void FreeEntryCheckpoint(EntryCheckpoint* pCheckpoint) {
  if (pCheckpoint->bStream) inflateEnd(&pCheckpoint->zs);
  ZeroMemory(pCheckpoint, sizeof(*pCheckpoint));
}
