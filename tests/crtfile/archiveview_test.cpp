// The read layer's joined view: reads that cross the parts' boundaries, an
// empty part, the cut and the bytes held after it, a part that shrank; and
// a central record written again with values that need Zip64; a view
// whose bytes a source outside the layer gives.
#include "platform/crtfile/archiveview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"

#include "platform/crtfile/cutscan.h"
#include "platform/crtfile/dirwrite.h"
#include "tests/archive/zip_fixture.h"

namespace {

using ce::crtfile::ArchiveView;
using ce::crtfile::CentralValues;
using ce::crtfile::OpenRegularFile;
using ce::crtfile::OwnedFd;
using vl::testing::TempDir;
using vl::testing::WriteBytes;

class JoinedView : public ::testing::Test {
 protected:
  // "abc", "", "defgh" cut after "defg", then "XYZ": the view reads
  // "abcdefgXYZ".
  std::unique_ptr<ArchiveView> Make() {
    const std::vector<std::string> parts = {"abc", "", "defgh"};
    std::vector<OwnedFd> fds;
    std::vector<std::uint64_t> sizes;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string path = dir_.file("p" + std::to_string(i));
      EXPECT_TRUE(WriteBytes(path, parts[i]));
      fds.push_back(OpenRegularFile(path));
      sizes.push_back(parts[i].size());
    }
    return std::make_unique<ArchiveView>(std::move(fds), sizes, 7, std::vector<unsigned char>{'X', 'Y', 'Z'});
  }
  std::string Read(const ArchiveView& v, std::uint64_t at, size_t n) {
    std::string out(n, '\0');
    const ssize_t got = v.pread(out.data(), n, at);
    if (got < 0) return "<error>";
    out.resize(static_cast<size_t>(got));
    return out;
  }
  TempDir dir_;
};

