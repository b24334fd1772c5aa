// The viewer's document on a 1 GiB deflated text entry, generated once per
// run into the temporary folder: BM_FirstScreen is opening the entry and
// laying out its first screen (the archive opened and the entry found
// included); BM_ScrollToEndAndBack reads the whole entry to its last
// screen (which checks its CRC), then pages back across the window kept in
// memory, with the resident memory it took above what the process held
// before as the counter rss_growth_MiB; BM_EndThenBackOnOneLine is End,
// then Back, on a 1 GiB entry that is one line. BM_EndByMethod is End on
// the same 1 GiB of lines made by 7zz under each method (xz and bzip2 in
// blocks, as 7-Zip writes them on several threads), and xz of four streams
// (the lines cut in four, each by `xz -T0 -1`, joined as `cat` joins them),
// and for xz, what `xz -dc | tail` takes on the entry's own data
// (xz_dc_tail_s).
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/view/viewdoc.h"
#include "bench/benchkit.h"
#include "platform/ce.h"
#include "tests/archive/zip_fixture.h"

namespace {

constexpr std::uint64_t kEntrySize = 1ull << 30;

using vl::testing::Put16;
using vl::testing::Put32;

std::string Header(std::uint32_t signature, std::uint32_t crc, std::uint32_t csize, bool central) {
  std::string s;
  Put32(s, signature);
  if (central) Put16(s, 20);
  Put16(s, 20);
  Put16(s, 0);
  Put16(s, 8);
  Put16(s, 0);
  Put16(s, 0x21);
  Put32(s, crc);
  Put32(s, csize);
  Put32(s, static_cast<std::uint32_t>(kEntrySize));
  Put16(s, 7);
  Put16(s, 0);
  if (central) {
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, 0);
    Put32(s, 0);
  }
  return s + "big.txt";
}

// AppendLines: numbered lines of varied length, to about a MiB.
void AppendLines(std::string& chunk, std::uint64_t& line) {
  char text[96];
  while (chunk.size() < (1 << 20) - 96) {
    int n = std::snprintf(text, sizeof text, "%llu: the quick brown fox %.*s jumps\n",
                          static_cast<unsigned long long>(line), static_cast<int>(line % 40),
                          "over the lazy dog, again and again and again");
    chunk.append(text, static_cast<size_t>(n));
    ++line;
  }
}

// Writes the archive: numbered lines of varied length (or one line of
// words, which deflates to about 1.5 MiB), deflated as they are made, the
// local header written again once the CRC and size are known.
bool WriteArchive(const std::string& path, bool oneLine) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Header(0x04034b50, 0, 0, false);
  z_stream zs{};
  deflateInit2(&zs, oneLine ? 9 : 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string chunk;
  std::string packed(1 << 20, '\0');
  std::uint64_t made = 0;
  std::uint64_t line = 0;
  uLong crc = crc32(0, Z_NULL, 0);
  std::uint32_t csize = 0;
  while (made < kEntrySize) {
    chunk.clear();
    while (oneLine && chunk.size() < (1 << 20)) chunk += "abcdefg ";
    AppendLines(chunk, line);
    if (chunk.size() > kEntrySize - made) chunk.resize(kEntrySize - made);
    made += chunk.size();
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_in = static_cast<uInt>(chunk.size());
    do {
      zs.next_out = reinterpret_cast<Bytef*>(packed.data());
      zs.avail_out = static_cast<uInt>(packed.size());
      deflate(&zs, made == kEntrySize ? Z_FINISH : Z_NO_FLUSH);
      size_t n = packed.size() - zs.avail_out;
      out.write(packed.data(), static_cast<std::streamsize>(n));
      csize += static_cast<std::uint32_t>(n);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  std::string central = Header(0x02014b50, static_cast<std::uint32_t>(crc), csize, true);
  std::uint32_t directory = static_cast<std::uint32_t>(out.tellp());
  out << central;
  std::string end;
  Put32(end, 0x06054b50);
  Put32(end, 0);
  Put16(end, 1);
  Put16(end, 1);
  Put32(end, static_cast<std::uint32_t>(central.size()));
  Put32(end, directory);
  Put16(end, 0);
  out << end;
  out.seekp(0);
  out << Header(0x04034b50, static_cast<std::uint32_t>(crc), csize, false);
  return static_cast<bool>(out);
}

const std::string& Archive(bool oneLine = false) {
  static std::string paths[2];
  std::string& path = paths[oneLine];
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            (oneLine ? "vandrelisk-viewer-bench-1g-line.zip" : "vandrelisk-viewer-bench-1g.zip"))
               .string();
    if (!std::filesystem::exists(path) && !WriteArchive(path, oneLine)) std::abort();
  }
  return path;
}

