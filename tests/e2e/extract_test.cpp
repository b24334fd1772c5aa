// Extract All... and Extract Selected as a user meets them: the real
// executable on its own device, driven through the headless protocol, on
// archives built in the test, with the files it writes read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "wait.h"
#include "res/resource.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::BoxText;
using e2e::HasBox;
using e2e::IsDialog;
using e2e::Program;
using e2e::WaitFor;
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

  // The text of a static control of the dialog that is up.
  static std::string DialogText(const json& s, int id) {
    if (!s["dialog"].is_object()) return "";
    for (const auto& c : s["dialog"]["controls"])
      if (c["id"] == id && c.contains("text")) return c["text"].get<std::string>();
    return "";
  }
  // The replace prompt's question, its first line.
  static std::string Question(const json& s) {
    std::string text = DialogText(s, IDC_REPLACE_PROMPT);
    return text.substr(0, text.find('\n'));
  }

  // Action, Extract All..., then OK in the destination dialog; returns the
  // state with the first message box.
  json ExtractAll(Program& p) {
    EXPECT_TRUE(p.Key("SOFT2"));
    EXPECT_TRUE(p.Key("1"));
    json s = p.State();
    EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"OK","right":"Menu"})"));
    // The offered destination first and selected, though it may not exist.
    EXPECT_EQ(s["dialog"]["id"], IDD_EXTRACTTO);
    EXPECT_EQ(s["tree"]["items"][0]["text"], dest_.string());
    EXPECT_EQ(s["tree"]["selected"], 0);
    EXPECT_TRUE(p.Key("SOFT1"));
    return WaitFor(p, [](const json& st) { return HasBox(st) || IsDialog(st, IDD_REPLACE); });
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
  EXPECT_EQ(BoxText(s), "3 files and 2 folders written to " + dest_.string() + ".");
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
  for (const char* key : {"SOFT2", "1", "SOFT2", "2"}) ASSERT_TRUE(p->Key(key));  // Menu, Back
  EXPECT_EQ(p->State()["dialog"], nullptr);

  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("DOWN"));
  ASSERT_TRUE(p->Key("DOWN"));
  EXPECT_EQ(p->State()["tree"]["selected"], 2);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written to " + (dir_ / "data" / "target").string() + ".");
  EXPECT_EQ(ReadBytes((dir_ / "data" / "target" / "a.txt").string()), "a");
  EXPECT_FALSE(fs::exists(dest_));
}

// An archive without entries, as zip and Python write it (the end record
// alone, with or without a comment): nothing to offer a folder for.
TEST_F(ExtractE2eTest, ExtractAllOnAnEmptyArchiveSaysThereIsNothingToExtract) {
  const std::string end("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  const std::string archives[] = {end + std::string(2, '\0'), end + std::string("\x05\0", 2) + "empty"};
  for (const std::string& bytes : archives) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(WriteBytes(archive_.string(), bytes));
    auto p = Start();
    ASSERT_EQ(p->State()["list"]["rows"].size(), 0u);
    ASSERT_TRUE(p->Key("SOFT2"));
    ASSERT_TRUE(p->Key("1"));
    json s = p->State();
    EXPECT_EQ(s["dialog"], nullptr);
    EXPECT_EQ(s["messagebox"], json::parse(R"({"text":"The archive holds nothing to extract.","caption":"Extract"})"));
    ASSERT_TRUE(p->Key("ACTION"));
    EXPECT_EQ(p->State()["messagebox"], nullptr);
    EXPECT_FALSE(fs::exists(dest_));
  }
}