TEST_F(JoinedView, ReadsCrossPartsAndTheTail) {
  auto view = Make();
  std::uint64_t size = 0;
  ASSERT_TRUE(view->size(&size));
  EXPECT_EQ(size, 10u);
  struct Case {
    std::uint64_t at;
    size_t n;
    const char* want;
  };
  const Case cases[] = {
      {0, 10, "abcdefgXYZ"}, {0, 3, "abc"},  {2, 2, "cd"},  {3, 1, "d"},     {5, 4, "fgXY"},
      {6, 1, "g"},           {7, 3, "XYZ"},  {8, 10, "YZ"}, {10, 1, ""},     {99, 4, ""},
      {1, 100, "bcdefgXYZ"}, {0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(*view, c.at, c.n), c.want) << c.at << "+" << c.n;
}

TEST_F(JoinedView, APartThatShrankGivesAShortReadNotTheTail) {
  auto view = Make();
  ASSERT_EQ(truncate(dir_.file("p2").c_str(), 2), 0);  // "de" left
  EXPECT_EQ(Read(*view, 0, 10), "abcde");
  EXPECT_EQ(Read(*view, 4, 3), "e");
}

// A source that gives a string's bytes, counting its calls and any two at
// once.
struct StringSource {
  std::string bytes;
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  static long long Read(void* context, void* pv, size_t cb, unsigned long long at) {
    auto* self = static_cast<StringSource*>(context);
    if (self->inside.fetch_add(1) != 0) self->overlapped = true;
    self->calls++;
    long long got = 0;
    if (at < self->bytes.size()) {
      got = static_cast<long long>(std::min<size_t>(cb, self->bytes.size() - at));
      memcpy(pv, self->bytes.data() + at, static_cast<size_t>(got));
    }
    std::this_thread::yield();
    self->inside--;
    return got;
  }
};

// An archive whose bytes a source gives opens by its path through minizip
// and by descriptor, is read from several threads one call at a time, and
// a window over it (an archive stored in it) reads through it; once
// forgotten, the source is never called again and reads fail.
TEST(SourceView, ServesMinizipAndDescriptorsOneCallAtATimeUntilForgotten) {
  TempDir dir;
  const std::string path = dir.file("inner.zip");
  ASSERT_TRUE(vl::testing::WriteZip(path, {{"a.txt", "alpha"}, {"b.txt", std::string(70000, 'b')}}));
  StringSource source;
  source.bytes = vl::testing::ReadBytes(path);
  const std::string name = dir.file("outer.zip") + "/inner.zip";
  ASSERT_EQ(ce_OpenSourceArchive(name.c_str(), source.bytes.size(), StringSource::Read, &source), 0);

  std::vector<std::thread> threads;
  std::atomic<int> listed{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        unzFile zip = ce_unzOpen(name.c_str());
        if (zip == nullptr) continue;
        unz_global_info64 info{};
        if (unzGetGlobalInfo64(zip, &info) == UNZ_OK && info.number_entry == 2) listed++;
        unzClose(zip);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(listed, 80);
  EXPECT_FALSE(source.overlapped);

  const int fd = ce_OpenArchiveFile(name.c_str());
  ASSERT_GE(fd, 0);
  unsigned long long cb = 0;
  ASSERT_EQ(ce_ArchiveFileSize(fd, &cb), 0);
  EXPECT_EQ(cb, source.bytes.size());
  std::string got(4, '\0');
  ASSERT_EQ(ce_ReadArchiveAt(fd, got.data(), 4, 0), 4);
  EXPECT_EQ(got, source.bytes.substr(0, 4));
  EXPECT_EQ(ce_ReadArchiveAt(fd, got.data(), 4, cb - 2), 2) << "nothing past its size";

  // A window of it, as for an archive stored inside it.
  const std::string deeper = name + "/deeper.zip";
  ASSERT_EQ(ce_OpenNestedArchive(name.c_str(), 2, 10, deeper.c_str()), 0);
  const int fdDeeper = ce_OpenArchiveFile(deeper.c_str());
  ASSERT_GE(fdDeeper, 0);
  ASSERT_EQ(ce_ReadArchiveAt(fdDeeper, got.data(), 4, 0), 4);
  EXPECT_EQ(got, source.bytes.substr(2, 4));

  ce_ForgetNestedArchive(name.c_str());
  const int calls = source.calls;
  EXPECT_LT(ce_ReadArchiveAt(fd, got.data(), 4, 0), 0);
  EXPECT_LT(ce_ReadArchiveAt(fdDeeper, got.data(), 4, 0), 0);
  EXPECT_EQ(ce_OpenArchiveFile(name.c_str()), -1);
  EXPECT_EQ(source.calls, calls);
  ce_CloseArchiveFile(fd);
  ce_CloseArchiveFile(fdDeeper);
  ce_ForgetNestedArchive(deeper.c_str());
}

TEST(CentralRecord, ValuesThatNeedZip64AreWrittenInItsOrderAndReadBack) {
  // The stored extra field: an extended timestamp, then the old Zip64
  // field (which goes), then a field of another kind.
  const std::string extra("UT\x05\x00\x01\x10\x20\x30\x40"
                          "\x01\x00\x08\x00\x11\x11\x11\x11\x11\x11\x11\x11"
                          "up\x01\x00\x07",
                          26);
  struct Case {
    std::uint64_t size, compressed, local;
    size_t zip64Bytes;
  };
  const Case cases[] = {
      {10, 8, 100, 0},
      {0x1'0000'0000ull, 9, 5, 8},
      {1, 0x1'2345'6789ull, 0x2'0000'0000ull, 16},
      {0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFull, 24},  // the marks themselves need the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip64Bytes);
    CentralValues v;
    v.size = c.size;
    v.compressed = c.compressed;
    v.local = c.local;
    v.disk = 3;
    v.name = reinterpret_cast<const unsigned char*>("a/b.txt");
    v.nameLen = 7;
    v.extra = reinterpret_cast<const unsigned char*>(extra.data());
    v.extraLen = extra.size();
    std::vector<unsigned char> out;
    ASSERT_TRUE(ce::crtfile::AppendCentral(&out, v));
    const std::string rec(out.begin(), out.end());
    const size_t extraLen = ce::crtfile::Le(out.data() + 30, 2);
    EXPECT_EQ(ce::crtfile::Le(out.data() + 34, 2), 0u) << "one disk";
    const std::string written = rec.substr(46 + 7, extraLen);
    // The other fields kept in their order, the Zip64 one last, in the
    // order size, compressed size, offset.
    std::string want = extra.substr(0, 9) + extra.substr(21);
    if (c.zip64Bytes > 0) {
      want += std::string("\x01\x00", 2) + static_cast<char>(c.zip64Bytes) + '\0';
      for (std::uint64_t value : {c.size, c.compressed, c.local}) {
        if (value < 0xFFFFFFFFull) continue;
        for (int i = 0; i < 8; ++i) want += static_cast<char>(value >> (8 * i));
      }
    }
    EXPECT_EQ(written, want);
    CentralValues back;
    size_t length = 0;
    ASSERT_TRUE(ce::crtfile::ParseCentral(out.data(), out.size(), &back, &length));
    EXPECT_EQ(length, out.size());
    EXPECT_EQ(back.size, c.size);
    EXPECT_EQ(back.compressed, c.compressed);
    EXPECT_EQ(back.local, c.local);
    EXPECT_EQ(back.disk, 0u);
  }
}

// Local headers and descriptors written by hand, in the forms no tool here
// writes: a descriptor without its signature, a Zip64 descriptor, and data
// that holds a descriptor's signature before its real end.
std::string Le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

std::string Local(const std::string& name, unsigned flags, std::uint64_t compressed, const std::string& extra = "") {
  return Le(0x04034b50, 4) + Le(20, 2) + Le(flags, 2) + Le(0, 2) + Le(0, 4) + Le(0x12345678, 4) +
         Le(compressed, 4) + Le(compressed, 4) + Le(name.size(), 2) + Le(extra.size(), 2) + name + extra;
}

TEST(CutScan, FindsEachEntrysEndByItsDescriptorOrSizes) {
  const std::string data = "data with PK\x07\x08 inside";
  const std::string fake = std::string("xxPK\x07\x08", 6) + Le(0, 4) + Le(3, 4) + Le(3, 4) + "tail";
  const std::string zip64Extra = Le(1, 2) + Le(16, 2) + Le(fake.size(), 8) + Le(fake.size(), 8);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
  };
  const std::vector<Case> cases = {
      {"sizes in the header",
       Local("a", 0, 4) + "abcd" + Local("b", 0, 2) + "xy", {"a", "b"}, {4, 2}},
      {"a descriptor without its signature, then a header",
       Local("a", 8, 0) + data + Le(0xAABBCCDD, 4) + Le(data.size(), 4) + Le(data.size(), 4) + Local("b", 0, 1) + "z",
       {"a", "b"}, {data.size(), 1}},
      {"a descriptor's signature in the data before the real one",
       Local("a", 8, 0) + fake + Le(0x08074b50, 4) + Le(1, 4) + Le(fake.size(), 4) + Le(fake.size(), 4),
       {"a"}, {fake.size()}},
      {"a Zip64 descriptor",
       Local("a", 8, 0xFFFFFFFF, zip64Extra) + fake + Le(0x08074b50, 4) + Le(1, 4) + Le(fake.size(), 8) +
           Le(fake.size(), 8),
       {"a"}, {fake.size()}},
      {"an unsigned descriptor at the cut, which nothing confirms",
       Local("a", 8, 0) + data + Le(0xAABBCCDD, 4) + Le(data.size(), 4) + Le(data.size(), 4), {}, {}},
      {"bytes before the first header",
       "stub" + Local("a", 0, 1) + "q" + "junk", {"a"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir.file("a.zip"), c.bytes));
    ArchiveView view(OpenRegularFile(dir.file("a.zip")));
    const auto found = ce::crtfile::ScanLocalHeaders(view);
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
    for (const auto& e : found) {
      names.emplace_back(e.name.begin(), e.name.end());
      sizes.push_back(e.values.compressed);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(sizes, c.sizes);
  }
}

}  // namespace
