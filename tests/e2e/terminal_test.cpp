// The real executable on a real terminal: a pseudo-terminal that this test
// holds the other end of, so it can type, resize and hang up. SIGHUP is
// ignored in the program, as under a terminal multiplexer that is killed,
// so that only the terminal itself tells it that it is gone, except where
// the hang-up's signal is what is tested. And the signals that end a
// program from outside, in each display, during a large extraction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program's arguments and environment for execve: this process's
// environment without the settings that the test decides (those starting
// with one of `dropped`), then `settings`.
struct Exec {
  Exec(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> dropped,
       const std::vector<std::string>& settings)
      : args(arguments), env(settings) {
    args.insert(args.begin(), VANDRELISK_EXE);
    for (char** e = environ; *e; ++e)
      if (std::none_of(dropped.begin(), dropped.end(),
                       [&](std::string_view d) { return std::string_view(*e).starts_with(d); }))
        env.emplace_back(*e);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
};

class Terminal {
 public:
  // Starts the program with its input on a terminal of `columns` x `rows`;
  // its output goes to the same terminal, or to a second one when
  // `separateOutput` is set. SIGHUP keeps its default action unless
  // `ignoreHangUp`.
  Terminal(const fs::path& home, int columns, int rows, bool separateOutput = false,
           const std::vector<std::string>& args = {}, bool ignoreHangUp = true) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int inSlave = -1;
    if (openpty(&inMaster_, &inSlave, nullptr, nullptr, &size) != 0) return;
    int outSlave = inSlave;
    if (separateOutput) {
      if (openpty(&outMaster_, &outSlave, nullptr, nullptr, &size) != 0) return;
      outSlaveKept_ = dup(outSlave);
    }
    keptSlave_ = dup(inSlave);  // to see what the program has read
    // The program must hold no end but its own, or the hang-up never comes.
    for (int fd : {inMaster_, outMaster_, keptSlave_, outSlaveKept_})
      if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);

    Exec exec(args, {"CE_", "TERM=", "LC_", "LANG="},
              {"CE_HOME=" + home.string(), "CE_DISPLAY=tty", "TERM=xterm", "LC_ALL=C.UTF-8"});
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(inSlave, TIOCSCTTY, 0);
      dup2(inSlave, STDIN_FILENO);
      dup2(outSlave, STDOUT_FILENO);
      for (int fd : {inSlave, outSlave})
        if (fd > STDERR_FILENO) close(fd);
      signal(SIGHUP, ignoreHangUp ? SIG_IGN : SIG_DFL);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    close(inSlave);
    if (separateOutput) close(outSlave);
  }

  ~Terminal() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {inMaster_, outMaster_, keptSlave_, outSlaveKept_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the program draws until `text` appears in it.
  bool Shows(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      if (!Read(50)) std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  void ForgetOutput() { output_.clear(); }
  // Takes what the program wrote so far, so that it never waits for the
  // terminal to take its output.
  void TakeOutput() {
    while (Read(0)) {
    }
  }
  const std::string& output() const { return output_; }

  void Type(const std::string& keys) {
    ssize_t ignored = write(inMaster_, keys.data(), keys.size());
    (void)ignored;
  }
  // Waits until the program has read everything typed.
  bool InputTaken(std::chrono::milliseconds timeout = 10s) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      int waiting = 0;
      if (ioctl(keptSlave_, FIONREAD, &waiting) != 0) return false;
      if (waiting == 0) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(inMaster_, TIOCSWINSZ, &size);
  }
  // The terminal goes away, as when its window or multiplexer is closed.
  void HangUp() {
    close(inMaster_);
    inMaster_ = -1;
  }
  // The exit status once the program ended (-1 for a signal), or nullopt
  // when it is still running after the timeout. Output is read meanwhile.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 20s) {
    auto deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        while (Read(0)) {
        }
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      if (!Read(20)) std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  // The settings of the terminal that the program's output went to.
  termios OutputSettings() const {
    termios t{};
    tcgetattr(outSlaveKept_ >= 0 ? outSlaveKept_ : keptSlave_, &t);
    return t;
  }

 private:
  // Takes what the program wrote within the timeout; false when nothing.
  bool Read(int timeoutMs) {
    int fd = outMaster_ >= 0 ? outMaster_ : inMaster_;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int inMaster_ = -1;
  int outMaster_ = -1;
  int keptSlave_ = -1;
  int outSlaveKept_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ =
        fs::path(::testing::TempDir()) / ("vandrelisk-tty-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_;
};

// A hung-up terminal stays readable and every read gives 0 bytes: the
// program ends as at the end of its input, with status 3, and gives back a
// terminal that is still there.
TEST_F(TerminalTest, HangUpEndsTheProgramWithStatusThree) {
  for (bool separateOutput : {false, true}) {
    SCOPED_TRACE(separateOutput ? "output on a second terminal" : "one terminal");
    Terminal t(home_, 80, 24, separateOutput);
    ASSERT_TRUE(t.started());
    termios before = t.OutputSettings();
    ASSERT_TRUE(t.Shows("Action")) << t.output();
    t.HangUp();
    EXPECT_EQ(t.Wait(), 3) << "still running after the hang-up";
    if (separateOutput) {
      std::string tail = t.output().substr(t.output().rfind("Action"));
      EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos) << "the screen is given back";
      termios after = t.OutputSettings();
      EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << "line mode is back";
    }
  }
}

// While the terminal is too small to show the device, it says what it
// needs and keys do nothing: File, Exit typed then is not carried out, and
// works once the terminal is large enough.
TEST_F(TerminalTest, KeysWaitWhileTheTerminalIsTooSmall) {
  Terminal t(home_, 20, 5);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.Shows("need 37x20")) << t.output();
  t.Type("[2");  // File, then its second item: Exit
  ASSERT_TRUE(t.InputTaken());
  t.ForgetOutput();
  t.Resize(80, 24);
  ASSERT_TRUE(t.Shows("Action")) << "redrawn at the new size";
  EXPECT_FALSE(t.Wait(0ms)) << "the keys typed unseen did nothing";
  t.Type("[2");
  EXPECT_EQ(t.Wait(), 0);
}

