// The first screen of a 1 GiB archive (16,384 stored entries of 64 KiB),
// listed from disk and listed stored inside another archive, as the
// program does both: the real main window and its entry list, the screen
// handed to a display that notes when a frame first shows a row of it.
// BM_FirstScreen/0 is ListArchive on the archive on disk, /1 View Selected
// on its entry in the outer archive (the time to the inner list's first
// screen), /2 the same with the entry deflated (its first pass, which
// takes the decoder's checkpoints, comes first); the counter whole_ms is
// the time until the whole list is read.
// The archives are written once per run, sparse (their data is zeros), and
// removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/listing.h"
#include "app/vandrelisk.h"
#include "platform/core/display.h"
#include "platform/core/reset.h"
#include "platform/res/module.h"
#include "res/embedded.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vl::testing::Put16;
using vl::testing::Put32;

constexpr int kEntries = 16384;
constexpr std::uint32_t kEntrySize = 64 * 1024;
// The first rows' names as the screen shows them: the Name column keeps
// the width of the list before until the walk ends, and may cut them.
constexpr const char* kRowText = "f0000";

// Takes frames and notes when one first shows the row text.
class FrameWatch : public ce::display::Display {
 public:
  void start() override {}
  void stop() override {}
  ce::display::Event wait(int, std::span<const int>) override { return {}; }
  void present(const ce::display::CellGrid& screen) override {
    if (seen_) return;
    for (int row = 0; row < screen.rows(); ++row)
      if (screen.row_text(row).find(kRowText) != std::string::npos) {
        seen_ = true;
        at_ = Clock::now();
        return;
      }
  }
  void reply(const std::string&) override {}

  void arm() { seen_ = false; }
  bool seen() const { return seen_; }
  Clock::time_point at() const { return at_; }

 private:
  bool seen_ = false;
  Clock::time_point at_;
};

FrameWatch* g_watch;

// Writes bytes or skips zeros at the end of a file, keeping their CRC-32.
class Writer {
 public:
  explicit Writer(int fd, std::uint64_t at = 0) : fd_(fd), at_(at) {}
  void bytes(const std::string& s) {
    if (pwrite(fd_, s.data(), s.size(), static_cast<off_t>(at_)) != static_cast<ssize_t>(s.size())) std::abort();
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(s.data()), s.size());
    at_ += s.size();
  }
  void zeros(std::uint64_t n) {
    static const std::string zero(kEntrySize, '\0');
    for (std::uint64_t left = n; left > 0;) {
      const std::uint64_t take = left < zero.size() ? left : zero.size();
      crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(zero.data()), take);
      left -= take;
    }
    at_ += n;
    if (ftruncate(fd_, static_cast<off_t>(at_)) != 0) std::abort();
  }
  std::uint64_t at() const { return at_; }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  int fd_;
  std::uint64_t at_;
  uLong crc_ = crc32(0, Z_NULL, 0);
};

std::string Local(const std::string& name, std::uint32_t crc, std::uint32_t size, std::uint32_t method = 0,
                  std::uint32_t csize = 0) {
  std::string s;
  Put32(s, 0x04034b50);
  for (std::uint32_t v : {20u, 0u, method, 0u, 0x5021u}) Put16(s, v);
  Put32(s, crc);
  Put32(s, method == 0 ? size : csize);
  Put32(s, size);
  Put16(s, static_cast<std::uint32_t>(name.size()));
  Put16(s, 0);
  return s + name;
}

std::string Central(const std::string& name, std::uint32_t crc, std::uint32_t size, std::uint64_t local,
                    std::uint32_t method = 0, std::uint32_t csize = 0) {
  std::string s;
  Put32(s, 0x02014b50);
  for (std::uint32_t v : {20u, 20u, 0u, method, 0u, 0x5021u}) Put16(s, v);
  Put32(s, crc);
  Put32(s, method == 0 ? size : csize);
  Put32(s, size);
  for (std::uint32_t v : {static_cast<std::uint32_t>(name.size()), 0u, 0u, 0u, 0u}) Put16(s, v);
  Put32(s, 0);
  Put32(s, static_cast<std::uint32_t>(local));
  return s + name;
}

std::string End(std::uint32_t entries, std::uint64_t size, std::uint64_t directory) {
  std::string s;
  Put32(s, 0x06054b50);
  Put32(s, 0);
  Put16(s, entries);
  Put16(s, entries);
  Put32(s, static_cast<std::uint32_t>(size));
  Put32(s, static_cast<std::uint32_t>(directory));
  Put16(s, 0);
  return s;
}

// The inner archive's bytes, written from where w stands.
void EmitInner(Writer& w) {
  static const std::uint32_t zeroCrc = [] {
    const std::string zero(kEntrySize, '\0');
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(zero.data()), zero.size()));
  }();
  const std::uint64_t base = w.at();
  std::string central;
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    central += Central(name, zeroCrc, kEntrySize, w.at() - base);
    w.bytes(Local(name, zeroCrc, kEntrySize));
    w.zeros(kEntrySize);
  }
  const std::uint64_t directory = w.at() - base;
  w.bytes(central);
  w.bytes(End(kEntries, central.size(), directory));
}

struct Archives {
  fs::path dir;
  fs::path inner;     // on disk
  fs::path outer;     // holding it, stored, first, then a small entry
  fs::path deflated;  // holding it deflated, alone
};

