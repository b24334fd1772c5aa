// DescribeEntry and the archive's information: the records read as the
// reader and extraction read them (the time through extraction's own
// choice), the settings a method's stream states at its start (read only
// when the data is not encrypted), texts in the ZIP format's code pages.
#include "archive/info/entryinfo.h"

#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "archive/zip/entrytime.h"
#include "archive/read/methods.h"
#include "archive/zip/zipformat.h"
#include "archive/info/words.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/kernel.h"

// Both the size of AppendMethod's buffer and the most it reads. The fixed headers tested in
// AppendSettings fit well inside it; an xz block header can be longer, so AppendXz checks each
// step against the bytes it was given.
#define HEAD_BYTES 64  // bytes of an entry's data read for its method's settings

// Indexed by the high byte of the version-made-by field, so the order is part of the format and a
// name can't be moved. AppendMadeBy prints the bare number for a host past the end;
// AppendAttributes takes hosts 3 and 19 as those with a Unix mode.
static const WCHAR* const s_rgszHosts[] = {
    TEXT("MS-DOS or OS/2 (FAT)"), TEXT("Amiga"),    TEXT("OpenVMS"),      TEXT("Unix"),
    TEXT("VM/CMS"),               TEXT("Atari ST"), TEXT("OS/2 (HPFS)"),  TEXT("Macintosh"),
    TEXT("Z-System"),             TEXT("CP/M"),     TEXT("Windows NTFS"), TEXT("MVS"),
    TEXT("VSE"),                  TEXT("Acorn RISC OS"), TEXT("VFAT"),   TEXT("MVS"),
    TEXT("BeOS"),                 TEXT("Tandem"),   TEXT("OS/400"),       TEXT("macOS"),
};

// Append: more text at the end of pszText, cut where it does not fit.
static void Append(WCHAR* pszText, int cchText, const WCHAR* pszFormat, ...) {
  // The end is found afresh on each call, so pszText must hold a terminated string before the
  // first one; the callers start it as an empty string.
  size_t cch = wcslen(pszText);
  va_list args;

  // Only the terminator's place is left: later pieces are dropped without a word, and the room
  // passed below stays above zero.
  if ((int)cch >= cchText - 1) return;
  va_start(args, pszFormat);
  _vsnwprintf(pszText + cch, cchText - cch, pszFormat, args);
  va_end(args);
  // _vsnwprintf need not write a terminator when it cuts the text, and the next Append's wcslen
  // relies on one. After a shorter text this only sets the buffer's last place.
  pszText[cchText - 1] = 0;
}

// AppendBytes: "N bytes" with the count's groups.
static void AppendBytes(WCHAR* pszText, int cchText, unsigned long long cb) {
  WCHAR sz[COUNT_TEXT];

  FormatCount(cb, sz, COUNT_TEXT);
  Append(pszText, cchText, TEXT("%s %s"), sz, cb == 1 ? TEXT("byte") : TEXT("bytes"));
}

// AppendRatio: the compressed size as a share of the size, to a tenth of
// a per cent.
static void AppendRatio(WCHAR* pszText, int cchText, unsigned long long cbCompressed, unsigned long long cbSize) {
  unsigned long long uPermille;

  // An empty entry has no share to show, and the division below needs a size above zero.
  if (cbSize == 0) return;
  // Tenths of a per cent, rounded down: 1234 of 5000 bytes gives 246, shown as 24.6%. Where the
  // product with 1000 would overflow 64 bits the size is divided instead, and the 1 added keeps
  // that divisor from being zero for sizes under 1000.
  uPermille = cbCompressed > ~0ull / 1000 ? cbCompressed / (cbSize / 1000 + 1) : cbCompressed * 1000 / cbSize;
  Append(pszText, cchText, TEXT(", %llu.%llu%% of the size"), uPermille / 10, uPermille % 10);
}

