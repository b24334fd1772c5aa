// Test Archive against Info-ZIP's `unzip -tq` and 7-Zip's `7zz t`, on the
// same archive in the same run: 10,000 small files (1-8 KiB of text-like
// data, deflated) and one 1 GiB deflated entry. Each iteration tests with
// the program's engine (TestBegin, then TestStep until done, as the GUI
// runs it but without pumping messages), with unzip and with 7zz, the
// first of the three moving on by one each iteration. The peers run under
// `taskset -c` with the CPUs this process may use, so that all three have
// the same cores: run the bench itself under taskset to choose them, e.g.
//   taskset -c 0 build/test-bench        (one core)
//   taskset -c 0-14 build/test-bench     (all of them)
// The counters give the median times, the ratios to each peer and the
// longest step. Archives are made once per run in the temporary folder.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/verify/testentries.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Scratch() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vl-test-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The CPUs this process may run on, as taskset's list ("0,1,2").
std::string Cpus() {
  cpu_set_t set;
  std::string list;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "0";
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) list += (list.empty() ? "" : ",") + std::to_string(i);
  return list;
}

// Lines of words, as a text file has them; `size` bytes, varied by seed.
std::string Lines(size_t size, unsigned seed) {
  static const char* const kWords[] = {"test ", "entry ", "archive ", "check ", "stream ", "block ",
                                       "crc ",  "size ",  "local ",   "header ", "data\n", "42 "};
  std::string s;
  s.reserve(size + 16);
  unsigned x = seed * 2246822519u + 7;
  while (s.size() < size) {
    x = x * 214013u + 2531011u;
    s += kWords[(x >> 16) % 12];
    if ((x >> 9) % 5 == 0) s += std::to_string((x >> 4) % 10000) + ' ';
  }
  s.resize(size);
  return s;
}

bool Add(zipFile zf, const std::string& name, const std::string& data, int repeat) {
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
    for (int i = 0; i < 10000; ++i)
      Add(zf, "dir" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt",
          Lines(1024 + (i * 7919) % 7168, static_cast<unsigned>(i)), 1);
    zipClose(zf, nullptr);
    return p;
  }();
  return path;
}

const std::string& LargeEntryArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "large.zip").string();
    zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    Add(zf, "large.txt", Lines(8 << 20, 3), 128);  // 1 GiB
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

double RunPeer(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

void Compare(benchmark::State& state, const std::string& archive) {
  static std::unique_ptr<TESTJOB> job = std::make_unique<TESTJOB>();
  const std::string cpus = Cpus();
  std::vector<double> oursTimes;
  std::vector<double> unzipTimes;
  std::vector<double> sevenTimes;
  double longestStep = 0;
  int iteration = 0;
  for (auto _ : state) {
    double oursSeconds = 0;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((iteration + turn) % 3) {
        case 0: {
          auto start = Clock::now();
          if (TestBegin(job.get(), archive.c_str()) != 0) {
            state.SkipWithError("the archive cannot be opened");
            return;
          }
          for (;;) {
            auto stepStart = Clock::now();
            int r = TestStep(job.get(), 50);  // as the GUI steps
            longestStep = std::max(longestStep, Seconds(stepStart));
            if (r == TS_DONE) break;
          }
          TestEnd(job.get());
          oursSeconds = Seconds(start);
          if (job->cEntries == 0 || job->rgcKind[TK_GOOD] != job->cEntries)
            state.SkipWithError("not every entry tested good");
          oursTimes.push_back(oursSeconds);
          break;
        }
        case 1: {
          double t = RunPeer("taskset -c " + cpus + " unzip -tqq '" + archive + "'");
          if (t < 0) state.SkipWithError("unzip -t failed");
          unzipTimes.push_back(t);
          break;
        }
        default: {
          double t = RunPeer("taskset -c " + cpus + " 7zz t -bso0 -bsp0 '" + archive + "'");
          if (t < 0) state.SkipWithError("7zz t failed");
          sevenTimes.push_back(t);
          break;
        }
      }
    }
    state.SetIterationTime(oursSeconds);
    ++iteration;
  }
  const double ours = Median(oursTimes), unzip = Median(unzipTimes), seven = Median(sevenTimes);
  state.counters["cores"] = static_cast<double>(GetPoolThreadCount());
  state.counters["vandrelisk_s"] = ours;
  state.counters["unzip_s"] = unzip;
  state.counters["7zz_s"] = seven;
  state.counters["ratio_unzip"] = unzip > 0 ? ours / unzip : 0;
  state.counters["ratio_7zz"] = seven > 0 ? ours / seven : 0;
  state.counters["longest_step_ms"] = longestStep * 1000;
}

void BM_TestSmallFiles(benchmark::State& state) {
  Compare(state, SmallFilesArchive());
}
void BM_TestLargeEntry(benchmark::State& state) {
  Compare(state, LargeEntryArchive());
}

BENCHMARK(BM_TestSmallFiles)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestLargeEntry)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  return 0;
}