// An archive holding the file at `path` deflated (zlib, level 1), alone.
void WriteDeflated(const fs::path& path, std::uint32_t crc, std::uint32_t size, const fs::path& archive) {
  const std::string head = Local("inner.zip", crc, size, 8, 0);
  std::FILE* out = std::fopen(archive.c_str(), "wb");
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (out == nullptr || in == nullptr) std::abort();
  std::fwrite(head.data(), 1, head.size(), out);
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string buf(1 << 20, '\0'), outBuf(1 << 20, '\0');
  std::uint64_t csize = 0;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in);
    flush = n < buf.size() ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
      zs.avail_out = static_cast<uInt>(outBuf.size());
      deflate(&zs, flush);
      const size_t made = outBuf.size() - zs.avail_out;
      std::fwrite(outBuf.data(), 1, made, out);
      csize += made;
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  std::fclose(in);
  const std::string central = Central("inner.zip", crc, size, 0, 8, static_cast<std::uint32_t>(csize));
  std::fwrite(central.data(), 1, central.size(), out);
  const std::string end = End(1, static_cast<std::uint32_t>(central.size()), head.size() + csize);
  std::fwrite(end.data(), 1, end.size(), out);
  // The compressed size, into the local header.
  std::string field;
  Put32(field, static_cast<std::uint32_t>(csize));
  std::fseek(out, 18, SEEK_SET);
  std::fwrite(field.data(), 1, 4, out);
  if (std::fclose(out) != 0) std::abort();
}

fs::path g_scratch;  // the run's folder, removed at exit

void RemoveScratch() {
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
}

const Archives& Made() {
  static const Archives made = [] {
    Archives a;
    a.dir = fs::temp_directory_path() / ("vandrelisk-nested-bench-" + std::to_string(getpid()));
    fs::create_directories(a.dir / "home");
    a.inner = a.dir / "inner.zip";
    a.outer = a.dir / "outer.zip";
    int fd = open(a.inner.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Writer inner(fd);
    EmitInner(inner);
    close(fd);
    const std::uint64_t size = inner.at();
    fd = open(a.outer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string local = Local("inner.zip", inner.crc(), static_cast<std::uint32_t>(size));
    Writer head(fd);
    head.bytes(local);
    Writer body(fd, local.size());
    EmitInner(body);
    Writer tail(fd, body.at());
    const std::string small = "small";
    const auto smallCrc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(small.data()), 5));
    const std::uint64_t smallAt = tail.at();
    tail.bytes(Local("small.txt", smallCrc, 5) + small);
    const std::uint64_t directory = tail.at();
    const std::string central =
        Central("inner.zip", inner.crc(), static_cast<std::uint32_t>(size), 0) + Central("small.txt", smallCrc, 5, smallAt);
    tail.bytes(central);
    tail.bytes(End(2, static_cast<std::uint32_t>(central.size()), directory));
    close(fd);
    a.deflated = a.dir / "deflated.zip";
    WriteDeflated(a.inner, inner.crc(), static_cast<std::uint32_t>(size), a.deflated);
    g_scratch = a.dir;
    std::atexit(RemoveScratch);
    return a;
  }();
  return made;
}

HWND g_main;

// The real main window, once, with the display that watches its frames.
void Prepare() {
  if (g_main != NULL) return;
  const Archives& a = Made();
  setenv("CE_HOME", (a.dir / "home").c_str(), 1);
  auto instance = ce::res::LoadModule(EmbeddedResources());
  if (!instance) std::abort();
  g_hInst = *instance;
  ce::core::ResetPlatform();
  auto watch = std::make_unique<FrameWatch>();
  g_watch = watch.get();
  ce::display::SetCurrent(std::move(watch));
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = g_hInst;
  wc.lpszClassName = TEXT("Vandrelisk");
  RegisterClassW(&wc);
  g_main = CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
  if (!g_main) std::abort();
  ShowWindow(g_main, SW_SHOW);
  SetFocus(g_hwndList);
}

// Lists the archive at path, as a second start hands it over.
void List(const fs::path& path) {
  mbstowcs(g_szPath, path.c_str(), MAX_PATH);
  g_pszCmdLine = g_szPath;
  ListArchive(g_pszCmdLine);
}

void BM_FirstScreen(benchmark::State& state) {
  Prepare();
  const Archives& a = Made();
  const bool inside = state.range(0) >= 1;
  double whole = 0;
  for (auto _ : state) {
    if (inside) {
      List(state.range(0) == 2 ? a.deflated : a.outer);
      LVITEMW item{};
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      item.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(g_hwndList, LVM_SETITEMSTATE, 0, (LPARAM)&item);
    } else {
      // No row of the archive on the screen before it is listed again.
      SendMessageW(g_hwndList, LVM_DELETEALLITEMS, 0, 0);
    }
    g_watch->arm();
    const auto start = Clock::now();
    if (inside)
      SendMessageW(g_main, WM_COMMAND, IDM_VIEW_SELECTED, 0);
    else
      List(a.inner);
    const auto end = Clock::now();
    if (!g_watch->seen() || SendMessageW(g_hwndList, LVM_GETITEMCOUNT, 0, 0) != kEntries) {
      state.SkipWithError("the archive's rows were not shown");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(g_watch->at() - start).count());
    whole += std::chrono::duration<double>(end - start).count();
    if (inside) SendMessageW(g_main, WM_COMMAND, IDM_LEAVE_ARCHIVE, 0);
  }
  state.counters["whole_ms"] = benchmark::Counter(whole * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstScreen)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
