// Extract All... and Extract Selected as a user meets them: the real
// executable on its own device, driven through the headless protocol, on
// archives built in the test, with the files it writes read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;
using namespace std::chrono_literals;
using vl::testing::ItemDefaultTime;
using vl::testing::ReadBytes;
using vl::testing::WriteBytes;
using vl::testing::WriteItems;

class ExtractE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("extract");
    fs::create_directories(dir_ / "data");
    archive_ = dir_ / "data" / "photos.zip";
    dest_ = dir_ / "data" / "photos";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start() {
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()},
                                     dir_ / "home");
  }

  // Waits until `pred` holds for the program's state; the program answers
  // between its steps of work.
  template <class Pred>
  static json WaitFor(Program& p, Pred pred, std::chrono::seconds limit = 120s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    json s;
    do {
      s = p.State();
      if (!s.is_object()) break;
      if (pred(s)) return s;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the state never came; last: " << s.dump();
    return s;
  }
  static bool HasBox(const json& s) { return s["messagebox"].is_object(); }
  static std::string BoxText(const json& s) {
    return s["messagebox"].is_object() ? s["messagebox"]["text"].get<std::string>() : "";
  }

  // Action, Extract All..., then OK in the destination dialog; returns the
  // state with the first message box.
  json ExtractAll(Program& p) {
    EXPECT_TRUE(p.Key("SOFT2"));
    EXPECT_TRUE(p.Key("1"));
    json s = p.State();
    EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"OK","right":"Back"})"));
    // The offered destination first and selected, though it may not exist.
    EXPECT_EQ(s["dialog"]["id"], 141);
    EXPECT_EQ(s["tree"]["items"][0]["text"], dest_.string());
    EXPECT_EQ(s["tree"]["selected"], 0);
    EXPECT_TRUE(p.Key("SOFT1"));
    return WaitFor(p, HasBox);
  }

  // Every path under the test folder but the device's, links marked '@'.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string rel = e.path().lexically_relative(dir_).string();
      if (rel.starts_with("home")) continue;
      if (e.is_symlink()) {
        rel += "@";
      } else if (e.is_directory()) {
        rel += "/";
      }
      names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void WriteLargeArchive(int count, size_t size) {
    ASSERT_TRUE(vl::testing::WriteLargeArchive(archive_.string(), count, size));
  }

  // Extract All... into the offered destination, until the progress window
  // shows (after half a second of work).
  static void StartLargeExtraction(Program& p) {
    ASSERT_TRUE(p.Key("SOFT2"));
    ASSERT_TRUE(p.Key("1"));
    ASSERT_TRUE(p.Key("SOFT1"));
    json s = WaitFor(p, [](const json& st) { return st["softkeys"]["right"] == "Cancel" || HasBox(st); });
    ASSERT_EQ(s["messagebox"], nullptr) << "the extraction ended before the progress window came";
    EXPECT_EQ(s["foreground"], "Extracting");
  }

  fs::path dir_;
  fs::path archive_;
  fs::path dest_;
};

