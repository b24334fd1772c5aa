// Test Archive's engine on real archives: every fixture's method and
// encryption tests good with its password; a wrong or missing password, a
// changed byte, a local header that disagrees, a method that cannot be read
// are each found with their cause; the failures kept are the archive's
// first; a cancel stops the lanes. Also run on a pool of one thread.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/verify/testentries.h"
#include "tests/archive/fixtures.h"

namespace {

using vl::testing::FixturePath;
using vl::testing::ReadBytes;
using vl::testing::ReadFixture;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::WriteZip;
using vl::testing::ZipEntry;

std::string Utf8(const WCHAR* psz) {
  std::string s;
  for (; *psz; ++psz) s += static_cast<char>(*psz < 0x80 ? *psz : '?');
  return s;
}

class TestEntries : public ::testing::Test {
 protected:
  // Tests the archive; each question is answered by the next password of
  // `answers` (nullptr: none given), and counted.
  void Run(const std::string& path, std::deque<const char*> answers = {}) {
    asked_.clear();
    ASSERT_EQ(TestBegin(job_.get(), path.c_str()), 0);
    int r;
    while ((r = TestStep(job_.get(), 50)) != TS_DONE) {
      if (r != TS_ASK_PASSWORD) continue;
      asked_.push_back(Utf8(job_->szShown));
      const char* answer = answers.empty() ? nullptr : answers.front();
      if (!answers.empty()) answers.pop_front();
      TestSetPassword(job_.get(), answer);
    }
    TestEnd(job_.get());
  }
  // The failure kept for the entry named `name`, or null.
  const TESTFAILURE* Failure(const std::string& name) const {
    for (int i = 0; i < job_->cFailures; ++i)
      if (Utf8(job_->rgFailures[i].szName) == name) return &job_->rgFailures[i];
    return nullptr;
  }

