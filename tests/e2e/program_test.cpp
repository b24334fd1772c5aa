// The whole program as a user meets it: the real executable on its own
// device, driven through the headless protocol, with the registry read back
// through ce-reg and a document opened through ce-open.
#include "program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One entry of a test archive. A name ending in a slash makes a folder entry, which gets no data.
struct Entry {
  std::string name;
  size_t size;  // ignored for folder entries
};

// Builds a zip whose entries keep the order given. The ASSERT macros need a function returning
// void and end only this function, so after a failure here the calling test still runs on.
void WriteZip(const fs::path& path, const std::vector<Entry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    // Method 0 and level 0 store the data uncompressed, and the nulls leave out extra fields and
    // the comment.
    ASSERT_EQ(zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    if (!e.name.ends_with('/')) {
      std::string data(e.size, 'x');
      // A file of size 0 skips the write but is still opened and closed, so it stays in the
      // archive as an empty entry.
      if (!data.empty()) {
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
      }
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the central directory. Without it the file would hold only local entries and a
  // reader would find no directory.
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Gives each test a fresh folder with one archive and one device home. Programs started on the
// same Home() find each other and share a registry, which is how a second start meets the first
// and how Reg reads what the program wrote.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("e2e");
    // The blank in the name matters: one test splits the path there to show that arguments are
    // joined again.
    archive_ = dir_ / "My Archive.zip";
    // The sizes probe the rounding of the Size column, which counts whole units of 1024 bytes
    // rounded down: 3000 shows 2, 1023 shows 0 and 2048 shows 2. The folder entry gets no row.
    WriteZip(archive_, {{"docs/", 0}, {"docs/a.txt", 3000}, {"readme.txt", 1023}, {"src/lib/util.c", 2048}});
  }
  // Programs held by a test body are destroyed when the body ends, which is before this runs, so
  // the folder goes after its users.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Home() const { return dir_ / "home"; }

  // Returned by pointer so that a test can end the program early with reset() and start another on
  // the same home.
  std::unique_ptr<Program> Start(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
    return std::make_unique<Program>(VANDRELISK_EXE, args, Home(), env);
  }

  // Waits until the program answers `state` (it is idle in a loop).
  static json Idle(Program& p) {
    // The function returns a value, so it can only use EXPECT: when no answer comes the failure is
    // recorded and the caller goes on with what it got.
    json s = p.State();
    EXPECT_TRUE(s.is_object()) << "the program did not answer";
    return s;
  }

  e2e::RunResult Reg(const std::vector<std::string>& args) { return e2e::Run(CE_REG_EXE, args, Home()); }

  static std::vector<int> Widths(const json& s) {
    std::vector<int> widths;
    for (const auto& c : s["list"]["columns"]) widths.push_back(c["width"].get<int>());
    return widths;
  }

  fs::path dir_;
  fs::path archive_;
};

TEST_F(ProgramTest, StartWithAnArchiveListsItsFilesAndWritesTheAssociation) {
  auto p = Start({archive_.string()});
  json s = Idle(*p);
  ASSERT_TRUE(s["list"].is_object());
  // Rows are name, size and folder, all as text, in the order of the archive. The path is split at
  // its last slash, so src/lib/util.c becomes util.c in src/lib.
  EXPECT_EQ(s["list"]["rows"],
            json::parse(R"([["a.txt","2","docs"],["readme.txt","0",""],["util.c","2","src/lib"]])"));
  auto widths = Widths(s);
  ASSERT_EQ(widths.size(), 3u);
  // readme.txt has ten characters, so the bound asks for at least 5 pixels for each.
  EXPECT_GE(widths[0], 5 * 10) << "Name fits readme.txt";
  // 64, 36 and 76 are the widths an empty list shows in the tests below, so a different value here
  // means the column was resized after filling.
  EXPECT_NE(widths[0], 64) << "Name was autosized";
  EXPECT_NE(widths[1], 36) << "Size was autosized";
  EXPECT_EQ(widths[2], 76) << "Path keeps its width";
  EXPECT_EQ(s["list"]["columns"][1]["align"], "right");
  EXPECT_EQ(s["focus"], json::parse(R"({"class":"SysListView32","id":2000})"));
  EXPECT_EQ(s["cursor"], "arrow");
  EXPECT_EQ(s["foreground"], "Vandrelisk 1.0");
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
  EXPECT_EQ(s["messagebox"], nullptr);

  auto cls = Reg({"query", "HKCR\\.zip"});
  EXPECT_EQ(cls.status, 0);
  EXPECT_EQ(cls.out, "zipfile\n");
  auto command = Reg({"query", "HKCR\\zipfile\\shell\\Open\\command"});
  // The %1 stands unquoted in the command. A path with a blank still works through it because the
  // program joins its arguments, as the next test shows.
  EXPECT_EQ(command.out, "\"" + fs::canonical(VANDRELISK_EXE).string() + "\" %1\n");
  auto settings = Reg({"export", "HKCU\\Software\\Tessmorn"});
  EXPECT_EQ(settings.status, 0);
  EXPECT_THAT(settings.out, HasSubstr("[HKEY_CURRENT_USER\\Software\\Tessmorn]"));
  // An exported value would appear as a line with an equals sign, so its absence means the key
  // exists but holds no values.
  EXPECT_THAT(settings.out, ::testing::Not(HasSubstr("=")));
}

TEST_F(ProgramTest, ArgumentsAreJoinedIntoOneCommandLineSoBlanksNeedNoQuotes) {
  std::string path = archive_.string();
  // Archive.zip itself has no blank, so the last one in the path is the one inside the file name.
  // The program gets one argument ending in My and another that is Archive.zip.
  size_t blank = path.rfind(' ');
  auto p = Start({path.substr(0, blank), path.substr(blank + 1)});
  json s = Idle(*p);
  EXPECT_EQ(s["list"]["rows"].size(), 3u);
  EXPECT_EQ(s["messagebox"], nullptr);
}

TEST_F(ProgramTest, ArchivesThatCannotBeOpenedShowNonValideOverTheWaitCursorThenAnEmptyList) {
  // Three ways to fail: a file that does not exist, a path whose added quotes are taken as part of
  // the name, and a file that begins like a zip but is none.
  for (const auto& args : std::vector<std::vector<std::string>>{{(dir_ / "missing.zip").string()},
                                                                {"\"" + archive_.string() + "\""},
                                                                {(dir_ / "not-an-archive.zip").string()}}) {
    SCOPED_TRACE(args[0]);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts.
    std::ofstream(dir_ / "not-an-archive.zip") << "PK but not really";
    // Each round gets an empty device. The program of the round before ended with its scope, so
    // nothing still uses the folder.
    fs::remove_all(Home());
    fs::create_directories(Home());
    auto p = Start(args);
    json s = Idle(*p);
    EXPECT_EQ(s["messagebox"], json::parse(R"({"text":"NON VALIDE","caption":"CREATION"})"));
    // The wait cursor stays up as long as the message box does. The arrow is expected only after
    // ACTION has closed the box.
    EXPECT_EQ(s["cursor"], "wait");
    EXPECT_EQ(s["softkeys"]["left"], "OK");
    ASSERT_TRUE(p->Key("ACTION"));
    s = Idle(*p);
    EXPECT_EQ(s["messagebox"], nullptr);
    EXPECT_EQ(s["cursor"], "arrow");
    EXPECT_TRUE(s["list"]["rows"].empty());
    // With no rows the columns keep their starting widths, as they do when no archive is named at
    // all.
    EXPECT_EQ(Widths(s), (std::vector<int>{64, 36, 76}));
    EXPECT_EQ(s["focus"]["class"], "SysListView32");
  }
}

TEST_F(ProgramTest, WithoutACommandLineNothingIsListedAndNothingIsShown) {
  auto p = Start({});
  json s = Idle(*p);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(s["cursor"], "arrow");
  EXPECT_TRUE(s["list"]["rows"].empty());
  EXPECT_EQ(Widths(s), (std::vector<int>{64, 36, 76}));
  EXPECT_EQ(s["focus"], json::parse(R"({"class":"SysListView32","id":2000})"));
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
}

TEST_F(ProgramTest, FileExitThroughTheSoftKeysEndsWithStatusZero) {
  auto p = Start({archive_.string()});
  Idle(*p);
  ASSERT_TRUE(p->Key("SOFT1"));
  json s = Idle(*p);
  // The empty string is the separator between menu items.
  EXPECT_EQ(s["menu"], json::parse(R"(["Open...","","Exit","Archive Info","Recover Entries..."])"));
  p->Key("DOWN");                // past the separator, to Exit
  // The answer is ignored on purpose, since none may come. The exit status in the next line is the
  // real check.
  p->Command("key ACTION", 3s);  // the program may end before it answers
  EXPECT_EQ(p->Wait(5s), 0);
}

TEST_F(ProgramTest, ASecondStartBringsTheFirstForwardAndEndsWithoutTouchingAnything) {
  auto first = Start({archive_.string()});
  json before = Idle(*first);
  // A snapshot of the whole registry, compared at the end to show that the later starts wrote
  // nothing.
  std::string registry = Reg({"export"}).out;
  // With a path, it is the archive listed already.
  for (const auto& args : std::vector<std::vector<std::string>>{{archive_.string()}, {}}) {
    auto t0 = std::chrono::steady_clock::now();
    auto second = e2e::Run(VANDRELISK_EXE, args, Home());
    EXPECT_EQ(second.status, 0);
    // A start that finds no window keeps trying for at least 2400 ms, as a later test shows, so 2
    // s separates a direct hit from a full round of retries.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "found at the first attempt";
  }
  json after = Idle(*first);
  // Both later starts count, the one with the path and the one without, even though neither
  // changes the list.
  EXPECT_EQ(after["activations"], 2);
  EXPECT_EQ(after["foreground"], "Vandrelisk 1.0");
  EXPECT_EQ(after["list"]["rows"], before["list"]["rows"]);
  EXPECT_EQ(Reg({"export"}).out, registry);
}

TEST_F(ProgramTest, EveryOneOfABurstOfSimultaneousStartsReachesTheFirst) {
  // More starts than a datagram queue holds (net.unix.max_dgram_qlen is
  // often 10): each one's request must be delivered and counted.
  constexpr int kStarts = 20;
  auto first = Start({archive_.string()});
  json before = Idle(*first);
  std::vector<std::thread> starts;
  // Sized before the threads start, so the vector never moves and each thread writes its own
  // element without a lock. The -1 would show a start that stored no status.
  std::vector<int> statuses(kStarts, -1);
  for (int i = 0; i < kStarts; ++i)
    starts.emplace_back([&, i] { statuses[i] = e2e::Run(VANDRELISK_EXE, {}, Home()).status; });
  // The joins must come before the statuses are read, and before the count is asked for, since by
  // then each start has ended.
  for (auto& t : starts) t.join();
  for (int status : statuses) EXPECT_EQ(status, 0);
  json after = Idle(*first);
  EXPECT_EQ(after["activations"], kStarts);
  EXPECT_EQ(after["list"]["rows"], before["list"]["rows"]);
}

// The processor time (user and system) that process `pid` has used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The line reads like "42 (name) S 1 ...". Searching for the last parenthesis also copes with a
  // name that holds one, and the 2 skips the parenthesis and the blank after it.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the name, which may hold blanks
  std::string field;
  long ticks = 0;
  // The text now begins at field 3, the state, so the counter starts at 3 to keep the field
  // numbers of proc(5). Fields 14 and 15 are the ones summed.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stol(field);  // utime, stime
  // Clock ticks to milliseconds: at 100 ticks a second, 25 ticks give 25 * 1000 / 100 = 250 ms.
  // Multiplying first keeps the fraction of a second.
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// A same-user process holding 1500 idle connections to the first
// instance's channel: the first neither spins nor goes deaf, with a
// descriptor limit below the flood and with the usual one.
TEST_F(ProgramTest, AFloodOfIdleConnectionsNeitherStopsAHandOverNorMakesTheFirstSpin) {
  const fs::path other = dir_ / "other.zip";
  WriteZip(other, {{"o.txt", 1}});
  // 0 means that the limit is left as it is. 1024 is below the 1500 connections of the flood, so
  // that round makes the first instance run out of descriptors.
  for (rlim_t descriptors : {rlim_t(1024), rlim_t(0)}) {
    SCOPED_TRACE(descriptors ? "1024 descriptors" : "the usual limit");
    rlimit usual{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
    rlimit lowered = usual;
    // The soft limit may not exceed the hard one, so a machine with a lower hard limit uses that
    // instead.
    if (descriptors) lowered.rlim_cur = std::min(descriptors, usual.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto first = Start({archive_.string()});  // inherits the limit
    // Restored at once, since the flood program started next inherits the limit too and needs 1500
    // descriptors of its own.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    ASSERT_EQ(Idle(*first)["list"]["rows"].size(), 3u);

    Program flood(FLOOD_EXE, {(Home() / "proc" / "1.sock").string(), "1500"}, Home());
    // An empty command makes the helper report: first that its connections are made, later how
    // many are still open.
    EXPECT_EQ(flood.Command(""), std::vector<std::string>{"ready 1500"});
    std::this_thread::sleep_for(200ms);  // the first has seen them
    const auto before = CpuTime(first->pid());
    std::this_thread::sleep_for(1s);
    // A process that spins would use close to 1000 ms of processor time in this second, one that
    // sleeps next to none. 200 ms leaves room for a slow machine.
    EXPECT_LT(CpuTime(first->pid()) - before, 200ms) << "the first instance spins";
    // Nothing else has woken the first since: it closes them on its own.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(flood.Command(""), std::vector<std::string>{"open 0"}) << "idle connections are closed";

    // The other archive has one row where the first had three, so the changed list proves that the
    // hand-over arrived after the flood.
    auto second = e2e::Run(VANDRELISK_EXE, {other.string()}, Home());
    EXPECT_EQ(second.status, 0);
    json s = Idle(*first);
    ASSERT_EQ(s["list"]["rows"].size(), 1u) << s["list"].dump();
    EXPECT_EQ(s["list"]["rows"][0][0], "o.txt");
    // Idle connections are not activations: only the real second start is counted.
    EXPECT_EQ(s["activations"], 1);
  }
}

// A second start that the first instance does not take says so on
// standard error, and still ends with 0.
TEST_F(ProgramTest, ASecondStartWhoseHandOverIsRefusedSaysSo) {
  Program fake(FAKE_INSTANCE_EXE, {"0"}, Home());  // its window answers WM_COPYDATA with 0
  // The second start may run only after this report. Earlier, it could find no running instance
  // and become the first itself.
  ASSERT_EQ(fake.Command(""), std::vector<std::string>{"named"});
  ASSERT_TRUE(fake.State().is_object());
  // The message goes to standard error, so the shell joins that to standard output, where
  // second.out can be compared with it. The program and path come in as $0 and $1, quoted so that
  // the blank in the path survives, and exec puts the program in the place of the shell.
  auto second =
      e2e::Run("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1", VANDRELISK_EXE, archive_.string()}, Home());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "vandrelisk: the running instance did not take the archive handed over to it\n");
  // The refused request did reach the window and was counted there.
  EXPECT_EQ(fake.State()["activations"], 1);
}

TEST_F(ProgramTest, ASecondStartWaitsForAFirstInstanceWhoseWindowComesLate) {
  // The argument is the delay in milliseconds before the window appears.
  Program fake(FAKE_INSTANCE_EXE, {"1200"}, Home());
  ASSERT_EQ(fake.Command(""), std::vector<std::string>{"named"});  // the window is not there yet
  auto t0 = std::chrono::steady_clock::now();
  auto second = e2e::Run(VANDRELISK_EXE, {archive_.string()}, Home());
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(second.status, 0);
  // The bound lies well below the 1200 ms delay because part of that delay may pass before the
  // second start begins to look.
  EXPECT_GE(took, 500ms) << "it had to wait for the window";
  json s = fake.State();
  EXPECT_EQ(s["activations"], 1);
  EXPECT_NE(Reg({"query", "HKCR\\.zip"}).status, 0) << "the second start wrote nothing";
}

TEST_F(ProgramTest, ASecondStartGivesUpAfterFiveAttemptsWhenTheWindowNeverComes) {
  // With -1 the window never appears, yet the instance still counts as running.
  Program fake(FAKE_INSTANCE_EXE, {"-1"}, Home());
  ASSERT_EQ(fake.Command(""), std::vector<std::string>{"named"});
  auto t0 = std::chrono::steady_clock::now();
  auto second = e2e::Run(VANDRELISK_EXE, {archive_.string()}, Home());
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(second.status, 0);
  // 2400 ms over five attempts is 480 ms for each. The upper bound allows for a slow machine but
  // fails a start that goes on trying.
  EXPECT_GE(took, 2400ms);
  EXPECT_LT(took, 6000ms);
}

TEST_F(ProgramTest, AStartAfterTheFirstWasKilledStartsNormally) {
  auto first = Start({archive_.string()});
  Idle(*first);
  // SIGKILL cannot be caught, so the first gets no chance to clean up. The next start must work
  // with whatever was left behind.
  kill(first->pid(), SIGKILL);
  // Waits for the end of the process, so that the next start cannot still meet it alive.
  first->Wait(5s);
  auto second = Start({archive_.string()});
  json s = Idle(*second);
  EXPECT_EQ(s["list"]["rows"].size(), 3u);
  EXPECT_EQ(s["activations"], 0);
}

TEST_F(ProgramTest, OpenShowsTheDialogWithItsTreeAndEitherSoftKeyClosesItListingNothing) {
  auto p = Start({archive_.string()});
  json before = Idle(*p);
  // SOFT1 is OK and SOFT2 is Back. The dialog opens with the listed archive selected, so OK opens
  // the same archive again and the rows are equal either way. The third round shows that the
  // dialog still works after Back.
  for (const char* key : {"SOFT1", "SOFT2", "SOFT1"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(p->Key("SOFT1"));
    ASSERT_TRUE(p->Key("1"));  // Open...
    json s = Idle(*p);
    ASSERT_TRUE(s["dialog"].is_object());
    EXPECT_EQ(s["dialog"]["id"], 109);
    EXPECT_EQ(s["dialog"]["controls"], json::parse(R"([{"class":"SysTreeView32","id":1000}])"));
    EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"OK","right":"Back"})"));
    ASSERT_TRUE(p->Key(key));
    s = Idle(*p);
    EXPECT_EQ(s["dialog"], nullptr);
    EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
    EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
    EXPECT_EQ(s["messagebox"], nullptr);
  }
}

