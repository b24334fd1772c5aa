// Runs a real executable of the project as a child process with the
// headless display, and speaks the headless protocol to it: commands on its
// standard input, answers ending with a line holding a single ".".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

class Program {
 public:
  // Starts `exe` with `args`, CE_HOME=ceHome, CE_DISPLAY=headless and the
  // extra "NAME=value" settings.
  Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::filesystem::path& ceHome, const std::vector<std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Sends one command and returns the answer's lines without the final
  // "."; nullopt when the program ended or did not answer in time.
  std::optional<std::vector<std::string>> Command(const std::string& line,
                                                  std::chrono::milliseconds timeout = 10s);
  nlohmann::json State();
  std::vector<std::string> Screen();
  bool Key(const std::string& name);
  // Sends the keys in one write, as fingers faster than the program would,
  // then takes their answers; false when one did not come.
  bool Keys(const std::vector<std::string>& names);
  // Opens the popup of softKey and chooses its item `text` (by its number,
  // or past nine by DOWN and ACTION); false when the popup has no such item.
  bool Choose(const std::string& softKey, const std::string& text);

  // Ends the program's input, as at the end of a script.
  void CloseInput();

  // The exit status once the process ended, or nullopt after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 10s);
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  std::optional<std::string> ReadLine(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// Runs a command to its end and returns its exit status and standard
// output (standard error is passed through).
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult Run(const std::filesystem::path& exe, const std::vector<std::string>& args,
              const std::filesystem::path& ceHome, const std::vector<std::string>& env = {});

// A fresh folder for the test that is running, named after `kind`, the
// process and the test, with an empty `home` folder inside for CE_HOME.
// The fixture removes it at the end.
std::filesystem::path FreshTestFolder(const std::string& kind);

}  // namespace e2e