// AppendSize: a dictionary or window in the largest whole unit.
static void AppendSize(WCHAR* pszText, int cchText, unsigned long long cb) {
  // A unit is used only when nothing is left over, so no size is rounded: 8388608 gives 8 MiB,
  // 1572864 gives 1536 KiB, and 1000 stays in bytes.
  if (cb >= (1ull << 20) && cb % (1ull << 20) == 0)
    Append(pszText, cchText, TEXT("%llu MiB"), cb >> 20);
  else if (cb >= 1024 && cb % 1024 == 0)
    Append(pszText, cchText, TEXT("%llu KiB"), cb >> 10);
  else
    AppendBytes(pszText, cchText, cb);
}

// ReadVarint: an xz number at *pi of pb's cb bytes; FALSE past the end.
static BOOL ReadVarint(const unsigned char* pb, size_t cb, size_t* pi, unsigned long long* pull) {
  // Seven bits a byte, the lowest first, with the high bit set while more follow: 0x80 0x01 gives
  // 0 + (1 << 7) = 128. On success *pi stands just after the number, ready for the next field.
  int nShift = 0;

  *pull = 0;
  // The shift limit allows nine bytes, 63 bits in all, so the shift never reaches the width of the
  // result.
  while (*pi < cb && nShift < 63) {
    *pull |= (unsigned long long)(pb[*pi] & 0x7F) << nShift;
    if ((pb[(*pi)++] & 0x80) == 0) return TRUE;
    nShift += 7;
  }
  // Reached when the bytes run out or when nine of them have not ended the number; *pi has moved
  // and *pull holds a part, so callers give up here.
  return FALSE;
}

// AppendXz: the first block's LZMA2 dictionary and the stream's check.
static void AppendXz(WCHAR* pszText, int cchText, const unsigned char* pb, size_t cb) {
  // Indexed by the check's four-bit id. An id without a name stays NULL, the last five included,
  // and nothing is said of it.
  static const WCHAR* const s_rgszChecks[16] = {TEXT("no check"), TEXT("CRC-32"), NULL, NULL, TEXT("CRC-64"),
                                                NULL, NULL, NULL, NULL, NULL, TEXT("SHA-256")};
  unsigned long long ullId;
  unsigned long long cbProps;
  unsigned long long ull;
  unsigned int cFilters;
  // The stream header takes bytes 0 to 11, the block header's size is byte 12 and its flags are
  // byte 13, so the variable fields begin at 14.
  size_t i = 14;
  unsigned int b;

  // The 14 bytes asked for here cover the fixed indexes 7, 12 and 13 used below.
  if (cb < 14 || memcmp(pb, "\xFD" "7zXZ\0", 6) != 0) return;
  if (s_rgszChecks[pb[7] & 0x0F] != NULL) Append(pszText, cchText, TEXT(", %s"), s_rgszChecks[pb[7] & 0x0F]);
  if (pb[12] == 0) return;  // no block: the index follows at once
  // The flags hold the number of filters less one, so there are one to four.
  cFilters = (pb[13] & 3) + 1;
  // Bits 0x40 and 0x80 say that the block's compressed and uncompressed sizes come before the
  // filters. They are read only to move i past them; their values are not used.
  if ((pb[13] & 0x40) && !ReadVarint(pb, cb, &i, &ull)) return;
  if ((pb[13] & 0x80) && !ReadVarint(pb, cb, &i, &ull)) return;
  while (cFilters-- > 0) {
    // The order matters: a successful ReadVarint leaves i at most cb, so cb - i can't wrap, and
    // comparing with what is left avoids a sum that a huge cbProps could overflow. With cbProps
    // equal to 1, it also proves that pb[i] is within the buffer.
    if (!ReadVarint(pb, cb, &i, &ullId) || !ReadVarint(pb, cb, &i, &cbProps) || cbProps > cb - i) return;
    if (ullId == 0x21 && cbProps == 1) {
      b = pb[i];
      // 40 is the highest dictionary code the format defines; a larger one would also shift too
      // far below.
      if (b > 40) return;
      Append(pszText, cchText, TEXT(", dictionary "));
      // The codes step through 2 and 3 times a power of two: 22 gives 2 << 22 = 8 MiB, 23 gives 3
      // << 22 = 12 MiB. Code 40 means 4 GiB less one byte, which AppendSize shows in bytes.
      AppendSize(pszText, cchText, b == 40 ? 0xFFFFFFFFull : (unsigned long long)(2 | (b & 1)) << (b / 2 + 11));
      return;
    }
    // Another filter, such as a branch converter ahead of LZMA2, is stepped over by the length of
    // its properties.
    i += (size_t)cbProps;
  }
}

