// Split archives made by the real tools (fixtures/split/README.md): 7-Zip's
// numbered volumes opened by any part and Info-ZIP's .z01 sets opened by
// their .zip are one archive to the viewer's document and to extraction;
// a part that is not there is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/view/viewdoc.h"
#include "platform/crtfile/archivefile.h"
#include "tests/archive/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::FixturePath;
using vl::testing::GeneratorBytes;
using vl::testing::ReadBytes;
using vl::testing::ReadFixture;
using vl::testing::TempDir;

const char* const kSetParts[] = {"set.z01", "set.z02", "set.zip"};
const char* const kVolumeParts[] = {"vol.zip.001", "vol.zip.002", "vol.zip.003"};

// The entries' names and contents, in the archive's order.
std::vector<std::pair<std::string, std::string>> SetEntries() {
  return {{"sample.txt", ReadFixture("sample.txt")},
          {"noise.bin", GeneratorBytes(5, 135000)},
          {"docs/tail.txt", ReadFixture("sample.txt")}};
}
std::vector<std::pair<std::string, std::string>> VolumeEntries() {
  return {{"docs/tail.txt", ReadFixture("sample.txt")},
          {"sample.txt", ReadFixture("sample.txt")},
          {"small.bin", GeneratorBytes(5, 40000)}};
}

class SplitArchives : public ::testing::Test {
 protected:
  // The set's parts copied into the test's folder, but for `without`.
  std::string CopyParts(const char* const* parts, size_t count, const std::string& without = "") {
    for (size_t i = 0; i < count; ++i)
      if (without != parts[i]) fs::copy_file(FixturePath(std::string("split/") + parts[i]), dir_.file(parts[i]));
    return dir_.path();
  }

  // Every entry read through the viewer's document to its checked end, and
  // the archive extracted; the bytes written are compared.
  void ViewAndExtract(const std::string& path, const std::vector<std::pair<std::string, std::string>>& want) {
    ZipArchive archive{};
    ASSERT_EQ(OpenZipArchive(&archive, path.c_str()), 0);
    ASSERT_EQ(GoToFirstEntry(&archive), WALK_AT_ENTRY);
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].first);
      EntryRecord record{};
      ASSERT_EQ(ReadEntryRecord(&archive, &record, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
      EXPECT_EQ(std::string(name_), want[i].first);
      EXPECT_EQ(record.cbSize, want[i].second.size());
      auto doc = std::make_unique<ViewDoc>();
      ASSERT_EQ(OpenViewDoc(doc.get(), &archive, &record, nullptr, 60, 10), ENTRY_OPENED);
      ViewEnd(doc.get());
      EXPECT_FALSE(doc->win.bDamaged);
      EXPECT_TRUE(doc->win.bEnd);
      CloseViewDoc(doc.get());
      if (i + 1 < want.size()) {
        ASSERT_EQ(GoToNextEntry(&archive), WALK_AT_ENTRY);
      }
    }
    EXPECT_EQ(GoToNextEntry(&archive), WALK_ENDED);
    CloseZipArchive(&archive);

    fs::remove_all(dest_);
    ASSERT_EQ(ExtractBegin(&job_, path.c_str(), dest_.c_str(), nullptr), 0);
    while (ExtractStep(job_, 1000) != XS_DONE) {
    }
    ExtractEnd(&job_, &summary_);
    EXPECT_EQ(summary_.cWritten, static_cast<int>(want.size()));
    for (const auto& [name, data] : want) EXPECT_EQ(ReadBytes(dest_ + "/" + name), data) << name;
  }

  TempDir dir_;
  std::string dest_ = dir_.file("out");
  char name_[65536];
  unsigned char extra_[65536];
  EXTRACTJOB* job_ = nullptr;
  EXTRACTSUMMARY summary_{};  // what the last extraction did
};

TEST_F(SplitArchives, AnInfoZipSetOpensByItsZip) {
  CopyParts(kSetParts, 3);
  ViewAndExtract(dir_.file("set.zip"), SetEntries());
}

TEST_F(SplitArchives, SevenZipVolumesOpenByAnyPart) {
  CopyParts(kVolumeParts, 3);
  for (const char* part : kVolumeParts) {
    SCOPED_TRACE(part);
    ViewAndExtract(dir_.file(part), VolumeEntries());
  }
}

TEST_F(SplitArchives, APartThatIsNotThereIsNamed) {
  struct Case {
    bool infoZip;
    const char* without;
    const char* opened;
    const char* missing;
  };
  const Case cases[] = {
      {true, "set.z01", "set.zip", "set.z01"},
      {true, "set.z02", "set.zip", "set.z02"},
      {false, "vol.zip.001", "vol.zip.002", "vol.zip.001"},
      {false, "vol.zip.002", "vol.zip.003", "vol.zip.002"},
      {false, "vol.zip.002", "vol.zip.001", "vol.zip.002"},  // the volumes stop before the end record
      {false, "vol.zip.003", "vol.zip.002", "vol.zip.003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.without) + " gone, " + c.opened + " opened");
    TempDir dir;
    for (const char* part : c.infoZip ? kSetParts : kVolumeParts)
      if (std::string(part) != c.without) fs::copy_file(FixturePath(std::string("split/") + part), dir.file(part));
    ZipArchive archive{};
    EXPECT_NE(OpenZipArchive(&archive, dir.file(c.opened).c_str()), 0);
    ASSERT_NE(ce_MissingArchivePart(), nullptr);
    EXPECT_STREQ(ce_MissingArchivePart(), c.missing);
  }
  // A plain archive that does not open names no part.
  ZipArchive archive{};
  EXPECT_NE(OpenZipArchive(&archive, dir_.file("none.zip").c_str()), 0);
  EXPECT_EQ(ce_MissingArchivePart(), nullptr);
}

// A part changed after the set was opened is read as it is now: the
// joined view is not kept past a change to any part.
TEST_F(SplitArchives, APartChangedSinceTheLastOpenIsReadAgain) {
  CopyParts(kSetParts, 3);
  ViewAndExtract(dir_.file("set.zip"), SetEntries());
  std::string middle = ReadBytes(dir_.file("set.z02"));
  middle[1000] ^= 0x5A;  // inside noise.bin's stored data
  ASSERT_TRUE(vl::testing::WriteBytes(dir_.file("set.z02"), middle));
  fs::remove_all(dest_);
  ASSERT_EQ(ExtractBegin(&job_, dir_.file("set.zip").c_str(), dest_.c_str(), nullptr), 0);
  while (ExtractStep(job_, 1000) != XS_DONE) {
  }
  ExtractEnd(&job_, &summary_);
  EXPECT_EQ(summary_.cWritten, 2);
  EXPECT_EQ(summary_.rgcSkipped[XK_DAMAGED], 1);
  EXPECT_FALSE(fs::exists(dest_ + "/noise.bin"));
}

}  // namespace
