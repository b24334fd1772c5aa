// The archive opened once, an entry's record, and the reader stack: the
// source by pread, the local header's check, the ciphers (traditional, and
// WinZip AES with its code checked at the end), the decoders of every
// method (archive/read/decoder.h) and the end check. Left out: the data descriptor itself (the central record
// gives the same values, and is what the data is checked against).
#include "archive/read/entryread.h"

#include <isa-l/crc.h>

#include <cstddef>
#include <cstring>

#include "archive/read/xzstreams.h"
#include "archive/zip/zipformat.h"
#include "platform/kernel/memory.h"

#define STATE_READING 0
#define STATE_END 1

BOOL IsReadableMethod(unsigned int uMethod) {
  return IsDecoderMethod(uMethod);
}
// Decrypt: deciphers cb bytes in place.
static void Decrypt(EntryReader* pReader, unsigned char* pb, unsigned int cb) {
  if (pReader->bTraditional) TradDecrypt(&pReader->trad, pb, cb);
  if (pReader->bAes) AesDecrypt(&pReader->aes, pb, cb);
}

// StartTraditional: the keys from the password, and the cipher header's
// last byte checked against the CRC's high byte (the time's when a data
// descriptor follows).
static int StartTraditional(EntryReader* pReader, const EntryRecord* pRecord, const char* pszPassword) {
  unsigned char abHeader[TRAD_HEADER];
  unsigned char bCheck;

  if (pReader->cbPayload < TRAD_HEADER || !ReadAt(pReader->fd, abHeader, TRAD_HEADER, pReader->ullPayload))
    return ENTRY_DAMAGED;
  bCheck = (pRecord->uFlags & FLAG_DESCRIPTOR) ? (unsigned char)(pRecord->ulDosDate >> 8)
                                               : (unsigned char)(pRecord->ulCrc >> 24);
  if (!StartTradCipher(&pReader->trad, (const unsigned char*)pszPassword, strlen(pszPassword), abHeader,
                       bCheck))
    return ENTRY_WRONG_PASSWORD;
  pReader->bTraditional = TRUE;
  pReader->ullPayload += TRAD_HEADER;
  pReader->cbPayload -= TRAD_HEADER;
  return ENTRY_OPENED;
}

// StartAes: the keys from the password and the salt, the verifier
// checked; the authentication code after the data is left out of the
// decoder's input. AE-2 carries no CRC: the code stands for it.
static int StartAes(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword) {
  unsigned char ab[AES_SALT_MAX + AES_VERIFIER];
  unsigned int cbSalt = AesSaltSize((int)pRecord->extra.uAesStrength);
  unsigned long long ullVerifierEnd = pReader->ullPayload + cbSalt + AES_VERIFIER;
  int n;

  if (cbSalt == 0 || pRecord->extra.uAesVersion < 1 || pRecord->extra.uAesVersion > 2)
    return ENTRY_UNREADABLE;
  if (pReader->cbPayload < cbSalt + AES_VERIFIER + AES_MAC ||
      !ReadAt(pReader->fd, ab, cbSalt + AES_VERIFIER, pReader->ullPayload))
    return ENTRY_DAMAGED;
  // A salt or verifier that runs into the central directory is a cut
  // entry, not a wrong password: no password could open it.
  if (pArchive->cbDirectory > 0 && pReader->ullPayload < pArchive->ullDirectory + pArchive->cbDirectory &&
      ullVerifierEnd > pArchive->ullDirectory)
    return ENTRY_DAMAGED;
  n = StartAesCipher(&pReader->aes, (int)pRecord->extra.uAesStrength, (const unsigned char*)pszPassword,
                     strlen(pszPassword), ab, ab + cbSalt);
  if (n == CIPHER_WRONG_PASSWORD) return ENTRY_WRONG_PASSWORD;
  if (n != CIPHER_OK) return ENTRY_DAMAGED;
  pReader->bAes = TRUE;
  pReader->bCheckCrc = pRecord->extra.uAesVersion == 1;
  pReader->ullPayload += cbSalt + AES_VERIFIER;
  pReader->cbPayload -= cbSalt + AES_VERIFIER + AES_MAC;
  return ENTRY_OPENED;
}

