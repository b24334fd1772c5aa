// Child processes for the end-to-end tests, with bounded waits so that a
// program that stops answering fails the test instead of hanging it.
#include "program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

// Starts an executable with a prepared environment and its standard streams redirected, then
// either holds a line-by-line conversation with it or collects its output to the end. Command and
// Keys write to the child's input pipe and take answers through ReadLine, which keeps surplus
// bytes in pending_ for the next call. State, Screen, Key and Choose build on Command. Wait reaps
// the child and stores its status, which Kill and the destructor rely on.
extern char** environ;

namespace e2e {
namespace {

std::vector<std::string> ChildEnvironment(const std::filesystem::path& ceHome,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("CE_")) continue;  // the test decides the device
    // A setting the test gives replaces the inherited one.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& e : extra) replaced = replaced || std::string_view(e).starts_with(name);
    if (!replaced) env.emplace_back(entry);
  }
  env.push_back("CE_HOME=" + ceHome.string());
  env.push_back("CE_DISPLAY=headless");
  for (const auto& e : extra) env.push_back(e);
  return env;
}

pid_t Spawn(const std::filesystem::path& exe, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int stdinFd, int stdoutFd, int closeInChild[2]) {
  // The pointer arrays are built before the fork and point into the local copies, which must not
  // be resized afterwards.
  std::vector<char*> argv;
  std::string exeString = exe.string();
  argv.push_back(exeString.data());
  std::vector<std::string> argsCopy = args;
  for (auto& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 leaves the copies at 0 and 1 without the close-on-exec flag, so they survive execve
    // while the O_CLOEXEC originals close.
    dup2(stdinFd, 0);
    dup2(stdoutFd, 1);
    for (int i = 0; i < 2; ++i)
      if (closeInChild[i] >= 0) close(closeInChild[i]);
    execve(exeString.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process; a failed
    // execve shows up as status 127.
    _exit(127);
  }
  return pid;
}

}  // namespace

Program::Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& ceHome, const std::vector<std::string>& env) {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int close_[2] = {toChild[1], fromChild[0]};
  pid_ = Spawn(exe, args, ChildEnvironment(ceHome, env), toChild[0], fromChild[1], close_);
  // The parent must drop its copies of the child's ends: with the write end still open here,
  // reading out_ would never reach end of file after the child ends.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  // Writing to a child that has ended then fails with an error, which Command turns into nullopt,
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
}

Program::~Program() {
  Kill();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Program::ReadLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // One read can bring several lines: from "a\n.\n" this call returns "a" and leaves ".\n" for
    // the next.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes round again, where the remaining time is worked out
    // afresh.
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::vector<std::string>> Program::Command(const std::string& line,
                                                         std::chrono::milliseconds timeout) {
  std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  for (;;) {
    auto l = ReadLine(deadline);
    if (!l) return std::nullopt;
    if (*l == ".") return lines;
    lines.push_back(*l);
  }
}

nlohmann::json Program::State() {
  auto answer = Command("state");
  if (!answer || answer->empty()) return nullptr;
  // Malformed text gives a discarded value instead of an exception, so is_object() is false for it
  // as for the null of a missing answer.
  return nlohmann::json::parse((*answer)[0], nullptr, false);
}

std::vector<std::string> Program::Screen() {
  return Command("screen").value_or(std::vector<std::string>{});
}

void Program::CloseInput() {
  if (in_ >= 0) close(in_);
  // Marks the descriptor as closed so that the destructor doesn't close it again.
  in_ = -1;
}

bool Program::Key(const std::string& name) {
  // True means that an answer came, even if its lines report an error.
  return Command("key " + name).has_value();
}

bool Program::Choose(const std::string& softKey, const std::string& text) {
  if (!Key(softKey)) return false;
  const nlohmann::json s = State();
  if (!s["menu"].is_array()) return false;
  int number = 0;
  for (const auto& item : s["menu"]) {
    // Empty items take no number: in {"Open", "", "Exit"}, "Exit" is number 2.
    if (item.get<std::string>().empty()) continue;
    ++number;
    if (item.get<std::string>() != text) continue;
    if (number <= 9) return Key(std::to_string(number));
    // Starts from the first item, so number 11 takes ten DOWNs before ACTION.
    for (int i = 1; i < number; ++i)
      if (!Key("DOWN")) return false;
    return Key("ACTION");
  }
  return false;
}

bool Program::Keys(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "key " + name + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  // One deadline covers the whole batch; lines other than "." are dropped.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (size_t answered = 0; answered < names.size();) {
    auto l = ReadLine(deadline);
    if (!l) return false;
    if (*l == ".") answered++;
  }
  return true;
}

std::optional<int> Program::Wait(std::chrono::milliseconds timeout) {
  // A reaped child can't be waited for again, so later calls return the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Death by a signal is reported as in a shell: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(10000);
  }
}

void Program::Kill() {
  // Once the status is known the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    Wait(5s);
  }
}

RunResult Run(const std::filesystem::path& exe, const std::vector<std::string>& args,
              const std::filesystem::path& ceHome, const std::vector<std::string>& env) {
  int fromChild[2];
  if (pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int close_[2] = {fromChild[0], -1};
  pid_t pid = Spawn(exe, args, ChildEnvironment(ceHome, env), devnull, fromChild[1], close_);
  // Without this close the read loop below would wait forever for end of file.
  close(fromChild[1]);
  close(devnull);
  RunResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(fromChild[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(fromChild[0]);
  int status = 0;
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Must be called while a test is running, SetUp included, because current_test_info() is null
// otherwise.
std::filesystem::path FreshTestFolder(const std::string& kind) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    ("vandrelisk-" + kind + "-" + std::to_string(getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "home");
  return dir;
}

}  // namespace e2e