// The Back key does what the Back soft key does: the dialog closes, the
// list stays, and the main window takes keys again.
TEST_F(ProgramTest, TheBackKeyClosesTheOpenDialogAsItsBackSoftKeyDoes) {
  auto p = Start({archive_.string()});
  json before = Idle(*p);
  p->Key("SOFT1");
  p->Key("1");
  // Moves the selection off the listed archive, so unchanged rows show that Back drops the choice.
  p->Key("DOWN");
  p->Key("BACK");
  json s = Idle(*p);
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
  EXPECT_EQ(s["messagebox"], nullptr);
  p->Key("SOFT1");
  EXPECT_EQ(Idle(*p)["menu"], json::parse(R"(["Open...","","Exit","Archive Info","Recover Entries..."])"));
}

TEST_F(ProgramTest, AnOpenDialogWithoutItsBarIsLeftWithBack) {
  // The number after the colon narrows the failure to the bar of the dialog. The bar of the main
  // window is still made, or the program would end at start-up as in the next test.
  auto p = Start({archive_.string()}, {"CE_FAIL=SHCreateMenuBar:110"});
  json before = Idle(*p);
  p->Key("SOFT1");
  p->Key("1");
  json s = Idle(*p);
  ASSERT_TRUE(s["dialog"].is_object());
  p->Key("SOFT1");  // the main window's bar is shown, but its window is disabled
  s = Idle(*p);
  EXPECT_EQ(s["menu"], nullptr);
  EXPECT_TRUE(s["dialog"].is_object());
  p->Key("BACK");
  s = Idle(*p);
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
  p->Key("SOFT1");
  EXPECT_EQ(Idle(*p)["menu"], json::parse(R"(["Open...","","Exit","Archive Info","Recover Entries..."])")) << "the main window takes keys again";
}