TEST_F(ExtractE2eTest, ExtractAllWritesBytesFoldersAnEmptyFolderAndTimes) {
  std::string big(2 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(WriteItems(archive_.string(), {{"docs/", "", 040755},
                                             {"docs/a.txt", "alpha\n", 0100644, 0, 1234567890},
                                             {"empty/", ""},
                                             {"big.bin", big},
                                             {"docs/deep/b.txt", "beta", 0, 0, -1, false}}));
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "3 files and 2 folders written.");
  EXPECT_EQ(s["softkeys"]["left"], "OK");
  ASSERT_TRUE(p->Key("ACTION"));
  EXPECT_EQ(p->State()["messagebox"], nullptr);
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{"data/", "data/photos.zip", "data/photos/", "data/photos/big.bin",
                                      "data/photos/docs/", "data/photos/docs/a.txt", "data/photos/docs/deep/",
                                      "data/photos/docs/deep/b.txt", "data/photos/empty/"}));
  EXPECT_EQ(ReadBytes((dest_ / "docs/a.txt").string()), "alpha\n");
  EXPECT_EQ(ReadBytes((dest_ / "big.bin").string()), big);
  EXPECT_EQ(ReadBytes((dest_ / "docs/deep/b.txt").string()), "beta");
  struct stat st;
  ASSERT_EQ(stat((dest_ / "docs/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);  // the extended timestamp
  ASSERT_EQ(stat((dest_ / "big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, ItemDefaultTime());  // the DOS time, as local time
}

TEST_F(ExtractE2eTest, TheDestinationDialogTakesAnotherFolderOrBack) {
  ASSERT_TRUE(WriteItems(archive_.string(), {{"a.txt", "a"}}));
  fs::create_directories(dir_ / "data" / "target");
  std::ofstream(dir_ / "data" / "not-a-folder.txt") << "x";
  auto p = Start();
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  json s = p->State();
  ASSERT_TRUE(s["tree"].is_object());
  std::vector<std::string> texts;
  for (const auto& item : s["tree"]["items"]) texts.push_back(item["text"].get<std::string>());
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], (dir_ / "data").string());  // the archive's folder, expanded: folders only
  EXPECT_EQ(texts[2], "target");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "not-a-folder.txt"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "photos.zip"), 0);
  ASSERT_TRUE(p->Key("BACK"));
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_FALSE(fs::exists(dest_));

  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("DOWN"));
  ASSERT_TRUE(p->Key("DOWN"));
  EXPECT_EQ(p->State()["tree"]["selected"], 2);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written.");
  EXPECT_EQ(ReadBytes((dir_ / "data" / "target" / "a.txt").string()), "a");
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(ExtractE2eTest, AHostileArchiveWritesNothingOutsideTheDestination) {
  ASSERT_TRUE(WriteItems(archive_.string(), {{"../up.txt", "x"},
                                             {"..\\up2.txt", "x"},
                                             {"a/../../up3.txt", "x"},
                                             {(dir_ / "abs.txt").string(), "x"},
                                             {"link", "../..", 0120777},
                                             {"link/through.txt", "x"},
                                             {"planted/p.txt", "x"},
                                             {"ok.txt", "fine"}}));
  fs::create_directories(dest_);
  fs::create_directories(dir_ / "outside");
  fs::create_directory_symlink(dir_ / "outside", dest_ / "planted");
  auto p = Start();
  json s = ExtractAll(*p);
  std::string text = BoxText(s);
  EXPECT_TRUE(text.starts_with("2 files written.")) << text;
  EXPECT_NE(text.find("4 unsafe name: ../up.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("2 link: link, planted/p.txt"), std::string::npos) << text;
  EXPECT_EQ(Tree(), (std::vector<std::string>{"data/", "data/photos.zip", "data/photos/", "data/photos/link/",
                                              "data/photos/link/through.txt", "data/photos/ok.txt",
                                              "data/photos/planted@", "outside/"}));
}

TEST_F(ExtractE2eTest, ADamagedEntryLeavesNoFileAndTheOthersAreWritten) {
  std::string data(100000, 'q');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  ASSERT_TRUE(WriteItems(archive_.string(), {{"first.txt", "one"}, {"bad.bin", data}, {"last.txt", "two"}}));
  std::string bytes = ReadBytes(archive_.string());
  size_t local = bytes.find("bad.bin");
  ASSERT_NE(local, std::string::npos);
  bytes[local + 7 + 200] ^= 0x5A;  // inside the deflated data
  ASSERT_TRUE(WriteBytes(archive_.string(), bytes));
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "2 files written.\n1 not written:\n1 damaged: bad.bin");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"data/", "data/photos.zip", "data/photos/",
                                              "data/photos/first.txt", "data/photos/last.txt"}));
}