// Forget: the ciphers' keys wiped, the decoder ended.
static void Forget(EntryReader* pReader) {
  EndDecoder(&pReader->decoder);
  ZeroMemory(&pReader->trad, sizeof(pReader->trad));
  EndAesCipher(&pReader->aes);
  pReader->bTraditional = FALSE;
  pReader->bAes = FALSE;
}

static BOOL Fill(EntryReader* pReader);

// StartModelNow: PPMd's memory is what its first two bytes ask for: the
// decoder is run on them (and gives nothing yet), so that an entry whose
// memory cannot be had, or whose header is bad, is refused as it opens.
static int StartModelNow(EntryReader* pReader) {
  unsigned char bNone;
  size_t cbUsed;
  size_t cbMade;
  int n;

  if (!Fill(pReader)) return ENTRY_DAMAGED;
  n = RunDecoder(&pReader->decoder, pReader->abIn, pReader->cbIn, pReader->cbTaken == pReader->cbPayload, &bNone,
                 0, &cbUsed, &cbMade);
  pReader->ibIn += (unsigned int)cbUsed;
  return n == DECODE_MORE ? ENTRY_OPENED : n == DECODE_NOMEMORY ? ENTRY_NO_MEMORY : ENTRY_DAMAGED;
}

// StartReader: the reader's header cleared for an entry of the archive,
// ENTRY_OPENED, or ENTRY_UNREADABLE for a method or cipher it cannot read.
static int StartReader(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord) {
  ZeroMemory(pReader, offsetof(EntryReader, abAppendix));
  pReader->decoder.fStarted = FALSE;
  pReader->fd = pArchive->fd;
  if ((pRecord->uFlags & FLAG_STRONG) || (pRecord->info.compression_method == METHOD_AES && !pRecord->fAes) ||
      !IsReadableMethod(pRecord->uMethod))
    return ENTRY_UNREADABLE;
  return ENTRY_OPENED;
}

// OpenAt: the reader stacked on the data at ullData: the source, the
// cipher and the decoder.
static int OpenAt(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                  const char* pszPassword, unsigned long long ullData) {
  int n = ENTRY_OPENED;

  if (pszPassword == NULL) pszPassword = "";
  pReader->ullPayload = ullData;
  pReader->cbPayload = pRecord->cbCompressed;
  pReader->ullEnd = ullData + pRecord->cbCompressed;
  pReader->cbSize = pRecord->cbSize;
  pReader->ulCrcWanted = pRecord->ulCrc;
  pReader->ulCrc = crc32(0L, Z_NULL, 0);
  pReader->bCheckCrc = TRUE;
  if (pRecord->fAes)
    n = StartAes(pReader, pArchive, pRecord, pszPassword);
  else if (pRecord->fEncrypted)
    n = StartTraditional(pReader, pRecord, pszPassword);
  if (n == ENTRY_OPENED) {
    n = StartDecoder(&pReader->decoder, pRecord->uMethod, pRecord->uFlags, pRecord->cbSize);
    n = n == DECODE_MORE ? ENTRY_OPENED : n == DECODE_NOMEMORY ? ENTRY_NO_MEMORY : ENTRY_UNREADABLE;
  }
  if (n == ENTRY_OPENED && pRecord->uMethod == METHOD_PPMD) n = StartModelNow(pReader);
  if (n != ENTRY_OPENED) {
    Forget(pReader);
    return n;
  }
  pReader->bOpen = TRUE;
  return ENTRY_OPENED;
}

int OpenEntryReader(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                    const char* pszPassword) {
  unsigned long long ullData;
  int n = StartReader(pReader, pArchive, pRecord);

  if (n != ENTRY_OPENED) return n;
  CentralEntryTimes(pRecord, &pReader->times);
  ullData = pRecord->ullData;
  if (ullData == 0) n = ReadLocalHeader(pArchive, pRecord, pReader->abIn, &ullData, &pReader->times);
  if (n != ENTRY_OPENED) return n;
  return OpenAt(pReader, pArchive, pRecord, pszPassword, ullData);
}