// "Extract to:" on an archive several folders deep: the offered folder and
// the archive's folder are whole paths too long for the tree; each shows
// its end after "...", so the two read apart.
TEST_F(ExtractE2eTest, ExtractToShowsTheEndOfAPathTooLongForTheTree) {
  const fs::path folder = dir_ / "data" / "deep" / "Photographs_from_the_trip_north";
  fs::create_directories(folder);
  archive_ = folder / "album.zip";
  ASSERT_TRUE(WriteItems(archive_.string(), {{"a.txt", "a"}}));
  auto p = Start();
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  json s = p->State();
  ASSERT_EQ(s["tree"]["items"][0]["text"], (folder / "album").string());  // the item keeps its whole path
  ASSERT_EQ(s["tree"]["items"][1]["text"], folder.string());
  std::vector<std::string> rows;
  for (std::string row : p->Screen()) {
    row = row.substr(0, row.rfind("\u2502"));  // the tree's frame on the right
    if (row.find("...") != std::string::npos) rows.push_back(row);
  }
  ASSERT_GE(rows.size(), 2u) << "both paths are cut at their start";
  EXPECT_TRUE(rows[0].ends_with("_north/album")) << rows[0];
  EXPECT_TRUE(rows[1].ends_with("_trip_north")) << rows[1];
  for (const std::string& row : rows) EXPECT_EQ(row.find(dir_.string().substr(0, 8)), std::string::npos) << row;
  ASSERT_TRUE(p->Key("BACK"));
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
  EXPECT_TRUE(text.starts_with("2 files written to " + dest_.string() + ".")) << text;
  EXPECT_NE(text.find("4 unsafe name: ../up.txt"), std::string::npos) << text;
  // The link entry is looked at once every file is written, so it comes last.
  EXPECT_NE(text.find("2 link: planted/p.txt, link"), std::string::npos) << text;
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
  EXPECT_EQ(BoxText(s), "2 files written to " + dest_.string() + ".\n1 not written:\n1 damaged: bad.bin");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"data/", "data/photos.zip", "data/photos/",
                                              "data/photos/first.txt", "data/photos/last.txt"}));
}

// Each answer of the replace prompt, one extraction after another in the
// same program: an answer "to all" holds for the rest of its extraction
// only, so the next extraction asks again.
TEST_F(ExtractE2eTest, TheReplacePromptsAnswersYesNoToAllAndCancel) {
  ASSERT_TRUE(
      WriteItems(archive_.string(), {{"new.txt", "N"}, {"a.txt", "A"}, {"d/b.txt", "B"}, {"c.txt", "C"}}));
  const std::string to = " written to " + dest_.string();
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> answers;  // the keys for each prompt, in order
    std::string a, b, c;                            // what the three files hold afterwards
    std::string summary;
  };
  const Case cases[] = {
      {"Yes, No, Action",
       {{"SOFT1"}, {"SOFT2", "1"}, {"ACTION"}},
       "A",
       "old",
       "C",
       "3 files" + to + ".\n1 not written:\n1 already there, kept: d/b.txt"},
      {"Yes to all", {{"SOFT2", "2"}}, "A", "B", "C", "4 files" + to + "."},
      {"No to all",
       {{"SOFT2", "3"}},
       "old",
       "old",
       "old",
       "1 file" + to + ".\n3 not written:\n3 already there, kept: a.txt, d/b.txt, c.txt"},
      {"Cancel",
       {{"SOFT2", "4"}},
       "old",
       "old",
       "old",
       "1 file" + to + "; stopped.\n1 not written:\n1 already there, kept: a.txt"},
      {"Back",
       {{"BACK"}},
       "old",
       "old",
       "old",
       "1 file" + to + "; stopped.\n1 not written:\n1 already there, kept: a.txt"},
      // The keys 1 to 5 on the prompt itself, without the menu.
      {"1, 2, 1",
       {{"1"}, {"2"}, {"1"}},
       "A",
       "old",
       "C",
       "3 files" + to + ".\n1 not written:\n1 already there, kept: d/b.txt"},
      {"3", {{"3"}}, "A", "B", "C", "4 files" + to + "."},
      {"4",
       {{"4"}},
       "old",
       "old",
       "old",
       "1 file" + to + ".\n3 not written:\n3 already there, kept: a.txt, d/b.txt, c.txt"},
      {"5",
       {{"5"}},
       "old",
       "old",
       "old",
       "1 file" + to + "; stopped.\n1 not written:\n1 already there, kept: a.txt"},
  };
  // The file there and the entry, each by its size and local time.
  const time_t oldTime = 1600000007;
  auto local = [](time_t t) {
    char text[32];
    struct tm tm {};
    localtime_r(&t, &tm);
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(text);
  };
  auto p = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_ / "d");
    for (const char* name : {"a.txt", "d/b.txt", "c.txt"}) {
      ASSERT_TRUE(WriteBytes((dest_ / name).string(), "old"));
      struct timespec times[2] = {{oldTime, 0}, {oldTime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dest_ / name).c_str(), times, 0), 0);
    }
    ASSERT_TRUE(p->Key("SOFT2"));
    ASSERT_TRUE(p->Key("1"));
    ASSERT_TRUE(p->Key("SOFT1"));
    const char* asked[] = {"a.txt", "d/b.txt", "c.txt"};
    json s;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object() || HasBox(st); });
      ASSERT_EQ(s["dialog"]["id"], IDD_REPLACE) << s.dump();
      EXPECT_EQ(DialogText(s, IDC_REPLACE_PROMPT),
                std::string("Replace ") + asked[i] + "?\n\nThe file there:\n3 bytes, " + local(oldTime) +
                    "\nThe entry:\n1 byte, " + local(ItemDefaultTime()) +
                    "\n\n1 Yes, 2 No, 3 Yes to all, 4 No to all, 5 Cancel");
      EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"Yes","right":"Menu"})"));
      for (const std::string& key : c.answers[i]) {
        ASSERT_TRUE(p->Key(key));
        if (key == "SOFT2") {
          EXPECT_EQ(p->State()["menu"], json::parse(R"(["No","Yes to all","No to all","Cancel"])"));
        }
      }
    }
    // No further prompt: the next window is the summary.
    s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object() || HasBox(st); });
    EXPECT_EQ(s["dialog"], nullptr) << s.dump();
    EXPECT_EQ(BoxText(s), c.summary);
    EXPECT_EQ(ReadBytes((dest_ / "new.txt").string()), "N");
    EXPECT_EQ(ReadBytes((dest_ / "a.txt").string()), c.a);
    EXPECT_EQ(ReadBytes((dest_ / "d/b.txt").string()), c.b);
    EXPECT_EQ(ReadBytes((dest_ / "c.txt").string()), c.c);
    ASSERT_TRUE(p->Key("ACTION"));
  }
}