  TempDir dir_;
  std::unique_ptr<TESTJOB> job_ = std::make_unique<TESTJOB>();
  std::vector<std::string> asked_;
};

TEST_F(TestEntries, EveryMethodAndEncryptionTestsGoodAndAWrongOrMissingPasswordIsSaid) {
  const struct {
    const char* file;
    const char* password;
  } kCases[] = {
      {"stored.zip", nullptr},       {"deflate.zip", nullptr},        {"deflate64.zip", nullptr},
      {"deflate64-far.zip", nullptr}, {"bzip2.zip", nullptr},         {"lzma.zip", nullptr},
      {"lzma-eos.zip", nullptr},     {"xz.zip", nullptr},             {"zstd.zip", nullptr},
      {"zstd-20.zip", nullptr},      {"ppmd.zip", nullptr},           {"aes256-ppmd.zip", "secret"},
      {"trad-zip.zip", "secret"},      {"trad-7z.zip", "secret"},
      {"trad-pe-utf8.zip", "p\xC3\xA9"}, {"aes128.zip", "secret"},    {"aes192.zip", "secret"},
      {"aes256.zip", "secret"},      {"aes256-bzip2.zip", "secret"},  {"aes256-stored.zip", "secret"},
      {"aes128-tiny.zip", "secret"}, {"aes128-ae1.zip", "secret"},    {"aes256-ae1.zip", "secret"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Run(FixturePath(c.file), {c.password});
    EXPECT_EQ(job_->cEntries, 1);
    EXPECT_EQ(job_->rgcKind[TK_GOOD], 1);
    EXPECT_EQ(job_->cFailures, 0);
    EXPECT_EQ(asked_.size(), c.password ? 1u : 0u);
    EXPECT_GT(job_->cbDone, 0u);
    if (c.password == nullptr) continue;
    // No password given, then a wrong one taken as it was given.
    for (const char* wrong : {static_cast<const char*>(nullptr), "wrong"}) {
      Run(FixturePath(c.file), {wrong});
      EXPECT_EQ(job_->rgcKind[TK_PASSWORD], 1);
      ASSERT_EQ(job_->cFailures, 1);
      EXPECT_EQ(job_->rgFailures[0].nKind, TK_PASSWORD);
    }
  }
}

TEST_F(TestEntries, AnEncryptedEntryIsAskedForEvenWhenTheEmptyPasswordPassesItsCheck) {
  WriteBytes(dir_.file("empty.zip"), vl::testing::TradZipPassingEmpty("s.txt", "secret text", "1234"));
  Run(dir_.file("empty.zip"), {"1234"});
  EXPECT_EQ(asked_, std::vector<std::string>{"s.txt"});
  EXPECT_EQ(job_->rgcKind[TK_GOOD], 1);
  Run(dir_.file("empty.zip"), {nullptr});
  EXPECT_EQ(job_->rgcKind[TK_PASSWORD], 1);
}

TEST_F(TestEntries, APasswordThatOpenedOneEntryIsTriedFirstForTheNext) {
  // Two copies of the AES entry, one after the other in one archive.
  const std::string one = ReadFixture("aes256.zip");
  const size_t end = one.rfind(std::string("PK\x05\x06", 4));
  const size_t central = vl::testing::Get32(one, end + 16);
  const std::string local = one.substr(0, central), record = one.substr(central, end - central);
  // The second record points at the second copy of the local header and data.
  std::string twin = record;
  const std::uint32_t at = static_cast<std::uint32_t>(local.size());
  for (int i = 0; i < 4; ++i) twin[42 + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
  std::string zip = local + local;
  const size_t directory = zip.size();
  zip += record + twin;
  vl::testing::PutEndRecord(zip, 2, directory);
  WriteBytes(dir_.file("twice.zip"), zip);

  Run(dir_.file("twice.zip"), {"secret"});
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(job_->rgcKind[TK_GOOD], 2);
}

// Finds `what` in the archive's bytes and changes the byte `offset` after
// its start.
std::string ChangeByte(std::string zip, const std::string& what, size_t offset) {
  const size_t at = zip.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) zip[at + offset] = static_cast<char>(zip[at + offset] ^ 0x20);
  return zip;
}

TEST_F(TestEntries, EachDamageIsFoundWithItsCauseAndTheGoodOnesCounted) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the deflated text\n";
  ASSERT_TRUE(WriteZip(dir_.file("base.zip"), {{"good.txt", "fine", false},
                                               {"stored.txt", "STORED-DATA-HERE", false},
                                               {"deflated.txt", text, true},
                                               {"header.txt", "header", false},
                                               {"folder/", "", false}}));
  std::string zip = ReadBytes(dir_.file("base.zip"));
  zip = ChangeByte(zip, "STORED-DATA-HERE", 3);  // the CRC no longer matches
  // The local header's name of header.txt changed: it disagrees with the directory.
  const size_t local = zip.find("header.txt");
  zip[local] = 'H';
  // Deep in the deflated stream.
  const size_t data = zip.find("deflated.txt") + 12 + 200;
  zip[data] = static_cast<char>(zip[data] ^ 0xFF);
  WriteBytes(dir_.file("damaged.zip"), zip);

  Run(dir_.file("damaged.zip"));
  EXPECT_EQ(job_->cEntries, 5);
  EXPECT_EQ(job_->rgcKind[TK_GOOD], 2);  // good.txt and the folder
  EXPECT_EQ(job_->rgcKind[TK_DAMAGED], 3);
  ASSERT_EQ(job_->cFailures, 3);
  EXPECT_EQ(Utf8(job_->rgFailures[0].szName), "stored.txt");  // in the archive's order
  const TESTFAILURE* crc = Failure("stored.txt");
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc->nCause, TC_CRC);
  EXPECT_NE(crc->ulCrcGot, crc->ulCrcWant);
  ASSERT_NE(Failure("header.txt"), nullptr);
  EXPECT_EQ(Failure("header.txt")->nCause, TC_HEADER);
  ASSERT_NE(Failure("deflated.txt"), nullptr);
  EXPECT_TRUE(Failure("deflated.txt")->nCause == TC_DATA || Failure("deflated.txt")->nCause == TC_CRC);
}

