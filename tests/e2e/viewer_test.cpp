// View Selected as a user meets it, through the real executable on small
// archives made in the test: a text entry and its hex dump, a binary entry,
// two entries of one name, damage found on the way and before, a password
// asked for (typed with the digit keys, wrong then right, a typo erased
// with Back) and kept for the next entry, an unsupported method, and a
// large entry read to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "tests/archive/data_zip.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using vl::testing::BuildDataZip;
using vl::testing::DataEntry;
using vl::testing::MakeEntry;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = e2e::FreshTestFolder("view"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start(const std::string& bytes) {
    fs::path archive = dir_ / "test.zip";
    EXPECT_TRUE(vl::testing::WriteBytes(archive.string(), bytes));
    auto p =
        std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive.string()}, dir_ / "home");
    EXPECT_TRUE(p->State().is_object());
    return p;
  }
  std::unique_ptr<Program> Start(const std::vector<DataEntry>& entries) {
    return Start(BuildDataZip(entries).bytes);
  }

  // Selects row `row` (from the top) and chooses Action, View Selected.
  static void View(Program& p, int row) {
    for (int i = 0; i <= row; ++i) p.Key("DOWN");
    p.Key("SOFT2");
    p.Key("3");
  }
  // The screen's rows without trailing blanks.
  static std::vector<std::string> Screen(Program& p) {
    std::vector<std::string> rows = p.Screen();
    for (auto& r : rows) r.erase(r.find_last_not_of(' ') + 1);
    return rows;
  }
  // The viewer's rows: below the title bar, above the soft keys.
  static std::vector<std::string> ViewRows(Program& p) {
    std::vector<std::string> rows = Screen(p);
    return std::vector<std::string>(rows.begin() + 1, rows.end() - 1);
  }
  static bool ViewerOpen(const json& s) {
    for (const auto& w : s["windows"])
      if (w["class"] == "VandreliskViewer") return true;
    return false;
  }

  fs::path dir_;
};

// The header's size in words, its thousands apart; the title bar holds the
// entry's name, a name too long for it ending in "..." before the clock.
TEST_F(ViewerTest, TheHeaderSaysTheSizeInWordsAndALongNameEndsInDots) {
  const std::string longName = "a-name-of-an-entry-much-too-long-for-the-bar.txt";
  struct Case {
    std::string name;
    size_t size;
    std::string header;
    std::string title;  // the title bar's start
  } cases[] = {
      {"one.txt", 1, "1 byte, text, 0%", "one.txt "},
      {"k.txt", 1000, "1,000 bytes, text, 0%", "k.txt "},
      {"m.txt", 4560000, "4,560,000 bytes, text, 0%", "m.txt "},
      {"d/" + longName, 12, "12 bytes, text, 0%", longName.substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Start({MakeEntry(c.name, std::string(c.size, 'x'), true)});
    View(*p, 0);
    const std::vector<std::string> rows = Screen(*p);
    EXPECT_EQ(rows[1], c.header);
    EXPECT_TRUE(rows[0].starts_with(c.title)) << rows[0];
    if (c.name.size() > 30) {
      EXPECT_THAT(rows[0], HasSubstr("... ")) << "the cut title ends in dots";
      EXPECT_THAT(rows[0], Not(HasSubstr(".txt")));
    }
  }
}

TEST_F(ViewerTest, TextEntryAsTextAndHexThenBackToTheListAsItWas) {
  auto p =
      Start({MakeEntry("docs/readme.txt",
                       "Hello, viewer.\n\tIndented line.\nA line long enough to wrap at the edge.\n", true),
             MakeEntry("other.txt", "x")});
  View(*p, 0);
  json s = p->State();
  EXPECT_TRUE(ViewerOpen(s));
  EXPECT_EQ(s["foreground"], "readme.txt");
  EXPECT_EQ(s["focus"]["class"], "VandreliskViewer");
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"Hex","right":"Back"})"));
  auto rows = ViewRows(*p);
  EXPECT_EQ(rows[0], "71 bytes, text, 0%");
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 6),
            (std::vector<std::string>{"Hello, viewer.", "        Indented line.",
                                      "A line long enough to wrap at the", "edge.", ""}));

  p->Key("SOFT1");
  EXPECT_EQ(p->State()["softkeys"]["left"], "Text");
  rows = ViewRows(*p);
  EXPECT_EQ(rows[0], "71 bytes, hex, 0%");
  // Six bytes a row, in groups, fill the screen's 35 cells, and its 176
  // pixels too in the hex rows' fixed-width face (the proportional one
  // held four).
  EXPECT_EQ(rows[1], "00000000 48 65 6C 6C  6F 2C  Hello,");
  for (const auto& row : rows) EXPECT_LE(row.size(), 35u);
  p->Key("SOFT1");
  EXPECT_EQ(ViewRows(*p)[1], "Hello, viewer.");

  p->Key("SOFT2");  // Back
  s = p->State();
  EXPECT_FALSE(ViewerOpen(s));
  EXPECT_EQ(s["foreground"], "Vandrelisk 1.0");
  EXPECT_EQ(s["focus"], json::parse(R"({"class":"SysListView32","id":2000})"));
  EXPECT_EQ(s["list"]["selected"], 0);
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));

  // The Back key leaves the viewer too.
  p->Key("SOFT2");
  p->Key("3");
  EXPECT_TRUE(ViewerOpen(p->State()));
  p->Key("BACK");
  EXPECT_FALSE(ViewerOpen(p->State()));
}