TEST_F(ExtractE2eTest, TheReplacePromptWithBackKeepsTheUsersFile) {
  ASSERT_TRUE(WriteItems(archive_.string(), {{"d/x.txt", "from the archive"}, {"y.txt", "y"}}));
  fs::create_directories(dest_ / "d");
  ASSERT_TRUE(WriteBytes((dest_ / "d/x.txt").string(), "the user's own"));
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "Replace d/x.txt?");
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"Yes","right":"No"})"));
  ASSERT_TRUE(p->Key("BACK"));  // Cancel: nothing replaced, nothing more written
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "0 files written; stopped.\n1 not written:\n1 exists, kept: d/x.txt");
  EXPECT_EQ(ReadBytes((dest_ / "d/x.txt").string()), "the user's own");
  EXPECT_FALSE(fs::exists(dest_ / "y.txt"));
  ASSERT_TRUE(p->Key("ACTION"));

  // No keeps it and goes on; Yes replaces.
  s = ExtractAll(*p);
  ASSERT_TRUE(p->Key("SOFT2"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written.\n1 not written:\n1 exists, kept: d/x.txt");
  EXPECT_EQ(ReadBytes((dest_ / "d/x.txt").string()), "the user's own");
  EXPECT_EQ(ReadBytes((dest_ / "y.txt").string()), "y");
  ASSERT_TRUE(p->Key("ACTION"));
  fs::remove(dest_ / "y.txt");
  s = ExtractAll(*p);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written.");
  EXPECT_EQ(ReadBytes((dest_ / "d/x.txt").string()), "from the archive");
}

TEST_F(ExtractE2eTest, CancelDuringALargeExtractionLeavesOnlyWholeFiles) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(24, 48 << 20));
  auto p = Start();
  ASSERT_NO_FATAL_FAILURE(StartLargeExtraction(*p));
  std::string screen;
  for (const std::string& line : p->Screen()) screen += line + "\n";
  EXPECT_NE(screen.find("part"), std::string::npos) << "the entry's name:\n" << screen;
  EXPECT_NE(screen.find("\u2591"), std::string::npos) << "the bar, not yet full:\n" << screen;
  ASSERT_TRUE(p->Key("SOFT2"));
  json s = WaitFor(*p, HasBox);
  std::string text = BoxText(s);
  EXPECT_NE(text.find("; stopped."), std::string::npos) << text;
  int whole = 0;
  for (const auto& e : fs::directory_iterator(dest_)) {
    std::string name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 48u << 20) << name;
    ++whole;
  }
  EXPECT_LT(whole, 24);
  EXPECT_TRUE(text.starts_with(std::to_string(whole) + " file")) << text;
  // The progress window gone, the main window is in front again, with its
  // title on the bar.
  ASSERT_TRUE(p->Key("ACTION"));
  s = p->State();
  EXPECT_EQ(s["foreground"], "Vandrelisk 1.0");
  EXPECT_NE(p->Screen().at(0).find("Vandrelisk 1.0"), std::string::npos);
}

// Made by Info-ZIP's zip: the packaged minizip writes no real cipher.
TEST_F(ExtractE2eTest, EncryptedEntriesAskForThePasswordOnce) {
  ASSERT_TRUE(WriteBytes((dir_ / "s.txt").string(), "secret"));
  ASSERT_TRUE(WriteBytes((dir_ / "t.txt").string(), "text"));
  std::string command = "cd '" + dir_.string() + "' && zip -q -P 1234 '" + archive_.string() +
                        "' s.txt t.txt && rm s.txt t.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto p = Start();
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("SOFT1"));
  json s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object() || HasBox(st); });
  ASSERT_TRUE(s["dialog"].is_object()) << s.dump();
  EXPECT_EQ(s["dialog"]["id"], 122) << "the password dialog";
  for (const char* key : {"1", "2", "3", "4", "SOFT1"}) ASSERT_TRUE(p->Key(key));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written.");
  EXPECT_EQ(ReadBytes((dest_ / "s.txt").string()), "secret");
  EXPECT_EQ(ReadBytes((dest_ / "t.txt").string()), "text");
}