// AppendSettings: what the data's first bytes say of the method's
// settings: LZMA's properties, bzip2's block size, zstd's window, xz's
// dictionary and check.
static void AppendSettings(WCHAR* pszText, int cchText, unsigned int uMethod, unsigned int uFlags,
                           const unsigned char* pb, size_t cb) {
  unsigned long long cbWindow;
  unsigned int uProps;
  unsigned int uDescriptor;

  // Each case checks the length and the signature or fixed fields it has before using a value, as
  // an entry may be shorter than its header or hold something else; then the method's name stands
  // alone.
  switch (uMethod) {
    case METHOD_LZMA:
      // ZIP puts two version bytes and a two-byte property length, here 5, before LZMA's
      // properties. The limit of 225 on the first property byte keeps pb at 4 or less.
      if (cb < LZMA_ZIP_HEADER || pb[2] != 5 || pb[3] != 0 || pb[4] >= 9 * 5 * 5) break;
      uProps = pb[4];
      Append(pszText, cchText, TEXT(", dictionary "));
      AppendSize(pszText, cchText, ReadLE(pb + 5, 4));
      // One byte packs the three as (pb * 5 + lp) * 9 + lc: 0x5D is 93, which gives lc 3, lp 0 and
      // pb 2.
      Append(pszText, cchText, TEXT(", lc %u lp %u pb %u"), uProps % 9, uProps / 9 % 5, uProps / 45);
      break;
    case METHOD_BZIP2:
      if (cb >= 4 && memcmp(pb, "BZh", 3) == 0 && pb[3] >= '1' && pb[3] <= '9')
        Append(pszText, cchText, TEXT(", blocks of %c00 kB"), pb[3]);
      break;
    case METHOD_ZSTD_OLD:
    case METHOD_ZSTD:
      if (cb < 6 || memcmp(pb, "\x28\xB5\x2F\xFD", 4) != 0) break;
      // With this flag the frame has no window byte, so pb[5] belongs to another field and must
      // not be read as one.
      if (pb[4] & 0x20) {
        Append(pszText, cchText, TEXT(", one segment"));
        break;
      }
      uDescriptor = pb[5];
      // The high five bits are an exponent above 10 and the low three add eighths: 0x58 gives 1 <<
      // 21 = 2 MiB, 0x5C adds four eighths for 3 MiB. The largest exponent is 41, well within 64
      // bits.
      cbWindow = 1ull << (10 + (uDescriptor >> 3));
      cbWindow += (cbWindow / 8) * (uDescriptor & 7);
      Append(pszText, cchText, TEXT(", window "));
      AppendSize(pszText, cchText, cbWindow);
      break;
    case METHOD_XZ:
      AppendXz(pszText, cchText, pb, cb);
      break;
    case METHOD_PPMD:
      if (cb < 2) break;
      // The low four bits hold the order less one, the next eight the memory in MiB less one:
      // 0x0317 gives order 8 and 50 MiB. The top four bits are not shown.
      uProps = (unsigned int)ReadLE(pb, 2);
      Append(pszText, cchText, TEXT(", order %u, memory %u MiB"), (uProps & 0x0F) + 1, ((uProps >> 4) & 0xFF) + 1);
      break;
  }
  // This comes from the entry's flags, not its data, so it stands outside the switch and appears
  // even when the LZMA header was refused above.
  if (uMethod == METHOD_LZMA && (uFlags & FLAG_LZMA_EOS)) Append(pszText, cchText, TEXT(", end marker"));
}