TEST_F(ProgramTest, StartUpFailuresEndSilentlyWithStatusZero) {
  for (const char* op : {"SHCreateMenuBar", "RegisterClassW", "CreateWindowExW", "CreateMutexW"}) {
    SCOPED_TRACE(op);
    // A fresh home for each failing call, so the registry check of one round cannot see keys from
    // another.
    fs::remove_all(Home());
    fs::create_directories(Home());
    auto r = e2e::Run(VANDRELISK_EXE, {archive_.string()}, Home(), {std::string("CE_FAIL=") + op});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "nothing was shown";
    EXPECT_NE(Reg({"query", "HKCR\\.zip"}).status, 0) << "the registry was not touched";
  }
}

TEST_F(ProgramTest, KeysThatCannotBeCreatedAreSkippedAndTheProgramGoesOn) {
  auto p = Start({archive_.string()}, {"CE_FAIL=RegCreateKeyExW"});
  json s = Idle(*p);
  EXPECT_EQ(s["list"]["rows"].size(), 3u);
  EXPECT_NE(Reg({"query", "HKCR\\.zip"}).status, 0);
}

TEST_F(ProgramTest, OpeningADocumentThroughTheAssociationStartsTheProgramOnIt) {
  // This run only writes the association to the registry. It must end before the document is
  // opened, or the new start would hand its path over to it.
  auto first = Start({});
  Idle(*first);
  first->Key("SOFT1");
  // Separators take no number, so Exit is 2 although it stands third in the menu.
  first->Key("2");  // Exit
  ASSERT_EQ(first->Wait(5s), 0);

  // The state asked for here is that of the program the opener started, reached through the
  // registered command with a path that holds a blank.
  Program opened(CE_OPEN_EXE, {archive_.string()}, Home());
  json s = opened.State();
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["list"]["rows"].size(), 3u);
  EXPECT_EQ(s["messagebox"], nullptr);
}

