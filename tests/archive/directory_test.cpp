// The directory's walk for a listing (OpenDirectory, DirectoryRows) on
// directories made at test time, whole and malformed: records cut, names
// past the directory, counts that lie, the Zip64 end record; the rows'
// texts, sizes, times and places, and how the walk ends.
#include "archive/zip/directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip/entryname.h"
#include "archive/zip/entrytime.h"
#include "platform/kernel/fault.h"
#include "tests/archive/zip_fixture.h"

namespace {

using vl::testing::BuildRawZip;
using vl::testing::Put16;
using vl::testing::Put32;
using vl::testing::Put64;
using vl::testing::RawEntry;
using vl::testing::RawImage;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::Zip64Extra;

struct Row {
  std::u16string name;
  std::u16string path;
  unsigned long long size;
  long long time;
  ENTRYPLACE place;
};

struct Walked {
  int opened = DIR_NOT_OPENED;
  std::vector<Row> rows;
  int end = -1;  // DIR_END or DIR_DAMAGED
};

std::u16string U16(const WCHAR* s) {
  std::u16string out;
  for (; *s != 0; ++s) out += static_cast<char16_t>(*s);
  return out;
}

// The whole walk, as the listing takes it.
Walked Walk(const std::string& path) {
  Walked w;
  DIRWALK* walk = nullptr;
  w.opened = OpenDirectory(path.c_str(), &walk);
  if (w.opened != DIR_OPENED) {
    EXPECT_EQ(walk, nullptr);
    return w;
  }
  for (;;) {
    const DIRROW* rows = nullptr;
    int count = -1;
    const int n = DirectoryRows(walk, INFINITE, &rows, &count);
    EXPECT_NE(n, DIR_WAIT) << "a walk waited for without end said it waited";
    for (int i = 0; i < count; ++i)
      w.rows.push_back(
          {U16(rows[i].pszName), U16(rows[i].pszPath), rows[i].cbSize, rows[i].tModified, rows[i].place});
    if (n == DIR_END || n == DIR_DAMAGED) {
      w.end = n;
      break;
    }
  }
  // Once ended, it stays ended.
  const DIRROW* rows = nullptr;
  int count = -1;
  EXPECT_EQ(DirectoryRows(walk, 0, &rows, &count), DIR_END);
  EXPECT_EQ(count, 0);
  CloseDirectory(walk);
  return w;
}

void SetCount(std::string& bytes, unsigned count) {
  const size_t end = bytes.size() - 22;
  for (size_t at : {end + 8, end + 10}) {
    bytes[at] = static_cast<char>(count & 0xFF);
    bytes[at + 1] = static_cast<char>(count >> 8);
  }
}

void SetName16(std::string& bytes, size_t record, unsigned value) {
  bytes[record + 28] = static_cast<char>(value & 0xFF);
  bytes[record + 29] = static_cast<char>(value >> 8);
}

// The same directory ended by a Zip64 end record and its locator, the
// 32-bit end record marked, counting `count` entries.
std::string WithZip64End(const RawImage& img, unsigned long long count) {
  std::string s = img.bytes.substr(0, img.bytes.size() - 22);
  const unsigned long long size = s.size() - img.directory;
  const unsigned long long zip64End = s.size();
  Put32(s, 0x06064b50);
  Put64(s, 44);
  Put16(s, 45);
  Put16(s, 45);
  Put32(s, 0);
  Put32(s, 0);
  Put64(s, count);
  Put64(s, count);
  Put64(s, size);
  Put64(s, img.directory);
  Put32(s, 0x07064b50);
  Put32(s, 0);
  Put64(s, zip64End);
  Put32(s, 1);
  Put32(s, 0x06054b50);
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, 0xFFFF);
  Put16(s, 0xFFFF);
  Put32(s, 0xFFFFFFFF);
  Put32(s, 0xFFFFFFFF);
  Put16(s, 0);
  return s;
}

// An extended timestamp giving the modification time t.
std::string MtimeExtra(std::uint32_t t) {
  std::string s;
  Put16(s, 0x5455);
  Put16(s, 5);
  s += '\x01';
  Put32(s, t);
  return s;
}

// Five records, one a folder entry, one of 5 GiB by its Zip64 field, one
// with its own time.
RawImage FiveRecords() {
  return BuildRawZip({{"a.txt", 1024, 1024, MtimeExtra(1700000000)},
                      {"d/b.txt", 2048, 2048, ""},
                      {"d/", 0, 0, ""},
                      {"c.txt", 0xFFFFFFFFu, 0, Zip64Extra(5ull << 30)},
                      {"e\\f\\g.txt", 7, 7, ""}});
}