// AppendMethod: the method by name, with what its flags say (deflate's
// level) and what its stream says.
static void AppendMethod(WCHAR* pszText, int cchText, const ZipArchive* pArchive, const EntryRecord* pRecord,
                         unsigned long long ullData) {
  static const WCHAR* const s_rgszDeflate[4] = {TEXT("normal"), TEXT("maximum"), TEXT("fast"),
                                                TEXT("super fast")};
  unsigned char ab[HEAD_BYTES];
  // An entry shorter than the buffer is read only to its own end, so bytes of the next record are
  // never taken for settings.
  size_t cb = pRecord->cbCompressed < HEAD_BYTES ? (size_t)pRecord->cbCompressed : HEAD_BYTES;
  LPCWSTR pszName = EntryMethodName(pRecord->uMethod);

  if (pszName != NULL)
    Append(pszText, cchText, TEXT("\nMethod: %s (%u)"), pszName, pRecord->uMethod);
  else
    Append(pszText, cchText, TEXT("\nMethod: %u"), pRecord->uMethod);
  // Deflate keeps its level in flag bits 1 and 2: flags of 0x0002 give index 1, maximum. Other
  // methods give these bits other meanings.
  if (pRecord->uMethod == METHOD_DEFLATED || pRecord->uMethod == METHOD_DEFLATE64)
    Append(pszText, cchText, TEXT(", %s"), s_rgszDeflate[(pRecord->uFlags >> 1) & 3]);
  // Encrypted bytes would be read as meaningless settings, and an ullData of 0 means that the
  // local header failed, so the data's place is unknown.
  if (!pRecord->fEncrypted && ullData != 0 && ReadAt(pArchive->fd, ab, cb, ullData))
    AppendSettings(pszText, cchText, pRecord->uMethod, pRecord->uFlags, ab, cb);
}

// AppendEncryption: none, the traditional cipher, or WinZip AES by its
// strength and version.
static void AppendEncryption(WCHAR* pszText, int cchText, const EntryRecord* pRecord) {
  static const unsigned int s_rgBits[4] = {0, 128, 192, 256};

  Append(pszText, cchText, TEXT("\nEncryption: "));
  // The method field is tested first, as AES entries are marked there; uMethod is what
  // AppendMethod names. Among the rest the strong flag goes before the plain one, because an entry
  // with both would otherwise be shown as ZipCrypto.
  if (pRecord->info.compression_method == METHOD_AES) {
    // The range test also guards the index into s_rgBits, whose place 0 only makes strengths 1 to
    // 3 line up.
    if (pRecord->fAes && pRecord->extra.uAesStrength >= 1 && pRecord->extra.uAesStrength <= 3)
      Append(pszText, cchText, TEXT("AES-%u (AE-%u)"), s_rgBits[pRecord->extra.uAesStrength],
             pRecord->extra.uAesVersion);
    else
      Append(pszText, cchText, TEXT("AES, of an unknown kind"));
  } else if ((pRecord->uFlags & FLAG_ENCRYPTED) && (pRecord->uFlags & FLAG_STRONG)) {
    Append(pszText, cchText, TEXT("strong encryption"));
  } else if (pRecord->uFlags & FLAG_ENCRYPTED) {
    Append(pszText, cchText, TEXT("traditional (ZipCrypto)"));
  } else {
    Append(pszText, cchText, TEXT("none"));
  }
}

// AppendTime: the time extraction gives the entry's file, as local time,
// and which record it comes from.
static void AppendTime(WCHAR* pszText, int cchText, const ENTRYTIMES* pTimes) {
  time_t t = (time_t)ChooseEntryTime(pTimes);
  struct tm tm;

  Append(pszText, cchText, TEXT("\nModified: "));
  // localtime_r fails when the year does not fit in an int, which a 64-bit timestamp can bring
  // about.
  if (localtime_r(&t, &tm) == NULL) {
    Append(pszText, cchText, TEXT("unknown"));
    return;
  }
  // The source is picked by the same tests in the same order as in ChooseEntryTime. A change to
  // the order there needs one here, or the label names the wrong record.
  Append(pszText, cchText, TEXT("%04d-%02d-%02d %02d:%02d:%02d (%s)"), tm.tm_year + 1900, tm.tm_mon + 1,
         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
         pTimes->fLocalUnix     ? TEXT("extended timestamp")
         : pTimes->fCentralUnix ? TEXT("extended timestamp, directory")
         : pTimes->fNtfs        ? TEXT("NTFS time")
                                : TEXT("MS-DOS time"));
}