TEST_F(ExtractE2eTest, TheEndOfTheInputDuringAnExtractionLeavesNoTemporaryFile) {
  // Entries large enough that the input ends in the middle of one.
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(6, 256 << 20));
  auto p = Start();
  ASSERT_NO_FATAL_FAILURE(StartLargeExtraction(*p));
  p->CloseInput();
  EXPECT_EQ(p->Wait(60s), 3);
  for (const auto& e : fs::directory_iterator(dest_)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 256u << 20) << name;
  }
}

// A second start hands its archive over while an extraction runs: it ends
// with 0 at once, but the archive being extracted stays listed, and the
// extraction keeps its own archive, destination and summary, until it ends.
TEST_F(ExtractE2eTest, AnArchiveHandedOverDuringAnExtractionIsListedOnlyOnceItEnded) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(24, 48 << 20));
  const fs::path other = dir_ / "data" / "other.zip";
  ASSERT_TRUE(WriteItems(other.string(), {{"o.txt", "other"}}));
  auto p = Start();
  const json listed = p->State()["list"]["rows"];
  ASSERT_NO_FATAL_FAILURE(StartLargeExtraction(*p));
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {other.string()}, dir_ / "home").status, 0);
  json s = p->State();
  ASSERT_EQ(s["softkeys"]["right"], "Cancel") << "the extraction ended before the test could look";
  EXPECT_EQ(s["list"]["rows"], listed);
  std::string screen;
  for (const std::string& line : p->Screen()) screen += line + "\n";
  EXPECT_NE(screen.find("Extracting..."), std::string::npos) << "the progress window stays in front:\n"
                                                             << screen;
  ASSERT_TRUE(p->Key("SOFT2"));  // Cancel
  s = WaitFor(*p, HasBox);
  std::string text = BoxText(s);
  EXPECT_NE(text.find("; stopped."), std::string::npos) << text;
  EXPECT_EQ(s["list"]["rows"], listed) << "still under the summary";
  ASSERT_TRUE(p->Key("ACTION"));
  s = p->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  ASSERT_EQ(s["list"]["rows"].size(), 1u) << s["list"].dump();
  EXPECT_EQ(s["list"]["rows"][0][0], "o.txt");
  for (const auto& e : fs::directory_iterator(dest_)) {
    std::string name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 48u << 20) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "data" / "other"));
}

