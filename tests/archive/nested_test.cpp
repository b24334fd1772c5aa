// An archive stored inside another, read in place through the read layer
// (a window of the outer archive, fixtures/nested/README.md): two levels
// deep, listed by minizip, viewed and extracted as any archive, with
// nothing of the outer archive read past the inner one's end. A deflated
// one read in place from its decoder's checkpoints, as the same archive on
// disk reads; one of another method from a copy; damage and a non-archive
// told apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/view/inner.h"
#include "archive/view/viewdoc.h"
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"
#include "platform/kernel/fault.h"
#include "tests/archive/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::FixturePath;
using vl::testing::ReadBytes;
using vl::testing::ReadFixture;
using vl::testing::TempDir;
using vl::testing::WriteZip;
using vl::testing::ZipEntry;

// Every entry's name and bytes, in the directory's order, each read to its
// checked end by the entry reader; entries in the order `order` gives
// (indexes into the directory), or the directory's.
std::vector<std::pair<std::string, std::string>> ReadAll(const std::string& path, std::vector<int> order = {}) {
  std::vector<std::pair<std::string, std::string>> out;
  ZipArchive archive{};
  if (OpenZipArchive(&archive, path.c_str()) != 0) return {{"<not opened>", ""}};
  std::vector<ENTRYPLACE> places;
  for (int go = GoToFirstEntry(&archive); go == WALK_AT_ENTRY; go = GoToNextEntry(&archive)) {
    ENTRYPLACE place{};
    GetCurrentPlace(&archive, &place);
    places.push_back(place);
  }
  if (order.empty())
    for (int i = 0; i < static_cast<int>(places.size()); ++i) order.push_back(i);
  out.resize(places.size());
  auto reader = std::make_unique<EntryReader>();
  static char name[65536];
  static unsigned char extra[65536];
  for (int i : order) {
    EntryRecord record{};
    if (ReadEntryRecordAt(&archive, &places[static_cast<size_t>(i)], &record, name, sizeof name, extra,
                          sizeof extra) != ENTRY_OPENED ||
        OpenEntryReader(reader.get(), &archive, &record, nullptr) != ENTRY_OPENED) {
      out[static_cast<size_t>(i)] = {"<not read>", ""};
      continue;
    }
    std::string bytes;
    char buf[65536];
    int n;
    while ((n = ReadEntry(reader.get(), buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    CloseEntryReader(reader.get());
    out[static_cast<size_t>(i)] = {n == 0 ? std::string(name) : "<damaged>", bytes};
  }
  CloseZipArchive(&archive);
  return out;
}

// Text that deflates about threefold: words drawn from a small list.
std::string Words(size_t size, unsigned seed) {
  static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta ", "theta\n"};
  std::string s;
  unsigned x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 8];
    s += static_cast<char>('a' + (x >> 8) % 26);
  }
  s.resize(size);
  return s;
}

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

  // The viewer's document reads the entry `name` to its checked end.
  void ExpectViewedToItsEnd(const std::string& path, const char* name) {
    ZipArchive archive{};
    ASSERT_EQ(OpenZipArchive(&archive, path.c_str()), 0);
    ASSERT_EQ(unzLocateFile(static_cast<unzFile>(archive.hZip), name, 1), UNZ_OK);
    EntryRecord record{};
    ASSERT_EQ(ReadEntryRecord(&archive, &record, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
    auto doc = std::make_unique<ViewDoc>();
    ASSERT_EQ(OpenViewDoc(doc.get(), &archive, &record, nullptr, 60, 10), ENTRY_OPENED);
    ViewEnd(doc.get());
    EXPECT_TRUE(doc->win.bEnd);
    EXPECT_FALSE(doc->win.bDamaged);
    CloseViewDoc(doc.get());
    CloseZipArchive(&archive);
  }
  // Extraction of the whole archive into dest: the files written.
  static int Extract(const std::string& path, const std::string& dest) {
    EXTRACTJOB* job = nullptr;
    EXTRACTSUMMARY summary;
    if (ExtractBegin(&job, path.c_str(), dest.c_str(), nullptr) != 0) return -1;
    while (ExtractStep(job, 1000) != XS_DONE) {
    }
    ExtractEnd(&job, &summary);
    return summary.cWritten;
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
  ExpectViewedToItsEnd(inner, "sample.txt");

  // Extraction writes both entries.
  TempDir dir;
  const std::string dest = dir.file("out");
  EXPECT_EQ(Extract(inner, dest), 2);
  EXPECT_EQ(ReadBytes(dest + "/sample.txt"), ReadFixture("sample.txt"));
  EXPECT_EQ(ReadBytes(dest + "/inner.txt"), "inner\n");
}

class CompressedInside : public NestedArchives {
 protected:
  void TearDown() override {
    CloseInnerArchive(inner_);
    NestedArchives::TearDown();
  }
  // The entry `name` of the archive at `outer` made readable under
  // outer/name: the last answer of its steps.
  int Prepare(const std::string& outer, const std::string& name) {
    ZipArchive archive{};
    EXPECT_EQ(OpenZipArchive(&archive, outer.c_str()), 0);
    EXPECT_EQ(unzLocateFile(static_cast<unzFile>(archive.hZip), name.c_str(), 1), UNZ_OK);
    ENTRYPLACE place{};
    GetCurrentPlace(&archive, &place);
    CloseZipArchive(&archive);
    path_ = outer + "/" + name;
    if (OpenInnerArchive(&inner_, outer.c_str(), &place, path_.c_str()) != ENTRY_OPENED) return -100;
    int n;
    while ((n = StepInnerArchive(inner_, 20)) == INNER_MORE) {
    }
    if (n == INNER_READY) {
      EXPECT_EQ(ShowInnerArchive(inner_), 0);
    }
    return n;
  }

  InnerArchive* inner_ = nullptr;
  std::string path_;
};

// About 20 MiB of entries, stored and deflated, in an archive deflated in
// another: listed, read (in the directory's order and backwards, which
// starts again from checkpoints), viewed and extracted exactly as the same
// archive on disk.
TEST_F(CompressedInside, ADeflatedArchiveIsReadInPlaceAsTheSameArchiveOnDisk) {
  TempDir dir;
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 120; ++i)
    entries.push_back({"dir" + std::to_string(i % 7) + "/e" + std::to_string(i) + ".txt",
                       Words(100000 + 37 * static_cast<size_t>(i) * static_cast<size_t>(i), static_cast<unsigned>(i)),
                       i % 3 == 0, 1});
  entries.push_back({"big.txt", Words(6u << 20, 999), false});
  const std::string disk = dir.file("inner.zip");
  ASSERT_TRUE(WriteZip(disk, entries));
  const std::string outer = dir.file("outer.zip");
  ASSERT_TRUE(WriteZip(outer, {{"first.txt", "first"}, {"inner.zip", ReadBytes(disk), true, 1}, {"last.txt", "last"}}));
  ASSERT_GT(fs::file_size(disk), 20u << 20);

  ASSERT_EQ(Prepare(outer, "inner.zip"), INNER_READY);
  EXPECT_EQ(inner_->nWay, INNER_IN_PLACE);
  EXPECT_EQ(inner_->cbDone, fs::file_size(disk));
  EXPECT_GE(inner_->win.cCheckpoints, 4) << "a checkpoint every few MiB";
  EXPECT_EQ(Names(path_), Names(disk));
  const auto want = ReadAll(disk);
  EXPECT_EQ(ReadAll(path_), want);
  // Reads again of its windows, and of them from a checkpoint.
  const auto restarts = [this](bool resumes) {
    int n = resumes ? inner_->win.cResumes : inner_->win.cRestarts;
    for (int i = 0; i < INNER_WINDOWS - 1; ++i)
      if (inner_->rgfMore[i]) n += resumes ? inner_->rgMore[i].cResumes : inner_->rgMore[i].cRestarts;
    return n;
  };
  EXPECT_LT(restarts(false), 8) << "read forward, each window goes on where it stands";
  std::vector<int> backwards;
  for (int i = static_cast<int>(want.size()) - 1; i >= 0; --i) backwards.push_back(i);
  EXPECT_EQ(ReadAll(path_, backwards), want);
  EXPECT_GT(restarts(true), 4) << "read again from checkpoints, not from the start";

  // The viewer's document, to the end of the large entry.
  ExpectViewedToItsEnd(path_, "big.txt");

  // Extraction, byte for byte.
  const std::string dest = dir.file("out");
  EXPECT_EQ(Extract(path_, dest), static_cast<int>(entries.size()));
  for (const auto& [name, bytes] : want) EXPECT_EQ(ReadBytes(dest + "/" + name), bytes) << name;

  // Once forgotten, nothing reads it.
  CloseInnerArchive(inner_);
  inner_ = nullptr;
  EXPECT_EQ(Names(path_), (std::vector<std::string>{"<not opened>"}));
}

// Another method is read from a copy under the temporary folder, whose name
// goes as it is shown; a CRC that the data does not give is damage, after
// the whole entry was read; an entry that does not start as an archive is
// told at its first bytes.
TEST_F(CompressedInside, ACopysMethodDamageAndANonArchiveAreToldApart) {
  TempDir tmp;
  TempDir dir;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  ASSERT_EQ(Prepare(FixturePath("nested/packed-bzip2.zip"), "inner.zip"), INNER_READY);
  EXPECT_EQ(inner_->nWay, INNER_COPY);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_EQ(Names(path_), (std::vector<std::string>{"sample.txt", "inner.txt"}));
  EXPECT_EQ(ReadAll(path_)[1].second, "inner\n");
  CloseInnerArchive(inner_);
  inner_ = nullptr;

  std::string bytes = ReadFixture("nested/packed.zip");
  const size_t central = bytes.find("PK\1\2");
  bytes[14] ^= 1;
  bytes[central + 16] ^= 1;
  const std::string broken = dir.file("broken.zip");
  ASSERT_TRUE(vl::testing::WriteBytes(broken, bytes));
  EXPECT_EQ(Prepare(broken, "inner.zip"), INNER_DAMAGED);
  EXPECT_EQ(Names(path_), (std::vector<std::string>{"<not opened>"}));
  CloseInnerArchive(inner_);
  inner_ = nullptr;

  const std::string text = dir.file("text.zip");
  ASSERT_TRUE(WriteZip(text, {{"notes.txt", Words(100000, 1), true}}));
  EXPECT_EQ(Prepare(text, "notes.txt"), INNER_NOT_ARCHIVE);
  CloseInnerArchive(inner_);
  inner_ = nullptr;
  // No memory for it: nothing kept.
  ce::kernel::SetFailures("VirtualAlloc");
  InnerArchive* none = nullptr;
  ENTRYPLACE first{};
  EXPECT_EQ(OpenInnerArchive(&none, FixturePath("nested/packed.zip").c_str(), &first, "x/inner.zip"), ENTRY_NO_MEMORY);
  EXPECT_EQ(none, nullptr);
  ce::kernel::SetFailures("");
  // A failed copy leaves nothing behind either.
  setenv("TMPDIR", (tmp.path() + "/none").c_str(), 1);
  EXPECT_EQ(Prepare(FixturePath("nested/packed-bzip2.zip"), "inner.zip"), INNER_NOT_WRITTEN);
  EXPECT_EQ(inner_->nErrno, ENOENT);
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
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
