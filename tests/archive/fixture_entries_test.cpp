// Every method and encryption of the fixture archives (made by real
// archivers, see fixtures/README.md) through the two callers of the
// reader: the viewer's document, read to its checked end, and extraction,
// which writes the entry's bytes; with the right password, a wrong one, and
// the fixture cut or changed so that the end check must fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/view/viewdoc.h"
#include "platform/core/cells.h"
#include "platform/kernel/fault.h"
#include "tests/archive/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::FixturePath;
using vl::testing::ReadBytes;
using vl::testing::ReadFixture;
using vl::testing::TempDir;
using vl::testing::WriteBytes;

struct Fixture {
  const char* file;
  const char* entry;
  const char* password;  // null: not encrypted
};

const Fixture kFixtures[] = {
    {"stored.zip", "sample.txt", nullptr},
    {"deflate.zip", "sample.txt", nullptr},
    {"deflate64.zip", "sample.txt", nullptr},
    {"deflate64-far.zip", "far.bin", nullptr},
    {"bzip2.zip", "sample.txt", nullptr},
    {"lzma.zip", "sample.txt", nullptr},
    {"lzma-eos.zip", "sample.txt", nullptr},
    {"xz.zip", "sample.txt", nullptr},
    {"zstd.zip", "sample.txt", nullptr},
    {"zstd-20.zip", "sample.txt", nullptr},
    {"ppmd.zip", "sample.txt", nullptr},
    {"bzip2-pbzip2.zip", "numbered.txt", nullptr},
    {"xz-streams.zip", "sample.txt", nullptr},
    {"trad-zip.zip", "sample.txt", "secret"},
    {"trad-7z.zip", "sample.txt", "secret"},
    {"trad-pe-utf8.zip", "sample.txt", "p\xC3\xA9"},
    {"trad-pe-cp437.zip", "sample.txt", "p\x82"},
    {"aes128.zip", "sample.txt", "secret"},
    {"aes192.zip", "sample.txt", "secret"},
    {"aes256.zip", "sample.txt", "secret"},
    {"aes256-bzip2.zip", "sample.txt", "secret"},
    {"aes256-stored.zip", "sample.txt", "secret"},
    {"aes256-ppmd.zip", "sample.txt", "secret"},
    {"aes128-tiny.zip", "tiny.txt", "secret"},
    {"aes128-ae1.zip", "sample.txt", "secret"},
    {"aes256-ae1.zip", "sample.txt", "secret"},
};

// numbered.txt: 150,000 bytes of sample.txt's lines, numbered.
std::string Numbered() {
  const std::string sample = ReadFixture("sample.txt");
  std::vector<std::string> lines;
  for (size_t at = 0; at < sample.size();) {
    size_t end = sample.find('\n', at);
    if (end == std::string::npos) end = sample.size();
    lines.push_back(sample.substr(at, end - at));
    at = end + 1;
  }
  std::string s;
  char number[16];
  for (size_t i = 0; s.size() < 150000; ++i) {
    snprintf(number, sizeof number, "%06zu ", i);
    s += number + lines[i % lines.size()] + "\n";
  }
  return s.substr(0, 150000);
}

std::string Content(const Fixture& f) {
  if (std::string(f.entry) == "far.bin") return vl::testing::FarData();
  if (std::string(f.entry) == "numbered.txt") return Numbered();
  return std::string(f.entry) == "tiny.txt" ? "tiny" : ReadFixture("sample.txt");
}

class FixtureEntries : public ::testing::Test {
 protected:
  void TearDown() override {
    if (archive_.hZip != nullptr) CloseZipArchive(&archive_);
  }
  // Opens the archive's one entry; ENTRY_OPENED, or the reader's answer.
  int OpenFirst(const std::string& path) {
    if (archive_.hZip != nullptr) CloseZipArchive(&archive_);
    if (OpenZipArchive(&archive_, path.c_str()) != 0 || GoToFirstEntry(&archive_) != WALK_AT_ENTRY)
      return -100;
    return ReadEntryRecord(&archive_, &record_, name_, sizeof name_, extra_, sizeof extra_);
  }
  // The viewer's document read to its end: how it ended, and its first row.
  int View(const char* password, std::string* firstRow) {
    auto doc = std::make_unique<ViewDoc>();
    int n = OpenViewDoc(doc.get(), &archive_, &record_, password, 60, 10);
    if (n != ENTRY_OPENED) return n;
    WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
    GetViewRows(doc.get(), rows);
    *firstRow = ce::display::ToUtf8(std::u16string(rows[0]));
    ViewEnd(doc.get());
    n = doc->win.bDamaged ? ENTRY_DAMAGED : doc->win.bEnd ? 0 : -101;
    CloseViewDoc(doc.get());
    return n;
  }
  // The whole archive extracted; the password answers every question.
  // `failures`: the platform's operations that fail once the job has begun
  // (and its own memory is taken).
  void Extract(const std::string& path, const char* password, const char* failures = "") {
    ASSERT_EQ(ExtractBegin(&job_, path.c_str(), dest_.c_str(), nullptr), 0);
    ce::kernel::SetFailures(failures);
    int r;
    while ((r = ExtractStep(job_, 1000)) != XS_DONE)
      if (r == XS_ASK_PASSWORD) ExtractSetPassword(job_, password);
    ce::kernel::SetFailures("");
    ExtractEnd(&job_, &summary_);
  }