TEST_F(ViewerTest, NoSelectionSaysSoAndOpensNothing) {
  auto p = Start({MakeEntry("a.txt", "a")});
  p->Key("SOFT2");
  p->Key("3");
  json s = p->State();
  EXPECT_EQ(s["messagebox"]["text"], "No entry is selected.");
  p->Key("ACTION");
  EXPECT_FALSE(ViewerOpen(p->State()));
}

TEST_F(ViewerTest, BinaryEntryIsAHexDump) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i * 7);
  auto p = Start({MakeEntry("bin/data.bin", bytes, true)});
  View(*p, 0);
  EXPECT_EQ(p->State()["softkeys"]["left"], "Text");
  auto rows = ViewRows(*p);
  EXPECT_EQ(rows[0], "40 bytes, hex, 0%");
  EXPECT_EQ(rows[1], "00000000 00 07 0E 15  1C 23  .....#");
  EXPECT_EQ(rows[2], "00000006 2A 31 38 3F  46 4D  *18?FM");
  EXPECT_EQ(rows[7], "00000024 FC 03 0A 11         ....");  // the last bytes' characters in their place
  EXPECT_EQ(rows[8], "");
}

TEST_F(ViewerTest, TwoEntriesOfOneNameShowTheirOwnData) {
  auto p = Start({MakeEntry("same.txt", "the first one"), MakeEntry("same.txt", "the second one", true)});
  View(*p, 1);
  EXPECT_EQ(ViewRows(*p)[1], "the second one");
  p->Key("SOFT2");
  p->Key("UP");
  p->Key("SOFT2");
  p->Key("3");
  EXPECT_EQ(ViewRows(*p)[1], "the first one");
}

