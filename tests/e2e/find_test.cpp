// The entry list's Find..., Sort by, marks and Action key as a user meets
// them: the real executable driven through the headless protocol, on
// archives built in the test, the files Extract Selected writes read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
using vl::testing::ReadBytes;
using vl::testing::WriteItems;

// DOS dates for the entries' times, oldest first.
constexpr unsigned long Dos(unsigned year, unsigned month) {
  return ((year - 1980) << 25) | (month << 21) | (1u << 16) | (12u << 11);
}

class FindE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("find");
    archive_ = dir_ / "a.zip";
    dest_ = dir_ / "a";
    // Rows in the archive's order: readme.txt, Main.c, util.c, Guide.TXT,
    // été.md, b.bin.
    ASSERT_TRUE(WriteItems(archive_.string(), {{"readme.txt", std::string(300, 'r'), 0, Dos(2019, 5)},
                                               {"src/", ""},
                                               {"src/Main.c", std::string(5000, 'm'), 0, Dos(2021, 1)},
                                               {"src/lib/util.c", std::string(700, 'u'), 0, Dos(2010, 3)},
                                               {"docs/Guide.TXT", std::string(300, 'g'), 0, Dos(2024, 7)},
                                               {"docs/\xc3\xa9t\xc3\xa9.md", "e", 0, Dos(2015, 2)},
                                               {"Docs2/b.bin", std::string(2000, 'b'), 0, Dos(2001, 9)}}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start() {
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()},
                                     dir_ / "home");
  }

  // The Name of each row shown, in order.
  static std::vector<std::string> Names(const json& s) {
    std::vector<std::string> names;
    for (const auto& row : s["list"]["rows"]) names.push_back(row[0].get<std::string>());
    return names;
  }
  static std::string SelectedName(const json& s) {
    int i = s["list"]["selected"].get<int>();
    return i < 0 ? "" : s["list"]["rows"][i][0].get<std::string>();
  }
  static std::string PathHeader(const json& s) { return s["list"]["columns"][2]["text"].get<std::string>(); }
  static std::string DialogText(const json& s, int id) {
    if (!s["dialog"].is_object()) return "";
    for (const auto& c : s["dialog"]["controls"])
      if (c["id"] == id && c.contains("text")) return c["text"].get<std::string>();
    return "";
  }

  // Action, Find..., then the text typed.
  static void Find(Program& p, const std::string& text) {
    ASSERT_TRUE(p.Key("SOFT2"));
    ASSERT_TRUE(p.Key("4"));
    ASSERT_EQ(p.State()["dialog"]["id"], IDD_FIND);
    if (!text.empty()) {
      ASSERT_TRUE(p.Command("type " + text));
    }
  }


  fs::path dir_;
  fs::path archive_;
  fs::path dest_;
};

const std::vector<std::string> kAll = {"readme.txt", "Main.c", "util.c", "Guide.TXT", "\xc3\xa9t\xc3\xa9.md", "b.bin"};