TEST_F(ExtractE2eTest, CancelDuringALargeExtractionLeavesOnlyWholeFiles) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(24, 128 << 20));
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
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dest_, ec)) {
    std::string name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 128u << 20) << name;
    ++whole;
  }
  EXPECT_LT(whole, 24);
  // The destination the job made goes when it was left empty.
  EXPECT_EQ(fs::exists(dest_), whole > 0);
  EXPECT_TRUE(text.starts_with(std::to_string(whole) + " file")) << text;
  // The progress window gone, the main window is in front again, with its
  // title on the bar.
  ASSERT_TRUE(p->Key("ACTION"));
  s = p->State();
  EXPECT_EQ(s["foreground"], "Vandrelisk 1.0");
  EXPECT_NE(p->Screen().at(0).find("Vandrelisk 1.0"), std::string::npos);
}

// The progress window counts the files done of all and the bytes' per
// cent, both only growing, and once the work has gone on for a few seconds
// the time left; the summary then counts every file.
TEST_F(ExtractE2eTest, TheProgressWindowCountsFilesBytesAndTheTimeLeft) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(12, 128 << 20));
  auto p = Start();
  ASSERT_NO_FATAL_FAILURE(StartLargeExtraction(*p));
  const auto shown = std::chrono::steady_clock::now();
  int lastFiles = -1, lastPercent = -1, counts = 0;
  bool left = false;
  bool longEnough = false;  // the window was still up well after the time left is known
  json s;
  for (;;) {
    s = p->State();
    if (!s.is_object() || HasBox(s)) break;
    const std::vector<std::string> screen = p->Screen();
    for (size_t i = 0; i < screen.size(); ++i) {
      int files = -1, percent = -1;
      if (sscanf(screen[i].c_str(), " %d of 12 files, %d%%", &files, &percent) != 2) continue;
      ++counts;
      EXPECT_GE(files, lastFiles);
      EXPECT_GE(percent, lastPercent);
      EXPECT_LE(percent, 100);
      lastFiles = files;
      lastPercent = percent;
      if (i + 1 < screen.size() && screen[i + 1].find(" left") != std::string::npos) {
        int minutes = -1, seconds = -1;
        EXPECT_EQ(sscanf(screen[i + 1].c_str(), " %d:%d left", &minutes, &seconds), 2) << screen[i + 1];
        left = true;
      }
    }
    if (std::chrono::steady_clock::now() - shown > 2500ms) longEnough = true;
    if (std::chrono::steady_clock::now() - shown > 120s) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(counts, 0) << "the count never showed";
  if (longEnough) {
    EXPECT_TRUE(left) << "the time left never showed";
  }
  EXPECT_EQ(BoxText(s), "12 files written to " + dest_.string() + ".");
}

