// The archive listing against minizip's plain walk, on archives of 10,000,
// 100,000 and 1,000,000 entries generated once per run: nested names
// (src/modNNN/subNN/fileNNNNNN.txt), one folder entry in twenty, small
// stored payloads. BM_BareWalk is the stock walk through stdio (unzOpen,
// unzGoToFirstFile, unzGetCurrentFileInfo into 260 bytes, unzGoToNextFile,
// unzClose); BM_ListArchive is ListArchive into a real list view, with the
// list's memory per row as the counter bytes_per_row.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/listing.h"
#include "platform/controls/listview.h"
#include "platform/core/reset.h"
#include "tests/archive/entry_list.h"
#include "tests/archive/zip_fixture.h"

// Times two ways of reading the same generated archives. WriteArchive builds each file, Archives
// caches its path by entry count, and both benchmarks ask TheArchives() for it before their timed
// loop, so generation never counts. BM_ListArchive hands its input over through these two globals:
// both are set before the loop, and the filled list is read back through g_hwndList before they
// are cleared. Each benchmark checks its entry or row count after the loop, so a short listing is
// reported as an error and not as a fast time.
LPWSTR g_pszCmdLine;
HWND g_hwndList;

namespace {

using vl::testing::Put16;
using vl::testing::Put32;
using vl::testing::Put64;

// Writes an archive of `entries` stored entries, with Zip64 end records
// when the count passes the 16-bit field. Returns false on a write error.
bool WriteArchive(const std::string& path, int entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string local;
  std::string central;
  std::uint64_t offset = 0;
  int file = 0;
  char name[64];
  for (int i = 0; i < entries; ++i) {
    // Twenty consecutive entries share a folder, the first being the folder entry itself. Entry
    // 2345 is in group 117, so it becomes src/mod001/sub17/file002227.txt: 118 folder entries came
    // before it and took no file number.
    const int group = i / 20;
    if (i % 20 == 0) {
      std::snprintf(name, sizeof name, "src/mod%03d/sub%02d/", group / 100 % 1000, group % 100);
    } else {
      std::snprintf(name, sizeof name, "src/mod%03d/sub%02d/file%06d.txt", group / 100 % 1000, group % 100,
                    file++);
    }
    // Payloads run from 0 to 15 bytes, so some files are empty too, such as entry 16. Entry 2345
    // gets 9 bytes.
    const std::string data = i % 20 == 0 ? std::string() : std::string(static_cast<size_t>(i % 16), 'x');
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto nameLength = static_cast<std::uint32_t>(std::strlen(name));
    const auto size = static_cast<std::uint32_t>(data.size());

    local.clear();
    Put32(local, 0x04034b50);
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0x5021u}) Put16(local, v);
    Put32(local, crc);
    // Stored data is not compressed, so the compressed and uncompressed sizes are the same number.
    Put32(local, size);
    Put32(local, size);
    Put16(local, nameLength);
    Put16(local, 0);
    local += name;
    local += data;
    out.write(local.data(), static_cast<std::streamsize>(local.size()));

    // The central records pile up in memory while local entries go straight to disk, because the
    // directory has to follow the last entry.
    Put32(central, 0x02014b50);
    for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0x5021u}) Put16(central, v);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    for (std::uint32_t v : {nameLength, 0u, 0u, 0u, 0u}) Put16(central, v);
    Put32(central, 0);
    // This must be written before offset is advanced below: it is where this entry's local header
    // starts.
    Put32(central, static_cast<std::uint32_t>(offset));
    central += name;
    offset += local.size();
  }
  const std::uint64_t directory = offset;
  std::string end;
  const bool zip64 = entries > 0xFFFF;
  if (zip64) {
    // The Zip64 end record sits right after the directory. The locator written further down
    // carries this position so that a reader can find it.
    const std::uint64_t record = directory + central.size();
    Put32(end, 0x06064b50);
    // The record's size field leaves out the signature and itself: the fields that follow add up
    // to 44 bytes.
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, static_cast<std::uint64_t>(entries));
    Put64(end, static_cast<std::uint64_t>(entries));
    Put64(end, central.size());
    Put64(end, directory);
    Put32(end, 0x07064b50);
    Put32(end, 0);
    Put64(end, record);
    Put32(end, 1);
  }
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  // With Zip64, 0xFFFF sends the reader to the 64-bit record for the count. The directory's size
  // and offset below keep their real values, which fit 32 bits at the sizes used here.
  Put16(end, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
  Put16(end, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
  Put32(end, static_cast<std::uint32_t>(central.size()));
  Put32(end, static_cast<std::uint32_t>(directory));
  Put16(end, 0);
  out.write(central.data(), static_cast<std::streamsize>(central.size()));
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  return static_cast<bool>(out);
}

// The generated archives, made on first use and removed at exit.
class Archives {
 public:
  Archives() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after it
    // succeeds.
    if (mkdtemp(pattern.data())) dir_ = pattern;
    setenv("CE_HOME", (dir_ + "/device").c_str(), 1);
  }
  ~Archives() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // A failed write is cached as an empty path, so callers test for empty and the write is not
  // tried again. The returned reference stays valid when other sizes are added, since std::map
  // does not move its elements.
  const std::string& get(int entries) {
    auto it = paths_.find(entries);
    if (it != paths_.end()) return it->second;
    std::string path = dir_ + "/entries-" + std::to_string(entries) + ".zip";
    if (!WriteArchive(path, entries)) path.clear();
    return paths_[entries] = path;
  }

 private:
  std::string dir_;
  std::map<int, std::string> paths_;
};