TEST_F(ProgramTest, EndOfInputEndsAHeadlessRunWithStatusThree) {
  auto p = Start({archive_.string()});
  Idle(*p);
  // With the first still running, the next start would hand its archive over and end with 0
  // instead.
  p.reset();  // the first instance is gone
  auto r = e2e::Run(VANDRELISK_EXE, {archive_.string()}, Home());
  EXPECT_EQ(r.status, 3);
}

// --- The Open dialog and the hand-over of a second start -------------------

class OpenDialogTest : public ProgramTest {
 protected:
  void SetUp() override {
    // The base must run first: it sets dir_, from which files_ is made.
    ProgramTest::SetUp();
    files_ = dir_ / "files";
    fs::create_directories(files_ / "Alpha");
    fs::create_directories(files_ / "sub" / "deeper");
    // The folder and the archive with a leading dot must both stay out of the tree.
    fs::create_directories(files_ / ".hidden");
    fs::create_directories(files_ / "vanishing");
    WriteZip(files_ / "b.zip", {{"b1.txt", 10}});
    // The capital ending shows that the match on the extension ignores case.
    WriteZip(files_ / "A.ZIP", {{"a1.txt", 10}, {"a2.txt", 2048}});
    WriteZip(files_ / "c.jar", {{"META-INF/MANIFEST.MF", 10}});
    WriteZip(files_ / ".hid.zip", {{"h.txt", 1}});
    WriteZip(files_ / "sub" / "in.docx", {{"word/document.xml", 3000}});
    std::ofstream(files_ / "notes.txt") << "not shown";
    // The tree goes by the name and does not look inside: this file is shown and fails only when
    // opened, while notes.txt is left out.
    std::ofstream(files_ / "fake.zip") << "not an archive";
    // A home outside files_, so that it shows up in the tree as a top-level item of its own.
    fs::create_directories(dir_ / "user");
  }

