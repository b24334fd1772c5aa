// The checks made before an entry's data is read: which methods and
// encryptions are named as not supported, a password against a real
// encrypted entry, and data opened only where the local header agrees with
// the central record and the data lies inside the file.
#include "archive/read/methods.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/read/entryread.h"
#include "platform/kernel/memory.h"
#include "tests/archive/data_zip.h"
#include "tests/archive/zip_fixture.h"

namespace {

using vl::testing::BuildDataZip;
using vl::testing::BuildRawZip;
using vl::testing::MakeEntry;
using vl::testing::Put16;
using vl::testing::Put32;
using vl::testing::RawEntry;
using vl::testing::TempDir;
using vl::testing::WriteBytes;

TEST(EntryMethod, ReadableEncryptedOrNamedAsUnsupported) {
  struct Case {
    unsigned long method;
    unsigned long flag;
    int expected;
    const char16_t* why;
  };
  const Case cases[] = {
      {0, 0, ENTRY_READABLE, u""},
      {8, 0x0808, ENTRY_READABLE, u""},  // data descriptor and UTF-8 name: still readable
      {8, 0x0001, ENTRY_ENCRYPTED, u""},
      {0, 0x0009, ENTRY_ENCRYPTED, u""},
      {8, 0x0041, ENTRY_UNSUPPORTED, u"a.txt uses strong encryption, which is not supported."},
      {99, 0x0001, ENTRY_UNSUPPORTED, u"a.txt is encrypted with AES, which is not supported."},
      {9, 0, ENTRY_READABLE, u""},
      {12, 0, ENTRY_READABLE, u""},
      {14, 0x0002, ENTRY_READABLE, u""},
      {20, 0, ENTRY_READABLE, u""},
      {93, 0, ENTRY_READABLE, u""},
      {95, 0x0001, ENTRY_ENCRYPTED, u""},
      {98, 0, ENTRY_READABLE, u""},
      {6, 0, ENTRY_UNSUPPORTED, u"a.txt is compressed with Implode (method 6), which is not supported."},
      {1, 0x0001, ENTRY_UNSUPPORTED, u"a.txt is compressed with Shrink (method 1), which is not supported."},
      {96, 0, ENTRY_UNSUPPORTED, u"a.txt is compressed with JPEG (method 96), which is not supported."},
      {97, 0, ENTRY_UNSUPPORTED, u"a.txt is compressed with WavPack (method 97), which is not supported."},
      {77, 0, ENTRY_UNSUPPORTED, u"a.txt uses compression method 77, which is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " flag " << c.flag);
    EntryRecord record{};
    record.info.compression_method = c.method;
    record.info.flag = c.flag;
    record.uMethod = static_cast<unsigned int>(c.method);
    record.uFlags = static_cast<unsigned int>(c.flag);
    record.fEncrypted = (c.flag & 1) != 0;
    WCHAR why[128];
    EXPECT_EQ(CheckEntryMethod(&record, u"a.txt", why, 128), c.expected);
    EXPECT_EQ(std::u16string(why), c.why);
  }
}

// Holds one open archive and one record that the helpers share. A test calls Open first, then
// Locate or ReadAll, which move the archive to an entry and refill the record.
class EntryData : public ::testing::Test {
 protected:
  void TearDown() override { Close(); }
  // Goes to the named entry of the open archive and reads its record.
  const EntryRecord* Locate(const char* name) {
    // The last argument, 1, asks for a case-sensitive match of the name.
    EXPECT_EQ(unzLocateFile(archive_.hZip, name, 1), UNZ_OK);
    EXPECT_EQ(ReadEntryRecord(&archive_, &record_, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
    // The pointer is to the shared record, so the next Locate replaces what an earlier result
    // points to.
    return &record_;
  }
  // The whole entry through a reader in small pieces, and how it ended:
  // 0 checked, ENTRY_DAMAGED not (or why it did not open).
  int ReadAll(const char* name, const char* password, std::string* out) {
    const EntryRecord* record = Locate(name);
    int n = OpenEntryReader(&reader_, &archive_, record, password);
    // A reader that did not open is not closed; its error is returned as the outcome.
    if (n != ENTRY_OPENED) return n;
    char buffer[1000];
    while ((n = ReadEntry(&reader_, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(ReadEntry(&reader_, buffer, sizeof buffer), n) << "the end answers the same again";
    CloseEntryReader(&reader_);
    return n;
  }
  // Replaces the archive of an earlier call, so a test can loop over cases: the old one is closed
  // before test.zip is written over.
  bool Open(const std::string& bytes) {
    Close();
    std::string path = dir_.file("test.zip");
    EXPECT_TRUE(WriteBytes(path, bytes));
    if (OpenZipArchive(&archive_, path.c_str()) != 0) return false;
    EXPECT_EQ(archive_.cbFile, bytes.size());
    return true;
  }
  void Close() {
    // The handle is null until the first Open, which makes this callable from there and from
    // TearDown in a test that opened nothing.
    if (archive_.hZip != nullptr) CloseZipArchive(&archive_);
  }
  TempDir dir_;
  ZipArchive archive_{};
  EntryRecord record_{};
  // Name and extra field lengths are 16-bit in the format, at most 65535 bytes, which leaves room
  // for the name's terminator.
  char name_[65536];
  unsigned char extra_[65536];
  EntryReader reader_;
};

TEST_F(EntryData, PasswordIsCheckedAgainstTheEntryAndReadsIt) {
  std::string text;
  // These lines come to 28890 bytes, so ReadAll needs at least 29 of its 1000-byte pieces to get
  // through them.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  auto image = BuildDataZip({MakeEntry("plain.txt", "open"), MakeEntry("deflated.txt", text, true, "1234"),
                             MakeEntry("stored.txt", "hidden", false, "s3cret")});
  ASSERT_TRUE(Open(image.bytes));

  const EntryRecord* record = Locate("deflated.txt");
  WCHAR why[8];
  EXPECT_EQ(CheckEntryMethod(record, u"deflated.txt", why, 8), ENTRY_ENCRYPTED);
  // No password, one character short, one too many, and the right characters in reverse.
  for (const char* wrong : {"", "123", "12345", "4321"})
    EXPECT_EQ(TryEntryPassword(&archive_, record, wrong), ENTRY_WRONG_PASSWORD) << wrong;
  EXPECT_EQ(TryEntryPassword(&archive_, record, "1234"), ENTRY_OPENED);
  // The archive must stand on the entry whose password is tried, so the move comes before the next
  // two checks.
  record = Locate("stored.txt");
  EXPECT_EQ(TryEntryPassword(&archive_, record, "1234"), ENTRY_WRONG_PASSWORD);
  EXPECT_EQ(TryEntryPassword(&archive_, record, "s3cret"), ENTRY_OPENED);

  struct Case {
    const char* name;
    const char* password;
    int end;
    std::string data;
  };
  const Case cases[] = {
      {"deflated.txt", "1234", 0, text},
      {"stored.txt", "s3cret", 0, "hidden"},
      {"plain.txt", "ignored", 0, "open"},
      {"stored.txt", "wrong", ENTRY_WRONG_PASSWORD, ""},  // found by the cipher header, at the open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(ReadAll(c.name, c.password, &out), c.end);
    if (c.end == 0) {
      EXPECT_EQ(out, c.data);
    }
  }
}

TEST_F(EntryData, DamageIsFoundWhereverItIs) {
  std::string text(20000, 'z');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    bool deflate;
    int where;  // 0 no change, 1 a local header byte, 2 a data byte, 3 cut the data short
    // Counted from the local header when where is 1 and from the entry's data when it is 2. The
    // value replaces the byte in a header but is XORed into data, so there it names the bits to
    // flip.
    size_t offset;
    char value;
  };
  // In a local header the method is at 8, the name length at 26 and the name at 30. So the rows
  // turn stored (0) into deflated (8), a length of 5 into 3, and a.txt into b.txt; the last one
  // spoils the K of the PK signature.
  const Case cases[] = {
      {"sound, stored", false, 0, 0, 0},
      {"sound, deflated", true, 0, 0, 0},
      {"a data byte flipped, stored", false, 2, 100, 0x01},
      {"a data byte flipped, deflated", true, 2, 10, 0x40},
      {"another method in the local header", false, 1, 8, 8},
      {"another name length in the local header", true, 1, 26, 3},
      {"another name of the same length in the local header", false, 1, 30, 'b'},
      {"not a local header", false, 1, 1, 'X'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = BuildDataZip({MakeEntry("a.txt", text, c.deflate)});
    std::string bytes = image.bytes;
    if (c.where == 1) bytes[image.locals[0] + c.offset] = c.value;
    if (c.where == 2) bytes[image.data[0] + c.offset] ^= c.value;
    // The archive still opens with each of these changes; the damage shows only when the entry is
    // read.
    ASSERT_TRUE(Open(bytes));
    std::string out;
    int end = ReadAll("a.txt", nullptr, &out);
    // A header that disagrees and data that fails give the same answer, whether from the open or
    // from a later read. The output is compared only for sound entries, as pieces may have been
    // handed out before the damage was found.
    EXPECT_EQ(end, c.where == 0 ? 0 : ENTRY_DAMAGED);
    if (c.where == 0) {
      EXPECT_EQ(out, text);
    }
  }
}

// The Zip64 entries that were called damaged: only the offset marked (an
// entry stored past 4 GiB), small sizes marked (streaming writers), with
// the traditional cipher, and after a self-extractor's stub.
TEST_F(EntryData, Zip64EntriesAreReadWhereverTheirValuesAre) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "zip64 line " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    bool deflate;
    const char* password;
    bool markSizes;
    bool markOffset;
    const char* prefix;
  };
  const Case cases[] = {
      {"the offset alone", true, "", false, true, ""},
      {"small sizes marked, stored", false, "", true, false, ""},
      {"small sizes marked, deflated", true, "", true, false, ""},
      {"everything marked", true, "", true, true, ""},
      {"traditional cipher", true, "pw", true, true, ""},
      {"after a stub", true, "", true, true, "MZ a self-extractor's stub \x01\x02\x03"},
      {"after a stub, cipher, offset alone", false, "pw", false, true, "#!/bin/sh\nexit 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(
        Open(vl::testing::Zip64Archive(text, c.deflate, c.password, c.markSizes, c.markOffset, c.prefix)));
    EXPECT_EQ(archive_.cbBefore, strlen(c.prefix));
    const EntryRecord* record = Locate("a.txt");
    EXPECT_EQ(record->cbSize, text.size());
    if (c.password[0] != 0) {
      EXPECT_EQ(TryEntryPassword(&archive_, record, "nope"), ENTRY_WRONG_PASSWORD);
    }
    std::string out;
    EXPECT_EQ(ReadAll("a.txt", c.password, &out), 0);
    EXPECT_EQ(out, text);
  }
}

TEST_F(EntryData, DataPastTheEndOfTheFileIsNeverRead) {
  // The central record claims a million bytes where four follow.
  auto image = BuildRawZip({{"a.txt", 1000000, 1000000, ""}});
  // The false size does not keep the archive from opening; it is the entry that is refused.
  ASSERT_TRUE(Open(image.bytes));
  std::string out;
  EXPECT_EQ(ReadAll("a.txt", nullptr, &out), ENTRY_DAMAGED);
  // The central directory follows the entry's data, and a read that ran on to the end of the file
  // would have handed its bytes out as content.
  EXPECT_TRUE(out.empty());
}

// A checkpoint taken wherever the reader allows one, in pieces that stop
// isa-l's inflater in the middle of its blocks, resumes in a reader of its
// own to the same bytes and the same checked end; so does one copied and
// the original freed, as the viewer keeps them.
TEST_F(EntryData, ACheckpointResumesToTheSameBytes) {
  std::string text;
  for (int i = 0; text.size() < 3000000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the text\n";
  auto image = BuildDataZip({MakeEntry("deflated.txt", text, true), MakeEntry("sealed.txt", text, true, "pw"),
                             MakeEntry("stored.txt", text.substr(0, 400000))});
  ASSERT_TRUE(Open(image.bytes));
  for (const char* name : {"deflated.txt", "sealed.txt", "stored.txt"}) {
    SCOPED_TRACE(name);
    const std::string want = std::string(name) == "stored.txt" ? text.substr(0, 400000) : text;
    const EntryRecord* record = Locate(name);
    ASSERT_EQ(OpenEntryReader(&reader_, &archive_, record, "pw"), ENTRY_OPENED);
    auto checkpoints = std::make_unique<EntryCheckpoint[]>(4);
    std::vector<unsigned long long> places;
    std::string out;
    char buffer[777];
    int n;
    while ((n = ReadEntry(&reader_, buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
      // Four places spread over the entry, each the first one after a mark.
      if (places.size() < 4 && out.size() >= (places.size() + 1) * want.size() / 5 && CanCheckpointEntry(&reader_)) {
        ASSERT_EQ(SaveEntryCheckpoint(&reader_, &checkpoints[places.size()]), 0);
        places.push_back(out.size());
      }
    }
    EXPECT_EQ(n, 0);
    CloseEntryReader(&reader_);
    EXPECT_EQ(out, want);
    ASSERT_EQ(places.size(), 4u) << "the reader stood where a checkpoint can be taken";
    for (size_t k = 0; k < places.size(); ++k) {
      SCOPED_TRACE(places[k]);
      // The copy outlives the one it was made from.
      EntryCheckpoint copy;
      if (k % 2 == 1) {
        copy = checkpoints[k];
        ZeroMemory(&checkpoints[k], sizeof(EntryCheckpoint));
      }
      const EntryCheckpoint& from = k % 2 == 1 ? copy : checkpoints[k];
      ASSERT_EQ(OpenEntryReader(&reader_, &archive_, record, "pw"), ENTRY_OPENED);
      ASSERT_EQ(ResumeEntryReader(&reader_, &from), ENTRY_OPENED);
      std::string rest;
      while ((n = ReadEntry(&reader_, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
      EXPECT_EQ(n, 0) << "the end checks out";
      CloseEntryReader(&reader_);
      EXPECT_TRUE(rest == want.substr(places[k])) << rest.size() << " bytes after the checkpoint";
      FreeEntryCheckpoint(k % 2 == 1 ? &copy : &checkpoints[k]);
    }
  }
}

// The reader reads the local header once, as it opens: the times it gives
// are the reader's, and the place it gives is where the data is read.
TEST_F(EntryData, TheReadersOpenGivesTheLocalHeadersTimes) {
  std::string stamp;
  Put16(stamp, 0x5455);
  Put16(stamp, 5);
  stamp += '\x01';
  Put32(stamp, 1700000000);
  vl::testing::DataEntry local = MakeEntry("local.txt", "local", true, "pw");
  local.localExtra = stamp;
  ASSERT_TRUE(Open(BuildDataZip({local, MakeEntry("plain.txt", "plain", true)}).bytes));
  struct Case {
    const char* name;
    BOOL local;
  } cases[] = {{"local.txt", TRUE}, {"plain.txt", FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryRecord* record = Locate(c.name);
    ENTRYTIMES times{};
    unsigned long long data = 0;
    ASSERT_EQ(ReadLocalHeader(&archive_, record, nullptr, &data, &times), ENTRY_OPENED);
    EXPECT_EQ(times.fLocalUnix, c.local);
    ASSERT_EQ(OpenEntryReader(&reader_, &archive_, record, "pw"), ENTRY_OPENED);
    EXPECT_EQ(reader_.ullPayload, data + (c.local ? 12 : 0)) << "after the cipher header";
    EXPECT_EQ(reader_.times.fLocalUnix, c.local);
    EXPECT_EQ(ChooseEntryTime(&reader_.times), c.local ? 1700000000 : DosTime(record->ulDosDate));
    char buffer[16];
    EXPECT_EQ(ReadEntry(&reader_, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), std::string(c.name, 5));
    CloseEntryReader(&reader_);
  }
}

// The viewer checks the local header before it asks for a password: the
// record then keeps where the data starts, and neither a password tried
// nor the reader opened after reads the header again (here it is broken
// on the disk once checked, and still not read); a record read afresh
// reads it, and finds it broken.
TEST_F(EntryData, AHeaderCheckedOnceIsNotReadAgain) {
  auto image = BuildDataZip({MakeEntry("sealed.txt", "sealed data", true, "pw")});
  ASSERT_TRUE(Open(image.bytes));
  Locate("sealed.txt");
  EntryRecord* record = &record_;
  EXPECT_EQ(record->ullData, 0u);
  ASSERT_EQ(CheckEntryHeader(&archive_, record), ENTRY_OPENED);
  EXPECT_EQ(record->ullData, image.data[0] - 12) << "the cipher header's place";
  std::string broken = image.bytes;
  broken[image.locals[0]] = 'X';
  ASSERT_TRUE(WriteBytes(dir_.file("test.zip"), broken));
  EXPECT_EQ(TryEntryPassword(&archive_, record, "nope"), ENTRY_WRONG_PASSWORD);
  EXPECT_EQ(TryEntryPassword(&archive_, record, "pw"), ENTRY_OPENED);
  ASSERT_EQ(OpenEntryReader(&reader_, &archive_, record, "pw"), ENTRY_OPENED);
  char buffer[64];
  EXPECT_EQ(ReadEntry(&reader_, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "sealed data");
  EXPECT_EQ(ReadEntry(&reader_, buffer, sizeof buffer), 0);
  CloseEntryReader(&reader_);
  Locate("sealed.txt");
  EXPECT_EQ(OpenEntryReader(&reader_, &archive_, record, "pw"), ENTRY_DAMAGED);
  EXPECT_EQ(CheckEntryHeader(&archive_, record), ENTRY_DAMAGED);
  EXPECT_EQ(record->ullData, 0u);
}

}  // namespace
