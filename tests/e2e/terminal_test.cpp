// The real executable on a real terminal: a pseudo-terminal that this test
// holds the other end of, so it can type, resize and hang up. SIGHUP is
// ignored in the program, as under a terminal multiplexer that is killed,
// so that only the terminal itself tells it that it is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Terminal {
 public:
  // Starts the program with its input on a terminal of `columns` x `rows`;
  // its output goes to the same terminal, or to a second one when
  // `separateOutput` is set.
  Terminal(const fs::path& home, int columns, int rows, bool separateOutput = false) {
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

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("CE_") || entry.starts_with("TERM=") || entry.starts_with("LC_") ||
          entry.starts_with("LANG="))
        continue;
      env.emplace_back(entry);
    }
    for (std::string e : {"CE_HOME=" + home.string(), std::string("CE_DISPLAY=tty"),
                          std::string("TERM=xterm"), std::string("LC_ALL=C.UTF-8")})
      env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = VANDRELISK_EXE;
    char* argv[] = {exe.data(), nullptr};

    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(inSlave, TIOCSCTTY, 0);
      dup2(inSlave, STDIN_FILENO);
      dup2(outSlave, STDOUT_FILENO);
      for (int fd : {inSlave, outSlave})
        if (fd > STDERR_FILENO) close(fd);
      signal(SIGHUP, SIG_IGN);
      execve(exe.c_str(), argv, envp.data());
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

}  // namespace
