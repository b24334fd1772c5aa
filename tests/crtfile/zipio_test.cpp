// minizip's file layer: it accepts and refuses what minizip's own stdio
// layer does, walks to the same results, and survives an archive that
// shrinks or changes while it is walked.
#include "platform/crtfile/zipio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/archive/zip_fixture.h"

namespace {

using vl::testing::BuildRawZip;
using vl::testing::RawEntry;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::WriteZip;
using vl::testing::ZipEntry;

// The walk as the listing does it, written down as text so two walks can be
// compared: each entry's name, size and extra field (read again, as the
// listing does for Zip64 sizes; minizip seeks back for it), then the result
// that ended the walk.
std::vector<std::string> Walk(unzFile zf, int limit = 1 << 30) {
  std::vector<std::string> out;
  // A refused open becomes an ordinary result, so two layers that both refuse a file compare as
  // equal.
  if (!zf) return {"<null>"};
  unzGoToFirstFile(zf);
  for (int i = 0; i < limit; ++i) {
    unz_file_info info;
    char name[260];
    char extra[64];
    // The first call asks for the name alone and the second for the extra field too, so the layer
    // under test has to seek back within the same record.
    int r = unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (r != UNZ_OK) {
      out.push_back("info " + std::to_string(r));
      break;
    }
    r = unzGetCurrentFileInfo(zf, &info, name, sizeof name, extra, sizeof extra, nullptr, 0);
    if (r != UNZ_OK) {
      out.push_back("extra " + std::to_string(r));
      break;
    }
    // minizip leaves the name without a terminator when it fills the buffer, hence strnlen.
    // size_file_extra is the full length in the record, not the number of bytes copied: a field of
    // 100 bytes is cut to the 64 that extra holds.
    out.push_back(std::string(name, strnlen(name, sizeof name)) + " " +
                  std::to_string(info.uncompressed_size) + " " +
                  std::string(extra, std::min<size_t>(info.size_file_extra, sizeof extra)));
    r = unzGoToNextFile(zf);
    if (r != UNZ_OK) {
      // The normal end is recorded as well, as "next -100", so a walk that stops early can't pass
      // for a complete one.
      out.push_back("next " + std::to_string(r));
      break;
    }
  }
  // The handle belongs to Walk from the call on; callers must not close it again.
  unzClose(zf);
  return out;
}

// The index in each name keeps the names distinct, while name and content lengths vary so that
// records don't line up with buffer boundaries in a regular way. Entry 95 is in dir4, has five n's
// before its number, and holds 45 bytes.
std::vector<ZipEntry> ManyEntries(int n) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < n; ++i) {
    std::string name = "dir" + std::to_string(i % 7) + "/" + std::string(static_cast<size_t>(i % 90), 'n') +
                       std::to_string(i) + ".txt";
    entries.push_back({name, std::string(static_cast<size_t>(i % 50), 'x')});
  }
  return entries;
}

struct FileCase {
  const char* label;
  std::function<bool(const std::string& path)> make;  // false: leave the path missing
};

class SameAsUnzOpen : public ::testing::TestWithParam<FileCase> {};

TEST_P(SameAsUnzOpen, OpensAndWalksAlike) {
  TempDir dir;
  const std::string path = dir.file("case.zip");
  // The result is ignored because a path that was not made is a case of its own.
  GetParam().make(path);
  // The parentheses around unzOpen keep a function-like macro of that name from expanding, so the
  // second walk goes through minizip's own function.
  EXPECT_EQ(Walk(ce_unzOpen(path.c_str())), Walk((unzOpen)(path.c_str())));
}

std::string RealArchive() {
  TempDir dir;
  WriteZip(dir.file("a.zip"), {{"docs/", ""}, {"docs/a.txt", std::string(3000, 'a')}, {"readme.txt", "hi"}});
  return vl::testing::ReadBytes(dir.file("a.zip"));
}