  std::unique_ptr<Program> StartOn(const fs::path& archive) {
    return Start({archive.string()}, {"HOME=" + (dir_ / "user").string()});
  }

  static json OpenDialog(Program& p) {
    p.Key("SOFT1");
    p.Key("1");  // Open...
    json s = Idle(p);
    EXPECT_TRUE(s["dialog"].is_object());
    return s;
  }

  // The texts of the items in view from top to bottom. Children of a collapsed folder are not
  // among them.
  static std::vector<std::string> Texts(const json& s) {
    std::vector<std::string> texts;
    for (const auto& item : s["tree"]["items"]) texts.push_back(item["text"]);
    return texts;
  }

  static std::string Selected(const json& s) {
    // The index is -1 when nothing is selected, which gives an empty string.
    int i = s["tree"]["selected"];
    return i < 0 ? "" : s["tree"]["items"][static_cast<size_t>(i)]["text"].get<std::string>();
  }

  // Moves the selection down or up to the visible item `text`.
  static void SelectItem(Program& p, const std::string& text) {
    // The state is read again before each key, so the distance is never guessed. From item 2 to
    // item 5 it sends DOWN three times and returns in the fourth round. The limit of 40 keeps a
    // selection that does not move from looping forever.
    for (int i = 0; i < 40; ++i) {
      json s = Idle(p);
      const auto texts = Texts(s);
      auto at = std::find(texts.begin(), texts.end(), text);
      ASSERT_NE(at, texts.end()) << text << " is not shown";
      int want = static_cast<int>(at - texts.begin());
      int now = s["tree"]["selected"];
      if (want == now) return;
      p.Key(want > now ? "DOWN" : "UP");
    }
    FAIL() << "could not reach " << text;
  }