// A program started in the window display (SDL's offscreen driver), its
// input and output elsewhere; ended by the test when it is still running.
class WindowProgram {
 public:
  WindowProgram(const fs::path& home, const std::vector<std::string>& args) {
    Exec exec(args, {"CE_", "SDL_"},
              {"CE_HOME=" + home.string(), "CE_DISPLAY=window", "SDL_VIDEODRIVER=offscreen"});
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
  }
  ~WindowProgram() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status (-1 for a signal), or nullopt after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 20s) {
    auto deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The names of the program's temporary files in `folder`.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(".vandrelisk-")) names.push_back(e.path().filename());
  return names;
}

// Waits for a temporary file in `folder`, running `meanwhile` between looks.
bool TemporaryAppears(
    const fs::path& folder, const std::function<void()>& meanwhile = [] {}) {
  auto deadline = Clock::now() + 30s;
  while (Temporaries(folder).empty()) {
    if (Clock::now() >= deadline) return false;
    meanwhile();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Waits until process `pid` has a handler for `signal` (SigCgt in its
// /proc status): from then on the signal is its request to end.
bool Catches(pid_t pid, int signal) {
  auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1)
        return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// SIGHUP, SIGTERM and SIGINT, each at its default disposition in the
// program, in every display: the program ends as at the end of its input
// (status 3), an extraction under way leaves no temporary and no partial
// file, and the terminal is given back. On the terminal SIGHUP comes from
// a real hang-up. The window display takes no scripted keys: there the
// program is idle.
TEST_F(TerminalTest, SignalsThatEndTheProgramFromOutsideEndItAsTheEndOfItsInput) {
  constexpr size_t kPart = 256u << 20;
  const fs::path archive = home_ / "big.zip";
  ASSERT_TRUE(vl::testing::WriteLargeArchive(archive.string(), 6, kPart));
  const fs::path dest = home_ / "big";
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGHUP, "SIGHUP"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const char* display : {"headless", "tty", "window"}) {
    for (const auto& sig : signals) {
      SCOPED_TRACE(std::string(display) + ", " + sig.name);
      fs::remove_all(dest);
      const fs::path device = home_ / (std::string("device-") + display + "-" + sig.name);
      fs::create_directories(device);
      std::optional<int> status;
      if (std::string(display) == "headless") {
        e2e::Program p(VANDRELISK_EXE, {archive.string()}, device);
        ASSERT_TRUE(p.Key("SOFT2"));
        ASSERT_TRUE(p.Key("1"));  // Extract All...
        ASSERT_TRUE(p.Key("SOFT1"));
        ASSERT_TRUE(TemporaryAppears(dest)) << "the extraction never began";
        kill(p.pid(), sig.signal);
        status = p.Wait(20s);
      } else if (std::string(display) == "tty") {
        Terminal t(device, 80, 24, false, {archive.string()}, false);
        ASSERT_TRUE(t.Shows("part5.bin")) << t.output();  // listed
        t.Type("\x1bOQ1\x1bOP");                          // F2 (Action), Extract All..., F1 (OK)
        ASSERT_TRUE(TemporaryAppears(dest, [&] { t.TakeOutput(); })) << "the extraction never began";
        if (sig.signal == SIGHUP)
          t.HangUp();
        else
          kill(t.pid(), sig.signal);
        status = t.Wait();
        if (sig.signal != SIGHUP) {  // a terminal that is still there
          const std::string& out = t.output();
          EXPECT_NE(out.find("\x1b[?1049l", out.rfind("Action")), std::string::npos)
              << "the screen is given back";
          EXPECT_TRUE(t.OutputSettings().c_lflag & ICANON) << "line mode is back";
        }
      } else {
        WindowProgram w(device, {archive.string()});
        ASSERT_TRUE(Catches(w.pid(), sig.signal));
        kill(w.pid(), sig.signal);
        status = w.Wait();
      }
      EXPECT_EQ(status, 3);
      EXPECT_EQ(Temporaries(dest), std::vector<std::string>{});
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dest, ec))
        EXPECT_EQ(fs::file_size(e.path()), kPart) << e.path().filename() << " is partial";
    }
  }
}

// Two of the signals before the program came round to the first (here it
// is stopped meanwhile): the second ends it at once, by the signal, and
// the terminal is still given back.
TEST_F(TerminalTest, ASecondSignalEndsTheProgramAtOnceAndGivesTheTerminalBack) {
  Terminal t(home_, 80, 24, false, {}, false);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.Shows("Action")) << t.output();
  ASSERT_TRUE(Catches(t.pid(), SIGTERM));
  kill(t.pid(), SIGSTOP);
  kill(t.pid(), SIGTERM);
  kill(t.pid(), SIGINT);
  kill(t.pid(), SIGCONT);
  EXPECT_EQ(t.Wait(), -1) << "ended by the signal";
  const std::string& out = t.output();
  EXPECT_NE(out.find("\x1b[?1049l", out.rfind("Action")), std::string::npos) << "the screen is given back";
  EXPECT_TRUE(t.OutputSettings().c_lflag & ICANON) << "line mode is back";
}

}  // namespace
