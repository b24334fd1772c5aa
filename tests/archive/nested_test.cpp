// An archive stored inside another, read in place through the read layer
// (a window of the outer archive, fixtures/nested/README.md): two levels
// deep, listed by minizip, viewed and extracted as any archive, with
// nothing of the outer archive read past the inner one's end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/view/viewdoc.h"
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"
#include "tests/archive/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::FixturePath;
using vl::testing::ReadBytes;
using vl::testing::ReadFixture;
using vl::testing::TempDir;

class NestedArchives : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : opened_) ce_ForgetNestedArchive(path.c_str());
  }
  // The names of the archive's entries, through minizip by path as the
  // listing walks them.
  static std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    unzFile zf = unzOpen(path.c_str());
    if (zf == nullptr) return {"<not opened>"};
    for (int go = unzGoToFirstFile(zf); go == UNZ_OK; go = unzGoToNextFile(zf)) {
      char name[260];
      unz_file_info info;
      if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      names.push_back(name);
    }
    unzClose(zf);
    return names;
  }
  // Opens the entry `name` of the archive at `outer` as an archive of its
  // own, at its place there; the path that stands for it.
  std::string OpenInner(const std::string& outer, const std::string& name) {
    ZipArchive archive{};
    EXPECT_EQ(OpenZipArchive(&archive, outer.c_str()), 0);
    EXPECT_EQ(unzLocateFile(archive.hZip, name.c_str(), 1), UNZ_OK);
    EntryRecord record{};
    EXPECT_EQ(ReadEntryRecord(&archive, &record, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
    unsigned long long data = 0;
    EXPECT_EQ(ReadLocalHeader(&archive, &record, nullptr, &data, nullptr), ENTRY_OPENED);
    // Room of the caller's finds the same place.
    std::vector<unsigned char> scratch(ENTRY_READ_CHUNK);
    unsigned long long same = 0;
    EXPECT_EQ(ReadLocalHeader(&archive, &record, scratch.data(), &same, nullptr), ENTRY_OPENED);
    EXPECT_EQ(same, data);
    EXPECT_EQ(record.uMethod, 0u);
    CloseZipArchive(&archive);
    const std::string inner = outer + "/" + name;
    EXPECT_EQ(ce_OpenNestedArchive(outer.c_str(), data, record.cbCompressed, inner.c_str()), 0);
    opened_.push_back(inner);
    return inner;
  }

  char name_[65536];
  unsigned char extra_[65536];
  std::vector<std::string> opened_;
};

TEST_F(NestedArchives, TwoLevelsDeepAreListedViewedAndExtractedInPlace) {
  const std::string outer = FixturePath("nested/outer.zip");
  EXPECT_EQ(Names(outer), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  // The middle archive is followed in the outer file by sample.txt and the
  // outer directory: only its own end record may be found.
  const std::string middle = OpenInner(outer, "middle.zip");
  EXPECT_EQ(Names(middle), (std::vector<std::string>{"middle.txt", "inner.zip"}));
  const std::string inner = OpenInner(middle, "inner.zip");
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"sample.txt", "inner.txt"}));

  // The viewer's document reads the deflated entry to its checked end.
  ZipArchive archive{};
  ASSERT_EQ(OpenZipArchive(&archive, inner.c_str()), 0);
  ASSERT_EQ(unzGoToFirstFile(archive.hZip), UNZ_OK);
  EntryRecord record{};
  ASSERT_EQ(ReadEntryRecord(&archive, &record, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
  auto doc = std::make_unique<ViewDoc>();
  ASSERT_EQ(OpenViewDoc(doc.get(), &archive, &record, nullptr, 60, 10), ENTRY_OPENED);
  ViewEnd(doc.get());
  EXPECT_TRUE(doc->bEnd);
  EXPECT_FALSE(doc->bDamaged);
  CloseViewDoc(doc.get());
  CloseZipArchive(&archive);

  // Extraction writes both entries.
  TempDir dir;
  EXTRACTJOB* job = nullptr;
  EXTRACTSUMMARY summary;
  const std::string dest = dir.file("out");
  ASSERT_EQ(ExtractBegin(&job, inner.c_str(), dest.c_str(), nullptr), 0);
  while (ExtractStep(job, 1000) != XS_DONE) {
  }
  ExtractEnd(&job, &summary);
  EXPECT_EQ(summary.cWritten, 2);
  EXPECT_EQ(ReadBytes(dest + "/sample.txt"), ReadFixture("sample.txt"));
  EXPECT_EQ(ReadBytes(dest + "/inner.txt"), "inner\n");
}

TEST_F(NestedArchives, AWindowPastTheOuterArchiveIsRefusedAndAForgottenOneIsGone) {
  const std::string outer = FixturePath("nested/outer.zip");
  const auto size = static_cast<unsigned long long>(fs::file_size(outer));
  const std::string inner = outer + "/x.zip";
  EXPECT_EQ(ce_OpenNestedArchive(outer.c_str(), size, 1, inner.c_str()), -1);
  EXPECT_EQ(ce_OpenNestedArchive(outer.c_str(), 1, size, inner.c_str()), -1);
  EXPECT_EQ(ce_OpenNestedArchive(outer.c_str(), ~0ull, 2, inner.c_str()), -1);
  EXPECT_EQ(ce_OpenNestedArchive((outer + ".none").c_str(), 0, 1, inner.c_str()), -1);
  // The whole outer file as a window opens as the outer archive, until it
  // is forgotten.
  ASSERT_EQ(ce_OpenNestedArchive(outer.c_str(), 0, size, inner.c_str()), 0);
  EXPECT_EQ(Names(inner), Names(outer));
  ce_ForgetNestedArchive(inner.c_str());
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"<not opened>"}));
}

}  // namespace