int OpenEntryReaderAt(EntryReader* pReader, const ZipArchive* pArchive, const EntryRecord* pRecord,
                      const char* pszPassword, unsigned long long ullData) {
  int n = StartReader(pReader, pArchive, pRecord);

  if (n != ENTRY_OPENED) return n;
  return OpenAt(pReader, pArchive, pRecord, pszPassword, ullData);
}

int TryEntryPassword(const ZipArchive* pArchive, const EntryRecord* pRecord, const char* pszPassword) {
  // A reader is too large for a device's stack; it is the call's own, so
  // that any thread may try a password.
  EntryReader* pReader =
      (EntryReader*)VirtualAlloc(NULL, sizeof(EntryReader), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  int n;

  if (pReader == NULL) return ENTRY_NO_MEMORY;
  n = OpenEntryReader(pReader, pArchive, pRecord, pszPassword);
  CloseEntryReader(pReader);
  VirtualFree(pReader, 0, MEM_RELEASE);
  return n;
}

// Fill: more of the payload into abIn, after what the decoder left there,
// deciphered. FALSE when it cannot be read.
static BOOL Fill(EntryReader* pReader) {
  unsigned long long cbLeft = pReader->cbPayload - pReader->cbTaken;
  unsigned long long cbInFile = pReader->cbPayload - pReader->cbAppendix;
  unsigned int cbKept = pReader->cbIn - pReader->ibIn;
  unsigned int cb = ENTRY_READ_CHUNK - cbKept - (pReader->uShift != 0 ? 1 : 0);
  unsigned int cbFile;
  unsigned int i;
  unsigned char* pb;

  memmove(pReader->abIn, pReader->abIn + pReader->ibIn, cbKept);
  pReader->ibIn = 0;
  pReader->cbIn = cbKept;
  if (cbLeft < cb) cb = (unsigned int)cbLeft;
  // Bytes past the file's part of the payload come from the appendix.
  cbFile = pReader->cbTaken >= cbInFile ? 0 : cbInFile - pReader->cbTaken < cb ? (unsigned int)(cbInFile - pReader->cbTaken) : cb;
  pb = pReader->abIn + cbKept;
  if (!ReadAt(pReader->fd, pb, cbFile + (pReader->uShift != 0 && cbFile > 0 ? 1 : 0),
              pReader->ullPayload + pReader->ullFileBase + pReader->cbTaken))
    return FALSE;
  if (pReader->uShift != 0)
    for (i = 0; i < cbFile; i++)
      pb[i] = (unsigned char)(pb[i] << pReader->uShift | pb[i + 1] >> (8 - pReader->uShift));
  if (cb > cbFile)
    memcpy(pReader->abIn + cbKept + cbFile, pReader->abAppendix + (pReader->cbTaken + cbFile - cbInFile), cb - cbFile);
  Decrypt(pReader, pReader->abIn + cbKept, cb);
  pReader->cbTaken += cb;
  pReader->cbIn += cb;
  return TRUE;
}

// CheckEnd: the stream ended; it must end exactly at the compressed size
// with the size and CRC-32 the central record gives, and under AES with
// the authentication code that follows the data.
static int CheckEnd(EntryReader* pReader) {
  unsigned char abMac[AES_MAC];
  BOOL fExact = pReader->ibIn == pReader->cbIn && pReader->cbTaken == pReader->cbPayload;
  BOOL fSound = fExact && (pReader->cbOut == pReader->cbSize || pReader->bUnplaced) &&
                (!pReader->bCheckCrc || pReader->ulCrc == pReader->ulCrcWanted);

  if (fSound && pReader->bAes)
    fSound = ReadAt(pReader->fd, abMac, AES_MAC, pReader->ullPayload + pReader->cbPayload) &&
             CheckAesMac(&pReader->aes, abMac);
  pReader->nState = fSound ? STATE_END : ENTRY_DAMAGED;
  return pReader->nState;
}

// Damaged: the reader gives nothing more.
static int Damaged(EntryReader* pReader) {
  pReader->nState = ENTRY_DAMAGED;
  return ENTRY_DAMAGED;
}

// ReadStored: a stored entry's next bytes read straight into the caller's
// buffer, and deciphered there, for a read as large as a chunk with none
// of the payload held in abIn: the bytes are not copied once more. The end
// comes at the size; it is checked as the decoder's would be.
static int ReadStored(EntryReader* pReader, unsigned char* pbOut, unsigned int cb) {
  unsigned long long cbLeft = pReader->cbSize - pReader->cbOut;
  unsigned long long cbIn = pReader->cbPayload - pReader->cbTaken;
  unsigned int n = cb;

  if (cbLeft == 0) {
    pReader->decoder.fEnded = TRUE;  // as the decoder ends at the size
    return CheckEnd(pReader) == STATE_END ? 0 : ENTRY_DAMAGED;
  }
  if (n > cbLeft) n = (unsigned int)cbLeft;
  if (n > cbIn) n = (unsigned int)cbIn;
  if (n == 0 || !ReadAt(pReader->fd, pbOut, n, pReader->ullPayload + pReader->cbTaken)) return Damaged(pReader);
  Decrypt(pReader, pbOut, n);
  pReader->cbTaken += n;
  pReader->cbOut += n;
  pReader->decoder.cbOut += n;
  pReader->ulCrc = crc32_gzip_refl((uint32_t)pReader->ulCrc, pbOut, n);
  return (int)n;
}

int ReadEntry(EntryReader* pReader, void* pv, unsigned int cb) {
  unsigned char* pbOut = (unsigned char*)pv;
  size_t cbUsed;
  size_t cbMade;
  BOOL fLast;
  int n;

  if (!pReader->bOpen || pReader->nState == ENTRY_DAMAGED) return ENTRY_DAMAGED;
  if (pReader->nState == STATE_END || cb == 0) return 0;
  if (pReader->decoder.uMethod == METHOD_STORED && cb >= ENTRY_READ_CHUNK && pReader->ibIn == pReader->cbIn)
    return ReadStored(pReader, pbOut, cb);
  for (;;) {
    if (pReader->ibIn == pReader->cbIn && pReader->cbTaken < pReader->cbPayload && !Fill(pReader))
      return Damaged(pReader);
    fLast = pReader->cbTaken == pReader->cbPayload;
    n = RunDecoder(&pReader->decoder, pReader->abIn + pReader->ibIn, pReader->cbIn - pReader->ibIn, fLast,
                   pbOut, cb, &cbUsed, &cbMade);
    pReader->ibIn += (unsigned int)cbUsed;
    // More than the central record's size is damage, whatever follows.
    if (cbMade > pReader->cbSize - pReader->cbOut) return Damaged(pReader);
    pReader->ulCrc = crc32_gzip_refl((uint32_t)pReader->ulCrc, pbOut, cbMade);
    pReader->cbOut += cbMade;
    if (n == DECODE_END) n = CheckEnd(pReader) == STATE_END ? 0 : ENTRY_DAMAGED;
    if (n == DECODE_NOMEMORY || n == DECODE_DAMAGED) n = ENTRY_DAMAGED;
    if (n < 0) pReader->nState = ENTRY_DAMAGED;
    // What came out before an end or a break is given; the next call
    // answers the end or the damage.
    if (cbMade > 0) return (int)cbMade;
    if (n < 0 || pReader->nState == STATE_END) return n;
    if (cbUsed == 0) {
      // No progress: the decoder wants more than there is.
      if (fLast) return Damaged(pReader);
      if (pReader->cbIn == ENTRY_READ_CHUNK && pReader->ibIn == 0) return Damaged(pReader);
      if (!Fill(pReader)) return Damaged(pReader);
    }
  }
}

void CloseEntryReader(EntryReader* pReader) {
  Forget(pReader);
  pReader->bOpen = FALSE;
}

// CanCheckpointEntry: whether the reader stands where a checkpoint can be
// taken: the decoder can be copied and has used every byte it was given,
// so the cipher's state and the count of bytes taken describe one place.
BOOL CanCheckpointEntry(const EntryReader* pReader) {
  return pReader->bOpen && pReader->nState == STATE_READING && pReader->ibIn == pReader->cbIn &&
         CanCopyDecoder(&pReader->decoder);
}

// XzTail: from the indexes of the payload's streams (which fill it and give
// the entry's size), where reading goes on for at least the entry's last
// cbTail bytes: when the last stream holds them, its latest block from
// which they remain, read as a stream of its own (its header's flags into
// *pFlags, the end of its blocks into *pullBlocksEnd, an index of the
// blocks from it and a stream footer into abAppendix); else the latest
// stream start from which they remain (or, when that is the data's start,
// the last stream's), the streams from there read as they are
// (*pfStreams). Its place in the payload and in the entry into *pullFrom
// and *pcbAt. FALSE for anything else.
static BOOL XzTail(EntryReader* pReader, unsigned long long cbTail, lzma_stream_flags* pFlags,
                   unsigned long long* pullFrom, unsigned long long* pcbAt, unsigned long long* pullBlocksEnd,
                   BOOL* pfStreams) {
  lzma_index* pIndex;
  lzma_index* pTail = NULL;
  lzma_index_iter iter;
  lzma_vli iLast = 0;
  unsigned long long ullWanted;
  size_t ib = 0;
  BOOL fFound = FALSE;
  BOOL fOk = FALSE;

  pIndex = ReadXzStreams(pReader->fd, pReader->ullPayload, pReader->cbPayload, pReader->abAppendix, ENTRY_APPENDIX);
  if (pIndex == NULL) return FALSE;
  if (lzma_index_uncompressed_size(pIndex) != pReader->cbSize || pReader->cbSize <= cbTail) goto End;
  ullWanted = pReader->cbSize - cbTail;
  *pullFrom = 0;
  *pcbAt = 0;
  // The latest stream start from which the tail remains, and the last stream.
  lzma_index_iter_init(&iter, pIndex);
  while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_STREAM)) {
    if (iter.stream.uncompressed_offset <= ullWanted) {
      *pullFrom = iter.stream.compressed_offset;
      *pcbAt = iter.stream.uncompressed_offset;
      *pFlags = *iter.stream.flags;
      iLast = iter.stream.number;
    } else if (*pcbAt == 0 && iter.stream.number == lzma_index_stream_count(pIndex)) {
      // Only the data's start holds the tail, the last stream being short:
      // the last stream alone, which the viewer reads all of when it holds
      // too few lines for a screen.
      *pullFrom = iter.stream.compressed_offset;
      *pcbAt = iter.stream.uncompressed_offset;
    }
  }
  *pfStreams = iLast != lzma_index_stream_count(pIndex);
  if (!*pfStreams) {
    // In the last stream: its latest block from which the tail remains.
    lzma_index_iter_init(&iter, pIndex);
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK))
      if (iter.stream.number == iLast && iter.block.uncompressed_file_offset <= ullWanted) {
        *pullFrom = iter.block.compressed_file_offset;
        *pcbAt = iter.block.uncompressed_file_offset;
        fFound = TRUE;
      }
    if (!fFound) goto End;
    pTail = lzma_index_init(NULL);
    if (pTail == NULL) goto End;
    lzma_index_iter_init(&iter, pIndex);
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK))
      if (iter.stream.number == iLast && iter.block.compressed_file_offset >= *pullFrom) {
        if (lzma_index_append(pTail, NULL, iter.block.unpadded_size, iter.block.uncompressed_size) != LZMA_OK)
          goto End;
        *pullBlocksEnd = iter.block.compressed_file_offset + iter.block.total_size;
      }
    pFlags->backward_size = lzma_index_size(pTail);
    if (lzma_index_buffer_encode(pTail, pReader->abAppendix, &ib, ENTRY_APPENDIX - LZMA_STREAM_HEADER_SIZE) !=
            LZMA_OK ||
        lzma_stream_footer_encode(pFlags, pReader->abAppendix + ib) != LZMA_OK)
      goto End;
    pReader->cbAppendix = (unsigned int)(ib + LZMA_STREAM_HEADER_SIZE);
  }
  fOk = *pcbAt > pReader->cbOut;
