// xz and bzip2 entries of many blocks through the extraction engine, which
// decodes them block by block on the pool: the bytes, damage anywhere in
// them (which leaves no file and no temporary), a block mark that is not
// one, a block too large for its slot, and a cancel in the middle. The
// streams are made at test time by liblzma's multi-threaded encoder and
// libbz2 at its smallest block size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extractparts.h"
#include "tests/archive/codec_streams.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::Put16;
using vl::testing::Put32;
using vl::testing::PutEndRecord;
using vl::testing::ReadBytes;
using vl::testing::Sample;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::XzBlocks;

// Bytes that hardly compress, so that the stream is longer than the scan's
// window: a few letters at random.
std::string Noise(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 23);
  }
  return s;
}

// Runs of one byte, each up to a few hundred long: a 100k bzip2 block of
// them holds megabytes.
std::string Runs(size_t size) {
  std::string s;
  unsigned x = 99;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s.append(200 + (x >> 16) % 300, static_cast<char>('A' + (x >> 8) % 26));
  }
  s.resize(size);
  return s;
}

std::string Bzip2Blocks(const std::string& in) {
  unsigned int cb = static_cast<unsigned int>(in.size() + in.size() / 50 + 1024);
  std::string out(cb, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &cb, const_cast<char*>(in.data()),
                                     static_cast<unsigned int>(in.size()), 1, 0, 0),
            BZ_OK);
  out.resize(cb);
  return out;
}

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A one-entry archive of `body` under `method`, its records giving `crc`
// and `size`.
std::string MethodZip(unsigned method, const std::string& body, std::uint32_t crc, std::uint32_t size) {
  const std::string name = "entry.bin";
  // From the flags to the name's length, as both headers give them.
  auto fields = [&](std::string& s) {
    Put16(s, 0);
    Put16(s, method);
    Put16(s, 0);
    Put16(s, 0x21);
    Put32(s, crc);
    Put32(s, static_cast<std::uint32_t>(body.size()));
    Put32(s, size);
    Put16(s, static_cast<std::uint32_t>(name.size()));
  };
  std::string s;
  Put32(s, 0x04034b50);
  Put16(s, 20);
  fields(s);
  Put16(s, 0);
  s += name + body;
  const size_t directory = s.size();
  Put32(s, 0x02014b50);
  Put16(s, 20);
  Put16(s, 20);
  fields(s);
  for (int i = 0; i < 4; ++i) Put16(s, 0);
  Put32(s, 0);
  Put32(s, 0);
  s += name;
  PutEndRecord(s, 1, directory);
  return s;
}

class BlockDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dest_ = dir_.file("out");
    archive_ = dir_.file("a.zip");
  }
  void TearDown() override { ExtractEnd(&job_); }

  // Every entry large enough is decoded by blocks, when the pool has
  // threads for it.
  void Begin(unsigned long long falseMark = 0) {
    EXTRACTOPTIONS options;
    ExtractDefaultOptions(&options);
    options.cbBlocksFrom = 0;
    options.ullFalseMark = falseMark;
    ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr, &options), 0);
  }
  void Run(unsigned long long falseMark = 0) {
    Begin(falseMark);
    for (int guard = 0; guard < 100000; ++guard)
      if (ExtractStep(job_, 50) == XS_DONE) return;
    FAIL() << "extraction did not end";
  }
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = e.path().lexically_relative(dir_.path()).string();
      if (rel != "a.zip") names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool Parallel() { return GetPoolThreadCount() > 1; }
  // An archive of `text` in blocks under `method` (xz or bzip2), and no
  // destination yet.
  void WriteBlocksArchive(unsigned method, const std::string& text) {
    fs::remove_all(dest_);
    const std::string body = method == METHOD_XZ ? XzBlocks(text, 64 << 10) : Bzip2Blocks(text);
    ASSERT_TRUE(
        WriteBytes(archive_, MethodZip(method, body, Crc(text), static_cast<std::uint32_t>(text.size()))));
  }

  TempDir dir_;
  std::string dest_;
  std::string archive_;
  EXTRACTJOB* job_ = nullptr;
};

struct Good {
  const char* what;
  unsigned method;
  std::string data;
  std::string body;
  bool byBlocks;  // when the pool has threads
};