TEST(DirectoryTest, RowsGiveTheNamesPartsSizesTimesAndPlacesOfTheFileEntries) {
  TempDir dir;
  const std::string path = dir.file("five.zip");
  ASSERT_TRUE(WriteBytes(path, FiveRecords().bytes));
  const Walked w = Walk(path);
  ASSERT_EQ(w.opened, DIR_OPENED);
  EXPECT_EQ(w.end, DIR_END);
  ASSERT_EQ(w.rows.size(), 4u);
  const struct {
    std::u16string name, path;
    unsigned long long size;
    unsigned long long index;
  } want[] = {{u"a.txt", u"", 1024, 0},
              {u"b.txt", u"d", 2048, 1},
              {u"c.txt", u"", 5ull << 30, 3},
              {u"g.txt", u"e\\f", 7, 4}};
  ZipArchive archive;
  ASSERT_EQ(OpenZipArchive(&archive, path.c_str()), 0);
  for (size_t i = 0; i < w.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.rows[i].name, want[i].name);
    EXPECT_EQ(w.rows[i].path, want[i].path);
    EXPECT_EQ(w.rows[i].size, want[i].size);
    EXPECT_EQ(w.rows[i].place.iEntry, want[i].index);
    // The place leads back to the entry's own record.
    EntryRecord record;
    static char name[ENTRY_NAME_MAX];
    static unsigned char extra[65536];
    ASSERT_EQ(ReadEntryRecordAt(&archive, &w.rows[i].place, &record, name, sizeof name, extra, sizeof extra),
              ENTRY_OPENED);
    EXPECT_EQ(record.cbSize, want[i].size);
  }
  CloseZipArchive(&archive);
  EXPECT_EQ(w.rows[0].time, 1700000000);
  // Without a time of its own, the MS-DOS time as local time.
  EXPECT_EQ(w.rows[1].time, DosTime(0x00210000ul));
}

TEST(DirectoryTest, MalformedDirectoriesEndTheWalkWhereASingleWalkEnds) {
  const struct Case {
    const char* label;
    void (*damage)(RawImage&);
    int opened;
    size_t rows;
    int end;
  } cases[] = {
      {"whole", [](RawImage&) {}, DIR_OPENED, 4, DIR_END},
      {"count_more_than_the_records", [](RawImage& img) { SetCount(img.bytes, 7); }, DIR_OPENED, 4,
       DIR_DAMAGED},
      {"count_fewer_than_the_records", [](RawImage& img) { SetCount(img.bytes, 3); }, DIR_OPENED, 2, DIR_END},
      {"count_unknown", [](RawImage& img) { SetCount(img.bytes, 0xFFFF); }, DIR_OPENED, 4, DIR_END},
      {"count_zero", [](RawImage& img) { SetCount(img.bytes, 0); }, DIR_OPENED, 4, DIR_END},
      {"first_record_broken", [](RawImage& img) { img.bytes[img.records[0]] = 'X'; }, DIR_OPENED, 0,
       DIR_DAMAGED},
      {"later_record_broken", [](RawImage& img) { img.bytes[img.records[3]] = 'X'; }, DIR_OPENED, 2,
       DIR_DAMAGED},
      {"broken_with_count_unknown",
       [](RawImage& img) {
         img.bytes[img.records[3]] = 'X';
         SetCount(img.bytes, 0xFFFF);
       },
       DIR_OPENED, 2, DIR_END},
      {"name_past_the_directory_and_the_file",
       [](RawImage& img) { SetName16(img.bytes, img.records[4], 11 + 100); }, DIR_OPENED, 3, DIR_DAMAGED},
      {"name_into_the_next_record", [](RawImage& img) { SetName16(img.bytes, img.records[1], 7 + 10); },
       DIR_OPENED, 2, DIR_DAMAGED},
      {"record_cut_by_the_end_record",
       [](RawImage& img) {
         // The directory stops 20 bytes into the fourth record; the end
         // record, still counting five, follows at once.
         const size_t cut = img.records[3] + 20;
         img.bytes.resize(cut);
         vl::testing::PutEndRecord(img.bytes, 5, img.directory);
       },
       DIR_OPENED, 2, DIR_DAMAGED},
      {"directory_past_the_end_record",
       [](RawImage& img) {
         const size_t end = img.bytes.size() - 22;
         img.bytes[end + 12] = static_cast<char>(0xFF);
       },
       DIR_NOT_OPENED, 0, -1},
      {"zip64_end_record", [](RawImage& img) { img.bytes = WithZip64End(img, 5); }, DIR_OPENED, 4, DIR_END},
      {"zip64_end_record_counting_more", [](RawImage& img) { img.bytes = WithZip64End(img, 9); }, DIR_OPENED,
       4, DIR_DAMAGED},
      {"zip64_end_record_counting_fewer", [](RawImage& img) { img.bytes = WithZip64End(img, 2); }, DIR_OPENED,
       2, DIR_END},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawImage img = FiveRecords();
    c.damage(img);
    const std::string path = dir.file(std::string(c.label) + ".zip");
    ASSERT_TRUE(WriteBytes(path, img.bytes));
    const Walked w = Walk(path);
    EXPECT_EQ(w.opened, c.opened);
    EXPECT_EQ(w.rows.size(), c.rows);
    EXPECT_EQ(w.end, c.end);
  }
}