End:
  if (!fOk) pReader->cbAppendix = 0;
  if (pTail != NULL) lzma_index_end(pTail, NULL);
  lzma_index_end(pIndex, NULL);
  return fOk;
}

// bzip2's last blocks.

#define BZ_BLOCK_MARK 0x314159265359ull
#define BZ_END_MARK 0x177245385090ull
#define BZ_MARK_MASK ((1ull << 48) - 1)
#define BZ_TAIL_SCAN (3ull << 20)  // compressed bytes at the data's end looked through for marks
#define BZ_TAIL_BLOCKS 3           // blocks read for the end, at most
#define BZ_TAIL_MARKS 16           // block marks kept while looking, the latest

// BitsAt: the cBits (at most 32) bits of the payload from bit ull on.
static BOOL BitsAt(const EntryReader* pReader, unsigned long long ull, int cBits, unsigned long* pul) {
  unsigned char ab[5];
  unsigned long long v = 0;
  int i;

  if (!ReadAt(pReader->fd, ab, sizeof(ab), pReader->ullPayload + ull / 8)) return FALSE;
  for (i = 0; i < 5; i++) v = v << 8 | ab[i];
  *pul = (unsigned long)((v >> (40 - (int)(ull % 8) - cBits)) & ((1ull << cBits) - 1));
  return TRUE;
}

