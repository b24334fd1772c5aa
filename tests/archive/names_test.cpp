// EntryBaseName and EntryFolderInPlace on the name-splitting cases: the
// later of '/' and '\' wins, and the folder part is cut in place.
#include <gtest/gtest.h>

#include <string>

#include "archive/names.h"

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

}  // namespace