// The same over the password dialog and the replace prompt: the password
// typed is kept for the archive it opened, not for the one handed over.
TEST_F(ExtractE2eTest, AnArchiveHandedOverAtThePasswordOrReplaceQuestionWaitsForTheExtraction) {
  ASSERT_TRUE(WriteBytes((dir_ / "s.txt").string(), "secret"));
  ASSERT_TRUE(WriteBytes((dir_ / "t.txt").string(), "text"));
  ASSERT_TRUE(WriteBytes((dir_ / "o.txt").string(), "other"));
  const fs::path other = dir_ / "data" / "other.zip";
  std::string command = "cd '" + dir_.string() + "' && zip -q -P 1234 '" + archive_.string() +
                        "' s.txt t.txt && zip -q -P 1234 '" + other.string() +
                        "' o.txt && rm s.txt t.txt o.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::create_directories(dest_);
  ASSERT_TRUE(WriteBytes((dest_ / "t.txt").string(), "the user's own"));
  auto p = Start();
  const json listed = p->State()["list"]["rows"];
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("SOFT1"));
  json s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object() || HasBox(st); });
  ASSERT_EQ(s["dialog"]["id"], 122) << "the password dialog";
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {other.string()}, dir_ / "home").status, 0);
  s = p->State();
  EXPECT_EQ(s["dialog"]["id"], 122);
  EXPECT_EQ(s["list"]["rows"], listed);
  for (const char* key : {"1", "2", "3", "4", "SOFT1"}) ASSERT_TRUE(p->Key(key));
  s = WaitFor(*p, HasBox);
  ASSERT_EQ(BoxText(s), "Replace t.txt?");
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {other.string()}, dir_ / "home").status, 0);
  s = p->State();
  EXPECT_EQ(BoxText(s), "Replace t.txt?");
  EXPECT_EQ(s["list"]["rows"], listed);
  ASSERT_TRUE(p->Key("SOFT1"));  // Yes
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written.");
  EXPECT_EQ(s["list"]["rows"], listed);
  EXPECT_EQ(ReadBytes((dest_ / "s.txt").string()), "secret");
  EXPECT_EQ(ReadBytes((dest_ / "t.txt").string()), "text");
  ASSERT_TRUE(p->Key("ACTION"));
  s = p->State();
  ASSERT_EQ(s["list"]["rows"].size(), 1u) << s["list"].dump();
  EXPECT_EQ(s["list"]["rows"][0][0], "o.txt");

  // The other archive's entry asks for its own password.
  ASSERT_TRUE(p->Key("DOWN"));
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("3"));  // View Selected
  s = p->State();
  ASSERT_TRUE(s["dialog"].is_object()) << s.dump();
  EXPECT_EQ(s["dialog"]["id"], 122);
}

// Keys pressed faster than the work between two prompts runs wait for
// the next prompt; none is lost. The screen taken while the work runs shows
// what the state says: no prompt.
TEST_F(ExtractE2eTest, KeysPressedBetweenTwoReplacePromptsWaitForTheNextPrompt) {
  const std::string big(64 << 20, '\0');  // work between the first two prompts
  ASSERT_TRUE(WriteItems(archive_.string(),
                         {{"a.txt", "new a"}, {"big.bin", big}, {"b.txt", "new b"}, {"c.txt", "new c"}}));
  fs::create_directories(dest_);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    ASSERT_TRUE(WriteBytes((dest_ / name).string(), "old"));
  auto p = Start();
  json s = ExtractAll(*p);
  ASSERT_EQ(BoxText(s), "Replace a.txt?");
  ASSERT_TRUE(p->Key("SOFT1"));  // Yes, the left soft key
  s = p->State();
  const std::vector<std::string> screen = p->Screen();
  const bool shown = std::any_of(screen.begin(), screen.end(), [](const std::string& row) {
    return row.find("Replace") != std::string::npos;
  });
  EXPECT_EQ(shown, HasBox(s)) << "the screen and the state tell of different moments";
  ASSERT_TRUE(p->Keys({"SOFT1", "SOFT1"}));  // Yes, Yes, as fast as they come
  s = WaitFor(
      *p, [](const json& st) { return BoxText(st).find("written") != std::string::npos; }, 20s);
  EXPECT_EQ(BoxText(s), "4 files written.");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_EQ(ReadBytes((dest_ / name).string()), std::string("new ") + name[0]) << name;
}

TEST_F(ExtractE2eTest, ExtractSelectedWritesTheSelectedOfTwoSameNamedEntries) {
  ASSERT_TRUE(
      WriteItems(archive_.string(), {{"same.txt", "first"}, {"same.txt", "second"}, {"other.txt", "o"}}));
  auto p = Start();
  ASSERT_TRUE(p->Key("DOWN"));
  ASSERT_TRUE(p->Key("DOWN"));
  EXPECT_EQ(p->State()["list"]["selected"], 1);
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("2"));  // Extract Selected: no question asked
  json s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written.");
  EXPECT_EQ(ReadBytes((dest_ / "same.txt").string()), "second");
  EXPECT_FALSE(fs::exists(dest_ / "other.txt"));
}

}  // namespace