// PutAppendixBits: the low cBits bits of v after those already put.
static void PutAppendixBits(EntryReader* pReader, unsigned long long v, int cBits, unsigned long long* pullBits) {
  int i;

  for (i = cBits - 1; i >= 0; i--, (*pullBits)++)
    if ((v >> i) & 1) pReader->abAppendix[*pullBits / 8] |= (unsigned char)(0x80 >> (*pullBits % 8));
}

// Bzip2Tail: the last blocks of the one bzip2 stream that ends where the
// data ends: the bits from the first of them to the end mark from the file,
// shifted, then into abAppendix what is left of those bits, the end mark and
// the CRC their own make. FALSE when the marks near the end do not show
// such a stream.
static BOOL Bzip2Tail(EntryReader* pReader) {
  unsigned long long rgullMarks[BZ_TAIL_MARKS];
  unsigned long long ullFrom = pReader->cbPayload > BZ_TAIL_SCAN ? pReader->cbPayload - BZ_TAIL_SCAN : 0;
  unsigned long long ullAt;
  unsigned long long ullBit;
  unsigned long long ullWord = 0;
  unsigned long long ullEnd = 0;
  unsigned long long ullStart;
  unsigned long long ullPut = 0;
  unsigned long ulCrc;
  unsigned long ulCombined = 0;
  unsigned long ulRest;
  size_t cb;
  size_t i;
  int cMarks = 0;
  int iFirst;
  int k;
  BOOL fEnd = FALSE;

  for (ullAt = ullFrom; ullAt < pReader->cbPayload; ullAt += cb) {
    cb = pReader->cbPayload - ullAt < ENTRY_APPENDIX ? (size_t)(pReader->cbPayload - ullAt) : ENTRY_APPENDIX;
    if (!ReadAt(pReader->fd, pReader->abAppendix, cb, pReader->ullPayload + ullAt)) return FALSE;
    for (i = 0; i < cb; i++) {
      for (k = 7; k >= 0; k--) {
        ullWord = ullWord << 1 | ((pReader->abAppendix[i] >> k) & 1);
        ullBit = (ullAt + i) * 8 + (unsigned long long)(8 - k);
        if (ullBit < ullFrom * 8 + 48) continue;
        if ((ullWord & BZ_MARK_MASK) == BZ_BLOCK_MARK) {
          // A block after an end mark is another stream's: only the last
          // stream's blocks are kept.
          if (fEnd) cMarks = 0;
          fEnd = FALSE;
          rgullMarks[cMarks % BZ_TAIL_MARKS] = ullBit - 48;
          cMarks++;
        } else if ((ullWord & BZ_MARK_MASK) == BZ_END_MARK) {
          ullEnd = ullBit - 48;
          fEnd = TRUE;
        }
      }
    }
  }
  // The stream ends with the data: its end mark, the CRC, then at most
  // seven bits of padding.
  if (!fEnd || cMarks < 1 || (ullEnd + 48 + 32 + 7) / 8 != pReader->cbPayload) return FALSE;
  iFirst = cMarks > BZ_TAIL_BLOCKS ? cMarks - BZ_TAIL_BLOCKS : 0;
  if (cMarks - iFirst > BZ_TAIL_MARKS) return FALSE;
  for (k = iFirst; k < cMarks; k++) {
    if (!BitsAt(pReader, rgullMarks[k % BZ_TAIL_MARKS] + 48, 32, &ulCrc)) return FALSE;
    ulCombined = ((ulCombined << 1) | (ulCombined >> 31)) & 0xFFFFFFFFul;
    ulCombined ^= ulCrc;
  }
  ullStart = rgullMarks[iFirst % BZ_TAIL_MARKS];
  memset(pReader->abAppendix, 0, sizeof(pReader->abAppendix));
  if ((ullEnd - ullStart) % 8 != 0) {
    if (!BitsAt(pReader, ullStart + (ullEnd - ullStart) / 8 * 8, (int)((ullEnd - ullStart) % 8), &ulRest))
      return FALSE;
    PutAppendixBits(pReader, ulRest, (int)((ullEnd - ullStart) % 8), &ullPut);
  }
  PutAppendixBits(pReader, BZ_END_MARK, 48, &ullPut);
  PutAppendixBits(pReader, ulCombined, 32, &ullPut);
  pReader->cbAppendix = (unsigned int)((ullPut + 7) / 8);
  pReader->ullFileBase = ullStart / 8;
  pReader->uShift = (unsigned int)(ullStart % 8);
  pReader->cbPayload = (ullEnd - ullStart) / 8 + pReader->cbAppendix;
  return TRUE;
}