TEST_F(BlockDecodeTest, EntriesOfManyBlocksExtractToTheirBytes) {
  const std::string text = Sample(700 * 1024, 3);
  const std::string noise = Noise(2400 * 1024, 5);  // its bzip2 stream is longer than a scan's window
  const std::string noiseBz = Bzip2Blocks(noise);
  ASSERT_GT(noiseBz.size(), static_cast<size_t>(BLOCK_SCAN));
  const std::string runs = Runs(12 << 20);  // blocks larger than a slot holds
  const Good cases[] = {
      {"xz, 64 KiB blocks", METHOD_XZ, text, XzBlocks(text, 64 << 10), true},
      {"xz, blocks not a multiple of 4", METHOD_XZ, noise, XzBlocks(noise, 100001), true},
      {"xz, one block", METHOD_XZ, text, vl::testing::Xz(text), false},
      {"bzip2 -1, text", METHOD_BZIP2, text, Bzip2Blocks(text), true},
      {"bzip2 -1, noise", METHOD_BZIP2, noise, noiseBz, true},
      {"bzip2 -1, long runs", METHOD_BZIP2, runs, Bzip2Blocks(runs), true},
      {"bzip2, one short block", METHOD_BZIP2, "short", vl::testing::Bzip2("short"), true},
      // Several streams and xz's stream padding, as their tools read them,
      // by blocks, stream after stream.
      {"xz, two streams", METHOD_XZ, text + text, XzBlocks(text, 64 << 10) + XzBlocks(text, 64 << 10), true},
      {"xz, stream padding", METHOD_XZ, text, XzBlocks(text, 64 << 10) + std::string(4, '\0'), true},
      {"xz, three streams, padding between and after, one of a single block", METHOD_XZ, text + noise + text,
       XzBlocks(text, 64 << 10) + std::string(8, '\0') + vl::testing::Xz(noise) + XzBlocks(text, 100001) +
           std::string(12, '\0'),
       true},
      {"bzip2, two streams", METHOD_BZIP2, text + text, Bzip2Blocks(text) + Bzip2Blocks(text), true},
      {"bzip2, three streams of two levels", METHOD_BZIP2, text + noise + text,
       Bzip2Blocks(text) + vl::testing::Bzip2(noise) + Bzip2Blocks(text), true},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest_);
    ASSERT_TRUE(WriteBytes(
        archive_, MethodZip(c.method, c.body, Crc(c.data), static_cast<std::uint32_t>(c.data.size()))));
    Run();
    EXPECT_EQ(job_->cWritten, 1);
    EXPECT_TRUE(ReadBytes(dest_ + "/entry.bin") == c.data);
    EXPECT_EQ(job_->cByBlocks, c.byBlocks && Parallel() ? 1 : 0);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "out/entry.bin"}));
    ExtractEnd(&job_);
  }
}

struct Bad {
  const char* what;
  unsigned method;
  std::string body;
  std::uint32_t crc;
  std::uint32_t size;
};

TEST_F(BlockDecodeTest, DamageAnywhereLeavesNoFile) {
  const std::string text = Sample(900 * 1024, 4);
  const std::string xz = XzBlocks(text, 64 << 10);
  const std::string bz = Bzip2Blocks(text);
  const std::uint32_t crc = Crc(text);
  const auto size = static_cast<std::uint32_t>(text.size());
  auto flipped = [](std::string s) {
    s[s.size() / 2] ^= 0x10;
    return s;
  };
  auto cut = [](const std::string& s, size_t cb) { return s.substr(0, s.size() - cb); };
  const Bad cases[] = {
      {"xz, a byte flipped in a middle block", METHOD_XZ, flipped(xz), crc, size},
      {"xz, the stream cut", METHOD_XZ, cut(xz, 20), crc, size},
      {"xz, the stream cut in half", METHOD_XZ, cut(xz, xz.size() / 2), crc, size},
      {"xz, a wrong CRC in the record", METHOD_XZ, xz, crc ^ 1, size},
      {"xz, a size the index does not give", METHOD_XZ, xz, crc, size - 1},
      {"bzip2, a byte flipped in a middle block", METHOD_BZIP2, flipped(bz), crc, size},
      {"bzip2, the stream cut", METHOD_BZIP2, cut(bz, 1000), crc, size},
      {"bzip2, its last bytes cut", METHOD_BZIP2, cut(bz, 2), crc, size},
      {"bzip2, a wrong CRC in the record", METHOD_BZIP2, bz, crc ^ 1, size},
      {"bzip2, a size short of the data", METHOD_BZIP2, bz, crc, size - 1},
      {"bzip2, a size past the data", METHOD_BZIP2, bz, crc, size + 1},
      // A second stream cut, or padding that is not of four bytes.
      {"xz, the second stream cut", METHOD_XZ, xz + cut(xz, 20), Crc(text + text), 2 * size},
      {"xz, stream padding of three bytes", METHOD_XZ, xz + std::string(3, '\0'), crc, size},
      {"bzip2, the second stream cut", METHOD_BZIP2, bz + cut(bz, 1000), Crc(text + text), 2 * size},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest_);
    ASSERT_TRUE(WriteBytes(archive_, MethodZip(c.method, c.body, c.crc, c.size)));
    Run();
    EXPECT_EQ(job_->cWritten, 0);
    EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out"})) << "no file, no temporary";
    ExtractEnd(&job_);
  }
}