// A thousand and more files: the summary's count has its thousands apart.
TEST_F(ExtractE2eTest, TheSummaryCountsThousandsApart) {
  std::vector<vl::testing::Item> items;
  for (int i = 0; i < 1200; ++i) items.push_back({"f/" + std::to_string(i) + ".txt", "x"});
  ASSERT_TRUE(WriteItems(archive_.string(), items));
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "1,200 files written to " + dest_.string() + ".");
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
  for (const char* key : {"POUND", "POUND", "1", "2", "3", "4", "SOFT1"}) ASSERT_TRUE(p->Key(key));  // in 123
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written to " + dest_.string() + ".");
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
  // The destination the job made goes too when it was left empty.
  if (!fs::exists(dest_)) return;
  EXPECT_FALSE(fs::is_empty(dest_)) << "the empty destination the job made is left";
  for (const auto& e : fs::directory_iterator(dest_)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 256u << 20) << name;
  }
}

// The temporaries left in a folder and every folder in it.
std::vector<std::string> TemporariesUnder(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with(".vandrelisk-"))
      names.push_back(it->path().lexically_relative(folder).string());
  return names;
}

// An extraction killed (SIGKILL) while it writes into folders of the
// destination leaves temporaries there, in the folders below too; the
// next extraction into them removes every one of them, and writes every
// file whole.
TEST_F(ExtractE2eTest, TemporariesAKilledExtractionLeftInSubfoldersGoAtTheNext) {
  constexpr size_t kSize = 2 << 20;
  std::vector<vl::testing::Item> items;
  for (int folder = 0; folder < 8; ++folder)
    for (int file = 0; file < 40; ++file)
      items.push_back({"f" + std::to_string(folder) + "/part" + std::to_string(file) + ".bin",
                       std::string(kSize, static_cast<char>('a' + folder))});
  ASSERT_TRUE(WriteItems(archive_.string(), items));
  {
    auto p = Start();
    for (const char* key : {"SOFT2", "1", "SOFT1"}) ASSERT_TRUE(p->Key(key));
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (TemporariesUnder(dest_).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    p->Kill();
  }
  const std::vector<std::string> left = TemporariesUnder(dest_);
  ASSERT_FALSE(left.empty()) << "the extraction ended before it could be killed";
  for (const std::string& name : left) EXPECT_NE(name.find('/'), std::string::npos) << name;
  // The files already whole go too, so that nothing asks to be replaced.
  for (auto& e : fs::recursive_directory_iterator(dest_))
    if (e.is_regular_file() && e.path().filename().string().starts_with("part")) fs::remove(e.path());
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "320 files written to " + dest_.string() + ".");
  EXPECT_EQ(TemporariesUnder(dest_), std::vector<std::string>{});
  EXPECT_EQ(fs::file_size(dest_ / "f7" / "part39.bin"), kSize);
}

