// EntryBaseName and EntryFolderInPlace on the name-splitting cases: the
// later of '/' and '\' wins, and the folder part is cut in place. The
// components walked and the base name found with either separator; the
// one UTF-8 check names and the viewer share.
#include <gtest/gtest.h>

#include <string>

#include "archive/zip/entryname.h"
#include "archive/zip/names.h"

namespace {

struct SplitCase {
  const char* name;
  const char* base;
  const char* folder;
};

// Shown by name in test output (the default would print the pointers).
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class EntryNameSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(EntryNameSplit, BaseNameThenFolder) {
  const SplitCase& c = GetParam();
  char buf[260];
  strcpy(buf, c.name);
  const char* base = EntryBaseName(buf);
  EXPECT_GE(base, buf);
  EXPECT_STREQ(base, c.base);
  EXPECT_STREQ(buf, c.name) << "EntryBaseName must not change the name";
  EXPECT_EQ(EntryFolderInPlace(buf), buf);
  EXPECT_STREQ(buf, c.folder);
}

const SplitCase kCases[] = {
    {"docs/img/a.png", "a.png", "docs/img"},
    {"docs\\a.txt", "a.txt", "docs"},
    {"a\\b/c.txt", "c.txt", "a\\b"},
    {"a/b\\c.txt", "c.txt", "a/b"},
    {"readme.txt", "readme.txt", ""},
    {"/top.txt", "top.txt", ""},
    {"dir\\", "", "dir"},
    {"dir/", "", "dir"},
    {"", "", ""},
    {"a//b", "b", "a/"},
    {"caf\xc3\xa9/\xff\xfe.txt", "\xff\xfe.txt", "caf\xc3\xa9"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EntryNameSplit, ::testing::ValuesIn(kCases));

TEST(EntryNameSplit, BaseNameMustBeTakenBeforeTheFolderCut) {
  // Without a separator the base name is the whole name, which the cut
  // then empties: the order of the two calls matters.
  char buf[] = "readme.txt";
  std::string base = EntryBaseName(buf);
  EntryFolderInPlace(buf);
  EXPECT_EQ(base, "readme.txt");
  EXPECT_STREQ(EntryBaseName(buf), "");
}

TEST(EntryNameComponents, EitherSeparatorEndsAComponent) {
  const char* name = "a/bc\\\\d";
  const char* end = NameComponentEnd(name);
  EXPECT_EQ(end - name, 1);
  end = NameComponentEnd(end + 1);
  EXPECT_EQ(end - name, 4);
  EXPECT_EQ(NameComponentEnd(end + 1), end + 1) << "an empty component between two separators";
  EXPECT_EQ(*NameComponentEnd(end + 2), 0);

  const WCHAR wide[] = u"x\\yz/w";
  EXPECT_EQ(NameComponentEndW(wide) - wide, 1);
  EXPECT_EQ(NameComponentEndW(wide + 2) - wide, 4);
  EXPECT_EQ(NameBaseStartW(wide, 6), 5);
  EXPECT_EQ(NameBaseStartW(wide, 4), 2) << "the last separator within the units given";
  EXPECT_EQ(NameBaseStartW(u"plain", 5), 0);
  EXPECT_EQ(NameBaseStartW(u"dir/", 4), 4) << "a folder's name ends in its separator";
}

TEST(Utf8Sequence, WellFormedSequencesOnly) {
  struct Case {
    const char* what;
    const char* bytes;
    int cb;
    int answer;
    unsigned long cp;
  };
  const Case cases[] = {
      {"ASCII", "A", 1, 1, 0x41},
      {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
      {"the first three-byte value", "\xE0\xA0\x80", 3, 3, 0x800},
      {"the last value before the surrogates", "\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"overlong two-byte form", "\xC0\xAF", 2, 0, 0},
      {"overlong C1", "\xC1\xBF", 2, 0, 0},
      {"overlong three-byte form", "\xE0\x9F\xBF", 3, 0, 0},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", 4, 0, 0},
      {"a surrogate", "\xED\xA0\x80", 3, 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4, 0, 0},
      {"F5 never starts one", "\xF5\x80\x80\x80", 4, 0, 0},
      {"a stray continuation byte", "\x80", 1, 0, 0},
      {"a continuation byte missing", "\xE2\x41\x41", 3, 0, 0},
      {"cut by the end", "\xE2\x82", 2, -1, 0},
      {"cut after its lead byte", "\xF0", 1, -1, 0},
      {"bad before the end", "\xF0\x41", 2, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned long cp = 0;
    EXPECT_EQ(Utf8Sequence(reinterpret_cast<const unsigned char*>(c.bytes), c.cb, &cp), c.answer) << c.what;
    if (c.answer > 0) {
      EXPECT_EQ(cp, c.cp) << c.what;
    }
  }
}

}  // namespace