  TempDir dir_;
  std::string dest_ = dir_.file("out");
  ZipArchive archive_{};
  EntryRecord record_{};
  char name_[65536];
  unsigned char extra_[65536];
  EXTRACTJOB* job_ = nullptr;
  EXTRACTSUMMARY summary_{};  // what the last extraction did
};

TEST_F(FixtureEntries, ViewAndExtractEveryMethodAndEncryption) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string content = Content(f);
    ASSERT_EQ(OpenFirst(FixturePath(f.file)), ENTRY_OPENED);
    EXPECT_EQ(std::string(name_), f.entry);
    WCHAR why[200];
    EXPECT_EQ(CheckEntryMethod(&record_, u"e", why, 200), f.password ? ENTRY_ENCRYPTED : ENTRY_READABLE)
        << ce::display::ToUtf8(std::u16string(why));
    EXPECT_EQ(record_.cbSize, content.size());

    std::string firstRow;
    EXPECT_EQ(View(f.password, &firstRow), 0);
    if (std::string(f.entry) == "sample.txt" || std::string(f.entry) == "tiny.txt") {
      EXPECT_EQ(firstRow, content.substr(0, content.find('\n')).substr(0, 60));
    }
    if (f.password != nullptr) {
      EXPECT_EQ(TryEntryPassword(&archive_, &record_, "wrong"), ENTRY_WRONG_PASSWORD);
      EXPECT_EQ(TryEntryPassword(&archive_, &record_, f.password), ENTRY_OPENED);
      ce::kernel::SetFailures("VirtualAlloc");
      EXPECT_EQ(TryEntryPassword(&archive_, &record_, f.password), ENTRY_NO_MEMORY) << "its reader is its own";
      ce::kernel::SetFailures("");
    }

    fs::remove_all(dest_);
    Extract(FixturePath(f.file), f.password);
    EXPECT_EQ(summary_.cWritten, 1);
    EXPECT_EQ(ReadBytes(dest_ + "/" + f.entry), content);
    if (f.password != nullptr) {
      // Without a password nothing is written, and the entry is counted.
      fs::remove_all(dest_);
      Extract(FixturePath(f.file), nullptr);
      EXPECT_EQ(summary_.cWritten, 0);
      EXPECT_EQ(summary_.rgcSkipped[XK_PASSWORD], 1);
      EXPECT_FALSE(fs::exists(dest_ + "/" + f.entry));
    }
  }
}

// A byte of the data changed near its end, where every method and cipher
// has passed its own checks: the end check (CRC, or AES's code) finds it,
// in the viewer and in extraction.
TEST_F(FixtureEntries, AChangedByteIsFoundByTheEndCheck) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    ASSERT_EQ(OpenFirst(FixturePath(f.file)), ENTRY_OPENED);
    // The data ends where the central directory's first record begins
    // less the AES code (10 bytes) and any data descriptor (16 bytes).
    std::string bytes = ReadFixture(f.file);
    size_t end = bytes.find("PK\x01\x02");
    ASSERT_NE(end, std::string::npos);
    if (record_.uFlags & 0x0008) end -= 16;
    if (record_.fAes) end -= 10;
    // Stored data: the last byte; compressed data: a byte well inside.
    size_t at = record_.uMethod == 0 ? end - 1 : end - (end - static_cast<size_t>(record_.ullLocal)) / 3;
    bytes[at] ^= 0x01;
    const std::string path = dir_.file("changed.zip");
    ASSERT_TRUE(WriteBytes(path, bytes));
    ASSERT_EQ(OpenFirst(path), ENTRY_OPENED);
    std::string firstRow;
    int n = View(f.password, &firstRow);
    EXPECT_TRUE(n == ENTRY_DAMAGED) << n;
    fs::remove_all(dest_);
    Extract(path, f.password);
    EXPECT_EQ(summary_.cWritten, 0);
    EXPECT_EQ(summary_.rgcSkipped[XK_DAMAGED], 1);
    EXPECT_FALSE(fs::exists(dest_ + "/" + f.entry));
  }
}

