// Extraction of one 256 MiB entry per compression method, against 7-Zip's
// `7zz x` on the same archive in the same run (and, for deflate, against
// `unzip -o -q` too). The archives are made once per run in the temporary
// folder by 7zz (stored, deflate, Deflate64, bzip2, LZMA, xz, PPMd) and, for
// zstd, from the zstd tool's frame in records written here. The program's
// side is the extraction engine (ExtractBegin, ExtractStep until done, as
// the GUI steps) where it writes the entry; where the engine cannot read
// the method, the counter `engine` says 0 and the entry decoder alone
// stands for it. The decoder alone (pread in 64 KiB pieces, decoded,
// CRC-32 checked, written to a file, not synced) is timed too, as
// `decoder_s`. Iterations alternate the sides; the counters give medians
// and their ratios. Last, our Deflate64 decoder against zlib's inflate in
// memory, on 7-Zip's Deflate64 and deflate streams of the same content.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/read/decoder.h"
#include "archive/extract/extract.h"
#include "bench/benchkit.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;
namespace fs = std::filesystem;

constexpr size_t kEntrySize = 256u << 20;

fs::path Scratch() {
  return bench::Scratch("methods-bench");
}

// The entry's content, written once: lines of words and numbers, which
// every method compresses to between a fifth and a third.
const fs::path& Content() {
  static fs::path path = [] {
    static const char* const kWords[] = {"north ",    "south ",   "entry ",  "folder ", "window ",
                                         "soft key ", "archive ", "screen ", "method ", "stream\n"};
    fs::path p = Scratch() / "entry.txt";
    std::string block;
    unsigned x = 12345;
    while (block.size() < (4u << 20)) {
      x = x * 1664525u + 1013904223u;
      block += kWords[(x >> 20) % 10];
      if ((x >> 12) % 5 == 0) block += std::to_string(x >> 15) + ' ';
    }
    block.resize(4u << 20);
    std::ofstream out(p, std::ios::binary);
    for (size_t i = 0; i < kEntrySize / block.size(); ++i) {
      // Each 4 MiB block a byte different from the one before.
      block[i % block.size()] = static_cast<char>('A' + i % 26);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return p;
  }();
  return path;
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A one-entry archive around the zstd tool's frame of the content, under
// method 93 (no archiver here writes it).
bool MakeZstdArchive(const fs::path& archive) {
  fs::path frame = Scratch() / "entry.zst";
  if (!Run("zstd -q -3 -T1 -f -o '" + frame.string() + "' '" + Content().string() + "'")) return false;
  const bool made = bench::WriteStreamArchive(Content(), frame, 93, "entry.txt", archive);
  fs::remove(frame);
  return made;
}

// The archive of the content under one method, made on first use.
std::string Archive(const std::string& method) {
  fs::path archive = Scratch() / (method + ".zip");
  if (fs::exists(archive)) return archive.string();
  Content();
  bool made = method == "zstd" ? MakeZstdArchive(archive)
                               : Run("cd '" + Scratch().string() + "' && 7zz a -tzip -mx=1 -mm=" + method +
                                     " '" + archive.string() + "' entry.txt");
  return made ? archive.string() : std::string();
}

struct Entry {
  unsigned method = 0, flags = 0;
  unsigned long crc = 0;
  unsigned long long size = 0, csize = 0, offset = 0;
};

unsigned Get16(const unsigned char* p) {
  return p[0] | p[1] << 8;
}
unsigned Get32(const unsigned char* p) {
  return Get16(p) | Get16(p + 2) << 16;
}

// The archive's one entry, from its central record and local header.
bool FindEntry(int fd, Entry* e) {
  unsigned char tail[22], record[46], local[30];
  const off_t size = lseek(fd, 0, SEEK_END);
  if (pread(fd, tail, 22, size - 22) != 22 || Get32(tail) != 0x06054b50) return false;
  if (pread(fd, record, 46, Get32(tail + 16)) != 46 || Get32(record) != 0x02014b50) return false;
  e->flags = Get16(record + 8);
  e->method = Get16(record + 10);
  e->crc = Get32(record + 16);
  e->csize = Get32(record + 20);
  e->size = Get32(record + 24);
  if (pread(fd, local, 30, Get32(record + 42)) != 30) return false;
  e->offset = Get32(record + 42) + 30 + Get16(local + 26) + Get16(local + 28);
  return true;
}

// The entry decoder alone: the entry's bytes decoded into a file.
bool DecodeToFile(const std::string& archive, const fs::path& dest) {
  int fd = open(archive.c_str(), O_RDONLY);
  Entry e;
  if (fd < 0 || !FindEntry(fd, &e)) return false;
  int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static EntryDecoder d;
  static unsigned char in[65536], made[262144];
  bool ok = out >= 0 && StartDecoder(&d, e.method, e.flags, e.size) == DECODE_MORE;
  unsigned long long taken = 0, given = 0;
  size_t cbIn = 0, ibIn = 0;
  uLong crc = crc32(0, Z_NULL, 0);
  int r = DECODE_MORE;
  while (ok && r == DECODE_MORE) {
    if (ibIn == cbIn && taken < e.csize) {
      const size_t want = std::min<unsigned long long>(sizeof in, e.csize - taken);
      ok = pread(fd, in, want, static_cast<off_t>(e.offset + taken)) == static_cast<ssize_t>(want);
      taken += want;
      cbIn = want;
      ibIn = 0;
    }
    size_t used = 0, n = 0;
    r = RunDecoder(&d, in + ibIn, cbIn - ibIn, taken == e.csize, made, sizeof made, &used, &n);
    ibIn += used;
    given += n;
    crc = crc32(crc, made, static_cast<uInt>(n));
    ok = ok && write(out, made, n) == static_cast<ssize_t>(n);
  }
  EndDecoder(&d);
  close(fd);
  if (out >= 0) close(out);
  return ok && r == DECODE_END && ibIn == cbIn && taken == e.csize && given == e.size && crc == e.crc;
}

// The extraction engine, as the GUI steps it; false when it did not write
// the entry (a method it cannot read yet).
bool Extract(const std::string& archive, const fs::path& dest) {
  EXTRACTJOB* pJob = nullptr;
  EXTRACTSUMMARY summary;
  fs::create_directories(dest);
  if (ExtractBegin(&pJob, archive.c_str(), dest.c_str(), nullptr) != 0) return false;
  while (ExtractStep(pJob, 50) != XS_DONE) {
  }
  ExtractEnd(&pJob, &summary);
  int cSkipped = 0;
  for (int k = 0; k < XK_COUNT; ++k) cSkipped += summary.rgcSkipped[k];
  return summary.cWritten == 1 && cSkipped == 0;
}

// withUnzip: unzip is timed too. withOneThread: 7zz also with -mmt=1, for
// the methods whose blocks 7-Zip decodes on every core at once (the
// libraries here decode one stream on one thread).
void Compare(benchmark::State& state, const std::string& method, bool withUnzip, bool withOneThread = false) {
  const std::string archive = Archive(method);
  if (archive.empty()) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  const fs::path ours = Scratch() / "ours", theirs = Scratch() / "theirs", unzipped = Scratch() / "unzip";
  std::vector<double> oursTimes, decoderTimes, sevenTimes, sevenOneTimes, unzipTimes;
  bool engine = true;
  for (auto _ : state) {
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::remove_all(unzipped);
    auto start = Clock::now();
    if (engine && !Extract(archive, ours)) engine = false;
    const double engineSeconds = Seconds(start);
    fs::remove_all(ours);
    fs::create_directories(ours);
    start = Clock::now();
    if (!DecodeToFile(archive, ours / "entry.txt")) state.SkipWithError("the entry did not decode");
    decoderTimes.push_back(Seconds(start));
    fs::remove_all(ours);
    oursTimes.push_back(engine ? engineSeconds : decoderTimes.back());
    state.SetIterationTime(oursTimes.back());

    start = Clock::now();
    if (!Run("7zz x -y '-o" + theirs.string() + "' '" + archive + "'")) state.SkipWithError("7zz failed");
    sevenTimes.push_back(Seconds(start));
    if (withOneThread) {
      fs::remove_all(theirs);
      start = Clock::now();
      if (!Run("7zz x -y -mmt=1 '-o" + theirs.string() + "' '" + archive + "'"))
        state.SkipWithError("7zz failed");
      sevenOneTimes.push_back(Seconds(start));
    }
    if (withUnzip) {
      start = Clock::now();
      if (!Run("unzip -o -q '" + archive + "' -d '" + unzipped.string() + "'"))
        state.SkipWithError("unzip failed");
      unzipTimes.push_back(Seconds(start));
    }
  }
  fs::remove_all(ours);
  fs::remove_all(theirs);
  fs::remove_all(unzipped);
  state.counters["engine"] = engine ? 1 : 0;
  state.counters["vandrelisk_s"] = Median(oursTimes);
  state.counters["decoder_s"] = Median(decoderTimes);
  state.counters["ratio_decoder_7zz"] =
      Median(sevenTimes) > 0 ? Median(decoderTimes) / Median(sevenTimes) : 0;
  state.counters["7zz_s"] = Median(sevenTimes);
  state.counters["ratio_7zz"] = Median(sevenTimes) > 0 ? Median(oursTimes) / Median(sevenTimes) : 0;
  if (withOneThread) {
    state.counters["7zz_1thread_s"] = Median(sevenOneTimes);
    state.counters["ratio_7zz_1thread"] = Median(oursTimes) / Median(sevenOneTimes);
  }
  if (withUnzip) {
    state.counters["unzip_s"] = Median(unzipTimes);
    state.counters["ratio_unzip"] = Median(unzipTimes) > 0 ? Median(oursTimes) / Median(unzipTimes) : 0;
  }
}

void BM_Stored(benchmark::State& state) {
  Compare(state, "Copy", false);
}
void BM_Deflate(benchmark::State& state) {
  Compare(state, "Deflate", true);
}
void BM_Deflate64(benchmark::State& state) {
  Compare(state, "Deflate64", false);
}
void BM_Bzip2(benchmark::State& state) {
  Compare(state, "BZip2", false, true);
}
void BM_Lzma(benchmark::State& state) {
  Compare(state, "LZMA", false);
}
void BM_Xz(benchmark::State& state) {
  Compare(state, "xz", false, true);
}
void BM_Zstd(benchmark::State& state) {
  Compare(state, "zstd", false);
}
void BM_Ppmd(benchmark::State& state) {
  Compare(state, "PPMd", false);
}

// The entry's compressed bytes, read whole into memory.
std::string EntryBytes(const std::string& archive, Entry* e) {
  std::string bytes;
  int fd = open(archive.c_str(), O_RDONLY);
  if (fd >= 0 && FindEntry(fd, e)) {
    bytes.resize(e->csize);
    if (pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(e->offset)) !=
        static_cast<ssize_t>(bytes.size()))
      bytes.clear();
  }
  if (fd >= 0) close(fd);
  return bytes;
}

// Seconds to decode bytes in memory, 64 KiB in and 256 KiB out a call, or
// -1 when they do not decode to the entry's size.
double DecodeInMemory(const std::string& bytes, const Entry& e) {
  static EntryDecoder d;
  static unsigned char out[262144];
  auto start = Clock::now();
  size_t at = 0;
  unsigned long long made = 0;
  int r = StartDecoder(&d, e.method, e.flags, e.size);
  while (r == DECODE_MORE) {
    const size_t n = std::min<size_t>(65536, bytes.size() - at);
    size_t used = 0, given = 0;
    r = RunDecoder(&d, reinterpret_cast<const unsigned char*>(bytes.data()) + at, n, at + n == bytes.size(),
                   out, sizeof out, &used, &given);
    at += used;
    made += given;
  }
  EndDecoder(&d);
  return r == DECODE_END && made == e.size ? Seconds(start) : -1;
}

// Our Deflate64 against zlib's inflate on the same content, in memory: what
// 7-Zip made of it with Deflate64 and with deflate.
void BM_Deflate64AgainstInflate(benchmark::State& state) {
  Entry e64, e8;
  const std::string d64 = EntryBytes(Archive("Deflate64"), &e64), d8 = EntryBytes(Archive("Deflate"), &e8);
  std::vector<double> ours, zlib;
  for (auto _ : state) {
    ours.push_back(DecodeInMemory(d64, e64));
    zlib.push_back(DecodeInMemory(d8, e8));
    if (ours.back() < 0 || zlib.back() < 0) state.SkipWithError("an entry did not decode");
    state.SetIterationTime(ours.back());
  }
  state.counters["deflate64_s"] = Median(ours);
  state.counters["inflate_s"] = Median(zlib);
  state.counters["ratio_inflate"] = Median(ours) / Median(zlib);
}

BENCHMARK(BM_Stored)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzma)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zstd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ppmd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate64AgainstInflate)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, Scratch());
}
