// Extraction against Info-ZIP's `unzip -o -q`, with libarchive's
// `bsdtar -xf` beside it, on the same archive in the same run: 10,000
// small files (1-8 KiB) in 100 folders, 100,000 tiny files in 1,000
// folders, one 1 GiB deflated entry (text-like data that deflates to about
// a third) and one 4.5 GiB Zip64 entry. Each iteration extracts into fresh
// folders with the program's engine (ExtractBegin, then ExtractStep until
// done, as the GUI runs it but without pumping messages), with unzip and
// with bsdtar, the first of the three moving on by one each iteration; the
// disk is synced before each, so that no one pays for another's writing.
// The counters give the median times, the ratios to unzip and the longest
// step: the longest the GUI thread goes without looking at its input.
// Archives are made once per run in the temporary folder.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extract.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Scratch() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vl-extract-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Text-like bytes: words from a small vocabulary, varied by position.
std::string Text(size_t size, unsigned seed) {
  static const char* const kWords[] = {"alpha ", "beta ",  "gamma ", "delta ",   "archive ", "entry ",
                                       "zip ",   "file\n", "data ",  "folder\n", "12345 ",   "x "};
  std::string s;
  s.reserve(size + 16);
  unsigned x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % 12];
    if ((x >> 8) % 7 == 0) s += std::to_string(x % 100000);
  }
  s.resize(size);
  return s;
}

bool AddEntry(zipFile zf, const std::string& name, const std::string& data, int repeat = 1) {
  zip_fileinfo info{};
  if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) !=
      ZIP_OK)
    return false;
  for (int i = 0; i < repeat; ++i)
    if (zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) return false;
  return zipCloseFileInZip(zf) == ZIP_OK;
}

const std::string& SmallFilesArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "small.zip").string();
    zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < 10000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "dir%02d/file%05d.txt", i % 100, i);
      AddEntry(zf, name, Text(1024 + (i * 7919) % (7 * 1024 + 1), static_cast<unsigned>(i)));
    }
    zipClose(zf, nullptr);
    return p;
  }();
  return path;
}

// 100,000 files of 16 to 255 bytes, a hundred to a folder, in the order a
// walk of the folders gives. Made by Info-ZIP's zip from files on the disk:
// past 65,535 entries minizip writes a directory that unzip cannot read.
const std::string& TinyFilesArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "tiny.zip").string();
    fs::path files = Scratch() / "tiny";
    for (int i = 0; i < 100000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "d%03d/f%06d", i / 100, i);
      fs::create_directories((files / name).parent_path());
      std::FILE* f = std::fopen((files / name).c_str(), "wb");
      std::string data = Text(16 + (i * 31) % 240, static_cast<unsigned>(i));
      if (f != nullptr) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
      }
    }
    std::string command = "cd '" + files.string() + "' && zip -q -r '" + p + "' .";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip failed\n");
    fs::remove_all(files);
    return p;
  }();
  return path;
}

const std::string& LargeEntryArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "large.zip").string();
    zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    AddEntry(zf, "large.txt", Text(8 << 20, 7), 128);  // 1 GiB
    zipClose(zf, nullptr);
    return p;
  }();
  return path;
}

// A Zip64 entry of 4.5 GiB: its uncompressed size is in the Zip64 field
// only, which the packaged minizip does not apply.
const std::string& Zip64EntryArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "zip64.zip").string();
    zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    std::string block = Text(16 << 20, 9);
    zipOpenNewFileInZip64(zf, "huge.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
    for (int i = 0; i < 288; ++i) zipWriteInFileInZip(zf, block.data(), static_cast<unsigned>(block.size()));
    zipCloseFileInZip(zf);
    zipClose(zf, nullptr);
    return p;
  }();
  return path;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of a peer's command; its time, or a negative number when it failed.
double RunPeer(const std::string& command) {
  sync();
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

void Compare(benchmark::State& state, const std::string& archive) {
  static EXTRACTSUMMARY summary;
  EXTRACTJOB* pJob = nullptr;
  fs::path ours = Scratch() / "ours";
  fs::path unzipped = Scratch() / "unzip";
  fs::path untarred = Scratch() / "bsdtar";
  std::vector<double> oursTimes;
  std::vector<double> unzipTimes;
  std::vector<double> bsdtarTimes;
  double longestStep = 0;  // the GUI waits this long between two looks at its input
  int iteration = 0;
  for (auto _ : state) {
    fs::remove_all(ours);
    fs::remove_all(unzipped);
    fs::remove_all(untarred);
    fs::create_directories(untarred);
    double oursSeconds = 0;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((iteration + turn) % 3) {
        case 0: {
          sync();
          auto start = Clock::now();
          if (ExtractBegin(&pJob, archive.c_str(), ours.c_str(), nullptr) != 0) {
            state.SkipWithError("the archive cannot be opened");
            return;
          }
          for (;;) {
            auto stepStart = Clock::now();
            int r = ExtractStep(pJob, 50);  // as the GUI steps
            longestStep = std::max(longestStep, Seconds(stepStart));
            if (r == XS_DONE) break;
          }
          ExtractEnd(&pJob, &summary);
          oursSeconds = Seconds(start);
          int cSkipped = 0;
          for (int k = 0; k < XK_COUNT; ++k) cSkipped += summary.rgcSkipped[k];
          if (summary.cWritten == 0 || cSkipped > 0) state.SkipWithError("not every entry was written");
          oursTimes.push_back(oursSeconds);
          break;
        }
        case 1: {
          double t = RunPeer("unzip -o -q '" + archive + "' -d '" + unzipped.string() + "'");
          if (t < 0) state.SkipWithError("unzip failed");
          unzipTimes.push_back(t);
          break;
        }
        default: {
          double t = RunPeer("bsdtar -xf '" + archive + "' -C '" + untarred.string() + "'");
          if (t < 0) state.SkipWithError("bsdtar failed");
          bsdtarTimes.push_back(t);
          break;
        }
      }
    }
    state.SetIterationTime(oursSeconds);
    ++iteration;
  }
  fs::remove_all(ours);
  fs::remove_all(unzipped);
  fs::remove_all(untarred);
  double oursMedian = Median(oursTimes);
  double unzipMedian = Median(unzipTimes);
  double bsdtarMedian = Median(bsdtarTimes);
  state.counters["vandrelisk_s"] = oursMedian;
  state.counters["unzip_s"] = unzipMedian;
  state.counters["bsdtar_s"] = bsdtarMedian;
  state.counters["ratio"] = unzipMedian > 0 ? oursMedian / unzipMedian : 0;
  state.counters["bsdtar_ratio"] = unzipMedian > 0 ? bsdtarMedian / unzipMedian : 0;
  state.counters["longest_step_ms"] = longestStep * 1000;
}

void BM_ExtractSmallFiles(benchmark::State& state) {
  Compare(state, SmallFilesArchive());
}
void BM_ExtractTinyFiles(benchmark::State& state) {
  Compare(state, TinyFilesArchive());
}
void BM_ExtractLargeEntry(benchmark::State& state) {
  Compare(state, LargeEntryArchive());
}

void BM_ExtractZip64Entry(benchmark::State& state) {
  Compare(state, Zip64EntryArchive());
}

BENCHMARK(BM_ExtractSmallFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTinyFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractLargeEntry)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractZip64Entry)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  return 0;
}