struct FindCase {
  const char* name;
  const char* text;
  std::vector<std::string> shown;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindTextTest : public FindE2eTest, public ::testing::WithParamInterface<FindCase> {};

// The rows shown as the text is typed, the count beside it and in the
// header; OK keeps them, the Back key in the list shows every row again.
TEST_P(FindTextTest, ShowsTheRowsThatHoldTheText) {
  const FindCase& c = GetParam();
  auto p = Start();
  Find(*p, c.text);
  json s = p->State();
  EXPECT_EQ(Names(s), c.shown);
  const std::string count = std::to_string(c.shown.size()) + " of 6";
  EXPECT_EQ(DialogText(s, IDC_FIND_COUNT), count);
  EXPECT_EQ(PathHeader(s), count);
  EXPECT_EQ(SelectedName(s), c.shown.empty() ? "" : c.shown[0]) << "the first row found is selected";
  ASSERT_TRUE(p->Key("SOFT1"));  // OK
  s = p->State();
  EXPECT_TRUE(s["dialog"].is_null());
  EXPECT_EQ(Names(s), c.shown) << "OK keeps the rows found";
  EXPECT_EQ(PathHeader(s), count);
  ASSERT_TRUE(p->Key("BACK"));
  s = p->State();
  EXPECT_EQ(Names(s), kAll);
  EXPECT_EQ(PathHeader(s), "Path");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindTextTest,
    ::testing::Values(FindCase{"CaseDoesNotCount", "mAIN", {"Main.c"}},
                      FindCase{"AnywhereInTheName", "uid", {"Guide.TXT"}},
                      FindCase{"InThePath", "LIB", {"util.c"}},
                      FindCase{"NameOrPath", "docs", {"Guide.TXT", "\xc3\xa9t\xc3\xa9.md", "b.bin"}},
                      FindCase{"AccentsFolded", "ete", {"\xc3\xa9t\xc3\xa9.md"}},
                      FindCase{"NoneFound", "zzz", {}}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

// Back in the Find dialog, or its text erased, shows every row with the
// entry selected before; Find... again starts from the text in force.
TEST_F(FindE2eTest, BackOrAnEmptyTextShowsEveryRowWithTheEntrySelectedBefore) {
  auto p = Start();
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "DOWN", "DOWN"}));  // the first selects the first row
  ASSERT_EQ(SelectedName(p->State()), "Guide.TXT");
  Find(*p, ".c");
  EXPECT_EQ(Names(p->State()), (std::vector<std::string>{"Main.c", "util.c"}));
  ASSERT_TRUE(p->Key("SOFT2"));  // Back
  json s = p->State();
  EXPECT_TRUE(s["dialog"].is_null());
  EXPECT_EQ(Names(s), kAll);
  EXPECT_EQ(SelectedName(s), "Guide.TXT");

