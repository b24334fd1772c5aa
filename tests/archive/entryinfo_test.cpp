// An entry's properties and an archive's information as the user reads
// them: each fixture's method with its settings and its encryption; the
// time extraction would give, the Unix mode, the system, the sizes with
// their groups, the comment; the archive's totals, folders, encrypted
// entries, Zip64, a self-extractor's bytes before it and its comment.
#include "archive/info/entryinfo.h"

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/kernel/fault.h"
#include "tests/archive/fixtures.h"

namespace {

using vl::testing::FixturePath;
using vl::testing::Item;
using vl::testing::ReadBytes;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::WriteItems;

// Each 16-bit unit is encoded by itself, in one to three bytes, up to the terminating zero. For
// example 0xE9 falls in the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9, the
// pair the comment checks below expect.
std::string Utf8(const WCHAR* psz) {
  std::string s;
  for (; *psz; ++psz) {
    unsigned c = *psz;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// The properties of the archive's entry number `index`.
std::string Properties(const std::string& path, int index = 0) {
  // This archive serves only to find the entry's place and is closed again before DescribeEntry,
  // which is given the path and the place. The moves to the entry are not checked, so index counts
  // from 0 and must lie within the archive.
  ZipArchive archive{};
  if (OpenZipArchive(&archive, path.c_str()) != 0) return "(not opened)";
  GoToFirstEntry(&archive);
  for (int i = 0; i < index; ++i) GoToNextEntry(&archive);
  ENTRYPLACE pos{};
  GetCurrentPlace(&archive, &pos);
  CloseZipArchive(&archive);
  // Static, so every call writes over the same buffer; the string returned is a copy, and a caller
  // may keep it across later calls.
  static WCHAR text[DETAILS_TEXT];
  if (DescribeEntry(path.c_str(), &pos, text, DETAILS_TEXT) != 0) return "(not described)";
  return Utf8(text);
}

// The line that starts with `label`, without it.
std::string Line(const std::string& text, const std::string& label) {
  // A label counts only at the start of a line, so the same words inside a value are not taken.
  // The text's first line has no newline before it and is compared separately: for "Size" the
  // value starts at 6 there, and elsewhere 7 past the newline found.
  const size_t at = text.find("\n" + label + ": ");
  const size_t start = text.compare(0, label.size() + 2, label + ": ") == 0 ? label.size() + 2
                       : at == std::string::npos                          ? std::string::npos
                                                                          : at + label.size() + 3;
  // A missing line gives a text no check expects, so the failure message names the label.
  if (start == std::string::npos) return "(no " + label + ")";
  // On the last line find returns npos; the length is then huge and substr stops at the end of the
  // text.
  return text.substr(start, text.find('\n', start) - start);
}

TEST(EntryProperties, EachFixturesMethodWithItsSettingsAndItsEncryption) {
  // The expected texts follow from the streams where the method keeps its settings there. In the
  // LZMA bytes 0x5d is 93 = (2 * 5 + 0) * 9 + 3, so pb 2, lp 0, lc 3, and 00 10 00 00 is 4096, low
  // byte first. Deflate's level sits in the entry's flags and stays readable under encryption,
  // while bzip2's block size is in the encrypted stream, so aes256-bzip2.zip shows the method
  // alone.
  const struct {
    const char* file;
    const char* method;
    const char* encryption;
  } kCases[] = {
      {"stored.zip", "stored (0)", "none"},
      {"deflate.zip", "Deflate (8), normal", "none"},
      {"deflate64.zip", "Deflate64 (9), normal", "none"},
      {"bzip2.zip", "bzip2 (12), blocks of 900 kB", "none"},
      {"lzma.zip", "LZMA (14), dictionary 4 KiB, lc 3 lp 0 pb 2, end marker", "none"},  // its bytes 5d 00 10 00 00
      {"xz.zip", "XZ (95), CRC-32, dictionary 4 KiB", "none"},  // as xz -lvv says
      {"zstd.zip", "Zstandard (93), one segment", "none"},
      {"zstd-20.zip", "Zstandard (20), one segment", "none"},
      {"ppmd.zip", "PPMd (98), order 8, memory 1 MiB", "none"},
      {"ppmd-o16.zip", "PPMd (98), order 16, memory 1 MiB", "none"},
      {"trad-zip.zip", "Deflate (8), normal", "traditional (ZipCrypto)"},
      {"aes128.zip", "Deflate (8), normal", "AES-128 (AE-2)"},
      {"aes192.zip", "Deflate (8), normal", "AES-192 (AE-2)"},
      {"aes256-bzip2.zip", "bzip2 (12)", "AES-256 (AE-2)"},
      {"aes128-ae1.zip", "Deflate (8), normal", "AES-128 (AE-1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string text = Properties(FixturePath(c.file));
    EXPECT_EQ(Line(text, "Name"), "sample.txt");
    EXPECT_EQ(Line(text, "Size"), "3,301 bytes");
    EXPECT_EQ(Line(text, "Method"), c.method);
    EXPECT_EQ(Line(text, "Encryption"), c.encryption);
    // All fixtures hold the same sample.txt, so one CRC-32 serves for every row but the AE-2 ones,
    // whose records carry zero. AE-1 keeps the real value and takes the second branch.
    const std::string crc = Line(text, "CRC-32");
    if (std::string(c.encryption).find("AE-2") != std::string::npos)
      EXPECT_EQ(crc, "00000000 (AE-2 keeps none)");
    else
      EXPECT_EQ(crc, "b5a321e5");
    EXPECT_NE(Line(text, "Compressed").find(" bytes"), std::string::npos);
    EXPECT_EQ(text.find("Local header: damaged"), std::string::npos);
  }
}

TEST(EntryProperties, TimeModeSystemSizesAndCommentAsTheRecordsSayThem) {
  TempDir dir;
  const long long stamp = 1700000000;  // 2023-11-14 22:13:20 UTC
  // The first item has a Unix mode and a timestamp, the second neither, so one archive shows both
  // the Mode and the Attributes line and both sources of the time.
  ASSERT_TRUE(WriteItems(dir.file("a.zip"), {{"bin/tool", std::string(1234567, 'x'), 0100755, 0, stamp, true},
                                             {"dos.txt", "plain", 0, 0, -1, false}}));
  std::string text = Properties(dir.file("a.zip"));
  EXPECT_EQ(Line(text, "Name"), "bin/tool");
  EXPECT_EQ(Line(text, "Size"), "1,234,567 bytes");
  EXPECT_EQ(Line(text, "Mode"), "-rwxr-xr-x (0755)");
  EXPECT_EQ(Line(text, "Made on"), "Unix, ZIP 2.0");
  struct tm tm;
  const time_t t = stamp;
  // The expected time is formatted in the zone of the machine running the test, as the timestamp
  // counts from UTC. The MS-DOS time further down has no zone and is compared as a fixed text.
  localtime_r(&t, &tm);
  char want[64];
  strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S (extended timestamp)", &tm);
  EXPECT_EQ(Line(text, "Modified"), want);
  EXPECT_NE(Line(text, "Compressed").find("% of the size"), std::string::npos);

  text = Properties(dir.file("a.zip"), 1);
  EXPECT_EQ(Line(text, "Size"), "5 bytes");
  EXPECT_EQ(Line(text, "Made on"), "MS-DOS or OS/2 (FAT), ZIP 2.0");
  EXPECT_EQ(Line(text, "Attributes"), "none");
  EXPECT_EQ(Line(text, "Modified"), "2001-02-03 04:05:06 (MS-DOS time)");

  // 7-Zip's NTFS field: 2021-03-04 05:06:07 UTC to the second, where the MS-DOS time says :08.
  text = Properties(FixturePath("ntfs-times.zip"));
  // MS-DOS times go in steps of two seconds and cannot hold :07, so the odd second shows that the
  // NTFS field was used.
  const time_t ntfs = 1614834367;
  localtime_r(&ntfs, &tm);
  strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S (NTFS time)", &tm);
  EXPECT_EQ(Line(text, "Modified"), want);

  // An entry's comment, in UTF-8.
  zipFile zf = zipOpen64(dir.file("c.zip").c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zf);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zf, "note.txt", &info, nullptr, 0, nullptr, 0, "caf\xC3\xA9 au lait", 0, 0),
            ZIP_OK);
  // A single byte, so that the size must read "1 byte" and not "1 bytes".
  zipWriteInFileInZip(zf, "n", 1);
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  text = Properties(dir.file("c.zip"));
  // The comment stands below its heading and not beside a label, so Line cannot fetch it. The 10
  // is the length of the heading with both newlines; comparing all the rest also requires that
  // nothing follows the comment.
  EXPECT_EQ(text.substr(text.find("\nComment:\n") + 10), "caf\xC3\xA9 au lait");
  EXPECT_EQ(Line(text, "Size"), "1 byte");
}

// The archive's information, its walk taken in steps of no time at all.
std::string Information(const std::string& path) {
  auto info = std::make_unique<ARCHIVEINFO>();
  // ArchiveInfoEnd is called only after a successful begin. Between the two, the walk is stepped
  // until it reports its end; with a time of 0 each step must still get somewhere, or this loop
  // would not finish.
  if (ArchiveInfoBegin(info.get(), path.c_str()) != 0) return "(not opened)";
  int steps = 0;
  while (!ArchiveInfoStep(info.get(), 0)) ++steps;
  static WCHAR text[DETAILS_TEXT];
  // The path shown is the one passed here, not the one opened, so the tests can expect a fixed
  // Path line.
  DescribeArchive(info.get(), u"/the/archive.zip", text, DETAILS_TEXT);
  ArchiveInfoEnd(info.get());
  return Utf8(text);
}

// The record and its buffers are the call's own, from the kernel: without
// them the entry is not described, and that is told apart from damage.
TEST(EntryProperties, WithoutMemoryTheEntryIsNotDescribedAndSaysSo) {
  TempDir dir;
  ASSERT_TRUE(WriteItems(dir.file("a.zip"), {{"dos.txt", "plain", 0, 0, -1, false}}));
  // The place is fetched before the failures are set, so that DescribeEntry alone runs without
  // memory.
  ZipArchive archive{};
  ASSERT_EQ(OpenZipArchive(&archive, dir.file("a.zip").c_str()), 0);
  ENTRYPLACE pos{};
  GoToFirstEntry(&archive);
  GetCurrentPlace(&archive, &pos);
  CloseZipArchive(&archive);
  static WCHAR text[DETAILS_TEXT];
  // The setting outlasts the call and has to be cleared before anything else runs. The check in
  // between is therefore an EXPECT: an ASSERT would leave the test with allocations still failing.
  // DescribeEntry is called directly because Properties turns every nonzero result into the same
  // text.
  ce::kernel::SetFailures("VirtualAlloc");
  EXPECT_EQ(DescribeEntry(dir.file("a.zip").c_str(), &pos, text, DETAILS_TEXT), -2);
  ce::kernel::SetFailures("");
  EXPECT_EQ(Line(Properties(dir.file("a.zip")), "Name"), "dos.txt");
}

TEST(ArchiveInformation, TotalsFoldersEncryptedCommentAndASelfExtractorsPrefix) {
  TempDir dir;
  zipFile zf = zipOpen64(dir.file("a.zip").c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zf);
  for (const char* name : {"docs/", "docs/a.txt", "b.txt"}) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    // The folder entry gets no data, so the total is 2 * 3000 = 6,000 bytes. The folder in
    // "docs/a.txt" adds nothing to the count of folders, which stays at the one entry ending in a
    // slash.
    if (name[std::string(name).size() - 1] != '/') zipWriteInFileInZip(zf, std::string(3000, 'a').data(), 3000);
    zipCloseFileInZip(zf);
  }
  // The comment in code page 437: 0x82 is e acute there.
  zipClose(zf, "r\x82sum\x82");
  std::string text = Information(dir.file("a.zip"));
  EXPECT_EQ(Line(text, "Path"), "/the/archive.zip");
  EXPECT_EQ(Line(text, "Entries"), "3 (2 files, 1 folder)");
  EXPECT_EQ(Line(text, "Total size"), "6,000 bytes");
  EXPECT_NE(Line(text, "Compressed").find("% of the size"), std::string::npos);
  EXPECT_EQ(Line(text, "Zip64"), "no");
  EXPECT_EQ(Line(text, "Bytes before the archive"), "0 bytes");
  EXPECT_EQ(Line(text, "Encrypted entries"), "0");
  EXPECT_EQ(text.substr(text.find("\nComment:\n") + 10), "r\xC3\xA9sum\xC3\xA9");
  // Only the unit is checked, as the file's length depends on how well Deflate packed the data.
  const std::string size = Line(text, "Size");
  EXPECT_EQ(size.substr(size.size() - 6), " bytes");

  // A self-extractor: a program's bytes before the same archive.
  WriteBytes(dir.file("sfx.zip"), std::string(4096, '\x7f') + ReadBytes(dir.file("a.zip")));
  text = Information(dir.file("sfx.zip"));
  EXPECT_EQ(Line(text, "Bytes before the archive"), "4,096 bytes (a self-extractor's program)");
  EXPECT_EQ(Line(text, "Entries"), "3 (2 files, 1 folder)");

  text = Information(FixturePath("aes256.zip"));
  EXPECT_EQ(Line(text, "Encrypted entries"), "1");
  // This archive has no comment, and the heading must then be left out altogether.
  EXPECT_EQ(text.find("Comment"), std::string::npos);
}

TEST(ArchiveInformation, Zip64IsToldByItsRecords) {
  TempDir dir;
  vl::testing::RawEntry big;
  big.name = "huge.bin";
  // All ones in the 32-bit size refers the reader to the Zip64 field, here 5 * 1,073,741,824 =
  // 5,368,709,120 bytes. The total is taken from the records, so the test needs no file of that
  // size.
  big.uncompressed = 0xFFFFFFFF;
  big.compressed = 10;
  big.extra = vl::testing::Zip64Extra(5ull << 30);
  WriteBytes(dir.file("z.zip"), vl::testing::BuildRawZip({big}).bytes);
  const std::string text = Information(dir.file("z.zip"));
  EXPECT_EQ(Line(text, "Zip64"), "yes");
  EXPECT_EQ(Line(text, "Total size"), "5,368,709,120 bytes");
}

}  // namespace