  fs::path files_;
};

TEST_F(OpenDialogTest, OpensOnTheListedArchiveWithOnlyFoldersAndZipFilesInOrder) {
  auto p = StartOn(files_ / "b.zip");
  json s = OpenDialog(*p);
  // The folder of the listed archive comes first, opened, with its folders before its files. The
  // home folder and the root follow as collapsed top-level items.
  EXPECT_EQ(Texts(s),
            (std::vector<std::string>{files_.string(), "Alpha", "sub", "vanishing", "A.ZIP", "b.zip", "c.jar",
                                      "fake.zip", (dir_ / "user").string(), "/"}));
  EXPECT_EQ(Selected(s), "b.zip");
  EXPECT_EQ(s["tree"]["items"][0]["expanded"], true);
  EXPECT_EQ(s["tree"]["items"][0]["level"], 0);
  EXPECT_EQ(s["tree"]["items"][1]["level"], 1);
  EXPECT_EQ(s["tree"]["items"][1]["expanded"], false);
  EXPECT_EQ(s["focus"]["class"], "SysTreeView32");

  // Nothing listed: the home folder, expanded and selected.
  p.reset();
  // The home folder and the starting folder are the same here, so it appears once and only the
  // root follows.
  auto q = Start({}, {"HOME=" + files_.string()});
  s = OpenDialog(*q);
  EXPECT_EQ(Texts(s), (std::vector<std::string>{files_.string(), "Alpha", "sub", "vanishing", "A.ZIP",
                                                "b.zip", "c.jar", "fake.zip", "/"}));
  EXPECT_EQ(Selected(s), files_.string());
}

TEST_F(OpenDialogTest, ASubfolderIsReadWhenExpandedAndItsArchiveOpensWithOk) {
  auto p = StartOn(files_ / "b.zip");
  OpenDialog(*p);
  SelectItem(*p, "sub");
  p->Key("RIGHT");
  json s = Idle(*p);
  EXPECT_EQ(Texts(s),
            (std::vector<std::string>{files_.string(), "Alpha", "sub", "deeper", "in.docx", "vanishing",
                                      "A.ZIP", "b.zip", "c.jar", "fake.zip", (dir_ / "user").string(), "/"}));
  EXPECT_EQ(s["tree"]["items"][2]["expanded"], true);
  EXPECT_EQ(s["tree"]["items"][3]["level"], 2);
  // OK on a folder expands or collapses it; the dialog stays.
  p->Key("SOFT1");
  s = Idle(*p);
  EXPECT_TRUE(s["dialog"].is_object());
  EXPECT_EQ(s["tree"]["items"][2]["expanded"], false);
  // Opens the folder again, since SelectItem can only reach items in view.
  p->Key("SOFT1");
  SelectItem(*p, "in.docx");
  p->Key("SOFT1");
  s = Idle(*p);
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["document.xml","2","word"]])"));
  EXPECT_EQ(s["focus"]["class"], "SysListView32");

  // The next Open starts from the archive listed now, and Action opens too.
  s = OpenDialog(*p);
  // The tree now starts at sub, the folder of the archive just opened, and no longer at files_.
  EXPECT_EQ(Texts(s), (std::vector<std::string>{(files_ / "sub").string(), "deeper", "in.docx",
                                                (dir_ / "user").string(), "/"}));
  EXPECT_EQ(Selected(s), "in.docx");
  p->Key("ACTION");
  s = Idle(*p);
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["document.xml","2","word"]])"));
}