// A failure's name longer than the room kept for it is cut before a whole
// character: a character outside the Basic Multilingual Plane (two UTF-16
// units) is never split.
TEST_F(TestEntries, AFailuresLongNameIsCutAtAWholeCharacter) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair each
  ASSERT_TRUE(WriteZip(dir_.file("base.zip"), {{name, "STORED-DATA-HERE", false}}));
  WriteBytes(dir_.file("damaged.zip"), ChangeByte(ReadBytes(dir_.file("base.zip")), "STORED-DATA-HERE", 3));
  Run(dir_.file("damaged.zip"));
  ASSERT_EQ(job_->cFailures, 1);
  const std::u16string kept(reinterpret_cast<const char16_t*>(job_->rgFailures[0].szName));
  ASSERT_EQ(kept.size(), 2u * ((MAX_PATH - 1) / 2));
  for (size_t i = 0; i < kept.size(); i += 2) {
    EXPECT_EQ(kept[i], 0xD83D) << i;
    EXPECT_EQ(kept[i + 1], 0xDE00) << i;
  }
}

TEST_F(TestEntries, AMethodThatCannotBeReadIsNamedAndTheDataPastTheSizeIsDamage) {
  ASSERT_TRUE(WriteZip(dir_.file("base.zip"), {{"implode.bin", "pretend", false}, {"long.txt", "abcdef", false}}));
  std::string zip = ReadBytes(dir_.file("base.zip"));
  // implode.bin's method 6 in its local header and its record.
  for (size_t at = 0; (at = zip.find("implode.bin", at)) != std::string::npos; at += 8) {
    const bool central = at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0;
    zip[at - (central ? 46 - 10 : 30 - 8)] = 6;
  }
  // long.txt's size says 4 in both: its stored data of 6 bytes goes on past the entry.
  for (size_t at = 0; (at = zip.find("long.txt", at)) != std::string::npos; at += 8) {
    const bool central = at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0;
    zip[at - (central ? 46 - 24 : 30 - 22)] = 4;
  }
  WriteBytes(dir_.file("odd.zip"), zip);

  Run(dir_.file("odd.zip"));
  EXPECT_EQ(job_->rgcKind[TK_UNREADABLE], 1);
  EXPECT_EQ(job_->rgcKind[TK_DAMAGED], 1);
  ASSERT_NE(Failure("implode.bin"), nullptr);
  EXPECT_NE(Utf8(Failure("implode.bin")->szWhy).find("Implode"), std::string::npos);
  ASSERT_NE(Failure("long.txt"), nullptr);
  EXPECT_EQ(Failure("long.txt")->nCause, TC_LONG);
}

TEST_F(TestEntries, TooFewBytesAndAnAesCodeThatDoesNotMatchAreSaid) {
  // short.txt's size one more than its stream gives, in its local header and its record.
  ASSERT_TRUE(WriteZip(dir_.file("base.zip"), {{"short.txt", std::string(500, 's'), true}}));
  std::string zip = ReadBytes(dir_.file("base.zip"));
  for (size_t at = 0; (at = zip.find("short.txt", at)) != std::string::npos; at += 9) {
    const bool central = at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0;
    zip[at - (central ? 46 - 24 : 30 - 22)] = static_cast<char>(500 - 256 + 1);
  }
  WriteBytes(dir_.file("short.zip"), zip);
  Run(dir_.file("short.zip"));
  ASSERT_EQ(job_->cFailures, 1);
  EXPECT_EQ(job_->rgFailures[0].nCause, TC_SIZE);
  EXPECT_EQ(job_->rgFailures[0].cbGot, 500u);
  EXPECT_EQ(job_->rgFailures[0].cbWant, 501u);

  // The last byte of the AES entry's authentication code, just before the directory.
  std::string aes = ReadFixture("aes256.zip");
  const size_t end = aes.rfind(std::string("PK\x05\x06", 4));
  const size_t directory = vl::testing::Get32(aes, end + 16);
  aes[directory - 1] = static_cast<char>(aes[directory - 1] ^ 0x01);
  WriteBytes(dir_.file("mac.zip"), aes);
  Run(dir_.file("mac.zip"), {"secret"});
  ASSERT_EQ(job_->cFailures, 1);
  EXPECT_EQ(job_->rgFailures[0].nKind, TK_DAMAGED);
  EXPECT_EQ(job_->rgFailures[0].nCause, TC_MAC);
}