// Two extractions into one folder, the second in a PID namespace of its
// own (a container sharing the folder), where the first one's process id
// names no process: the second one's sweep leaves the first one's live
// temporaries, which wait for their rename while the first asks for a
// password, and both write every file.
TEST_F(ExtractE2eTest, AnExtractionInAnotherPidNamespaceLeavesTheTemporariesOfALiveOne) {
  if (std::system("unshare --pid --fork true 2>/dev/null") != 0) GTEST_SKIP() << "no PID namespace here";
  const fs::path files = dir_ / "files";
  fs::create_directories(files);
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(WriteBytes((files / ("part" + std::to_string(i) + ".bin")).string(), std::string(65536, 'p')));
  ASSERT_TRUE(WriteBytes((dir_ / "secret.txt").string(), "secret"));
  const std::string zip = "cd '" + files.string() + "' && zip -q '" + archive_.string() + "' part*.bin && cd .. && zip -q -P 1234 '" + archive_.string() + "' secret.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  // The second archive's offered destination is a link to the first's.
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  ASSERT_TRUE(WriteItems((other / "photos.zip").string(), {{"b1.txt", "b"}, {"b2.txt", "b"}}));
  fs::create_directories(dest_);
  fs::create_directory_symlink(dest_, other / "photos");

  auto first = Start();
  for (const char* key : {"SOFT2", "1", "SOFT1"}) ASSERT_TRUE(first->Key(key));
  json s = WaitFor(*first, [](const json& st) { return st["dialog"].is_object() || HasBox(st); });
  ASSERT_TRUE(s["dialog"].is_object()) << s.dump();
  const size_t waiting = TemporariesUnder(dest_).size();
  ASSERT_GT(waiting, 0u) << "every file was in place before the question";

  Program second("/usr/bin/unshare",
                 {"--pid", "--fork", "--kill-child", VANDRELISK_EXE, (other / "photos.zip").string()},
                 dir_ / "home2");
  for (const char* key : {"SOFT2", "1", "SOFT1"}) ASSERT_TRUE(second.Key(key));
  s = WaitFor(second, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written to " + (other / "photos").string() + ".");
  EXPECT_GE(TemporariesUnder(dest_).size(), waiting);  // the lanes may still be making some

  for (const char* key : {"POUND", "POUND", "1", "2", "3", "4", "SOFT1"}) ASSERT_TRUE(first->Key(key));  // in 123
  s = WaitFor(*first, HasBox);
  EXPECT_EQ(BoxText(s), "301 files written to " + dest_.string() + ".");
  EXPECT_EQ(TemporariesUnder(dest_), std::vector<std::string>{});
}

// Lines of words and numbers, `size` bytes, varied by seed.
std::string Words(size_t size, unsigned seed) {
  static const char* const kWords[] = {"north ", "south ", "entry ", "folder ", "window ", "stream\n"};
  std::string s;
  unsigned x = seed;
  while (s.size() < size) {
    x = x * 1664525u + 1013904223u;
    s += kWords[(x >> 20) % 6];
    if ((x >> 12) % 5 == 0) s += std::to_string(x >> 15) + ' ';
  }
  s.resize(size);
  return s;
}

// Files of `folder` added to the archive by 7-Zip under a method.
bool AddWith7z(const fs::path& archive, const fs::path& folder, const std::string& method) {
  std::string command = "cd '" + folder.string() + "' && 7zz a -tzip -mx=1 -mm=" + method + " '" +
                        archive.string() + "' . >/dev/null";
  return std::system(command.c_str()) == 0;
}

// xz and bzip2 entries as 7-Zip writes them, many blocks each, decoded by
// blocks on the pool: written whole, with their bytes.
TEST_F(ExtractE2eTest, XzAndBzip2EntriesOfManyBlocksAreWrittenWhole) {
  const std::string xz = Words(9 << 20, 1), bz = Words(5 << 20, 2);
  fs::create_directories(dir_ / "xz");
  fs::create_directories(dir_ / "bz");
  ASSERT_TRUE(WriteBytes((dir_ / "xz" / "x.txt").string(), xz));
  ASSERT_TRUE(WriteBytes((dir_ / "bz" / "b.txt").string(), bz));
  ASSERT_TRUE(AddWith7z(archive_, dir_ / "xz", "xz"));
  ASSERT_TRUE(AddWith7z(archive_, dir_ / "bz", "bzip2"));
  fs::remove_all(dir_ / "xz");
  fs::remove_all(dir_ / "bz");
  auto p = Start();
  json s = ExtractAll(*p);
  EXPECT_EQ(BoxText(s), "2 files written to " + dest_.string() + ".");
  EXPECT_TRUE(ReadBytes((dest_ / "x.txt").string()) == xz);
  EXPECT_TRUE(ReadBytes((dest_ / "b.txt").string()) == bz);
}

// The input ends while xz entries are decoded by blocks (or after, on a
// quick machine): whatever was written is whole, and no temporary is left.
TEST_F(ExtractE2eTest, TheEndOfTheInputDuringBlockDecodingLeavesNoTemporaryFile) {
  const std::string text = Words(24 << 20, 3);
  fs::create_directories(dir_ / "src");
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(WriteBytes((dir_ / "src" / ("part" + std::to_string(i) + ".txt")).string(), text));
  ASSERT_TRUE(AddWith7z(archive_, dir_ / "src", "xz"));
  fs::remove_all(dir_ / "src");
  auto p = Start();
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("SOFT1"));
  p->CloseInput();
  EXPECT_EQ(p->Wait(60s), 3);
  if (!fs::exists(dest_)) return;  // made by the job and left empty: gone
  EXPECT_FALSE(fs::is_empty(dest_)) << "the empty destination the job made is left";
  for (const auto& e : fs::directory_iterator(dest_)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name.starts_with("part") && name.ends_with(".txt")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), text.size()) << name;
  }
}

