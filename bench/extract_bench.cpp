// Extraction against Info-ZIP's `unzip -o -q`, on the same archive in the
// same run: 10,000 small files (1-8 KiB) in 100 folders, 100,000 tiny
// files in 1,000 folders, 70,000 tiny files whose 100 folders' entries
// are interleaved, one 1 GiB deflated entry (text-like data that deflates
// to about a third) and one 4.5 GiB Zip64 entry. Archives are made once
// per run in the temporary folder.
//
// BM_Extract*: the program's engine (ExtractBegin, then ExtractStep until
// done, as the GUI runs it but without pumping messages) against unzip,
// with libarchive's `bsdtar -xf` beside it. BM_Program*: the whole
// program, the real executable beside this bench driven headless as the
// end-to-end tests drive it, from OK in Extract All's destination dialog
// to the summary, against unzip alone and followed by `sync` (the durable
// peer). Each iteration runs every side into fresh folders, the first of
// them moving on by one each iteration; the disk is synced before each,
// so that no one pays for another's writing. The counters give the median
// times, the ratios to unzip (and unzip + sync) and the longest step: the
// longest the GUI thread goes without looking at its input; the program's
// runs also its peak memory once listed and at the summary.
//
// Everything runs on the CPUs the bench is given, the peers and the
// program inheriting them, and the program's pool takes as many threads
// (or CE_POOL_THREADS, handed on when set):
//   taskset -c 13 build/extract-bench          (one core)
//   taskset -c 13,14 build/extract-bench       (two)
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/extract/extract.h"
#include "bench/benchkit.h"
#include "tests/e2e/program.h"