TEST_F(TestEntries, ManyEntriesAreCountedAndTheFirstFailuresKeptInTheArchivesOrder) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 3000; ++i)
    entries.push_back({"e" + std::to_string(i) + ".txt", "DATA" + std::to_string(i % 10) + "-entry", i % 2 == 0});
  ASSERT_TRUE(WriteZip(dir_.file("many.zip"), entries));
  std::string zip = ReadBytes(dir_.file("many.zip"));
  // Every third stored entry's data changed: 500 damaged.
  int changed = 0;
  for (size_t at = 0; (at = zip.find("-entry", at)) != std::string::npos; at += 6)
    if (zip.compare(at - 5, 4, "DATA") == 0 && changed++ % 3 == 0) zip[at + 1] = 'X';
  WriteBytes(dir_.file("many.zip"), zip);

  Run(dir_.file("many.zip"));
  EXPECT_EQ(job_->cEntries, 3000);
  EXPECT_EQ(job_->rgcKind[TK_DAMAGED], (changed + 2) / 3);
  EXPECT_EQ(job_->rgcKind[TK_GOOD], 3000 - (changed + 2) / 3);
  ASSERT_EQ(job_->cFailures, TEST_FAILURES_KEPT);
  for (int i = 1; i < job_->cFailures; ++i) EXPECT_LT(job_->rgFailures[i - 1].iEntry, job_->rgFailures[i].iEntry);
  EXPECT_EQ(Utf8(job_->rgFailures[0].szName), "e1.txt");
}

TEST_F(TestEntries, ADirectoryBrokenAfterItsFirstRecordIsSaidWithWhatWasTested) {
  ASSERT_TRUE(WriteZip(dir_.file("base.zip"), {{"one.txt", "1", false}, {"two.txt", "2", false},
                                               {"three.txt", "3", false}}));
  std::string zip = ReadBytes(dir_.file("base.zip"));
  const size_t second = zip.find(std::string("PK\x01\x02", 4), zip.find(std::string("PK\x01\x02", 4)) + 4);
  ASSERT_NE(second, std::string::npos);
  zip[second + 2] = 'X';  // the second record's signature
  WriteBytes(dir_.file("broken.zip"), zip);
  Run(dir_.file("broken.zip"));
  EXPECT_TRUE(job_->fDirectoryDamaged);
  EXPECT_EQ(job_->cEntries, 1);
  EXPECT_EQ(job_->rgcKind[TK_GOOD], 1);
}

TEST_F(TestEntries, ACancelStopsTheLanesAndCountsOnlyWhatWasRead) {
  ASSERT_TRUE(vl::testing::WriteLargeArchive(dir_.file("large.zip"), 40, 32 << 20));
  ASSERT_EQ(TestBegin(job_.get(), dir_.file("large.zip").c_str()), 0);
  EXPECT_EQ(TestStep(job_.get(), 20), TS_MORE);
  TestCancel(job_.get());
  int steps = 0;
  while (TestStep(job_.get(), 50) != TS_DONE) ASSERT_LT(++steps, 100);
  TestEnd(job_.get());
  EXPECT_TRUE(job_->fCancelled);
  EXPECT_LT(job_->cEntries, 40);
  EXPECT_EQ(job_->rgcKind[TK_GOOD], job_->cEntries);
}

TEST_F(TestEntries, AFileThatIsNoArchiveIsRefused) {
  WriteBytes(dir_.file("not.zip"), "not an archive at all");
  EXPECT_EQ(TestBegin(job_.get(), dir_.file("not.zip").c_str()), -1);
  TestEnd(job_.get());
}

}  // namespace
