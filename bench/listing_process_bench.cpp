// The whole program, start to filled list, against `unzip -Z1 ARCHIVE
// >/dev/null`, on archives of 1,000,000 and 10,000,000 stored empty
// entries (names dirNNNN/fileNNNNNNN.txt, Zip64 end records) that it
// writes into a temporary folder and removes. Runs alternate, program and
// unzip; medians are reported, with the ratio, the time to the first
// screen drawn with rows on it, and the program's peak memory.
//
// The program runs headless: the first `screen` command is answered when
// the walk first draws the screen, and a `key` only once its effect is
// done, that is after the walk. Usage:
//   listing-process-bench [--runs N] [--entries N ...] [--keep DIR]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string& s, std::uint64_t v) {
  Put32(s, static_cast<std::uint32_t>(v));
  Put32(s, static_cast<std::uint32_t>(v >> 32));
}

// The archive, written in two passes of big buffers: local headers, then
// the directory. Returns the bytes of row text the list will hold.
std::uint64_t WriteArchive(const fs::path& path, std::uint64_t entries) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror("archive");
    std::exit(1);
  }
  std::string buf;
  char name[64];
  auto nameOf = [&](std::uint64_t i) {
    return std::snprintf(name, sizeof name, "dir%04llu/file%07llu.txt",
                         static_cast<unsigned long long>(i / 1000), static_cast<unsigned long long>(i));
  };
  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const int n = nameOf(i);
    Put32(buf, 0x04034b50);
    Put16(buf, 10);
    Put16(buf, 0);
    Put16(buf, 0);
    Put32(buf, 0);
    Put32(buf, 0);
    Put32(buf, 0);
    Put32(buf, 0);
    Put16(buf, static_cast<std::uint32_t>(n));
    Put16(buf, 0);
    buf.append(name, static_cast<size_t>(n));
    if (buf.size() > (1 << 22)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      offset += buf.size();
      buf.clear();
    }
  }
  offset += buf.size();
  const std::uint64_t dirStart = offset;
  std::uint64_t local = 0, text = 0, dirSize = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const int n = nameOf(i);
    text += 2 * static_cast<std::uint64_t>(n - 8 + 1);  // the Name column's text, terminated
    Put32(buf, 0x02014b50);
    Put16(buf, 20);
    Put16(buf, 10);
    Put16(buf, 0);
    Put16(buf, 0);
    Put32(buf, 0);  // time and date
    Put32(buf, 0);  // CRC
    Put32(buf, 0);
    Put32(buf, 0);
    Put16(buf, static_cast<std::uint32_t>(n));
    Put16(buf, 0);
    Put16(buf, 0);
    Put16(buf, 0);
    Put16(buf, 0);
    Put32(buf, 0);
    Put32(buf, static_cast<std::uint32_t>(local));
    buf.append(name, static_cast<size_t>(n));
    local += 30 + static_cast<std::uint64_t>(n);
    dirSize += 46 + static_cast<std::uint64_t>(n);
    if (buf.size() > (1 << 22)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  const std::uint64_t zip64End = dirStart + dirSize;
  Put32(buf, 0x06064b50);
  Put64(buf, 44);
  Put16(buf, 45);
  Put16(buf, 45);
  Put32(buf, 0);
  Put32(buf, 0);
  Put64(buf, entries);
  Put64(buf, entries);
  Put64(buf, dirSize);
  Put64(buf, dirStart);
  Put32(buf, 0x07064b50);
  Put32(buf, 0);
  Put64(buf, zip64End);
  Put32(buf, 1);
  Put32(buf, 0x06054b50);
  Put16(buf, 0);
  Put16(buf, 0);
  Put16(buf, 0xFFFF);
  Put16(buf, 0xFFFF);
  Put32(buf, 0xFFFFFFFF);
  Put32(buf, 0xFFFFFFFF);
  Put16(buf, 0);
  std::fwrite(buf.data(), 1, buf.size(), f);
  if (std::fclose(f) != 0) {
    std::perror("archive");
    std::exit(1);
  }
  return text;
}