// A second start hands its archive over while an extraction runs: it ends
// with 0 at once, but the archive being extracted stays listed, and the
// extraction keeps its own archive, destination and summary, until it ends.
TEST_F(ExtractE2eTest, AnArchiveHandedOverDuringAnExtractionIsListedOnlyOnceItEnded) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArchive(24, 128 << 20));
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
  // A cancel that came before the first group was renamed leaves nothing,
  // not even the destination the job made.
  int whole = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dest_, ec)) {
    std::string name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with("part") && name.ends_with(".bin")) << "left behind: " << name;
    EXPECT_EQ(fs::file_size(e.path()), 128u << 20) << name;
    ++whole;
  }
  EXPECT_EQ(fs::exists(dest_), whole > 0);
  EXPECT_TRUE(text.starts_with(std::to_string(whole) + " file")) << text;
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
  for (const char* key : {"POUND", "POUND", "1", "2", "3", "4", "SOFT1"}) ASSERT_TRUE(p->Key(key));  // in 123
  s = WaitFor(*p, [](const json& st) { return IsDialog(st, IDD_REPLACE) || HasBox(st); });
  ASSERT_EQ(Question(s), "Replace t.txt?");
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {other.string()}, dir_ / "home").status, 0);
  s = p->State();
  EXPECT_EQ(Question(s), "Replace t.txt?");
  EXPECT_EQ(s["list"]["rows"], listed);
  ASSERT_TRUE(p->Key("SOFT1"));  // Yes
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written to " + dest_.string() + ".");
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
// the next prompt; none is lost. Once a prompt is answered, neither the
// state nor the screen shows it any more.
TEST_F(ExtractE2eTest, KeysPressedBetweenTwoReplacePromptsWaitForTheNextPrompt) {
  const std::string big(64 << 20, '\0');  // work between the first two prompts
  ASSERT_TRUE(WriteItems(archive_.string(),
                         {{"a.txt", "new a"}, {"big.bin", big}, {"b.txt", "new b"}, {"c.txt", "new c"}}));
  fs::create_directories(dest_);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    ASSERT_TRUE(WriteBytes((dest_ / name).string(), "old"));
  auto p = Start();
  json s = ExtractAll(*p);
  ASSERT_EQ(Question(s), "Replace a.txt?");
  ASSERT_TRUE(p->Key("SOFT1"));  // Yes, the left soft key
  // Answered, the prompt is gone from the state and from the screen alike
  // (the work may have gone on to the next one in between).
  EXPECT_NE(Question(p->State()), "Replace a.txt?");
  const std::vector<std::string> screen = p->Screen();
  EXPECT_TRUE(std::none_of(screen.begin(), screen.end(), [](const std::string& row) {
    return row.find("Replace a.txt?") != std::string::npos;
  })) << "the screen shows a prompt that was answered";
  ASSERT_TRUE(p->Keys({"SOFT1", "SOFT1"}));  // Yes, Yes, as fast as they come
  s = WaitFor(
      *p, [](const json& st) { return BoxText(st).find("written") != std::string::npos; }, 20s);
  EXPECT_EQ(BoxText(s), "4 files written to " + dest_.string() + ".");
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
  ASSERT_TRUE(p->Key("2"));  // Extract Selected asks where, as Extract All... does
  json s = p->State();
  EXPECT_EQ(s["dialog"]["id"], IDD_EXTRACTTO);
  EXPECT_EQ(s["tree"]["items"][0]["text"], dest_.string());
  EXPECT_EQ(s["tree"]["selected"], 0);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written to " + dest_.string() + ".");
  EXPECT_EQ(ReadBytes((dest_ / "same.txt").string()), "second");
  EXPECT_FALSE(fs::exists(dest_ / "other.txt"));
}