TEST_F(ViewerTest, DamagedEntriesSaySoWithoutCrashing) {
  std::string text = "every line of this entry is read\n";
  // A data byte flipped: the text is shown, then the CRC says damaged.
  auto image = BuildDataZip({MakeEntry("flipped.txt", text)});
  image.bytes[image.data[0] + 6] ^= 0x01;
  {
    auto p = Start(image.bytes);
    View(*p, 0);
    json s = p->State();
    EXPECT_EQ(s["messagebox"]["text"], "flipped.txt is damaged.");
    p->Key("ACTION");
    EXPECT_TRUE(ViewerOpen(p->State()));
    EXPECT_EQ(ViewRows(*p)[1], "every mine of this entry is read");
    p->Key("POUND");
    EXPECT_EQ(p->State()["messagebox"], nullptr) << "said once";
  }
  // The local header disagrees with the central record: nothing is shown.
  image = BuildDataZip({MakeEntry("local.txt", text, true)});
  image.bytes[image.locals[0] + 26] = 3;
  {
    auto p = Start(image.bytes);
    View(*p, 0);
    EXPECT_EQ(p->State()["messagebox"]["text"], "local.txt is damaged.");
    p->Key("ACTION");
    json s = p->State();
    EXPECT_FALSE(ViewerOpen(s));
    EXPECT_EQ(s["focus"]["class"], "SysListView32");
  }
  // So is an encrypted one, before any password is asked for.
  image = BuildDataZip({MakeEntry("locked.txt", text, true, "12")});
  image.bytes[image.locals[0] + 8] = 0;  // the local header says stored
  {
    auto p = Start(image.bytes);
    View(*p, 0);
    json s = p->State();
    EXPECT_EQ(s["dialog"], nullptr);
    EXPECT_EQ(s["messagebox"]["text"], "locked.txt is damaged.");
  }
}

TEST_F(ViewerTest, PasswordWrongThenRightIsKeptForTheNextEntry) {
  std::vector<DataEntry> entries = {MakeEntry("secret.txt", "the secret text", true, "2468"),
                                    MakeEntry("more.txt", "more secret text", false, "2468")};
  for (int i = 1; i <= 10; ++i) entries.push_back(MakeEntry("row" + std::to_string(i) + ".txt", "plain"));
  auto p = Start(entries);
  View(*p, 0);
  json s = p->State();
  ASSERT_TRUE(s["dialog"].is_object());
  EXPECT_EQ(s["dialog"]["id"], 122);
  EXPECT_EQ(s["foreground"], "Password");
  EXPECT_TRUE(Screen(*p)[0].starts_with("Password ")) << "its title on the bar";
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"OK","right":"Back"})"));
  EXPECT_EQ(s["focus"]["class"], "Edit");
  const json& controls = s["dialog"]["controls"];
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0]["text"], "Password for secret.txt:");
  EXPECT_FALSE(controls[1].contains("text")) << "a password field's text is never shown";
  // It covers the screen as the other dialogs do: no row of the list shows
  // below it.
  EXPECT_THAT(Screen(*p), Not(Contains(HasSubstr("row"))));

  for (const char* k : {"POUND", "POUND", "1", "3", "5", "7"}) p->Key(k);  // in 123 mode
  EXPECT_THAT(Screen(*p), Contains(HasSubstr("****")));
  p->Key("SOFT1");  // OK
  s = p->State();
  EXPECT_EQ(s["messagebox"]["text"], "The password is wrong.");
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"Retry","right":"Cancel"})"));
  p->Key("SOFT1");  // Retry: asked again, the field empty
  s = p->State();
  ASSERT_TRUE(s["dialog"].is_object());
  for (const char* k : {"POUND", "POUND", "2", "4", "6", "8"}) p->Key(k);
  p->Key("SOFT1");
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_TRUE(ViewerOpen(s));
  EXPECT_EQ(ViewRows(*p)[1], "the secret text");
  for (const auto& row : Screen(*p)) EXPECT_EQ(row.find("2468"), std::string::npos);

  // The kept password opens the next entry without asking.
  p->Key("SOFT2");
  View(*p, 0);
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(ViewRows(*p)[1], "more secret text");
}

