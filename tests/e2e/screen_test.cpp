// The screen as the user sees it, through the headless `screen`, which
// holds the cells a terminal shows: every row exactly as wide as the
// device counted the way a terminal counts (wide characters two columns,
// combining marks none), names that would steer a terminal drawn harmless,
// and frames that close on every side.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>
#include <wchar.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;

constexpr int kColumns = 176 / 5;

std::u32string Chars(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// The columns a UTF-8 terminal gives the text.
int TerminalColumns(const std::string& utf8) {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t previous = uselocale(locale);
  int columns = 0;
  for (char32_t c : Chars(utf8)) {
    int w = wcwidth(static_cast<wchar_t>(c));
    columns += w < 0 ? 1000 : w;  // a control counts as far too wide
  }
  uselocale(previous);
  return columns;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = e2e::FreshTestFolder("screen"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start(const std::vector<std::string>& args) {
    return std::make_unique<Program>(VANDRELISK_EXE, args, dir_ / "home",
                                     std::vector<std::string>{"LC_ALL=C.UTF-8"});
  }

  static void ExpectRowsFit(const std::vector<std::string>& screen) {
    for (const std::string& row : screen) EXPECT_EQ(TerminalColumns(row), kColumns) << row;
  }

  fs::path dir_;
};

TEST_F(ScreenTest, NamesTakeTheirDisplayWidthAndControlsAreShownHarmless) {
  struct Case {
    const char* name;   // in the archive, UTF-8
    const char* shown;  // how the Name column starts
  };
  const Case cases[] = {
      {"\xe6\xbc\xa2\xe5\xad\x97.txt", "\xe6\xbc\xa2\xe5\xad\x97.txt"},  // 漢字: two columns each
      {"\xf0\x9f\x98\x80.txt", "\xf0\x9f\x98\x80.txt"},                  // an emoji, two columns
      {"e\xcc\x81t.txt", "e\xcc\x81t.txt"},                              // e + combining acute
      {"\xcc\x81x.txt", "\xe2\x97\x8c\xcc\x81x.txt"},                    // a mark alone, on a dotted circle
      {"c1\xc2\x85z.txt", "c1\xef\xbf\xbdz.txt"},                        // C1 NEL
      {"c1\xc2\x9bz.txt", "c1\xef\xbf\xbdz.txt"},                        // C1 CSI
      {"rlo\xe2\x80\xaetxt.exe", "rlo\xef\xbf\xbdtxt.exe"},              // U+202E RIGHT-TO-LEFT OVERRIDE
      {"lre\xe2\x80\xaax", "lre\xef\xbf\xbdx"},                          // U+202A
      {"rli\xe2\x81\xa7x", "rli\xef\xbf\xbdx"},                          // U+2067 RIGHT-TO-LEFT ISOLATE
      {"pdi\xe2\x81\xa9x", "pdi\xef\xbf\xbdx"},                          // U+2069
      {"esc\x1bz", "esc\xef\xbf\xbdz"},                                  // C0 escape
  };
  std::vector<vl::testing::ZipEntry> entries;
  for (const Case& c : cases) entries.push_back({c.name, ""});
  const std::string archive = (dir_ / "names.zip").string();
  ASSERT_TRUE(vl::testing::WriteZip(archive, entries));

  auto p = Start({archive});
  ASSERT_TRUE(p->State().is_object());
  std::vector<std::string> screen = p->Screen();
  ASSERT_EQ(screen.size(), 18u);
  ExpectRowsFit(screen);
  // The title, the header, then one row per entry while they fit.
  for (size_t i = 0; i < std::size(cases) && i + 2 < screen.size() - 1; ++i)
    EXPECT_EQ(screen[i + 2].rfind(cases[i].shown, 0), 0u) << screen[i + 2];
}

// The wait cursor's glyph is two columns wide; a blank before the clock
// stays, and the title still fits.
TEST_F(ScreenTest, WaitCursorInTheTitleKeepsTheBlankBeforeTheClock) {
  auto p = Start({(dir_ / "missing.zip").string()});
  ASSERT_EQ(p->State()["cursor"], "wait");
  std::vector<std::string> screen = p->Screen();
  ASSERT_FALSE(screen.empty());
  ExpectRowsFit(screen);
  std::u32string title = Chars(screen[0]);
  size_t glyph = title.find(U'\u231B');
  ASSERT_NE(glyph, std::u32string::npos) << screen[0];
  EXPECT_EQ(title.substr(glyph + 1).find_first_not_of(U' '), title.size() - glyph - 6) << screen[0];
  EXPECT_EQ(title.substr(title.size() - 6, 1), U" ") << "a blank, then the clock";
}

// A second start while "NON VALIDE" is up brings the first instance
// forward; the box, which takes every key, stays the window on top.
TEST_F(ScreenTest, ActivationKeepsTheMessageBoxThatTakesTheKeysOnTop) {
  auto first = Start({(dir_ / "missing.zip").string()});
  ASSERT_EQ(first->State()["messagebox"]["text"], "NON VALIDE");
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {}, dir_ / "home").status, 0);
  nlohmann::json s = first->State();
  EXPECT_EQ(s["activations"], 1);
  EXPECT_EQ(s["messagebox"]["text"], "NON VALIDE");
  EXPECT_EQ(s["softkeys"]["left"], "OK") << "the box's soft key, not the list's File";
  std::vector<std::string> screen = first->Screen();
  ASSERT_GE(screen.size(), 4u);
  EXPECT_NE(screen[3].find("NON VALIDE"), std::string::npos) << screen[3];
  ASSERT_TRUE(first->Key("ACTION"));  // dismisses the box it shows
  s = first->State();
  EXPECT_EQ(s["messagebox"], nullptr);
  EXPECT_EQ(s["softkeys"]["left"], "File");
  EXPECT_EQ(s["foreground"], "Vandrelisk 1.0");
}

// Each soft key's popup is framed on all four sides, whatever pixel its
// edge falls on.
TEST_F(ScreenTest, SoftKeyPopupsAreFramedOnEverySide) {
  auto p = Start({});
  ASSERT_TRUE(p->State().is_object());
  for (const char* key : {"SOFT1", "SOFT2"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(p->Key(key));
    std::vector<std::u32string> rows;
    for (const std::string& row : p->Screen()) rows.push_back(Chars(row));
    size_t top = 0;
    while (top < rows.size() && rows[top].find(U'┌') == std::u32string::npos) ++top;
    ASSERT_LT(top, rows.size()) << "no popup";
    const size_t left = rows[top].find(U'┌');
    const size_t right = rows[top].find(U'┐');
    ASSERT_NE(right, std::u32string::npos);
    if (std::string(key) == "SOFT2") {
      EXPECT_EQ(right, static_cast<size_t>(kColumns - 1)) << "against the edge";
    }
    size_t bottom = top + 1;
    for (; bottom < rows.size() && rows[bottom][left] != U'└'; ++bottom) {
      const char32_t l = rows[bottom][left], r = rows[bottom][right];
      EXPECT_TRUE(l == U'│' || l == U'├') << "row " << bottom;
      EXPECT_TRUE(r == U'│' || r == U'┤') << "row " << bottom;
    }
    ASSERT_LT(bottom, rows.size()) << "no bottom edge";
    EXPECT_EQ(rows[bottom][right], U'┘');
    EXPECT_GT(bottom, top + 2) << "the items are inside";
    ASSERT_TRUE(p->Key("BACK"));
  }
}

}  // namespace
