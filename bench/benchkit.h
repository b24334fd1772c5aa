// What the extraction, methods, Test Archive and viewer benchmarks share:
// their scratch folder, text-like content, minizip's writing of an entry, a
// one-entry archive around a tool's stream, the clock, medians and the
// peers' runs, and the CPUs the bench runs on.
#pragma once

#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <zlib.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of this run in the temporary folder, named after the bench;
// main removes it at the end.
inline fs::path Scratch(const std::string& name) {
  static fs::path dir = [&] {
    fs::path d = fs::temp_directory_path() / ("vl-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Text-like bytes: words from a small vocabulary, varied by position, that
// deflate to about a third.
inline std::string Text(size_t size, unsigned seed) {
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

// One deflated entry of `data` written `repeat` times.
inline bool AddEntry(zipFile zf, const std::string& name, const std::string& data, int repeat = 1) {
  zip_fileinfo info{};
  if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) !=
      ZIP_OK)
    return false;
  for (int i = 0; i < repeat; ++i)
    if (zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) return false;
  return zipCloseFileInZip(zf) == ZIP_OK;
}

// An archive of one deflated 1 GiB entry, large.txt: 8 MiB of text
// written 128 times, at `path`.
inline std::string WriteLargeTextArchive(const fs::path& path, unsigned seed) {
  std::string p = path.string();
  zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
  AddEntry(zf, "large.txt", Text(8 << 20, seed), 128);
  zipClose(zf, nullptr);
  return p;
}

// Runs the benchmarks asked for, then removes the run's scratch folder.
inline int RunBenchmarks(int argc, char** argv, const fs::path& scratch) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of a peer's command, the disk synced first when it writes, so
// that it pays for nobody else's writing; its time, or a negative number
// when it failed.
inline double RunPeer(const std::string& command, bool syncFirst = true) {
  if (syncFirst) sync();
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

// The CPUs this process may run on, as taskset's list ("0,1,2"), and how
// many: run a bench under taskset to choose them; its peers and the
// program it starts inherit them.
inline std::string Cpus() {
  cpu_set_t set;
  std::string list;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "0";
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) list += (list.empty() ? "" : ",") + std::to_string(i);
  return list;
}
inline int CpuCount() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A one-entry archive, `name` made on Unix, whose data is the file `stream`
// (a tool's output: a zstd frame, xz streams) under `method`, which no
// archiver here writes into a ZIP that way, for the contents in the file
// `text` (their size and CRC-32 in its records; under 4 GiB). False on a
// write error.
inline bool WriteStreamArchive(const fs::path& text, const fs::path& stream, unsigned method,
                               const std::string& name, const fs::path& archive) {
  const auto put16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  const auto put32 = [&](std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  std::ifstream in(text, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  uLong crc = crc32(0, Z_NULL, 0);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
  const auto csize = static_cast<unsigned>(fs::file_size(stream));
  const auto size = static_cast<unsigned>(fs::file_size(text));
  std::string local, central, end;
  put32(local, 0x04034b50);
  for (unsigned v : {63u, 0u, method}) put16(local, v);
  for (unsigned v : {0x58A16000u, static_cast<unsigned>(crc), csize, size}) put32(local, v);
  put16(local, static_cast<unsigned>(name.size()));
  put16(local, 0);
  local += name;
  put32(central, 0x02014b50);
  for (unsigned v : {0x033Fu, 63u, 0u, method}) put16(central, v);
  for (unsigned v : {0x58A16000u, static_cast<unsigned>(crc), csize, size}) put32(central, v);
  for (unsigned v : {static_cast<unsigned>(name.size()), 0u, 0u, 0u, 0u}) put16(central, v);
  put32(central, 0100644u << 16);
  put32(central, 0);
  central += name;
  put32(end, 0x06054b50);
  put32(end, 0);
  put16(end, 1);
  put16(end, 1);
  put32(end, static_cast<unsigned>(central.size()));
  put32(end, static_cast<unsigned>(local.size() + csize));
  put16(end, 0);
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out << local;
  std::ifstream data(stream, std::ios::binary);
  out << data.rdbuf();
  out << central << end;
  return static_cast<bool>(out);
}

}  // namespace bench