const FileCase kFiles[] = {
    {"real", [](const std::string& p) { return WriteBytes(p, RealArchive()); }},
    {"many", [](const std::string& p) { return WriteZip(p, ManyEntries(3000)); }},
    {"missing", [](const std::string&) { return false; }},
    {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
    {"empty", [](const std::string& p) { return WriteBytes(p, ""); }},
    {"text", [](const std::string& p) { return WriteBytes(p, "this is not an archive\n"); }},
    {"cut end",
     [](const std::string& p) {
       // With no archive comment the end record is 22 bytes long, so cutting 10 leaves its start
       // in place but its last fields missing.
       std::string b = RealArchive();
       return WriteBytes(p, b.substr(0, b.size() - 10));
     }},
    {"junk before",
     [](const std::string& p) { return WriteBytes(p, std::string(100, 'x') + RealArchive()); }},
    {"no entries", [](const std::string& p) { return WriteBytes(p, BuildRawZip({}).bytes); }},
    {"extra fields",
     [](const std::string& p) {
       // A size of 0xFFFFFFFF is the Zip64 mark for a size kept in the extra field, here 5 GiB.
       // The second entry's 100-byte field is longer than the buffer in Walk.
       return WriteBytes(p, BuildRawZip({{"a.bin", 0xFFFFFFFFu, 0, vl::testing::Zip64Extra(5ull << 30)},
                                         {"b.bin", 7, 7, std::string(100, 'e')}})
                                .bytes);
     }},
    {"broken second record",
     [](const std::string& p) {
       // Only the second of three records is damaged, so the comparison covers both the good entry
       // before it and the way the walk ends.
       auto img = BuildRawZip({{"a.txt", 5, 5, ""}, {"b.txt", 6, 6, ""}, {"c.txt", 7, 7, ""}});
       img.bytes[img.records[1]] = 'X';
       return WriteBytes(p, img.bytes);
     }},
    {"directory offset past the end",
     [](const std::string& p) {
       auto img = BuildRawZip({{"a.txt", 5, 5, ""}});
       // With no archive comment, the four-byte directory offset starts six bytes before the end,
       // lowest byte first; this sets that byte to 127.
       img.bytes[img.bytes.size() - 6] = '\x7f';
       return WriteBytes(p, img.bytes);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, SameAsUnzOpen, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "cut end" becomes "cut_end".
                           std::string s = info.param.label;
                           for (char& c : s)
                             if (c == ' ') c = '_';
                           return s;
                         });

TEST(ZipIo, OpensAPathThatIsNotUtf8) {
  TempDir dir;
  const std::string path = dir.file("caf\xe9-\xff.zip");
  ASSERT_TRUE(WriteZip(path, {{"x.txt", "x"}}));
  // The blank after the size is followed by an empty extra field, and -100 is
  // UNZ_END_OF_LIST_OF_FILE, the normal end.
  EXPECT_EQ(Walk(ce_unzOpen(path.c_str())), (std::vector<std::string>{"x.txt 1 ", "next -100"}));
}

TEST(ZipIo, ArchiveThatShrinksWhileWalkedEndsWithAnError) {
  TempDir dir;
  const std::string path = dir.file("many.zip");
  ASSERT_TRUE(WriteZip(path, ManyEntries(3000)));
  unzFile zf = ce_unzOpen(path.c_str());
  ASSERT_NE(zf, nullptr);
  // A second handle checks that the archive can be read before it is cut. The limit of 5 stops
  // that walk early, so it returns five entries and no closing result.
  ASSERT_EQ(Walk(ce_unzOpen(path.c_str()), 5).size(), 5u);
  unzGoToFirstFile(zf);
  // The file is emptied while zf is open and on its first entry; entries that were already
  // buffered may still be listed.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  int listed = 0;
  for (;;) {
    unz_file_info info;
    char name[260];
    if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ++listed;
    int r = unzGoToNextFile(zf);
    if (r != UNZ_OK) {
      // A plain end of list here would make a partial listing look complete, so the step has to
      // report some other error.
      EXPECT_NE(r, UNZ_END_OF_LIST_OF_FILE);
      break;
    }
  }
  EXPECT_LT(listed, 3000);
  unzClose(zf);
}

TEST(ZipIo, ArchiveOverwrittenWhileWalkedDoesNotCrash) {
  TempDir dir;
  const std::string path = dir.file("many.zip");
  ASSERT_TRUE(WriteZip(path, ManyEntries(3000)));
  // Kept for its length: with the size unchanged, the garbage can't be noticed by a check for a
  // shorter file.
  const std::string original = vl::testing::ReadBytes(path);
  unzFile zf = ce_unzOpen(path.c_str());
  ASSERT_NE(zf, nullptr);
  unzGoToFirstFile(zf);
  // Same length, every byte changed: the records that are not cached yet
  // read as garbage.
  ASSERT_TRUE(WriteBytes(path, std::string(original.size(), '\xff')));
  // The bound is well above the 3000 real entries, so a walk that ran on through garbage would
  // fail the check below instead of looping for ever.
  int listed = 0;
  for (; listed < 10000; ++listed) {
    unz_file_info info;
    char name[260];
    if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (unzGoToNextFile(zf) != UNZ_OK) break;
  }
  EXPECT_LT(listed, 3000);
  unzClose(zf);
}

}  // namespace