// On the device's keypad alone a password of letters is typed by
// multi-tap, the entry mode shown between the soft keys and cycled by #.
TEST_F(ViewerTest, APasswordOfLettersIsTypedOnTheKeypad) {
  auto p = Start({MakeEntry("secret.txt", "the secret text", true, "hunter2")});
  View(*p, 0);
  json s = p->State();
  ASSERT_TRUE(s["dialog"].is_object());
  EXPECT_EQ(s["textmode"], "abc");
  EXPECT_THAT(Screen(*p).back(), HasSubstr("abc"));
  for (const char* k : {"POUND", "POUND", "POUND"}) p->Key(k);  // ABC, 123 and round again
  EXPECT_EQ(p->State()["textmode"], "abc");
  for (const char* k : {"4", "4", "8", "8", "6", "6", "8", "3", "3", "7", "7", "7", "2", "2", "2", "2"})
    ASSERT_TRUE(p->Key(k));
  p->Key("SOFT1");
  s = p->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  ASSERT_TRUE(ViewerOpen(s));
  EXPECT_EQ(ViewRows(*p)[1], "the secret text");
  EXPECT_EQ(s["textmode"], nullptr) << "no field has the focus";
}

// A password with a non-ASCII letter, typed under the C locale, opens an
// archive whose password is UTF-8 (Info-ZIP's zip on Linux) and one whose
// password is in code page 437 (DOS and Windows tools) alike.
TEST_F(ViewerTest, APasswordIsUtf8WhateverTheLocaleOrElseCodePage437) {
  for (const char* fixture : {"trad-pe-utf8.zip", "trad-pe-cp437.zip"}) {
    SCOPED_TRACE(fixture);
    fs::path archive = dir_ / fixture;
    fs::copy_file(fs::path(VL_FIXTURE_DIR) / fixture, archive, fs::copy_options::overwrite_existing);
    Program p(VANDRELISK_EXE, {archive.string()}, dir_ / "home", {"LANG=C", "LC_ALL=C"});
    ASSERT_TRUE(p.State().is_object());
    View(p, 0);
    ASSERT_TRUE(p.State()["dialog"].is_object());
    ASSERT_TRUE(p.Command("type p\xC3\xA9").has_value());
    p.Key("SOFT1");
    json s = p.State();
    EXPECT_EQ(s["messagebox"], nullptr);
    EXPECT_TRUE(ViewerOpen(s));
    EXPECT_EQ(ViewRows(p)[1].substr(0, 8), "000 soft");
  }
}

// A small entry whose sizes are marked for Zip64 (as streaming writers
// write them), with the traditional cipher, after a stub: its true size is
// shown and its text read.
TEST_F(ViewerTest, AZip64EntryShowsItsTrueSizeAndText) {
  auto p = Start(vl::testing::Zip64Archive("zip64 text\n", true, "13", true, true, "stub"));
  View(*p, 0);
  ASSERT_TRUE(p->State()["dialog"].is_object());
  for (const char* k : {"POUND", "POUND", "1", "3", "SOFT1"}) p->Key(k);
  json s = p->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  ASSERT_TRUE(ViewerOpen(s));
  EXPECT_EQ(ViewRows(*p)[0], "11 bytes, text, 0%");
  EXPECT_EQ(ViewRows(*p)[1], "zip64 text");
}

TEST_F(ViewerTest, BackInThePasswordDialogReturnsToTheList) {
  auto p = Start({MakeEntry("secret.txt", "text", false, "99")});
  View(*p, 0);
  ASSERT_TRUE(p->State()["dialog"].is_object());
  p->Key("9");
  p->Key("SOFT2");  // Back
  json s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_FALSE(ViewerOpen(s));
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(s["focus"]["class"], "SysListView32");
}

// The Back key in the password field erases a typo; in the empty field it
// returns to the list.
TEST_F(ViewerTest, BackKeyInThePasswordFieldErasesThenGoesBack) {
  auto p = Start({MakeEntry("secret.txt", "the secret text", true, "2468")});
  auto stars = [&p] {
    for (const auto& row : Screen(*p))
      if (row.find("Password for") == std::string::npos && row.find('*') != std::string::npos) return row;
    return std::string();
  };
  View(*p, 0);
  ASSERT_TRUE(p->State()["dialog"].is_object());
  p->Key("1");
  p->Key("BACK");  // erases the 1
  json s = p->State();
  ASSERT_TRUE(s["dialog"].is_object()) << "a character to erase: the dialog stays";
  EXPECT_EQ(stars(), "");
  p->Key("BACK");  // the field empty: back to the list
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_FALSE(ViewerOpen(s));

  View(*p, 0);
  for (const char* k : {"POUND", "POUND", "2", "4", "6", "9"}) p->Key(k);
  p->Key("BACK");
  EXPECT_THAT(stars(), HasSubstr("***"));
  EXPECT_THAT(stars(), Not(HasSubstr("****")));
  p->Key("8");
  p->Key("SOFT1");  // OK with 2468
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_TRUE(ViewerOpen(s));
  EXPECT_EQ(ViewRows(*p)[1], "the secret text");
}