BOOL SeekEntryTail(EntryReader* pReader, unsigned long long cbTail, unsigned long long* pcbAt) {
  unsigned char abHeader[LZMA_STREAM_HEADER_SIZE];
  unsigned char bNone;
  lzma_stream_flags flags;
  unsigned long long ullFrom = 0;
  unsigned long long ullBlocksEnd = 0;
  unsigned int uMethod = pReader->decoder.uMethod;
  unsigned int cbHeader = uMethod == METHOD_XZ ? LZMA_STREAM_HEADER_SIZE : 4;
  size_t cbUsed;
  size_t cbMade;
  BOOL fStreams = FALSE;

  if (!pReader->bOpen || pReader->nState != 0 || pReader->bTraditional || pReader->bAes ||
      (uMethod != METHOD_XZ && uMethod != METHOD_BZIP2) || pReader->cbAppendix != 0 ||
      pReader->cbPayload < 2 * LZMA_STREAM_HEADER_SIZE ||
      !ReadAt(pReader->fd, abHeader, cbHeader, pReader->ullPayload))
    return FALSE;
  if (uMethod == METHOD_XZ) {
    if (!XzTail(pReader, cbTail, &flags, &ullFrom, pcbAt, &ullBlocksEnd, &fStreams)) return FALSE;
    // Streams read as they are bring their own headers; blocks read as a
    // stream of their own are given their stream's.
    cbHeader = fStreams ? 0 : LZMA_STREAM_HEADER_SIZE;
    if (!fStreams && lzma_stream_header_encode(&flags, abHeader) != LZMA_OK) return FALSE;
  } else {
    if (memcmp(abHeader, "BZh", 3) != 0 || abHeader[3] < '1' || abHeader[3] > '9' || !Bzip2Tail(pReader)) {
      pReader->cbAppendix = 0;
      pReader->ullFileBase = 0;
      pReader->uShift = 0;
      pReader->cbPayload = pReader->ullEnd - pReader->ullPayload;
      return FALSE;
    }
    *pcbAt = ENTRY_UNPLACED;
  }
  // A decoder of its own for the stream made of the last blocks, its
  // header given now; the reader then reads from the block on.
  EndDecoder(&pReader->decoder);
  if (StartDecoder(&pReader->decoder, uMethod, 0, pReader->cbSize) != DECODE_MORE ||
      (cbHeader > 0 && (RunDecoder(&pReader->decoder, abHeader, cbHeader, FALSE, &bNone, 0, &cbUsed, &cbMade) !=
                            DECODE_MORE ||
                        cbUsed != cbHeader))) {
    pReader->nState = ENTRY_DAMAGED;
    return FALSE;
  }
  if (uMethod == METHOD_XZ) {
    pReader->ullFileBase = ullFrom;
    pReader->cbPayload = fStreams ? pReader->cbPayload - ullFrom : ullBlocksEnd - ullFrom + pReader->cbAppendix;
    pReader->cbOut = *pcbAt;
  } else {
    pReader->bUnplaced = TRUE;
    pReader->cbOut = 0;
  }
  pReader->cbTaken = 0;
  pReader->ibIn = 0;
  pReader->cbIn = 0;
  pReader->bCheckCrc = FALSE;
  return TRUE;
}