TEST(DirectoryTest, AnArchiveThatIsNotOneOrHasNoEntriesOpensNoWalk) {
  TempDir dir;
  std::string empty;
  vl::testing::PutEndRecord(empty, 0, 0);
  ASSERT_TRUE(WriteBytes(dir.file("empty.zip"), empty));
  ASSERT_TRUE(WriteBytes(dir.file("text.zip"), "not an archive"));
  DIRWALK* walk = reinterpret_cast<DIRWALK*>(1);
  EXPECT_EQ(OpenDirectory(dir.file("empty.zip").c_str(), &walk), DIR_EMPTY);
  EXPECT_EQ(walk, nullptr);
  EXPECT_EQ(OpenDirectory(dir.file("text.zip").c_str(), &walk), DIR_NOT_OPENED);
  EXPECT_EQ(OpenDirectory(dir.file("missing.zip").c_str(), &walk), DIR_NOT_OPENED);
  EXPECT_EQ(OpenDirectory(std::string(MAX_PATH, 'x').c_str(), &walk), DIR_NOT_OPENED);
}

// Across the pool's slices (the first of 256 records, then 8192 each), a
// broken record at a slice's edge ends the walk there, and the rows before
// it are all given, in order.
TEST(DirectoryTest, SlicesGiveEveryRowInOrderUpToABrokenRecord) {
  const int kRecords = 20000;
  std::vector<RawEntry> entries;
  for (int i = 0; i < kRecords; ++i)
    entries.push_back({"f/" + std::to_string(i), static_cast<std::uint32_t>(i), 0, ""});
  TempDir dir;
  for (int broken : {-1, 256, 256 + 8192, 12345}) {
    SCOPED_TRACE(broken);
    RawImage img = BuildRawZip(entries);
    if (broken >= 0) img.bytes[img.records[broken]] = 'X';
    const std::string path = dir.file("many.zip");
    ASSERT_TRUE(WriteBytes(path, img.bytes));
    const Walked w = Walk(path);
    ASSERT_EQ(w.opened, DIR_OPENED);
    EXPECT_EQ(w.end, broken >= 0 ? DIR_DAMAGED : DIR_END);
    ASSERT_EQ(w.rows.size(), static_cast<size_t>(broken >= 0 ? broken : kRecords));
    for (size_t i = 0; i < w.rows.size(); ++i) {
      if (w.rows[i].size != i || w.rows[i].place.iEntry != i || w.rows[i].place.ullRecord != img.records[i]) {
        ADD_FAILURE() << "row " << i << " is not record " << i;
        break;
      }
    }
  }
}

// A walk whose room cannot be had opens nothing. The last walk's room is
// kept for the next one, so the second of two walks at once is the one
// that must take room of its own.
TEST(DirectoryTest, AWalkWithoutRoomOpensNothing) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("five.zip"), FiveRecords().bytes));
  ce::kernel::SetFailures("VirtualAlloc");
  DIRWALK* first = nullptr;
  DIRWALK* second = reinterpret_cast<DIRWALK*>(1);
  const int n = OpenDirectory(dir.file("five.zip").c_str(), &first);
  EXPECT_EQ(OpenDirectory(dir.file("five.zip").c_str(), &second), DIR_NO_MEMORY);
  ce::kernel::SetFailures("");
  EXPECT_EQ(second, nullptr);
  if (n == DIR_OPENED)
    CloseDirectory(first);
  else
    EXPECT_EQ(n, DIR_NO_MEMORY);
  // Room comes back: the next walk goes whole.
  EXPECT_EQ(Walk(dir.file("five.zip")).rows.size(), 4u);
}

TEST(DirectoryTest, RowsAtMostNeverExceedWhatTheFileHolds) {
  TempDir dir;
  RawImage img = FiveRecords();
  SetCount(img.bytes, 60000);
  ASSERT_TRUE(WriteBytes(dir.file("lying.zip"), img.bytes));
  DIRWALK* walk = nullptr;
  ASSERT_EQ(OpenDirectory(dir.file("lying.zip").c_str(), &walk), DIR_OPENED);
  EXPECT_EQ(DirectoryRowsAtMost(walk), img.bytes.size() / 46);
  CloseDirectory(walk);
  SetCount(img.bytes, 0xFFFF);
  ASSERT_TRUE(WriteBytes(dir.file("unknown.zip"), img.bytes));
  ASSERT_EQ(OpenDirectory(dir.file("unknown.zip").c_str(), &walk), DIR_OPENED);
  EXPECT_EQ(DirectoryRowsAtMost(walk), 0u);
  CloseDirectory(walk);
}

}  // namespace