// A second start hands its archive over while the password is asked for:
// the entry asked for is opened first, then the viewer gives way to the
// archive handed over.
TEST_F(ViewerTest, AnArchiveHandedOverAtThePasswordIsListedOnceTheEntryWasOpened) {
  const fs::path other = dir_ / "other.zip";
  ASSERT_TRUE(vl::testing::WriteBytes(other.string(), BuildDataZip({MakeEntry("o.txt", "other")}).bytes));
  auto p = Start({MakeEntry("secret.txt", "text", false, "99")});
  const json listed = p->State()["list"]["rows"];
  View(*p, 0);
  ASSERT_TRUE(p->State()["dialog"].is_object());
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {other.string()}, dir_ / "home").status, 0);
  json s = p->State();
  EXPECT_EQ(s["dialog"]["id"], 122);
  EXPECT_EQ(s["list"]["rows"], listed);
  for (const char* k : {"POUND", "POUND", "9", "9", "SOFT1"}) p->Key(k);
  s = p->State();
  EXPECT_EQ(s["dialog"], nullptr);
  EXPECT_FALSE(ViewerOpen(s)) << "the viewer of the archive listed before";
  ASSERT_EQ(s["list"]["rows"].size(), 1u) << s["list"].dump();
  EXPECT_EQ(s["list"]["rows"][0][0], "o.txt");
  EXPECT_EQ(s["softkeys"], json::parse(R"({"left":"File","right":"Action"})"));
  EXPECT_EQ(Screen(*p).at(2).substr(0, 5), "o.txt") << "the new list is what is seen";
}

TEST_F(ViewerTest, UnsupportedMethodsAndEncryptionAreNamed) {
  DataEntry imploded = MakeEntry("packed.imp", "not really imploded");
  imploded.method = 6;
  DataEntry aes = MakeEntry("strong.txt", "not really AES");
  aes.method = 99;
  aes.flags = 1;
  auto p = Start({imploded, aes});
  View(*p, 0);
  EXPECT_EQ(p->State()["messagebox"]["text"],
            "packed.imp is compressed with Implode (method 6), which is not supported.");
  p->Key("ACTION");
  EXPECT_FALSE(ViewerOpen(p->State()));
  View(*p, 0);  // one row further down
  EXPECT_EQ(p->State()["messagebox"]["text"], "strong.txt is encrypted with AES, which is not supported.");
  p->Key("ACTION");
  json s = p->State();
  EXPECT_FALSE(ViewerOpen(s));
  EXPECT_EQ(s["dialog"], nullptr);
}

TEST_F(ViewerTest, LargeEntryIsScrolledToItsEndAndBack) {
  std::string text;
  char line[40];
  for (int i = 0; i < 300000; ++i) {
    snprintf(line, sizeof line, "row %07d\n", i);
    text += line;
  }
  auto p = Start({MakeEntry("big.txt", text, true)});
  View(*p, 0);
  auto rows = ViewRows(*p);
  EXPECT_EQ(rows[0], "3,600,000 bytes, text, 0%");
  EXPECT_EQ(rows[1], "row 0000000");
  p->Key("RIGHT");
  p->Key("DOWN");
  EXPECT_EQ(ViewRows(*p)[1], "row 0000016");
  p->Key("POUND");
  // The way to the end is read in steps with the screen live: a loaded
  // machine may answer `key` before the last screen is up.
  for (int i = 0; i < 600; ++i) {
    rows = ViewRows(*p);
    if (rows.back() == "row 0299999") break;
    usleep(50000);
  }
  EXPECT_EQ(rows.back(), "row 0299999");
  EXPECT_EQ(rows[1], "row 0299985");
  EXPECT_EQ(rows[0], "3,600,000 bytes, text, 100%") << "the last screen";
  EXPECT_EQ(p->State()["messagebox"], nullptr) << "its CRC checked out";
  p->Key("LEFT");
  p->Key("UP");
  EXPECT_EQ(ViewRows(*p)[1], "row 0299969");
  p->Key("STAR");
  EXPECT_EQ(ViewRows(*p)[1], "row 0000000");
}

