// Temporary devices, child processes and forked isolation for the tests.
#include "tests/kernel/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "gtest/gtest.h"

// Spawn starts a program with CE_HOME pointing at the given folder, and WaitFor turns its end into
// one number. Start wires the child to two pipes and hands them to a Process, which kills the
// child on destruction if nobody waited for it. Run uses files for all three streams and returns
// once the child has ended. RunIsolated starts no program: it forks the test itself and passes
// failures back through the exit status.
extern char** environ;

namespace vl::test {
namespace {

// Inherited CE_HOME and CE_FAIL are dropped, and extra goes in after that filter, so a CE_FAIL
// entry given by a test does reach the child.
std::vector<std::string> Environment(const std::filesystem::path& home,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("CE_HOME=", 0) == 0 || entry.rfind("CE_FAIL=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("CE_HOME=" + home.string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into the given strings, so the vector must outlive them and stay unchanged.
// The closing null marks the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::filesystem::path& home, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(home, extraEnv);
  std::vector<char*> argp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), actions, nullptr, argp.data(), envp.data());
  EXPECT_EQ(rc, 0) << "cannot start " << program;
  return rc == 0 ? pid : -1;
}

// Retries when a signal interrupts the wait. A child ended by SIGKILL gives 128 + 9 = 137; -1
// means that no status could be had.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-device-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern now holds the real name. On failure path_ stays
  // empty, which the destructor checks before removing anything.
  if (mkdtemp(pattern.data())) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

// Swapping hands this object's former child and pipes to other, whose destructor then ends them.
Process& Process::operator=(Process&& other) noexcept {
  std::swap(pid_, other.pid_);
  std::swap(in_, other.in_);
  std::swap(out_, other.out_);
  std::swap(buffer_, other.buffer_);
  return *this;
}

Process::~Process() {
  CloseInput();
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitFor(pid_);
  }
}

// The deadline covers the whole call, not each read. Bytes after the newline stay in buffer_, so
// lines that arrived together come out one call at a time.
std::string Process::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (out_ < 0) return "<eof>";
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return "<timeout>";
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "<timeout>";
    char chunk[512];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(out_);
      out_ = -1;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void Process::Write(const std::string& text) {
  if (in_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored by Start, a child that has gone shows up here as a failed write, and
    // the rest of the text is dropped.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Process::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Process::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int Process::Wait() {
  if (pid_ <= 0) return -1;
  int status = WaitFor(pid_);
  // A reaped pid may be given to another process, so it is forgotten: Signal and the destructor
  // then send nothing, and a second Wait returns -1.
  pid_ = -1;
  return status;
}

Process Start(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& home, const std::vector<std::string>& env) {
  Process p;
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the test's pipe ends out of the child, which would never see the end of
  // its input while holding the write end itself. The dup2 copies on 0 and 1 stay open.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return p;
  }
  // A child that ends before we write must not end the test.
  signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  p.pid_ = Spawn(program, args, home, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. If the test kept fromChild[1] open, ReadLine would never reach
  // the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  p.in_ = toChild[1];
  p.out_ = fromChild[0];
  return p;
}

Result Run(const std::filesystem::path& program, const std::vector<std::string>& args,
           const std::filesystem::path& home, const std::string& input, const std::vector<std::string>& env) {
  // Files instead of pipes let input and output be large without either side blocking on a full
  // pipe.
  TempDir files;
  const std::filesystem::path in = files.path() / "in", out = files.path() / "out",
                              err = files.path() / "err";
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Result result;
  pid_t pid = Spawn(program, args, home, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) result.status = WaitFor(pid);
  result.out = Slurp(out);
  result.err = Slurp(err);
  return result;
}

void RunIsolated(const std::filesystem::path& home, const std::function<void()>& body) {
  // Text still buffered would be copied by fork and printed by both processes.
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0) << "fork";
  if (pid == 0) {
    setenv("CE_HOME", home.c_str(), 1);
    unsetenv("CE_FAIL");
    // The child must not go back into the test runner.
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception in the child process: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "exception in the child process";
    }
    // _exit skips the flushing and exit handlers of a normal exit, so messages are flushed by hand
    // first.
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  EXPECT_EQ(WaitFor(pid), 0) << "the part run in a child process failed (its messages are above)";
}

}  // namespace vl::test