// A mark found inside a block's data makes two blocks of one, neither of
// which decodes: the entry goes to the one-stream reader and is written
// right all the same.
TEST_F(BlockDecodeTest, AFalseBlockMarkFallsBackToOneStream) {
  const std::string text = Sample(700 * 1024, 6);
  const std::string bz = Bzip2Blocks(text);
  ASSERT_TRUE(
      WriteBytes(archive_, MethodZip(METHOD_BZIP2, bz, Crc(text), static_cast<std::uint32_t>(text.size()))));
  for (unsigned long long bit : {32ull + 48 + 32 + 1000, 8ull * bz.size() / 2 + 3}) {
    SCOPED_TRACE(bit);
    fs::remove_all(dest_);
    Run(bit);
    EXPECT_EQ(job_->cWritten, 1);
    EXPECT_EQ(job_->cByBlocks, 0);
    EXPECT_TRUE(ReadBytes(dest_ + "/entry.bin") == text);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "out/entry.bin"}));
    ExtractEnd(&job_);
  }
}

// A write that fails, in a task (xz) or in the step machine (bzip2),
// leaves no file and no temporary, and its cause is kept for the summary.
TEST_F(BlockDecodeTest, AFailedWriteLeavesNoFile) {
  const std::string text = Sample(2 << 20, 8);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limited = old;
  limited.rlim_cur = 300000;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  for (unsigned method : {METHOD_XZ, METHOD_BZIP2}) {
    SCOPED_TRACE(method);
    ASSERT_NO_FATAL_FAILURE(WriteBlocksArchive(method, text));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Run();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(job_->cWritten, 0);
    EXPECT_EQ(job_->rgcSkipped[XK_FAILED], 1);
    EXPECT_EQ(job_->rgnErrno[XK_FAILED], EFBIG);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out"}));
    ExtractEnd(&job_);
  }
  signal(SIGXFSZ, previous);
}

// A cancel while blocks are under way stops their tasks and leaves
// nothing: no file, no temporary. On one thread the entry is decoded as
// one stream on the caller's thread, and a cancel there leaves nothing
// either.
TEST_F(BlockDecodeTest, CancelInTheMiddleLeavesNothing) {
  const std::string text = Sample(16 << 20, 7);
  for (unsigned method : {METHOD_XZ, METHOD_BZIP2}) {
    SCOPED_TRACE(method);
    ASSERT_NO_FATAL_FAILURE(WriteBlocksArchive(method, text));
    Begin();
    // A step takes back a few blocks at most: the entry is far from done.
    while (job_->cbDone == 0) ASSERT_EQ(ExtractStep(job_, 0), XS_MORE);
    ASSERT_LT(job_->cbDone, text.size());
    EXPECT_EQ(job_->blocks.fActive, Parallel());
    ExtractCancel(job_);
    EXPECT_FALSE(job_->blocks.fActive);
    EXPECT_EQ(ExtractStep(job_, 0), XS_DONE);
    EXPECT_EQ(job_->cWritten, 0);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out"}));
    ExtractEnd(&job_);
  }
}

}  // namespace