  Find(*p, "ut");
  EXPECT_EQ(Names(p->State()), (std::vector<std::string>{"util.c"}));
  ASSERT_TRUE(p->Keys({"BACK", "BACK"}));  // the text erased
  s = p->State();
  EXPECT_EQ(s["dialog"]["id"], IDD_FIND) << "the empty field stays";
  EXPECT_EQ(Names(s), kAll);
  EXPECT_EQ(SelectedName(s), "Guide.TXT");
  ASSERT_TRUE(p->Command("type m"));
  ASSERT_TRUE(p->Key("SOFT1"));
  EXPECT_EQ(Names(p->State()), (std::vector<std::string>{"readme.txt", "Main.c", "\xc3\xa9t\xc3\xa9.md"}));
  ASSERT_TRUE(p->Key("SOFT2"));
  ASSERT_TRUE(p->Key("4"));
  EXPECT_EQ(DialogText(p->State(), IDC_FIND_TEXT), "m") << "Find... again shows the text in force";
  ASSERT_TRUE(p->Command("type d"));  // "md": among the rows found
  ASSERT_TRUE(p->Key("SOFT1"));
  s = p->State();
  EXPECT_EQ(Names(s), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9.md"}));
  ASSERT_TRUE(p->Key("BACK"));
  EXPECT_EQ(Names(p->State()), kAll);
  EXPECT_EQ(SelectedName(p->State()), "\xc3\xa9t\xc3\xa9.md") << "Back in the list keeps the entry found";
}

// The Action key on a row views it, in the whole list and among rows found.
TEST_F(FindE2eTest, TheActionKeyViewsTheRow) {
  auto p = Start();
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN"}));
  ASSERT_TRUE(p->Key("ACTION"));
  json s = WaitFor(*p, [](const json& st) { return st["foreground"] != "Vandrelisk 1.0"; });
  EXPECT_EQ(s["foreground"], "Main.c");
  ASSERT_TRUE(p->Key("BACK"));
  Find(*p, "guide");
  ASSERT_TRUE(p->Key("SOFT1"));
  ASSERT_TRUE(p->Key("ACTION"));
  s = WaitFor(*p, [](const json& st) { return st["foreground"] != "Vandrelisk 1.0"; });
  EXPECT_EQ(s["foreground"], "Guide.TXT");
}

struct SortCase {
  const char* name;
  const char* key;  // Sort by's item
  std::vector<std::string> order;
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << c.name;
}

class SortTest : public FindE2eTest, public ::testing::WithParamInterface<SortCase> {};

// Each order, ties in the archive's order, the selected entry still
// selected, the order checked in the popup; Archive order goes back.
TEST_P(SortTest, OrdersTheRowsAndKeepsTheSelection) {
  const SortCase& c = GetParam();
  auto p = Start();
  ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "DOWN"}));  // util.c
  ASSERT_TRUE(p->Keys({"SOFT2", "5", c.key}));
  json s = p->State();
  EXPECT_EQ(Names(s), c.order);
  EXPECT_EQ(SelectedName(s), "util.c");
  ASSERT_TRUE(p->Keys({"SOFT2", "5"}));
  bool checked = false;
  for (const std::string& line : p->Screen())
    if (line.find(std::string(c.key) + " \u2713") != std::string::npos) checked = true;
  EXPECT_TRUE(checked) << "the order in force is checked";
  ASSERT_TRUE(p->Key("5"));  // Archive order
  s = p->State();
  EXPECT_EQ(Names(s), kAll);
  EXPECT_EQ(SelectedName(s), "util.c");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SortTest,
    ::testing::Values(
        // été.md goes as ete.md: letters compare as type-ahead folds them.
        SortCase{"Name", "1", {"b.bin", "\xc3\xa9t\xc3\xa9.md", "Guide.TXT", "Main.c", "readme.txt", "util.c"}},
        // readme.txt and Guide.TXT are both 300 bytes: the archive's order.
        SortCase{"Size", "2", {"\xc3\xa9t\xc3\xa9.md", "readme.txt", "Guide.TXT", "util.c", "b.bin", "Main.c"}},
        SortCase{"Path", "3", {"readme.txt", "Guide.TXT", "\xc3\xa9t\xc3\xa9.md", "b.bin", "Main.c", "util.c"}},
        SortCase{"Date", "4", {"b.bin", "util.c", "\xc3\xa9t\xc3\xa9.md", "readme.txt", "Main.c", "Guide.TXT"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.name; });

// Rows found keep the sort's order, and a sort keeps the rows found.
TEST_F(FindE2eTest, FindAndSortTogether) {
  auto p = Start();
  ASSERT_TRUE(p->Keys({"SOFT2", "5", "2"}));  // by size
  Find(*p, "t");
  EXPECT_EQ(Names(p->State()), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9.md", "readme.txt", "Guide.TXT", "util.c"}));
  ASSERT_TRUE(p->Key("SOFT1"));
  ASSERT_TRUE(p->Keys({"SOFT2", "5", "1"}));  // by name
  EXPECT_EQ(Names(p->State()), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9.md", "Guide.TXT", "readme.txt", "util.c"}));
  ASSERT_TRUE(p->Key("BACK"));
  EXPECT_EQ(Names(p->State()),
            (std::vector<std::string>{"b.bin", "\xc3\xa9t\xc3\xa9.md", "Guide.TXT", "Main.c", "readme.txt", "util.c"}));
}

// The Talk key marks or unmarks the row and moves down, the mark before
// the Name; Mark All and Unmark All take every row shown. Every key of the
// list still does what it did.
TEST_F(FindE2eTest, TalkMarksAndMovesDownMarkAllAndUnmarkAll) {
  auto p = Start();
  // Nothing is selected at first: Talk selects the first row.
  ASSERT_TRUE(p->Keys({"TALK", "TALK", "TALK", "UP", "TALK"}));
  json s = p->State();
  EXPECT_EQ(s["list"]["checked"], json::array({0}));
  EXPECT_EQ(SelectedName(s), "util.c");
  EXPECT_EQ(p->Screen().at(2).substr(0, 6), "\u2713rea") << "the mark before the Name";
  EXPECT_EQ(p->Screen().at(3).substr(0, 4), " Mai") << "every row makes room for it";
  ASSERT_TRUE(p->Keys({"SOFT2", "6"}));
  EXPECT_EQ(p->State()["list"]["checked"], json::array({0, 1, 2, 3, 4, 5}));
  Find(*p, "docs");
  ASSERT_TRUE(p->Keys({"SOFT1", "SOFT2", "7"}));  // Unmark All among the rows found
  EXPECT_EQ(p->State()["list"]["checked"], json::array());
  ASSERT_TRUE(p->Key("BACK"));
  EXPECT_EQ(p->State()["list"]["checked"], json::array({0, 1, 2}));
  ASSERT_TRUE(p->Keys({"POUND", "STAR", "2"}));  // last, first, then a name by the keypad
  EXPECT_EQ(SelectedName(p->State()), "b.bin");
}

// Extract Selected takes the marked entries, with their folders, and only
// them; Without Folders in the destination's menu puts them in the folder
// itself, where a name met twice asks as a file that exists does.
TEST_F(FindE2eTest, ExtractSelectedTakesTheMarkedEntries) {
  {
    auto p = Start();
    ASSERT_TRUE(p->Keys({"DOWN", "DOWN", "TALK", "TALK", "DOWN", "DOWN", "TALK"}));  // Main.c, util.c, b.bin
    ASSERT_TRUE(p->Keys({"SOFT2", "2"}));
    ASSERT_EQ(p->State()["dialog"]["id"], IDD_EXTRACTTO) << "no question of folders: the marks say what";
    ASSERT_TRUE(p->Key("SOFT1"));
    json s = WaitFor(*p, [](const json& st) { return st["messagebox"].is_object(); });
    EXPECT_EQ(s["messagebox"]["text"], "3 files written to " + dest_.string() + ".");
  }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dest_))
    if (e.is_regular_file()) files.push_back(e.path().lexically_relative(dest_).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Docs2/b.bin", "src/Main.c", "src/lib/util.c"}));
  fs::remove_all(dest_);

  ASSERT_TRUE(WriteItems(archive_.string(), {{"x/same.txt", "first"}, {"y/same.txt", "second"}, {"z/o.txt", "o"}}));
  auto p = Start();
  ASSERT_TRUE(p->Keys({"SOFT2", "6", "SOFT2", "2"}));
  ASSERT_TRUE(p->Keys({"SOFT2", "3"}));  // Menu, Without Folders
  ASSERT_TRUE(p->Keys({"SOFT2"}));
  bool checked = false;
  for (const std::string& line : p->Screen())
    if (line.find("\u2713Without Folders") != std::string::npos) checked = true;
  EXPECT_TRUE(checked);
  ASSERT_TRUE(p->Keys({"BACK", "SOFT1"}));
  json s = WaitFor(*p, [](const json& st) { return HasBox(st) || IsDialog(st, IDD_REPLACE); });
  ASSERT_EQ(s["dialog"]["id"], IDD_REPLACE) << "the second same.txt asks";
  ASSERT_TRUE(p->Key("SOFT1"));  // Yes
  s = WaitFor(*p, [](const json& st) { return st["messagebox"].is_object(); });
  EXPECT_EQ(ReadBytes((dest_ / "same.txt").string()), "second");
  EXPECT_EQ(ReadBytes((dest_ / "o.txt").string()), "o");
  EXPECT_FALSE(fs::exists(dest_ / "x"));
  EXPECT_FALSE(fs::exists(dest_ / "z"));
}

}  // namespace
