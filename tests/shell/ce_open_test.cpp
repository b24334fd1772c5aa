// ce-open started as a user starts it: the association the program writes
// opens a document with it, the file name is handed over as data in one
// argument, input and exit status pass through, and a missing association
// is explained.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::Result;
using vl::test::RunIsolated;
using vl::test::TempDir;

const std::filesystem::path kCeOpen = CE_OPEN;
const std::filesystem::path kShellHelper = SHELL_HELPER;

std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

void SetDefault(const std::u16string& path, const std::u16string& text) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class CeOpen : public ::testing::Test {
 protected:
  Result Open(const std::string& file, const std::string& input = "") {
    return vl::test::Run(kCeOpen, {file}, home_.path(), input);
  }
  void Associate(const std::string& extension, const std::string& command) {
    RunIsolated(home_.path(), [&] {
      SetDefault(Wide(extension), u"testfile");
      SetDefault(u"testfile\\shell\\Open\\command", Wide(command));
    });
  }
  TempDir home_;
};

TEST_F(CeOpen, OpensADocumentThroughTheAssociationTheProgramWrote) {
  Result registered = vl::test::Run(kShellHelper, {"--register"}, home_.path());
  ASSERT_EQ(registered.status, 0);
  // Blanks, quotes and shell syntax in the name stay data.
  const std::string file = "/tmp/my archives/it's \"quoted\" $(touch pwned) *.ZIP";
  Result r = Open(file, "typed by the user\n");
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, "argc 2\narg " + file + "\nhome " + home_.path().string() + "\ninput typed by the user\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(CeOpen, TheRestOfTheCommandIsTheProgramsOneArgument) {
  struct Case {
    std::string command;  // PROGRAM stands for the helper's path
    std::string out;      // the lines after argc
  };
  const std::string program = kShellHelper.string();
  const Case cases[] = {
      {"PROGRAM %1", "argc 2\narg doc.tst\n"},
      {"  \"PROGRAM\"   -v  %1 %1 tail  ", "argc 2\narg -v  doc.tst doc.tst tail  \n"},
      {"PROGRAM", "argc 1\n"},
      {"\"PROGRAM\" fixed", "argc 2\narg fixed\n"},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    command.replace(command.find("PROGRAM"), 7, program);
    Associate(".tst", command);
    Result r = Open("doc.tst");
    EXPECT_EQ(r.status, 7) << command << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("home ")), c.out) << command;
  }
}

TEST_F(CeOpen, AProgramPathWithBlanksIsTakenFromItsQuotes) {
  TempDir programs;
  const std::filesystem::path copy = programs.path() / "Program Files" / "shell helper";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(kShellHelper, copy);
  Associate(".tst", "\"" + copy.string() + "\" %1");
  Result r = Open("a.tst");
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out.rfind("argc 2\narg a.tst\n", 0), 0u) << r.out;
}

TEST_F(CeOpen, ExplainsWhatIsMissing) {
  Associate(".tst", "/nonexistent/viewer %1");
  RunIsolated(home_.path(), [] { SetDefault(u".half", u"halfclass"); });
  struct Case {
    std::string file;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"archive.rar", 1, "no program is associated with .rar files"},
      {"README", 1, "README has no extension"},
      {"x.half", 1, "the class \"halfclass\" of .half files has no open command"},
      {"x.tst", 2, "cannot start /nonexistent/viewer"},
  };
  for (const Case& c : cases) {
    Result r = Open(c.file);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_NE(r.err.find("ce-open: " + c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  Result usage = vl::test::Run(kCeOpen, {}, home_.path());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: ce-open FILE"), std::string::npos);
}

}  // namespace