// AppendAttributes: a Unix mode as ls shows it, or the MS-DOS attributes.
static void AppendAttributes(WCHAR* pszText, int cchText, const EntryRecord* pRecord) {
  static const char s_szRwx[] = "rwxrwxrwx";
  // The high byte of the version field is the host, which decides how the external attributes are
  // read: a Unix mode in the high half, MS-DOS attributes in the low byte.
  unsigned int uHost = (unsigned int)(pRecord->info.version >> 8);
  unsigned int uMode = (unsigned int)(pRecord->info.external_fa >> 16);
  unsigned int uDos = (unsigned int)(pRecord->info.external_fa & 0xFF);
  WCHAR szMode[11];
  int i;

  // A Unix host may leave the mode at zero; the MS-DOS attributes are shown then.
  if ((uHost == 3 || uHost == 19) && uMode != 0) {
    szMode[0] = S_ISDIR(uMode) ? TEXT('d') : S_ISLNK(uMode) ? TEXT('l') : S_ISREG(uMode) ? TEXT('-') : TEXT('?');
    // The mask moves from the owner's read bit down to the others' execute bit: 0100644 gives
    // -rw-r--r--.
    for (i = 0; i < 9; i++) szMode[1 + i] = (uMode & (0400u >> i)) ? (WCHAR)s_szRwx[i] : TEXT('-');
    // The three special bits share the execute places, so this follows the loop and overwrites
    // them. Lower case means the execute bit is set too, upper case that it is not: 04755 shows
    // rws for the owner.
    if (uMode & S_ISUID) szMode[3] = (uMode & 0100) ? TEXT('s') : TEXT('S');
    if (uMode & S_ISGID) szMode[6] = (uMode & 0010) ? TEXT('s') : TEXT('S');
    if (uMode & S_ISVTX) szMode[9] = (uMode & 0001) ? TEXT('t') : TEXT('T');
    szMode[10] = 0;
    Append(pszText, cchText, TEXT("\nMode: %s (%u%u%u%u)"), szMode, (uMode >> 9) & 7, (uMode >> 6) & 7,
           (uMode >> 3) & 7, uMode & 7);
    return;
  }
  Append(pszText, cchText, TEXT("\nAttributes:"));
  if (uDos & 0x01) Append(pszText, cchText, TEXT(" read-only"));
  if (uDos & 0x02) Append(pszText, cchText, TEXT(" hidden"));
  if (uDos & 0x04) Append(pszText, cchText, TEXT(" system"));
  if (uDos & 0x10) Append(pszText, cchText, TEXT(" folder"));
  if (uDos & 0x20) Append(pszText, cchText, TEXT(" archive"));
  // 0x37 is the sum of the five bits named above. A byte with only other bits set, such as 0x08,
  // therefore still reads as none.
  if ((uDos & 0x37) == 0) Append(pszText, cchText, TEXT(" none"));
}

// AppendMadeBy: the system and the format's version that made the entry.
static void AppendMadeBy(WCHAR* pszText, int cchText, const EntryRecord* pRecord) {
  unsigned int uHost = (unsigned int)(pRecord->info.version >> 8);
  unsigned int uVersion = (unsigned int)(pRecord->info.version & 0xFF);

  if (uHost < sizeof(s_rgszHosts) / sizeof(s_rgszHosts[0]))
    Append(pszText, cchText, TEXT("\nMade on: %s"), s_rgszHosts[uHost]);
  else
    Append(pszText, cchText, TEXT("\nMade on: system %u"), uHost);
  // The low byte is ten times the version: 63 is shown as 6.3.
  Append(pszText, cchText, TEXT(", ZIP %u.%u"), uVersion / 10, uVersion % 10);
}