namespace {

using namespace bench;

fs::path Scratch() {
  return bench::Scratch("extract-bench");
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
  static std::string path = bench::WriteLargeTextArchive(Scratch() / "large.zip", 7);
  return path;
}

// 70,000 files of 16 to 255 bytes in 100 folders, the folders' entries
// interleaved in the archive (d00/f000000, d01/f000001, ...), as an
// archiver that adds files as they come writes them. Info-ZIP's zip takes
// the names in the order given.
const std::string& InterleavedFilesArchive() {
  static std::string path = [] {
    std::string p = (Scratch() / "interleaved.zip").string();
    fs::path files = Scratch() / "interleaved";
    std::string names;
    for (int i = 0; i < 70000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "d%02d/f%06d", i % 100, i);
      fs::create_directories((files / name).parent_path());
      std::ofstream(files / name, std::ios::binary) << Text(16 + (i * 31) % 240, static_cast<unsigned>(i));
      names += name;
      names += '\n';
    }
    std::ofstream(Scratch() / "interleaved.txt") << names;
    std::string command = "cd '" + files.string() + "' && zip -q '" + p + "' -@ < '" +
                          (Scratch() / "interleaved.txt").string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip failed\n");
    fs::remove_all(files);
    fs::remove(Scratch() / "interleaved.txt");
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

// The program's peak resident memory so far, in KiB, or 0.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// One run of the whole program: started on the archive (CE_POOL_THREADS
// handed on when set), its list filled, Action, Extract All... into the
// folder it offers; timed from OK to the summary on the screen. The
// screen is asked for every few milliseconds: the longest wait for its
// answer is the longest the GUI thread went without looking at its input.
struct ProgramRun {
  double seconds = -1;
  double longestAnswer = 0;
  long listedKiB = 0;  // peak memory once the list was filled
  long peakKiB = 0;    // and at the summary
  std::string summary;
};

ProgramRun RunProgram(const std::string& archive, const fs::path& home) {
  static const fs::path exe = fs::canonical("/proc/self/exe").parent_path() / "vandrelisk";
  std::vector<std::string> env;
  if (const char* threads = std::getenv("CE_POOL_THREADS")) env.push_back(std::string("CE_POOL_THREADS=") + threads);
  ProgramRun run;
  e2e::Program p(exe, {archive}, home, env);
  // LEFT scrolls nothing here; its answer comes once the list is filled.
  if (!p.Command("key LEFT", std::chrono::seconds(600))) return run;
  run.listedKiB = PeakKiB(p.pid());
  if (!p.Key("SOFT2") || !p.Key("1")) return run;  // Action, Extract All...
  sync();
  const auto start = Clock::now();
  if (!p.Key("SOFT1")) return run;  // OK: the offered folder
  for (;;) {
    const auto asked = Clock::now();
    auto screen = p.Command("screen", std::chrono::seconds(600));
    run.longestAnswer = std::max(run.longestAnswer, Seconds(asked));
    if (!screen) return run;
    std::string text;
    for (const std::string& line : *screen) text += line + "\n";
    if (text.find("written") != std::string::npos) {
      run.seconds = Seconds(start);
      run.summary = text;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.peakKiB = PeakKiB(p.pid());
  p.CloseInput();
  p.Wait(std::chrono::seconds(60));
  return run;
}

// The files under a folder.
long CountFiles(const fs::path& dir) {
  long c = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    c += it->is_regular_file() ? 1 : 0;
  return c;
}

// The whole program's Extract All against `unzip -o -q` alone and followed
// by `sync` (the durable peer: the program's files are on the disk when it
// says they are written), all three on the CPUs the bench runs on, the
// first of them moving on by one each iteration.
void CompareProgram(benchmark::State& state, const std::string& archive) {
  const fs::path ours = fs::path(archive).replace_extension();  // the folder the program offers
  const fs::path unzipped = Scratch() / "unzip";
  const fs::path home = Scratch() / "home";
  fs::create_directories(home);
  std::vector<double> oursTimes, unzipTimes, durableTimes;
  double longestAnswer = 0;
  long listedKiB = 0, peakKiB = 0;
  long oursFiles = -1, unzipFiles = -1;
  int iteration = 0;
  for (auto _ : state) {
    double oursSeconds = 0;
    for (int turn = 0; turn < 3; ++turn) {
      fs::remove_all(ours);
      fs::remove_all(unzipped);
      const std::string unzip = "unzip -o -q '" + archive + "' -d '" + unzipped.string() + "'";
      switch ((iteration + turn) % 3) {
        case 0: {
          ProgramRun run = RunProgram(archive, home);
          if (run.seconds < 0 || run.summary.find("not written") != std::string::npos) {
            state.SkipWithError("the program did not write every entry");
            return;
          }
          oursSeconds = run.seconds;
          oursTimes.push_back(run.seconds);
          longestAnswer = std::max(longestAnswer, run.longestAnswer);
          listedKiB = std::max(listedKiB, run.listedKiB);
          peakKiB = std::max(peakKiB, run.peakKiB);
          oursFiles = CountFiles(ours);
          break;
        }
        case 1: {
          double t = RunPeer(unzip);
          if (t < 0) state.SkipWithError("unzip failed");
          unzipTimes.push_back(t);
          unzipFiles = CountFiles(unzipped);
          break;
        }
        default: {
          double t = RunPeer(unzip + " && sync");
          if (t < 0) state.SkipWithError("unzip failed");
          durableTimes.push_back(t);
          break;
        }
      }
    }
    state.SetIterationTime(oursSeconds);
    ++iteration;
  }
  fs::remove_all(ours);
  fs::remove_all(unzipped);
  if (oursFiles != unzipFiles) state.SkipWithError("the program and unzip wrote different numbers of files");
  const double oursMedian = Median(oursTimes), unzipMedian = Median(unzipTimes),
               durableMedian = Median(durableTimes);
  state.counters["cpus"] = bench::CpuCount();
  state.counters["vandrelisk_s"] = oursMedian;
  state.counters["unzip_s"] = unzipMedian;
  state.counters["unzip_sync_s"] = durableMedian;
  state.counters["ratio"] = unzipMedian > 0 ? oursMedian / unzipMedian : 0;
  state.counters["ratio_sync"] = durableMedian > 0 ? oursMedian / durableMedian : 0;
  state.counters["longest_answer_ms"] = longestAnswer * 1000;
  state.counters["listed_MiB"] = listedKiB / 1024.0;
  state.counters["peak_MiB"] = peakKiB / 1024.0;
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

void BM_ExtractInterleavedFiles(benchmark::State& state) {
  Compare(state, InterleavedFilesArchive());
}

void BM_ProgramSmallFiles(benchmark::State& state) {
  CompareProgram(state, SmallFilesArchive());
}
void BM_ProgramInterleavedFiles(benchmark::State& state) {
  CompareProgram(state, InterleavedFilesArchive());
}
void BM_ProgramLargeEntry(benchmark::State& state) {
  CompareProgram(state, LargeEntryArchive());
}

BENCHMARK(BM_ExtractSmallFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTinyFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractLargeEntry)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractZip64Entry)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractInterleavedFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramSmallFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramInterleavedFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramLargeEntry)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, Scratch());
}
