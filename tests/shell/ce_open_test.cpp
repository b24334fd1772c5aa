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

// Both paths come from macros the build has to define. ce-open is the program under test, and the
// helper is what it starts.
const std::filesystem::path kCeOpen = CE_OPEN;
const std::filesystem::path kShellHelper = SHELL_HELPER;

// Turns each byte into one unit, so it is right for ASCII text only.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

void SetDefault(const std::u16string& path, const std::u16string& text) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size counts the terminator that c_str() guarantees: "testfile" is stored as (8 + 1) * 2 =
  // 18 bytes.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// gtest builds the fixture anew for each test, so each has an empty home. Registry writes and the
// started programs meet only through that folder.
class CeOpen : public ::testing::Test {
 protected:
  Result Open(const std::string& file, const std::string& input = "") {
    return vl::test::Run(kCeOpen, {file}, home_.path(), input);
  }
  void Associate(const std::string& extension, const std::string& command) {
    // The registry is written in a process that has ended before Open starts ce-open. Repeated
    // calls share the class testfile, so the last command replaces the one before.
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
  // The name ends in .ZIP while the program registered .zip, so the lookup has to ignore case.
  Result r = Open(file, "typed by the user\n");
  // 7 is the helper's exit status; ce-open's own failures give 1 or 2, so the two cannot be
  // confused.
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
  // Blanks between the program and the rest are dropped, while those inside and after the rest are
  // kept. Each %1 is replaced, and an empty rest gives no argument at all.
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
    // Cuts off the helper's lines from "home " on, so no expected argument may contain that text.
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
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("argc 2\narg a.tst\n", 0), 0u) << r.out;
}

// With the program at /x/q"dir/helper and a program at /x/q, the command
// "/x/q"dir/helper" %1 would start /x/q. Neither the program writes such a
// command nor does ce-open run one it finds.
TEST_F(CeOpen, AProgramPathHoldingAQuoteStartsNothing) {
  TempDir programs;
  const std::filesystem::path decoy = programs.path() / "q";
  const std::filesystem::path quoted = programs.path() / "q\"dir" / "shell_helper";
  std::filesystem::create_directories(quoted.parent_path());
  // The decoy sits where a parser that stops at the inner quote would look. Being a real helper,
  // it would betray its start by its output.
  std::filesystem::copy_file(kShellHelper, decoy);
  std::filesystem::copy_file(kShellHelper, quoted);

  // Registration succeeds without writing anything, so the first Open ends with 1 for a missing
  // association, not with 2 for a command that is refused.
  ASSERT_EQ(vl::test::Run(quoted, {"--register"}, home_.path()).status, 0);
  Result unregistered = Open("a.zip");
  EXPECT_EQ(unregistered.status, 1) << unregistered.err;
  EXPECT_NE(unregistered.err.find("no program is associated with .zip files"), std::string::npos)
      << unregistered.err;

  for (const std::string& command : {"\"" + quoted.string() + "\" %1", quoted.string() + " %1"}) {
    Associate(".zip", command);
    Result r = Open("a.zip");
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.err.find("does not parse cleanly"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "started: " << r.out;
  }
}

TEST_F(CeOpen, ExplainsWhatIsMissing) {
  Associate(".tst", "/nonexistent/viewer %1");
  // Gives the class a name but no command, to tell that message from the one for an unknown
  // extension.
  RunIsolated(home_.path(), [] { SetDefault(u".half", u"halfclass"); });
  struct Case {
    std::string file;
    int status;
    std::string message;
  };
  // Status 1 means that no command was found for the file, 2 that one was found but could not be
  // started.
  const Case cases[] = {
      {"archive.rar", 1, "no program is associated with .rar files"},
      {"README", 1, "README has no extension"},
      {"x.half", 1, "the class \"halfclass\" of .half files has no open command"},
      {"x.tst", 2, "cannot start /nonexistent/viewer"},
      // The extension comes from the last component, after either separator.
      {"x.tst\\evil", 1, "x.tst\\evil has no extension"},
      {"folder.tst/README", 1, "folder.tst/README has no extension"},
      {"x.half\\y.rar", 1, "no program is associated with .rar files"},
  };
  for (const Case& c : cases) {
    Result r = Open(c.file);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_NE(r.err.find("ce-open: " + c.message), std::string::npos) << r.err;
    // Explanations go to the error stream only, and no program may have run.
    EXPECT_TRUE(r.out.empty());
  }
  Result usage = vl::test::Run(kCeOpen, {}, home_.path());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: ce-open FILE"), std::string::npos);
}

}  // namespace