// Extract Selected on an entry in a folder offers the entry under its
// folders; a folder taken brings all it holds, its folders' entries too
// (and reports an unsafe name that claims to lie there), and nothing else.
TEST_F(ExtractE2eTest, ExtractSelectedTakesTheEntryOrAFolderWithAllItHolds) {
  ASSERT_TRUE(WriteItems(archive_.string(), {{"top.txt", "t"},
                                             {"docs/a.txt", "a"},
                                             {"docs/deep/b.txt", "b"},
                                             {"docs/../../evil.txt", "e"},
                                             {"docs/deep/c.txt", "c"},
                                             {"docsx/x.txt", "x"}}));
  const std::string to = " written to " + dest_.string() + ".";
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // in the dialog, before OK
    int selected;
    std::vector<std::string> files;
    std::string summary;
  };
  const Case cases[] = {
      {"the entry", {}, 2, {"docs/deep/b.txt"}, "1 file" + to},
      {"its folder", {"UP"}, 1, {"docs/deep/b.txt", "docs/deep/c.txt"}, "2 files" + to},
      {"the top folder",
       {"UP", "UP"},
       0,
       {"docs/a.txt", "docs/deep/b.txt", "docs/deep/c.txt"},
       "3 files" + to + "\n1 not written:\n1 unsafe name: docs/../../evil.txt"},
  };
  auto p = Start();
  for (const char* key : {"DOWN", "DOWN", "DOWN"}) ASSERT_TRUE(p->Key(key));
  ASSERT_EQ(p->State()["list"]["rows"][2][0], "b.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    ASSERT_TRUE(p->Key("SOFT2"));
    ASSERT_TRUE(p->Key("2"));
    json s = p->State();
    ASSERT_EQ(s["dialog"]["id"], IDD_EXTRACTWHAT);
    EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"OK","right":"Back"})"));
    std::vector<std::pair<std::string, int>> items;
    for (const auto& item : s["tree"]["items"]) items.emplace_back(item["text"], item["level"]);
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"docs", 0}, {"deep", 1}, {"b.txt", 2}}));
    EXPECT_EQ(s["tree"]["selected"], 2);
    for (const std::string& key : c.keys) ASSERT_TRUE(p->Key(key));
    EXPECT_EQ(p->State()["tree"]["selected"], c.selected);
    ASSERT_TRUE(p->Key("SOFT1"));
    EXPECT_EQ(p->State()["dialog"]["id"], IDD_EXTRACTTO) << "then where, as for Extract All...";
    ASSERT_TRUE(p->Key("SOFT1"));
    s = WaitFor(*p, HasBox);
    EXPECT_EQ(BoxText(s), c.summary);
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dest_))
      if (e.is_regular_file()) files.push_back(e.path().lexically_relative(dest_).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    ASSERT_TRUE(p->Key("ACTION"));
  }
  // Back in either dialog writes nothing.
  fs::remove_all(dest_);
  for (const char* key : {"SOFT2", "2", "BACK"}) ASSERT_TRUE(p->Key(key));
  EXPECT_EQ(p->State()["dialog"], nullptr);
  for (const char* key : {"SOFT2", "2", "SOFT1", "BACK"}) ASSERT_TRUE(p->Key(key));
  EXPECT_EQ(p->State()["dialog"], nullptr);
  EXPECT_EQ(p->State()["messagebox"], nullptr);
  EXPECT_FALSE(fs::exists(dest_));
}

// Menu, New Folder... in "Extract to:": the name is checked, the folder
// made under the selected one (the offered folder too, when it is not
// there yet) and selected, and the extraction goes there.
TEST_F(ExtractE2eTest, ExtractToMakesANewFolderUnderTheSelectedOne) {
  ASSERT_TRUE(WriteItems(archive_.string(), {{"a.txt", "a"}}));
  fs::create_directories(dest_ / "taken");
  auto p = Start();
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("SOFT2"));
  EXPECT_EQ(p->State()["menu"], json::parse(R"(["New Folder...","Back"])"));
  ASSERT_TRUE(p->Key("1"));
  json s = p->State();
  ASSERT_EQ(s["dialog"]["id"], IDD_NEWFOLDER);
  EXPECT_EQ(DialogText(s, IDC_NEWFOLDER_PROMPT), "New folder in " + dest_.string() + ":");
  EXPECT_EQ(s["focus"]["id"], IDC_NEWFOLDER_NAME);
  struct Refused {
    const char* typed;
    std::string why;
  };
  const Refused refused[] = {
      {"", "Type the new folder's name."},
      {"a/b", "A folder's name cannot hold / or \\."},
      {"a\\b", "A folder's name cannot hold / or \\."},
      {"..", "A folder cannot be named . or .."},
      {"taken", "taken exists already."},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.typed);
    if (r.typed[0] != 0) {
      ASSERT_EQ(p->Command(std::string("type ") + r.typed), std::vector<std::string>{});
    }
    ASSERT_TRUE(p->Key("SOFT1"));
    s = p->State();
    EXPECT_EQ(BoxText(s), r.why);
    std::string shown;
    for (const std::string& row : p->Screen()) shown += row + "\n";
    EXPECT_NE(shown.find(r.why.substr(0, 20)), std::string::npos) << "the box is drawn over the dialog\n"
                                                                   << shown;
    ASSERT_TRUE(p->Key("ACTION"));
    s = p->State();
    ASSERT_EQ(s["dialog"]["id"], IDD_NEWFOLDER) << "the name stays to be mended";
    for (size_t i = 0; i < strlen(r.typed); ++i) ASSERT_TRUE(p->Key("BACK"));
  }
  ASSERT_EQ(p->Command("type fresh"), std::vector<std::string>{});
  ASSERT_TRUE(p->Key("SOFT1"));
  s = p->State();
  ASSERT_EQ(s["dialog"]["id"], IDD_EXTRACTTO);
  EXPECT_TRUE(fs::is_directory(dest_ / "fresh"));
  ASSERT_EQ(s["tree"]["items"][1]["text"], "fresh");
  EXPECT_EQ(s["tree"]["items"][1]["level"], 1);
  EXPECT_EQ(s["tree"]["items"][2]["text"], "taken") << "the offered folder is read now that it is there";
  EXPECT_EQ(s["tree"]["selected"], 1);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "1 file written to " + (dest_ / "fresh").string() + ".");
  EXPECT_EQ(ReadBytes((dest_ / "fresh" / "a.txt").string()), "a");
}

