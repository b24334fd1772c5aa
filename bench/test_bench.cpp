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

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/verify/testentries.h"
#include "bench/benchkit.h"

namespace {

using namespace bench;

fs::path Scratch() {
  return bench::Scratch("test-bench");
}

const std::string& SmallFilesArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "small.zip").string();
    zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < 10000; ++i)
      AddEntry(zf, "dir" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt",
          Text(1024 + (i * 7919) % 7168, static_cast<unsigned>(i)));
    zipClose(zf, nullptr);
    return p;
  }();
  return path;
}

const std::string& LargeEntryArchive() {
  static std::string path = bench::WriteLargeTextArchive(Scratch() / "large.zip", 3);
  return path;
}

void Compare(benchmark::State& state, const std::string& archive) {
  static std::unique_ptr<TESTJOB> job = std::make_unique<TESTJOB>();
  const std::string cpus = bench::Cpus();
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
          double t = RunPeer("taskset -c " + cpus + " unzip -tqq '" + archive + "'", false);
          if (t < 0) state.SkipWithError("unzip -t failed");
          unzipTimes.push_back(t);
          break;
        }
        default: {
          double t = RunPeer("taskset -c " + cpus + " 7zz t -bso0 -bsp0 '" + archive + "'", false);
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
  return bench::RunBenchmarks(argc, argv, Scratch());
}