TEST_F(OpenDialogTest, NoRowOfTheListShowsThroughBelowTheDialog) {
  // The dialog ends a few pixels above the soft keys, inside the list's last row.
  std::vector<Entry> entries;
  // Twenty rows are more than enough to fill the list behind the dialog, so there is a row that
  // could show through.
  for (int i = 0; i < 20; ++i) entries.push_back({"row" + std::to_string(i) + ".txt", 1});
  WriteZip(files_ / "many.zip", entries);
  auto p = StartOn(files_ / "many.zip");
  Idle(*p);
  OpenDialog(*p);
  std::vector<std::string> screen = p->Screen();
  ASSERT_GE(screen.size(), 3u);
  // The last screen row holds the soft keys, so the one before it is just below the dialog and
  // must be blank.
  EXPECT_EQ(screen[screen.size() - 2].find_first_not_of(' '), std::string::npos)
      << "the row above the soft keys: " << screen[screen.size() - 2];
}

TEST_F(OpenDialogTest, BackKeepsTheListAndAnUnreadableFolderExpandsToNothing) {
  auto p = StartOn(files_ / "b.zip");
  json before = Idle(*p);
  OpenDialog(*p);
  fs::remove_all(files_ / "vanishing");  // shown, then gone before it is read
  SelectItem(*p, "vanishing");
  p->Key("RIGHT");
  // ACTION on a folder expands it as RIGHT does, so both ways meet the missing folder.
  p->Key("ACTION");
  json s = Idle(*p);
  // Ten is the number of items in the first test of this class, before anything is expanded.
  EXPECT_EQ(Texts(s).size(), 10u) << "nothing was added";
  EXPECT_EQ(s["messagebox"], nullptr) << "nothing is reported";
  EXPECT_EQ(Selected(s), "vanishing");
  p->Key("SOFT2");
  s = Idle(*p);
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
}

TEST_F(OpenDialogTest, AFileThatIsNoArchiveGivesNonValideAndAnOverLongPathIsNeverOpened) {
  // short.zip's path fits the 259 units; its neighbour's does not.
  ASSERT_LT(files_.string().size(), 200u);
  // The folder path comes to 241 characters: files_, a slash and the filler. With /short.zip it
  // has 251, within the limit. With the long name it has 366. The check above also keeps the
  // subtraction from wrapping below zero.
  const fs::path deep = files_ / std::string(240 - files_.string().size(), 'd');
  fs::create_directories(deep);
  WriteZip(deep / (std::string(120, 'z') + ".zip"), {{"z.txt", 1}});
  WriteZip(deep / "short.zip", {{"s.txt", 1}});
  auto p = StartOn(deep / "short.zip");
  json before = Idle(*p);
  json s = OpenDialog(*p);
  SelectItem(*p, std::string(120, 'z') + ".zip");
  p->Key("SOFT1");
  s = Idle(*p);
  EXPECT_EQ(s["messagebox"]["text"], "This path is too long to open (259 characters at most).");
  p->Key("ACTION");
  s = Idle(*p);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_TRUE(s["dialog"].is_object()) << "the dialog stays";
  EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
  p.reset();

  auto q = StartOn(files_ / "b.zip");
  OpenDialog(*q);
  SelectItem(*q, "fake.zip");
  q->Key("SOFT1");
  s = Idle(*q);
  // Unlike the path that is too long, a file that is no archive closes the dialog first and is
  // reported over the main window.
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["messagebox"], json::parse(R"({"text":"NON VALIDE","caption":"CREATION"})"));
}

TEST_F(OpenDialogTest, ASecondStartWithAPathListsItInTheFirstAlsoOverItsOpenDialog) {
  auto first = StartOn(files_ / "b.zip");
  Idle(*first);
  auto second = e2e::Run(VANDRELISK_EXE, {(files_ / "A.ZIP").string()}, Home());
  EXPECT_EQ(second.status, 0);
  json s = Idle(*first);
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["a1.txt","0",""],["a2.txt","2",""]])"));
  EXPECT_EQ(s["activations"], 1);

  OpenDialog(*first);
  second = e2e::Run(VANDRELISK_EXE, {(files_ / "sub" / "in.docx").string()}, Home());
  EXPECT_EQ(second.status, 0);
  s = Idle(*first);
  EXPECT_EQ(s["dialog"], nullptr) << "closed as with Back";
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["document.xml","2","word"]])"));

  // A start without a path only brings it forward.
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {}, Home()).status, 0);
  s = Idle(*first);
  // Three starts, three activations: a start counts whether or not it brings a path.
  EXPECT_EQ(s["activations"], 3);
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["document.xml","2","word"]])"));
}