// AppendComment: a comment's bytes as text, by the rules of names (UTF-8
// when flagged or valid, else code page 437), on a line of its own.
static void AppendComment(WCHAR* pszText, int cchText, unsigned long uFlags, const char* pb, unsigned long cb) {
  size_t cch = wcslen(pszText);

  if (cb == 0) return;
  Append(pszText, cchText, TEXT("\nComment:\n"));
  // Measured again, since the heading has just made the text longer.
  cch = wcslen(pszText);
  // DecodeEntryName writes straight into the rest of the buffer, without Append's own check for
  // room, so the check is made here. A comment has no extra field to pass.
  if ((int)cch < cchText - 1) DecodeEntryName(uFlags, pb, cb, NULL, 0, pszText + cch, cchText - (int)cch);
}

// The record and buffers a description reads into, taken for the call.
typedef struct DESCRIBEROOM {
  ZipArchive archive;
  EntryRecord record;
  char szName[ENTRY_NAME_MAX];
  unsigned char abExtra[ENTRY_NAME_MAX];
  char szComment[ENTRY_NAME_MAX];
} DESCRIBEROOM;

// Does the work of DescribeEntry in the room taken there. pszText must already be a terminated
// string. Returns 0, or -1 with no text added when the archive can't be opened or the entry's
// record can't be read; each return after the open closes the archive.
static int DescribeEntryIn(DESCRIBEROOM* p, const char* pszArchive, const ENTRYPLACE* pPos, WCHAR* pszText,
                           int cchText) {
  ENTRYTIMES times;
  unsigned long long ullData = 0;
  unsigned long cbComment;
  size_t cch;

  if (OpenZipArchive(&p->archive, pszArchive) != 0) return -1;
  if (ReadEntryRecordAt(&p->archive, pPos, &p->record, p->szName, ENTRY_NAME_MAX, p->abExtra, ENTRY_NAME_MAX) !=
          ENTRY_OPENED) {
    CloseZipArchive(&p->archive);
    return -1;
  }
  cbComment = ReadEntryComment(&p->archive, &p->record, p->szComment, ENTRY_NAME_MAX);

  Append(pszText, cchText, TEXT("Name: "));
  cch = wcslen(pszText);
  // The name is decoded straight onto the end of the text. The extra field's stated length is
  // capped at the size of the buffer it was read into.
  DecodeEntryName(p->record.uFlags, p->record.pbName, p->record.cbName, p->abExtra,
                  p->record.info.size_file_extra < ENTRY_NAME_MAX ? p->record.info.size_file_extra : ENTRY_NAME_MAX,
                  pszText + cch, cchText - (int)cch);
  Append(pszText, cchText, TEXT("\nSize: "));
  AppendBytes(pszText, cchText, p->record.cbSize);
  Append(pszText, cchText, TEXT("\nCompressed: "));
  AppendBytes(pszText, cchText, p->record.cbCompressed);
  AppendRatio(pszText, cchText, p->record.cbCompressed, p->record.cbSize);

  // The times as extraction reads them: the central record's, then the
  // local header's (checked, with where the data starts).
  ZeroMemory(&times, sizeof(times));
  // This must come before ReadLocalHeader: it sets fLocalUnix to FALSE and would wipe out a local
  // timestamp already found.
  CentralEntryTimes(&p->record, &times);
  // A bad local header doesn't end the description. Anything it left is cleared, so the time falls
  // back to the central record's, AppendMethod reads no data, and the zero ullData brings out the
  // damaged line near the end.
  if (ReadLocalHeader(&p->archive, &p->record, NULL, &ullData, &times) != ENTRY_OPENED) {
    ullData = 0;
    times.fLocalUnix = FALSE;
  }

  AppendMethod(pszText, cchText, &p->archive, &p->record, ullData);
  AppendEncryption(pszText, cchText, &p->record);
  AppendTime(pszText, cchText, &times);
  Append(pszText, cchText, TEXT("\nCRC-32: %08x"), (unsigned int)p->record.ulCrc);
  if (p->record.fAes && p->record.extra.uAesVersion == 2) Append(pszText, cchText, TEXT(" (AE-2 keeps none)"));
  AppendAttributes(pszText, cchText, &p->record);
  AppendMadeBy(pszText, cchText, &p->record);
  if (ullData == 0) Append(pszText, cchText, TEXT("\nLocal header: damaged"));
  AppendComment(pszText, cchText, p->record.uFlags, p->szComment, cbComment);
  CloseZipArchive(&p->archive);
  return 0;
}