TEST_F(ViewerTest, TheEndOfAnEntryLargerThanAStepIsReachedWithTheScreenLive) {
  // 62 MB: the way to its end is read in steps, the input looked at between
  // them, so `key` answers before the end is reached; the screen then
  // shows it once it is.
  std::string text;
  char line[40];
  for (int i = 0; i < 2000000; ++i) {
    snprintf(line, sizeof line, "step row %021d\n", i);
    text += line;
  }
  auto p = Start({MakeEntry("huge.txt", text, true)});
  View(*p, 0);
  EXPECT_EQ(ViewRows(*p)[1], "step row 000000000000000000000");
  p->Key("POUND");
  std::vector<std::string> rows;
  // On the way the header says how far the reading has come.
  int lastRead = -1;
  for (int i = 0; i < 600; ++i) {
    rows = ViewRows(*p);
    if (rows.back() == "step row 000000000000001999999") break;
    int read = -1;
    ASSERT_EQ(sscanf(rows[0].c_str(), "62,000,000 bytes, text, reading %d%%", &read), 1) << rows[0];
    EXPECT_GE(read, lastRead);
    EXPECT_LT(read, 100);
    lastRead = read;
    usleep(50000);
  }
  EXPECT_EQ(rows.back(), "step row 000000000000001999999");
  EXPECT_EQ(rows[0], "62,000,000 bytes, text, 100%");
  EXPECT_EQ(p->State()["messagebox"], nullptr);
  p->Key("STAR");
  EXPECT_EQ(ViewRows(*p)[1], "step row 000000000000000000000");
}

// End on an entry whose last 64 KiB hold no line break lays its long line
// out in steps with the screen live: Back stops the way there at once and
// the view stays where it was, the viewer open. So does Text after the hex
// dump's end, which lays out the same line.
TEST_F(ViewerTest, BackStopsTheLayoutOfALongLastLineAtOnce) {
  std::string text;
  text.reserve(128 << 20);
  while (text.size() < (128u << 20)) text += "abcdefg ";
  auto p = Start({MakeEntry("line.txt", text, true)});
  View(*p, 0);
  for (bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "Text after the hex dump's end" : "End");
    if (hex) {
      ASSERT_TRUE(p->Key("SOFT1"));  // Hex
      ASSERT_TRUE(p->Key("POUND"));  // its end is read, nothing laid out
      for (int i = 0; i < 200 && ViewRows(*p)[0].find("100%") == std::string::npos; ++i) usleep(50000);
    }
    const std::vector<std::string> before = ViewRows(*p);
    ASSERT_TRUE(p->Key(hex ? "SOFT1" : "POUND"));
    // Back while the way there is under way: the wait cursor says so (a
    // fixed sleep could outlast the whole of it on a fast machine).
    bool busy = false;
    for (int i = 0; i < 500 && !(busy = p->State()["cursor"] == "wait"); ++i) usleep(2000);
    ASSERT_TRUE(busy) << "the way to the end was never under way";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(p->Key("BACK"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ASSERT_TRUE(ViewerOpen(p->State())) << "Back stopped the layout, not the viewer";
    EXPECT_EQ(ViewRows(*p), before);
  }
}

}  // namespace