// PPMd's memory is asked for as the entry opens: when it cannot be had,
// the viewer's document is not opened and extraction counts the entry
// apart, for the clear message, with nothing written.
TEST_F(FixtureEntries, APpmdEntryWhoseMemoryCannotBeHadIsRefusedAsItOpens) {
  for (const Fixture& f :
       {Fixture{"ppmd.zip", "sample.txt", nullptr}, Fixture{"aes256-ppmd.zip", "sample.txt", "secret"}}) {
    SCOPED_TRACE(f.file);
    ASSERT_EQ(OpenFirst(FixturePath(f.file)), ENTRY_OPENED);
    ce::kernel::SetFailures("VirtualAlloc");
    std::string firstRow;
    EXPECT_EQ(View(f.password, &firstRow), ENTRY_NO_MEMORY);
    ce::kernel::SetFailures("");
    fs::remove_all(dest_);
    Extract(FixturePath(f.file), f.password, "VirtualAlloc");
    EXPECT_EQ(summary_.cWritten, 0);
    EXPECT_EQ(summary_.rgcSkipped[XK_NOMEMORY], 1);
    EXPECT_EQ(summary_.rgcSkipped[XK_DAMAGED], 0);
    EXPECT_FALSE(fs::exists(dest_ + "/" + f.entry));
  }
  WCHAR why[200];
  DescribeNoMemory(u"big.txt", why, 200);
  EXPECT_EQ(ce::display::ToUtf8(std::u16string(why)),
            "big.txt needs more memory to be decompressed than can be had here (256 MiB at most).");
}

// An AES entry whose data is cut inside its salt, the data then running
// into the central directory (a long comment keeps the sizes in the file):
// damage, not a wrong password, in the viewer, in the password's check
// and in extraction, which asks for no password.
TEST_F(FixtureEntries, AnAesEntryCutInsideItsSaltIsDamage) {
  for (const char* file : {"aes128.zip", "aes192.zip", "aes256.zip"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFixture(file);
    ASSERT_EQ(OpenFirst(FixturePath(file)), ENTRY_OPENED);
    ASSERT_EQ(record_.ullLocal, 0u);
    const size_t data = 30 + vl::testing::Get16(bytes, 26) + vl::testing::Get16(bytes, 28);
    const size_t directory = bytes.find("PK\x01\x02");
    const size_t end = bytes.rfind("PK\x05\x06");
    ASSERT_NE(directory, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string cut = bytes.substr(0, data + 5) + bytes.substr(directory, end + 20 - directory);
    const size_t newEnd = data + 5 + (end - directory);
    for (int i = 0; i < 4; ++i) cut[newEnd + 16 + i] = static_cast<char>(((data + 5) >> (8 * i)) & 0xFF);
    const std::string comment(4000, 'c');
    cut += static_cast<char>(comment.size() & 0xFF);
    cut += static_cast<char>(comment.size() >> 8);
    cut += comment;
    const std::string path = dir_.file("cut.zip");
    ASSERT_TRUE(WriteBytes(path, cut));
    ASSERT_EQ(OpenFirst(path), ENTRY_OPENED);
    std::string firstRow;
    EXPECT_EQ(View("secret", &firstRow), ENTRY_DAMAGED);
    EXPECT_EQ(TryEntryPassword(&archive_, &record_, "secret"), ENTRY_DAMAGED);
    fs::remove_all(dest_);
    ASSERT_EQ(ExtractBegin(&job_, path.c_str(), dest_.c_str(), nullptr), 0);
    int asked = 0;
    int r;
    while ((r = ExtractStep(job_, 1000)) != XS_DONE)
      if (r == XS_ASK_PASSWORD) ExtractSetPassword(job_, ++asked < 5 ? "secret" : nullptr);
    ExtractEnd(&job_, &summary_);
    EXPECT_EQ(asked, 0);  // damage is told at once
    EXPECT_EQ(summary_.rgcSkipped[XK_DAMAGED], 1);
    EXPECT_EQ(summary_.rgcSkipped[XK_PASSWORD], 0);
  }
}

}  // namespace
