// The find-file functions and GetFileAttributesW over a real folder: which
// names a pattern finds, their attributes and sizes, names whose bytes are
// not valid text, and the errors for what cannot be read.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "platform/text/convert.h"
#include "tests/kernel/support.h"

namespace {

namespace fs = std::filesystem;
using ce::text::Narrow;
using ce::text::Widen;
using vl::test::TempDir;

// Every name a pattern finds, with "/" after a folder's.
std::set<std::string> FindAll(const fs::path& pattern) {
  std::set<std::string> names;
  WIN32_FIND_DATAW fd;
  // The name passes through Widen and back through Narrow, so the raw bytes of a name that is not
  // UTF-8 have to survive both conversions for the sets to match.
  HANDLE h = FindFirstFileW(Widen(pattern.string()).c_str(), &fd);
  // An empty set stands for a failed search as well as for no match, so the tests that care about
  // the error call FindFirstFileW themselves.
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled fd with the first entry, so the body runs before
  // FindNextFileW is asked for another.
  do names.insert(Narrow(fd.cFileName) + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
  while (FindNextFileW(h, &fd));
  // The error is read before FindClose, which could overwrite it; any other value would mean that
  // the listing broke off early.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  // Runs before each test. The unnamed streams close at the end of their statements, so the bytes
  // are on disk before a search looks.
  void SetUp() override {
    const fs::path d = dir_.path();
    fs::create_directories(d / "Folder");
    std::ofstream(d / "a.zip") << "12345";
    std::ofstream(d / "B.ZIP") << "";
    std::ofstream(d / "notes.txt") << "x";
    std::ofstream(d / ".hidden") << "x";
    std::ofstream(d / "caf\xC3\xA9.zip") << "x";  // UTF-8
    // 0xFF and 0xFE never occur in UTF-8, so this name cannot be decoded as such.
    std::ofstream(d / "raw\xFF\xFE.zip") << "x";  // no valid text
    fs::create_symlink(d / "Folder", d / "link");
  }
  TempDir dir_;
};

// Matching ignores case, so "*.zip" also finds B.ZIP. The "?" stands for exactly one character,
// which leaves out the longer names. The set for "*" holds neither "." nor "..", and the link to a
// folder counts as a folder.
TEST_F(FilesTest, PatternsFindTheirNamesWithoutDotEntries) {
  const fs::path d = dir_.path();
  struct Case {
    const char* pattern;
    std::set<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"*",
            {"Folder/", "a.zip", "B.ZIP", "notes.txt", ".hidden", "caf\xC3\xA9.zip", "raw\xFF\xFE.zip",
             "link/"}},
           {"*.zip", {"a.zip", "B.ZIP", "caf\xC3\xA9.zip", "raw\xFF\xFE.zip"}},
           {"?.zip", {"a.zip", "B.ZIP"}},
           {"*o*", {"Folder/", "notes.txt"}},
           {"a.zip", {"a.zip"}},
           {"none*", {}},
       }) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FindAll(d / c.pattern), c.names);
  }
}

TEST_F(FilesTest, AttributesSizesAndErrors) {
  const fs::path d = dir_.path();
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Widen((d / "a.zip").string()).c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.nFileSizeHigh, 0u);
  // Compared whole rather than by bit, so a stray extra attribute fails too.
  EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // The high half of a FILETIME grows by one about every 429 seconds from 1601, so it is above
  // zero for a real date.
  EXPECT_GT(fd.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(FindNextFileW(h, &fd));
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  EXPECT_EQ(GetFileAttributesW(Widen((d / "Folder").string()).c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // The link is followed: the answer describes Folder, not the link itself.
  EXPECT_EQ(GetFileAttributesW(Widen((d / "link").string()).c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(GetFileAttributesW(Widen((d / ".hidden").string()).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  // A name that is no valid text is found and opened under its own bytes.
  EXPECT_EQ(GetFileAttributesW(Widen((d / "raw\xFF\xFE.zip").string()).c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

  EXPECT_EQ(GetFileAttributesW(Widen((d / "missing").string()).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Here the folder to be searched is absent, which gives "path not found"; an existing folder
  // without a match gives "file not found" below.
  EXPECT_EQ(FindFirstFileW(Widen((d / "missing" / "*").string()).c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(Widen((d / "none*").string()).c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  if (geteuid() != 0) {  // root reads any folder
    fs::create_directories(d / "locked");
    chmod((d / "locked").c_str(), 0);
    EXPECT_EQ(FindFirstFileW(Widen((d / "locked" / "*").string()).c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Gives the owner access again, since a folder with mode 0 can be neither listed nor emptied.
    chmod((d / "locked").c_str(), 0700);
  }
}

}  // namespace