long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  if (f) std::fclose(f);
  return kib;
}

// The document lives where the program keeps it: in static storage.
ViewDoc g_doc;

ZipArchive g_archive;
EntryRecord g_record;
char g_name[65536];
unsigned char g_extra[65536];

// OpenEntry: the archive opened and its one entry's record read, as the
// viewer does.
void OpenEntry(bool oneLine = false) {
  if (OpenZipArchive(&g_archive, Archive(oneLine).c_str()) != 0 ||
      unzGoToFirstFile(g_archive.hZip) != UNZ_OK ||
      ReadEntryRecord(&g_archive, &g_record, g_name, sizeof g_name, g_extra, sizeof g_extra) != ENTRY_OPENED)
    std::abort();
}

void BM_FirstScreen(benchmark::State& state) {
  static WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
  for (auto _ : state) {
    OpenEntry();
    if (OpenViewDoc(&g_doc, &g_archive, &g_record, nullptr, 35, 15) != ENTRY_OPENED) std::abort();
    benchmark::DoNotOptimize(GetViewRows(&g_doc, rows));
    CloseViewDoc(&g_doc);
    CloseZipArchive(&g_archive);
  }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

void BM_ScrollToEndAndBack(benchmark::State& state) {
  static WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
  long before = ResidentKiB();
  long peak = before;
  for (auto _ : state) {
    OpenEntry();
    if (OpenViewDoc(&g_doc, &g_archive, &g_record, nullptr, 35, 15) != ENTRY_OPENED) std::abort();
    for (int i = 0; i < 1000; ++i) ViewPageDown(&g_doc);
    peak = std::max(peak, ResidentKiB());
    ViewEnd(&g_doc);
    GetViewRows(&g_doc, rows);
    peak = std::max(peak, ResidentKiB());
    if (g_doc.win.bDamaged || !g_doc.win.bEnd) state.SkipWithError("the entry did not read to a checked end");
    for (int i = 0; i < 20000; ++i) ViewPageUp(&g_doc);
    GetViewRows(&g_doc, rows);
    peak = std::max(peak, ResidentKiB());
    state.counters["restarts"] = g_doc.win.cRestarts;
    CloseViewDoc(&g_doc);
    CloseZipArchive(&g_archive);
  }
  state.counters["rss_growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
}
BENCHMARK(BM_ScrollToEndAndBack)->Unit(benchmark::kMillisecond)->Iterations(1);

// A character's width in the screen's font, measured as the viewer does.
int FontWidth(unsigned long ch, int* columns) {
  WCHAR c = static_cast<WCHAR>(ch);
  SIZE size{};
  HDC hdc = GetDC(nullptr);
  GetTextExtentPoint32W(hdc, &c, 1, &size);
  ReleaseDC(nullptr, hdc);
  *columns = 1;
  return size.cx;
}

// End, then Back, on a 1 GiB entry that is one line: the way to the end is
// read, then laid out, in steps of 50 ms as the viewer takes them; Back is
// seen after the step under way, so the longest step (longest_step_ms) is
// how long Back waits at most. Back comes after two seconds of layout
// (laid_out_MiB_per_s); the view is still where it was.
void BM_EndThenBackOnOneLine(benchmark::State& state) {
  static WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
  using Clock = std::chrono::steady_clock;
  double longest = 0;
  double readSeconds = 0;
  double laidOut = 0;
  const VIEWMEASURES measures = {FontWidth, nullptr, 176};
  for (auto _ : state) {
    OpenEntry(true);
    if (OpenViewDoc(&g_doc, &g_archive, &g_record, nullptr, 35, 15, &measures) != ENTRY_OPENED) std::abort();
    GetViewRows(&g_doc, rows);
    const auto start = Clock::now();
    auto layoutStart = start;
    BeginViewEnd(&g_doc);
    bool done = false;
    while (!done && (g_doc.fMoveReading || Clock::now() - layoutStart < std::chrono::seconds(2))) {
      const bool reading = g_doc.fMoveReading;
      const auto before = Clock::now();
      done = ViewMoveOn(&g_doc, 50);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      if (reading && !g_doc.fMoveReading) {
        layoutStart = Clock::now();
        readSeconds = std::chrono::duration<double>(layoutStart - start).count();
      }
    }
    laidOut = static_cast<double>(g_doc.ibMoveRow) / (1 << 20) /
              std::chrono::duration<double>(Clock::now() - layoutStart).count();
    if (done || g_doc.ibTop != 0) state.SkipWithError("the view moved before Back");
    CloseViewDoc(&g_doc);
    CloseZipArchive(&g_archive);
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["read_s"] = readSeconds;
  state.counters["laid_out_MiB_per_s"] = laidOut;
}
BENCHMARK(BM_EndThenBackOnOneLine)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string Temp(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("vandrelisk-viewer-bench-" + name)).string();
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The 1 GiB of lines as four xz streams, each of blocks (`xz -T0 -1`),
// joined.
void WriteStreamsArchive(const std::string& text, const std::string& path) {
  const std::string stream = path + ".xz";
  const std::uint64_t quarter = kEntrySize / 4;
  std::filesystem::remove(stream);
  for (int i = 0; i < 4; ++i)
    if (!Run("(tail -c +" + std::to_string(i * quarter + 1) + " '" + text + "' | head -c " + std::to_string(quarter) +
             " | xz -T0 -1 >> '" + stream + "')"))
      std::abort();
  if (!bench::WriteStreamArchive(text, stream, 95, "lines.txt", path)) std::abort();
  std::filesystem::remove(stream);
}

// The 1 GiB of lines under a 7-Zip method ("xz", "BZip2", "Deflate"),
// made on first use from the lines written to a file.
const std::string& MethodArchive(const std::string& method) {
  static std::string paths[4];
  std::string& path = paths[method == "xz" ? 0 : method == "BZip2" ? 1 : method == "Deflate" ? 2 : 3];
  if (!path.empty()) return path;
  const std::string text = Temp("1g.txt");
  if (!std::filesystem::exists(text)) {
    std::ofstream out(text, std::ios::binary | std::ios::trunc);
    std::string chunk;
    std::uint64_t made = 0, line = 0;
    while (made < kEntrySize) {
      chunk.clear();
      AppendLines(chunk, line);
      if (chunk.size() > kEntrySize - made) chunk.resize(kEntrySize - made);
      made += chunk.size();
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  path = Temp("1g-" + method + ".zip");
  if (method == "xz-streams") {
    if (!std::filesystem::exists(path)) WriteStreamsArchive(text, path);
    return path;
  }
  if (!std::filesystem::exists(path) &&
      !Run("7zz a -tzip -mx=1 -mmt=on -mm=" + method + " '" + path + "' '" + text + "'"))
    std::abort();
  return path;
}

// The one entry's stream, copied out of the archive into a file of its own.
std::string StreamOf(const std::string& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::vector<unsigned char> header(30);
  in.read(reinterpret_cast<char*>(header.data()), 30);
  auto get16 = [&](int i) { return static_cast<unsigned>(header[i] | header[i + 1] << 8); };
  const std::uint64_t csize = get16(18) | static_cast<std::uint64_t>(get16(20)) << 16;
  in.seekg(30 + get16(26) + get16(28));
  const std::string path = archive + ".stream";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t left = csize; left > 0 && in;) {
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(buffer.data(), n);
    out.write(buffer.data(), in.gcount());
    left -= static_cast<std::uint64_t>(in.gcount());
  }
  return path;
}

// End on a 1 GiB entry of each method, from its first screen: reading (by
// the last blocks where the index allows) and laying out the last screen.
void BM_EndByMethod(benchmark::State& state, const std::string& method) {
  using Clock = std::chrono::steady_clock;
  const std::string& archive = MethodArchive(method);
  double seconds = 0;
  for (auto _ : state) {
    if (OpenZipArchive(&g_archive, archive.c_str()) != 0 || unzGoToFirstFile(g_archive.hZip) != UNZ_OK ||
        ReadEntryRecord(&g_archive, &g_record, g_name, sizeof g_name, g_extra, sizeof g_extra) != ENTRY_OPENED ||
        OpenViewDoc(&g_doc, &g_archive, &g_record, nullptr, 35, 15) != ENTRY_OPENED)
      std::abort();
    const auto start = Clock::now();
    ViewEnd(&g_doc);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (g_doc.win.bDamaged || !g_doc.win.bEnd) state.SkipWithError("the entry did not read to its end");
    state.counters["by_last_blocks"] = g_doc.fMoveByTail ? 1 : 0;
    CloseViewDoc(&g_doc);
    CloseZipArchive(&g_archive);
  }
  state.counters["end_s"] = seconds;
  if (method == "xz" || method == "xz-streams") {
    const std::string stream = StreamOf(archive);
    const auto start = Clock::now();
    if (!Run("xz -dc '" + stream + "' | tail -n 15")) state.SkipWithError("xz failed");
    const double tail = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["xz_dc_tail_s"] = tail;
    state.counters["ratio_xz_dc_tail"] = seconds / tail;
    std::filesystem::remove(stream);
  }
}
BENCHMARK_CAPTURE(BM_EndByMethod, xz, std::string("xz"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EndByMethod, xz_streams, std::string("xz-streams"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_EndByMethod, bzip2, std::string("BZip2"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_EndByMethod, deflate, std::string("Deflate"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