struct Run {
  double seconds = 0;      // start to the end (unzip) or to the filled list (the program)
  double firstScreen = 0;  // the program: start to the first screen with rows
  long peakKiB = 0;
};

// Waits for the child and gives its peak resident memory.
long Reap(pid_t pid) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

Run RunUnzip(const fs::path& archive) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("unzip", "unzip", "-Z1", archive.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Run r;
  r.peakKiB = Reap(pid);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

// Reads the child's answer up to its "." line.
std::string Answer(int fd) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1) {
    text.push_back(c);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0 &&
        (text.size() == 2 || text[text.size() - 3] == '\n'))
      break;
  }
  return text;
}

Run RunProgram(const fs::path& exe, const fs::path& archive, const fs::path& home, const char* rowText) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    setenv("CE_DISPLAY", "headless", 1);
    setenv("CE_HOME", home.c_str(), 1);
    execl(exe.c_str(), exe.c_str(), archive.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  Run r;
  // `screen` until it shows a row: the first answer comes at the walk's
  // first drawing.
  const auto giveUp = start + std::chrono::seconds(120);
  while (Clock::now() < giveUp) {
    if (write(in[1], "screen\n", 7) != 7) break;
    const std::string screen = Answer(out[0]);
    if (screen.empty()) break;
    if (screen.find(rowText) != std::string::npos) {
      r.firstScreen = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
  }
  // LEFT scrolls nothing here; its answer comes once the walk has ended.
  if (write(in[1], "key LEFT\n", 9) == 9) Answer(out[0]);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(in[1]);
  close(out[0]);
  r.peakKiB = Reap(pid);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::uint64_t> sizes;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) {
      sizes.push_back(std::strtoull(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--entries N ...] [--keep DIR]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000000, 10000000};
  const fs::path exe = fs::canonical("/proc/self/exe").parent_path() / "vandrelisk";
  const fs::path dir =
      keep.empty() ? fs::temp_directory_path() / ("listing-bench-" + std::to_string(getpid())) : keep;
  fs::create_directories(dir / "home");

  // The program's own memory without an archive, to tell the rows' share.
  long emptyKiB = 0;
  {
    const fs::path none = dir / "none.zip";
    WriteArchive(none, 1);
    emptyKiB = RunProgram(exe, none, dir / "home", "file00").peakKiB;
  }
  std::printf("%-10s %10s %10s %8s %12s %12s %14s\n", "entries", "program s", "unzip s", "ratio", "first ms",
              "peak MiB", "bytes/row");
  for (std::uint64_t entries : sizes) {
    const fs::path archive = dir / ("bench-" + std::to_string(entries) + ".zip");
    const std::uint64_t text = fs::exists(archive) ? 0 : WriteArchive(archive, entries);
    std::uint64_t rowText = text;
    if (rowText == 0)
      for (std::uint64_t i = 0; i < entries; ++i) rowText += 2 * (std::to_string(i).size() < 7 ? 16 : 16);
    std::vector<double> program, unzip, first, ratios;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
      // Alternating, so that both meet the machine in the same state.
      Run p = RunProgram(exe, archive, dir / "home", "file00");
      Run u = RunUnzip(archive);
      program.push_back(p.seconds);
      unzip.push_back(u.seconds);
      first.push_back(p.firstScreen);
      ratios.push_back(p.seconds / u.seconds);
      peak = std::max(peak, p.peakKiB);
    }
    const double perRow = (static_cast<double>(peak - emptyKiB) * 1024 - static_cast<double>(rowText)) /
                          static_cast<double>(entries);
    std::printf("%-10llu %10.3f %10.3f %8.3f %12.1f %12.1f %14.1f\n",
                static_cast<unsigned long long>(entries), Median(program), Median(unzip), Median(ratios),
                Median(first) * 1000, peak / 1024.0, perRow);
    std::fflush(stdout);
    if (keep.empty()) fs::remove(archive);
  }
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