TEST_F(OpenDialogTest, ASecondStartWithAPathClosesTheViewerOfTheArchiveListedBefore) {
  auto first = StartOn(files_ / "b.zip");
  Idle(*first);
  first->Key("DOWN");
  first->Key("SOFT2");
  first->Key("3");  // View Selected
  json s = Idle(*first);
  ASSERT_EQ(s["softkeys"], json::parse(R"({"left":"Hex","right":"Back"})")) << "the viewer is up";
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {(files_ / "A.ZIP").string()}, Home()).status, 0);
  s = Idle(*first);
  EXPECT_EQ(s["list"]["rows"], json::parse(R"([["a1.txt","0",""],["a2.txt","2",""]])"));
  // Looks through all windows, since a viewer left behind the list would not show in the soft keys
  // or the focus.
  for (const auto& w : s["windows"]) EXPECT_NE(w["class"], "VandreliskViewer") << s["windows"].dump();
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
  EXPECT_EQ(s["focus"], json::parse(R"({"class":"SysListView32","id":2000})"));
  // Row 2 of the screen is the first row of the list. The state could be right while old content
  // still covered it, so the drawn text is checked too.
  EXPECT_EQ(first->Screen().at(2).substr(0, 6), "a1.txt") << "the new list is what is seen";
}

// A path too long to open, handed over by a second start over the Open
// dialog, is said as the dialog says it; the list stays.
TEST_F(OpenDialogTest, ASecondStartWithAPathTooLongToOpenShowsTheOpenDialogsMessage) {
  auto first = StartOn(files_ / "b.zip");
  json before = Idle(*first);
  OpenDialog(*first);
  // The path has 1 + 300 + 4 = 305 characters. No such file exists, so the message must come from
  // the length alone.
  auto second = e2e::Run(VANDRELISK_EXE, {"/" + std::string(300, 'p') + ".zip"}, Home());
  EXPECT_EQ(second.status, 0);
  json s = Idle(*first);
  EXPECT_EQ(s["dialog"], nullptr) << "closed as with Back";
  EXPECT_EQ(
      s["messagebox"],
      json::parse(R"({"text":"This path is too long to open (259 characters at most).","caption":"Open"})"));
  first->Key("ACTION");
  s = Idle(*first);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
}

// Sends hand-overs that each break one rule and expects the list unchanged and no message. The
// last one keeps every rule and is taken, which shows that the helper works and the refusals come
// from the broken rules.
TEST_F(OpenDialogTest, AHandOverThatIsNotTheProgramsIsIgnored) {
  auto first = StartOn(files_ / "b.zip");
  json before = Idle(*first);
  const std::string archive = (files_ / "A.ZIP").string();
  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {{"forked", "41001", archive}, "refused"},   // claims a slot it does not own
           {{"device", "7", archive}, "answer 0"},      // not a command line
           {{"device", "41001", "A.ZIP"}, "answer 0"},  // not a whole path
           {{"unterminated", "41001", archive}, "answer 0"},
       }) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2].substr(0, 40));
    auto r = e2e::Run(HANDOVER_EXE, c.args, Home());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.answer + "\n");
    json s = Idle(*first);
    EXPECT_EQ(s["list"]["rows"], before["list"]["rows"]);
    EXPECT_EQ(s["messagebox"], nullptr);
  }
  auto r = e2e::Run(HANDOVER_EXE, {"device", "41001", archive}, Home());
  EXPECT_EQ(r.out, "answer 1\n") << "the same from a process of the device is taken";
  // A.ZIP has two entries and b.zip one, so the count tells which archive is listed.
  EXPECT_EQ(Idle(*first)["list"]["rows"].size(), 2u);
}

}  // namespace

namespace {

// The entry list searched from the keypad and by typed text, as a user of
// the device or of a keyboard would.
TEST_F(ProgramTest, TheKeypadAndTypedTextFindRowsByName) {
  auto p = Start({archive_.string()});
  Idle(*p);
  // The steps build on each other: each search starts from the row the step before left selected,
  // so their order matters.
  const struct {
    const char* command;
    int selected;
  } steps[] = {
      {"key 7", 1},  // pqrs: readme.txt
      {"key 8", 2},  // tuv: util.c
      {"key 2", 0},  // abc: a.txt, wrapping round
      {"key 5", 0},  // jkl: no name, nothing moves
      {"type util", 2},
  };
  for (const auto& s : steps) {
    // An empty answer means that the command was accepted without an error.
    EXPECT_EQ(p->Command(s.command), std::vector<std::string>{}) << s.command;
    EXPECT_EQ(p->State()["list"]["selected"], s.selected) << s.command;
  }
  // After a pause, typing starts a new prefix.
  std::this_thread::sleep_for(1100ms);
  // Without the pause the letters would be added to util and match no name. The capitals show that
  // the search ignores case.
  EXPECT_EQ(p->Command("type README"), std::vector<std::string>{});
  EXPECT_EQ(p->State()["list"]["selected"], 1);
}

}  // namespace