// A private mount namespace for this test process and the program it
// starts, so that a read-only file system can be mounted in the test's
// folder and goes with the processes; a user namespace where the test is
// not root. False when the system allows neither.
bool PrivateMounts() {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// An archive in a folder that cannot be written: "Extract to:" says why the
// home folder is offered, and an extraction into a read-only folder says
// why its files were not written.
TEST_F(ExtractE2eTest, AReadOnlyFileSystemIsNamedInTheDialogAndTheSummary) {
  if (!PrivateMounts()) GTEST_SKIP() << "no mount namespace here";
  const fs::path ro = dir_ / "ro";
  fs::create_directories(ro);
  ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{ro};
  archive_ = ro / "photos.zip";
  ASSERT_TRUE(WriteItems(archive_.string(), {{"a.txt", "a"}, {"b.txt", "b"}}));
  fs::create_directories(ro / "inside");
  ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);

  auto p =
      std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()}, dir_ / "home",
                                std::vector<std::string>{"HOME=" + (dir_ / "home").string()});
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  json s = p->State();
  ASSERT_EQ(s["dialog"]["id"], IDD_EXTRACTTO);
  EXPECT_EQ(DialogText(s, IDC_DEST_PROMPT),
            "The archive's folder cannot be written, so one in the home folder is offered. Extract to:");
  EXPECT_EQ(s["tree"]["items"][0]["text"], (dir_ / "home" / "photos").string());
  ASSERT_EQ(s["tree"]["items"][1]["text"], ro.string());
  ASSERT_EQ(s["tree"]["items"][2]["text"], "inside");
  ASSERT_TRUE(p->Key("DOWN"));
  ASSERT_TRUE(p->Key("DOWN"));
  // No new folder can be made there, and the dialog says why.
  for (const char* key : {"SOFT2", "1"}) ASSERT_TRUE(p->Key(key));
  ASSERT_EQ(p->Command("type x"), std::vector<std::string>{});
  ASSERT_TRUE(p->Key("SOFT1"));
  EXPECT_EQ(BoxText(p->State()), "x could not be made: read-only file system.");
  for (const char* key : {"ACTION", "BACK", "BACK"}) ASSERT_TRUE(p->Key(key));
  ASSERT_EQ(p->State()["dialog"]["id"], IDD_EXTRACTTO);
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "0 files written to " + (ro / "inside").string() +
                            ".\n2 not written:\n2 could not be written: read-only file system: a.txt, b.txt");
  ASSERT_TRUE(p->Key("ACTION"));

  // The offered folder, taken: written under the home folder.
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("1"));
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "2 files written to " + (dir_ / "home" / "photos").string() + ".");
  EXPECT_EQ(ReadBytes((dir_ / "home" / "photos" / "a.txt").string()), "a");
  p.reset();

  // A home folder that cannot be written either: the offered folder cannot
  // be made, and the message says why.
  p = std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()}, dir_ / "home",
                                std::vector<std::string>{"HOME=" + ro.string()});
  for (const char* key : {"SOFT2", "1", "SOFT1"}) ASSERT_TRUE(p->Key(key));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), (ro / "photos").string() + " cannot be made or written: read-only file system.");
}

}  // namespace
