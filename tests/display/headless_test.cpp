// The headless protocol, spoken over pipes to a real program (demo_app) as a
// script would: answers and their closing ".", commands taken only when the
// program is idle (so an answer reflects every earlier command), errors,
// the state answer, and the end of input ending the process with status 3
// wherever it is waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using nlohmann::json;

// The demo program as a child process, its standard input and output on
// pipes. Every read is bounded, so a program that stops answering fails
// the case instead of hanging it.
class Child {
 public:
  explicit Child(std::vector<std::string> extraEnv = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("CE_", 0) != 0) env.emplace_back(*e);
    env.push_back("CE_HOME=" + ::testing::TempDir());
    env.push_back("CE_DISPLAY=headless");
    for (auto& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = DEMO_APP_EXE;
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    CloseInput();
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool started() const { return pid_ > 0; }

  void Write(const std::string& text) {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The lines of the next answer, without its closing "."; nothing when the
  // output ended or the time ran out first.
  std::optional<Lines> Answer(std::chrono::milliseconds timeout = 10s) {
    auto deadline = Clock::now() + timeout;
    Lines lines;
    for (;;) {
      std::optional<std::string> line = ReadLine(deadline);
      if (!line) return std::nullopt;
      if (*line == ".") return lines;
      lines.push_back(*line);
    }
  }
  // Sends one command and returns its answer.
  std::optional<Lines> Command(const std::string& line) {
    Write(line + "\n");
    return Answer();
  }
  json State() {
    std::optional<Lines> answer = Command("state");
    if (!answer || answer->size() != 1) {
      ADD_FAILURE() << "no state answer";
      return json();
    }
    return json::parse((*answer)[0]);
  }

  // The exit status, or 128 + the signal; nothing after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 10s) {
    auto deadline = Clock::now() + timeout;
    while (!status_ && Clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else
        usleep(10000);
    }
    return status_;
  }

 private:
  std::optional<std::string> ReadLine(Clock::time_point deadline) {
    for (;;) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

TEST(HeadlessProtocol, StateOfAFreshProgram) {
  Child demo;
  ASSERT_TRUE(demo.started());
  json state = demo.State();
  EXPECT_EQ(state["foreground"], "Demo");
  EXPECT_EQ(state["focus"], json::parse(R"({"class": "SysListView32", "id": 2000})"));
  EXPECT_EQ(state["softkeys"], json::parse(R"({"left": "File", "right": "Action"})"));
  EXPECT_EQ(state["cursor"], "arrow");
  EXPECT_EQ(state["activations"], 0);
  EXPECT_TRUE(state["menu"].is_null());
  EXPECT_TRUE(state["dialog"].is_null());
  EXPECT_TRUE(state["messagebox"].is_null());
  EXPECT_EQ(state["list"]["columns"], json::parse(R"([{"text": "Name", "width": 64, "align": "left"},
                                                      {"text": "Size", "width": 36, "align": "right"},
                                                      {"text": "Path", "width": 76, "align": "left"}])"));
  EXPECT_EQ(state["list"]["rows"],
            json::parse(R"([["readme.txt", "1", ""], ["main.c", "12", "src"], ["logo.png", "30", "img"]])"));
  EXPECT_EQ(state["list"]["selected"], -1);
  bool mainShown = false;
  for (const json& w : state["windows"])
    if (w["class"] == "Demo") mainShown = w["title"] == "Demo" && w["visible"] == true;
  EXPECT_TRUE(mainShown) << state["windows"].dump();
}

// Commands written all at once are still taken one at a time, each when
// the program is idle again: the answers see every earlier effect.
TEST(HeadlessProtocol, BurstOfCommandsIsTakenInOrderWhenIdle) {
  Child demo;
  demo.Write("key SOFT1\nkey 1\nstate\nkey SOFT2\nstate\nscreen\n");
  EXPECT_EQ(demo.Answer(), Lines{});
  EXPECT_EQ(demo.Answer(), Lines{});
  std::optional<Lines> first = demo.Answer();
  ASSERT_TRUE(first && first->size() == 1);
  json open = json::parse((*first)[0]);
  EXPECT_EQ(open["dialog"],
            json::parse(R"({"id": 109, "controls": [{"class": "SysTreeView32", "id": 1000}]})"));
  EXPECT_EQ(open["softkeys"], json::parse(R"({"left": "OK", "right": "Back"})"));
  EXPECT_TRUE(open["menu"].is_null());
  EXPECT_EQ(demo.Answer(), Lines{});
  std::optional<Lines> second = demo.Answer();
  ASSERT_TRUE(second && second->size() == 1);
  json closed = json::parse((*second)[0]);
  EXPECT_TRUE(closed["dialog"].is_null());
  EXPECT_EQ(closed["foreground"], "Demo 40018") << "the dialog's result";
  std::optional<Lines> screen = demo.Answer();
  ASSERT_TRUE(screen);
  ASSERT_FALSE(screen->empty());
  EXPECT_NE(screen->front().find("Demo 40018"), std::string::npos) << "the title bar";
  EXPECT_NE(screen->back().find("File"), std::string::npos) << "the soft-key row";
  EXPECT_NE(screen->back().find("Action"), std::string::npos);
}

// A key's "." comes once everything the key set off is done, a slow command
// included.
TEST(HeadlessProtocol, KeyAnswerWaitsForItsEffects) {
  Child demo;
  ASSERT_TRUE(demo.Command("key SOFT2"));
  auto start = Clock::now();
  ASSERT_EQ(demo.Command("key 3"), Lines{});
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(demo.State()["foreground"], "Viewed");
}

TEST(HeadlessProtocol, MenuAndMessageBoxInTheState) {
  Child demo;
  demo.Command("key SOFT1");
  EXPECT_EQ(demo.State()["menu"], json::parse(R"(["Open...", "", "Exit"])"));
  demo.Command("key SOFT1");
  EXPECT_TRUE(demo.State()["menu"].is_null());
  demo.Command("key SOFT2");
  EXPECT_EQ(demo.State()["menu"],
            json::parse(R"(["Extract All...", "Extract Selected", "", "View Selected"])"));
  demo.Command("key 1");
  json box = demo.State();
  EXPECT_EQ(box["messagebox"], json::parse(R"({"text": "All extracted", "caption": "Demo"})"));
  EXPECT_TRUE(box["menu"].is_null());
  demo.Command("key ACTION");
  EXPECT_TRUE(demo.State()["messagebox"].is_null());
}

TEST(HeadlessProtocol, ErrorsAndBlankLines) {
  Child demo;
  EXPECT_EQ(demo.Command("bogus"), Lines{"error: unknown command: bogus"});
  EXPECT_EQ(demo.Command("key NOPE"), Lines{"error: unknown key: NOPE"});
  EXPECT_EQ(demo.Command("key"), Lines{"error: usage: key NAME"});
  EXPECT_EQ(demo.Command("type"), Lines{"error: usage: type TEXT"});
  EXPECT_EQ(demo.Command("type abc \xc3\xa9"), Lines{})
      << "typed text is answered with the closing line alone";
  EXPECT_EQ(demo.Command("screen now"), Lines{"error: unknown command: screen now"});
  demo.Write("\n   \n");
  std::optional<Lines> answer = demo.Command("  state  ");
  ASSERT_TRUE(answer && answer->size() == 1) << "blank lines get no answer";
  EXPECT_EQ(json::parse((*answer)[0])["foreground"], "Demo");
  EXPECT_EQ(demo.Command("key\tDOWN\r"), Lines{}) << "tabs and a carriage return are blanks";
}

TEST(HeadlessProtocol, ScreenIsTheCellGrid) {
  Child demo;
  std::optional<Lines> screen = demo.Command("screen");
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->size(), 220u / 12);
  for (const std::string& row : *screen) {
    size_t cells = 0;
    for (unsigned char c : row) cells += (c & 0xC0) != 0x80;  // UTF-8: count the first byte of each character
    EXPECT_EQ(cells, 176u / 5) << row;
  }
  EXPECT_EQ(screen->front().rfind("Demo", 0), 0u);
  EXPECT_NE((*screen)[2].find("readme.txt"), std::string::npos);
}

struct EndCase {
  const char* name;
  std::string before;  // commands answered before the input ends
  int answers;
};

class EndOfInput : public ::testing::TestWithParam<EndCase> {};

// Wherever the program waits (its main loop, a popup's, a dialog's or a
// message box's), the end of its input ends it at once with status 3.
TEST_P(EndOfInput, EndsTheProcessWithStatusThree) {
  Child demo;
  demo.Write(GetParam().before);
  for (int i = 0; i < GetParam().answers; ++i) ASSERT_TRUE(demo.Answer()) << i;
  demo.CloseInput();
  EXPECT_EQ(demo.Wait(), 3);
}

INSTANTIATE_TEST_SUITE_P(Where, EndOfInput,
                         ::testing::Values(EndCase{"MainLoop", "", 0}, EndCase{"Popup", "key SOFT1\n", 1},
                                           EndCase{"Dialog", "key SOFT1\nkey 1\n", 2},
                                           EndCase{"MessageBox", "key SOFT2\nkey 1\n", 2}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST(HeadlessProtocol, LastLineWithoutLineEndIsStillACommand) {
  Child demo;
  demo.Write("state");
  demo.CloseInput();
  std::optional<Lines> answer = demo.Answer();
  ASSERT_TRUE(answer && answer->size() == 1);
  EXPECT_EQ(json::parse((*answer)[0])["foreground"], "Demo");
  EXPECT_EQ(demo.Wait(), 3);
}

// File, Exit ends the program normally; the last key is still answered.
TEST(HeadlessProtocol, ExitAnswersTheLastKeyThenEnds) {
  Child demo;
  demo.Write("key SOFT1\nkey 2\n");
  EXPECT_EQ(demo.Answer(), Lines{});
  EXPECT_EQ(demo.Answer(), Lines{});
  EXPECT_EQ(demo.Wait(), 0);
}

}  // namespace