// SaveEntryCheckpoint: keeps the reader's state. 0, or -1 when no
// checkpoint can be taken here or the decoder cannot be copied.
int SaveEntryCheckpoint(const EntryReader* pReader, EntryCheckpoint* pCheckpoint) {
  ZeroMemory(pCheckpoint, offsetof(EntryCheckpoint, decoder));
  pCheckpoint->decoder.fStarted = FALSE;
  if (!CanCheckpointEntry(pReader)) return -1;
  if (CopyDecoder(&pCheckpoint->decoder, &pReader->decoder) != DECODE_MORE) {
    EndDecoder(&pCheckpoint->decoder);
    return -1;
  }
  pCheckpoint->bDecoder = TRUE;
  pCheckpoint->trad = pReader->trad;
  pCheckpoint->aes = pReader->aes;
  pCheckpoint->cbTaken = pReader->cbTaken;
  pCheckpoint->cbOut = pReader->cbOut;
  pCheckpoint->ulCrc = pReader->ulCrc;
  return 0;
}

// ResumeEntryReader: moves a reader just opened on the same entry to the
// checkpoint; the data before it is not read again. ENTRY_OPENED, or
// ENTRY_DAMAGED with the reader closed.
int ResumeEntryReader(EntryReader* pReader, const EntryCheckpoint* pCheckpoint) {
  if (!pReader->bOpen || !pCheckpoint->bDecoder || pCheckpoint->cbTaken > pReader->cbPayload ||
      pCheckpoint->cbOut > pReader->cbSize) {
    CloseEntryReader(pReader);
    return ENTRY_DAMAGED;
  }
  EndDecoder(&pReader->decoder);
  if (CopyDecoder(&pReader->decoder, &pCheckpoint->decoder) != DECODE_MORE) {
    CloseEntryReader(pReader);
    return ENTRY_DAMAGED;
  }
  pReader->trad = pCheckpoint->trad;
  pReader->aes = pCheckpoint->aes;
  pReader->cbTaken = pCheckpoint->cbTaken;
  pReader->cbOut = pCheckpoint->cbOut;
  pReader->ulCrc = pCheckpoint->ulCrc;
  pReader->ibIn = 0;
  pReader->cbIn = 0;
  return ENTRY_OPENED;
}

// FreeEntryCheckpoint: lets go of what a checkpoint holds, keys included.
void FreeEntryCheckpoint(EntryCheckpoint* pCheckpoint) {
  if (pCheckpoint->bDecoder) EndDecoder(&pCheckpoint->decoder);
  ZeroMemory(pCheckpoint, offsetof(EntryCheckpoint, decoder));
  EndAesCipher(&pCheckpoint->aes);
  pCheckpoint->decoder.fStarted = FALSE;
}