Archives& TheArchives() {
  static Archives archives;
  return archives;
}

// The rate multiplies entries by iterations and divides by time; the inversion turns that into
// seconds per entry. A 0.5 s pass over 1,000,000 entries gives 0.5 microseconds.
void SetPerEntry(benchmark::State& state, int entries) {
  state.counters["per_entry"] = benchmark::Counter(
      entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BareWalk(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& path = TheArchives().get(entries);
  if (path.empty()) return state.SkipWithError("cannot write the archive");
  long walked = 0;
  for (auto _ : state) {
    unzFile zf = unzOpen(path.c_str());
    if (!zf) return state.SkipWithError("unzOpen failed");
    unz_file_info info;
    char name[260];
    // Reset on each pass, so the check after the loop compares one walk, the last, with the entry
    // count.
    walked = 0;
    unzGoToFirstFile(zf);
    do {
      if (unzGetCurrentFileInfo(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      ++walked;
      benchmark::DoNotOptimize(info);
    } while (unzGoToNextFile(zf) == UNZ_OK);
    unzClose(zf);
  }
  if (walked != entries) return state.SkipWithError("the walk did not reach every entry");
  SetPerEntry(state, entries);
}

void BM_ListArchive(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& path = TheArchives().get(entries);
  if (path.empty()) return state.SkipWithError("cannot write the archive");

  // The entry list as the program makes it: report mode, the list font,
  // three columns, full-row selection.
  ce::core::ResetPlatform();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BenchHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowExW(0, u"BenchHost", u"Vandrelisk 1.0", 0, 0, 0, 176, 200, nullptr, nullptr,
                              nullptr, nullptr);
  g_hwndList = vl::testing::MakeEntryList(host, u"SysListView32");
  if (!g_hwndList) return state.SkipWithError("cannot create the list view");

  // A multibyte string never converts to more wide characters than it has bytes, so one extra
  // element is enough for the terminator. The vector owns the text that g_pszCmdLine points at and
  // must outlive the loop.
  std::vector<WCHAR> commandLine(path.size() + 1);
  mbstowcs(commandLine.data(), path.c_str(), commandLine.size());
  g_pszCmdLine = commandLine.data();

  for (auto _ : state) {
    if (ListArchive(g_pszCmdLine) != 0) return state.SkipWithError("ListArchive failed");
  }
  const auto rows = SendMessageW(g_hwndList, LVM_GETITEMCOUNT, 0, 0);
  // Folder entries get no row: 10,000 entries must give 9,500 rows. Every pass fills the same
  // list, so this also fails if rows pile up from one pass to the next.
  if (rows != entries - entries / 20) return state.SkipWithError("the list does not hold every file entry");
  SetPerEntry(state, entries);
  state.counters["bytes_per_row"] =
      static_cast<double>(ce::controls::ListViewRowBytes(g_hwndList)) / static_cast<double>(rows);

  // The pointer is cleared before commandLine goes out of scope, so the global does not dangle.
  g_pszCmdLine = nullptr;
  g_hwndList = nullptr;
  ce::core::ResetPlatform();
}

// Sizes should stay multiples of 20: the expected row count subtracts entries / 20, which is the
// exact number of folder entries only then.
BENCHMARK(BM_BareWalk)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArchive)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