// Returns 0 with the text, -1 when the archive or the entry can't be read, or -2 when there is no
// memory for the working room.
int DescribeEntry(const char* pszArchive, const ENTRYPLACE* pPos, WCHAR* pszText, int cchText) {
  DESCRIBEROOM* p =
      (DESCRIBEROOM*)VirtualAlloc(NULL, sizeof(DESCRIBEROOM), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  int n;

  // Set before anything can fail, so the caller has a valid empty text on each error, and Append
  // has a terminator to start from.
  pszText[0] = 0;
  if (p == NULL) return -2;
  n = DescribeEntryIn(p, pszArchive, pPos, pszText, cchText);
  VirtualFree(p, 0, MEM_RELEASE);
  return n;
}

// Opens the archive and stands at its first entry. ArchiveInfoStep is then called until it returns
// TRUE, DescribeArchive writes the totals, and ArchiveInfoEnd closes the archive. Returns -1 only
// when the open fails; a broken directory still returns 0 and is told through fDamaged.
int ArchiveInfoBegin(ARCHIVEINFO* pInfo, const char* pszArchive) {
  int n;

  // Clears only what lies before the member record; the rest is left as it was. The sums that
  // ArchiveInfoStep adds to must start at zero, so a new count or flag belongs ahead of record.
  ZeroMemory(pInfo, offsetof(ARCHIVEINFO, record));
  if (OpenZipArchive(&pInfo->archive, pszArchive) != 0) return -1;
  pInfo->fZip64 = pInfo->archive.fZip64End;
  // The directory's own count, kept apart from the entries really walked; DescribeArchive shows it
  // only when the directory is damaged.
  pInfo->cEntries = CountEntries(&pInfo->archive);
  n = GoToFirstEntry(&pInfo->archive);
  // An archive without entries is done at once and not damaged; only WALK_BROKEN marks damage.
  if (n != WALK_AT_ENTRY) {
    pInfo->fDone = TRUE;
    pInfo->fDamaged = n == WALK_BROKEN;
  }
  return 0;
}

// Walks on from where the last call stopped and returns TRUE once the walk is over, by its end or
// by damage. The totals build up in pInfo between calls.
BOOL ArchiveInfoStep(ARCHIVEINFO* pInfo, DWORD msBudget) {
  DWORD dwStart = GetTickCount();
  size_t cbName;
  int n;
  int c = 0;

  while (!pInfo->fDone) {
    // An unreadable record ends the walk, as the next one can't be reached from it; the totals so
    // far are kept.
    if (ReadEntryRecord(&pInfo->archive, &pInfo->record, pInfo->szName, ENTRY_NAME_MAX, pInfo->abExtra,
                        ENTRY_NAME_MAX) != ENTRY_OPENED) {
      pInfo->fDamaged = TRUE;
      pInfo->fDone = TRUE;
      break;
    }
    cbName = pInfo->record.cbName;
    // A folder is told by its name's last character, a slash or a backslash. The length test
    // guards the index, so an entry without a name counts as a file.
    if (cbName > 0 && (pInfo->szName[cbName - 1] == '/' || pInfo->szName[cbName - 1] == '\\'))
      pInfo->cFolders++;
    else
      pInfo->cFiles++;
    if (pInfo->record.fEncrypted) pInfo->cEncrypted++;
    pInfo->cbSize += pInfo->record.cbSize;
    pInfo->cbCompressed += pInfo->record.cbCompressed;
    // The marker in a 32-bit size field says that the true size is in the Zip64 extra field, so an
    // archive can count as Zip64 even when its end records don't.
    if (pInfo->record.info.uncompressed_size == ZIP64_MARK32 || pInfo->record.info.compressed_size == ZIP64_MARK32)
      pInfo->fZip64 = TRUE;
    n = GoToNextEntry(&pInfo->archive);
    if (n != WALK_AT_ENTRY) {
      pInfo->fDone = TRUE;
      pInfo->fDamaged = n == WALK_BROKEN;
    }
    // The clock is read once in 256 entries, so a step does at least that many, or all that are
    // left, even with a budget of 0. The unsigned difference stays right when the tick count
    // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (++c % 256 == 0 && GetTickCount() - dwStart >= msBudget) break;
  }
  return pInfo->fDone;
}

// To be called after the last ArchiveInfoStep, or the totals are partial, and before
// ArchiveInfoEnd, as the archive's comment is still read from the open file.
void DescribeArchive(ARCHIVEINFO* pInfo, LPCWSTR pszPath, WCHAR* pszText, int cchText) {
  WCHAR sz[COUNT_TEXT];
  WCHAR szFolders[COUNT_TEXT];
  int cbComment;
  size_t cch;

  pszText[0] = 0;
  Append(pszText, cchText, TEXT("Path: %s\nSize: "), pszPath);
  AppendBytes(pszText, cchText, pInfo->archive.cbFile);
  // sz is used again for several counts, so each must be appended before the next FormatCount
  // overwrites it.
  FormatCount(pInfo->cFiles + pInfo->cFolders, sz, COUNT_TEXT);
  Append(pszText, cchText, TEXT("\nEntries: %s"), sz);
  FormatCount(pInfo->cFiles, sz, COUNT_TEXT);
  FormatCount(pInfo->cFolders, szFolders, COUNT_TEXT);
  Append(pszText, cchText, TEXT(" (%s %s, %s %s)"), sz, pInfo->cFiles == 1 ? TEXT("file") : TEXT("files"),
         szFolders, pInfo->cFolders == 1 ? TEXT("folder") : TEXT("folders"));
  // The counts above cover only the entries read before the damage, so the directory's own count
  // is given beside them.
  if (pInfo->fDamaged) {
    FormatCount(pInfo->cEntries, sz, COUNT_TEXT);
    Append(pszText, cchText, TEXT("; the directory is damaged after them (it counts %s)"), sz);
  }
  Append(pszText, cchText, TEXT("\nTotal size: "));
  AppendBytes(pszText, cchText, pInfo->cbSize);
  Append(pszText, cchText, TEXT("\nCompressed: "));
  AppendBytes(pszText, cchText, pInfo->cbCompressed);
  AppendRatio(pszText, cchText, pInfo->cbCompressed, pInfo->cbSize);
  Append(pszText, cchText, TEXT("\nZip64: %s"), pInfo->fZip64 ? TEXT("yes") : TEXT("no"));
  Append(pszText, cchText, TEXT("\nBytes before the archive: "));
  AppendBytes(pszText, cchText, pInfo->archive.cbBefore);
  if (pInfo->archive.cbBefore > 0) Append(pszText, cchText, TEXT(" (a self-extractor's program)"));
  FormatCount(pInfo->cEncrypted, sz, COUNT_TEXT);
  Append(pszText, cchText, TEXT("\nEncrypted entries: %s"), sz);
  cbComment = ReadArchiveComment(&pInfo->archive, pInfo->szName, ENTRY_NAME_MAX);  // free once walked
  // Zero or a negative result means no comment to show, and the heading is left out as well.
  if (cbComment > 0) {
    Append(pszText, cchText, TEXT("\nComment:\n"));
    cch = wcslen(pszText);
    if ((int)cch < cchText - 1)
      DecodeEntryName(0, pInfo->szName, (unsigned long)cbComment, NULL, 0, pszText + cch, cchText - (int)cch);
  }
}

void ArchiveInfoEnd(ARCHIVEINFO* pInfo) {
  CloseZipArchive(&pInfo->archive);
}
