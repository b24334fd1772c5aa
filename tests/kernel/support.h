// Helpers for tests that need a device of their own: a temporary CE_HOME,
// child processes on it, and running part of a test in a forked child so
// that the platform's once-per-process state (DeviceHome, the registry
// connection, the process slot) starts fresh.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process with pipes to its standard input and output (standard
// error stays the test's own unless captured).
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  // The next line of output without its newline; "<eof>" at the end,
  // "<timeout>" when none came in time.
  std::string ReadLine(int timeoutMs = 20000);
  void Write(const std::string& text);
  void CloseInput();
  void Signal(int signal);
  // Exit status, or 128 + signal number.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  friend Process Start(const std::filesystem::path&, const std::vector<std::string>&,
                       const std::filesystem::path&, const std::vector<std::string>&);
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Starts `program` with `args` on the device `home` (CE_HOME), CE_FAIL
// cleared; `env` adds NAME=VALUE entries.
Process Start(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& home, const std::vector<std::string>& env = {});

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` to its end, feeding it `input`.
Result Run(const std::filesystem::path& program, const std::vector<std::string>& args,
           const std::filesystem::path& home, const std::string& input = "",
           const std::vector<std::string>& env = {});

// Runs `body` in a forked child whose CE_HOME is `home`; a failure inside
// (reported as it happens) fails the calling test.
void RunIsolated(const std::filesystem::path& home, const std::function<void()>& body);

}  // namespace vl::test
