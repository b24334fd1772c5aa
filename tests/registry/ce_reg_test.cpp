// ce-reg as a user runs it: query, set and delete with their exit statuses,
// REGEDIT4 export and import giving back types and bytes, bad import files,
// and a database it cannot use.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::Result;
using vl::test::TempDir;

const std::filesystem::path kCeReg = CE_REG;

class CeReg : public ::testing::Test {
 protected:
  Result Reg(const std::vector<std::string>& args, const std::string& input = "") {
    return vl::test::Run(kCeReg, args, home_.path(), input);
  }
  // Runs and expects success, giving the output.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    Result r = Reg(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  TempDir home_;
};

TEST_F(CeReg, SetQueryAndDeleteWithTheirExitStatuses) {
  EXPECT_EQ(Reg({"query", "HKCR\\.zip"}).status, 1);
  Ok({"set", "HKCR\\.zip", "zipfile"});
  EXPECT_EQ(Ok({"query", "HKEY_CLASSES_ROOT\\.zip"}), "zipfile\n");
  EXPECT_EQ(Ok({"query", "hkcr\\.ZIP", ""}), "zipfile\n") << "names ignore case; \"\" is the default value";
  Ok({"set", "HKCU\\Software\\Tessmorn", "Name", "caf\xc3\xa9 \"quoted\""});
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "name"}), "caf\xc3\xa9 \"quoted\"\n");

  Result missing = Reg({"query", "HKCU\\Software\\Tessmorn", "other"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no value \"other\""), std::string::npos) << missing.err;
  Result noDefault = Reg({"query", "HKCU\\Software"});
  EXPECT_EQ(noDefault.status, 1);
  EXPECT_NE(noDefault.err.find("default value"), std::string::npos) << noDefault.err;

  Ok({"delete", "HKCU\\Software\\Tessmorn", "NAME"});
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Tessmorn", "NAME"}).status, 1);
  Ok({"delete", "HKCU\\Software"});
  Result gone = Reg({"query", "HKCU\\Software\\Tessmorn"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("HKEY_CURRENT_USER\\Software\\Tessmorn: no such key"), std::string::npos)
      << gone.err;
  EXPECT_EQ(Reg({"delete", "HKCU\\Software"}).status, 1);
}

TEST_F(CeReg, RefusesBadArgumentsClearly) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "usage:"},
      {{"frobnicate"}, "usage:"},
      {{"query"}, "usage:"},
      {{"set", "HKCR\\x"}, "usage:"},
      {{"query", "HKEY_USERS\\x"}, "unknown root"},
      {{"set", "Software\\x", "data"}, "unknown root"},
      {{"delete", "HKLM"}, "root key cannot be deleted"},
      {{"import", "/nonexistent/file.reg"}, "cannot read /nonexistent/file.reg"},
  };
  for (const Case& c : cases) {
    Result r = Reg(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

const char kSample[] =
    "REGEDIT4\n"
    "\n"
    "; a comment\n"
    "[HKEY_CLASSES_ROOT\\.zip]\n"
    "@=\"zipfile\"\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\zipfile\\shell\\Open\\command]\n"
    "@=\"\\\"C:\\\\Program Files\\\\vl.exe\\\" %1\"\n"
    "\n"
    "[HKCU\\Software\\Tessmorn]\n"
    "\"Count\"=dword:0000002a\n"
    "\"Blob\"=hex:00,01,fe,\\\n"
    "  ff\n"
    "\"Unterminated\"=hex(1):7a,00,69,00\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\"Empty\"=hex:\n";

TEST_F(CeReg, QueryPrintsEachTypeInItsForm) {
  Ok({"import", "-"}, kSample);
  EXPECT_EQ(Ok({"query", "HKCR\\zipfile\\shell\\Open\\command"}), "\"C:\\Program Files\\vl.exe\" %1\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Count"}), "42\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Blob"}), "00,01,fe,ff\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Unterminated"}), "zi\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "List"}), "61,00,00,00,62,00,00,00,00,00\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Empty"}), "\n");
}

TEST_F(CeReg, ExportListsEveryKeyAndImportGivesBackTheSameRegistry) {
  std::string big = "\"Big\"=hex:";
  for (int i = 0; i < 200; ++i)
    big += (i ? "," : "") + std::string(i % 16 < 10 ? "0" : "1") + "abcdef0123456789"[i % 16];
  Ok({"import", "-"}, std::string(kSample) + big + "\n");
  const std::string exported = Ok({"export"});

  EXPECT_EQ(exported.rfind("REGEDIT4\n\n", 0), 0u);
  for (const char* line :
       {"[HKEY_CLASSES_ROOT\\.zip]\n@=\"zipfile\"\n", "[HKEY_CLASSES_ROOT\\zipfile]\n\n",
        "[HKEY_CLASSES_ROOT\\zipfile\\shell]\n\n", "[HKEY_CLASSES_ROOT\\zipfile\\shell\\Open]\n\n",
        "@=\"\\\"C:\\\\Program Files\\\\vl.exe\\\" %1\"\n", "\"Count\"=dword:0000002a\n",
        "\"Unterminated\"=hex(1):7a,00,69,00\n", "[HKEY_CURRENT_USER\\Software]\n\n",
        "[HKEY_LOCAL_MACHINE]\n"})
    EXPECT_NE(exported.find(line), std::string::npos) << line << "\nin:\n" << exported;
  for (size_t start = 0, end; (end = exported.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << "long hex data is wrapped";

  TempDir other;
  Result imported = vl::test::Run(kCeReg, {"import", "-"}, other.path(), exported);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(vl::test::Run(kCeReg, {"export"}, other.path()).out, exported);

  const std::string branch = Ok({"export", "hkcr\\ZIPFILE"});
  EXPECT_EQ(branch.find("[HKEY_CLASSES_ROOT\\.zip]"), std::string::npos);
  EXPECT_NE(branch.find("[HKEY_CLASSES_ROOT\\ZIPFILE\\shell\\Open\\command]"), std::string::npos) << branch;
  EXPECT_EQ(Reg({"export", "HKCR\\nothing"}).status, 1);
}

TEST_F(CeReg, ImportDeletesWhatTheFileStrikes) {
  Ok({"import", "-"}, kSample);
  Ok({"import", "-"},
     "REGEDIT4\n[-HKEY_CLASSES_ROOT\\zipfile]\n[HKCU\\Software\\Tessmorn]\n\"Blob\"=-\n\"NotThere\"=-\n");
  EXPECT_EQ(Reg({"query", "HKCR\\zipfile\\shell\\Open\\command"}).status, 1);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\Tessmorn", "Blob"}).status, 1);
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Count"}), "42\n");
}

TEST_F(CeReg, ABadImportFileIsRefusedWholeWithItsLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[HKCR\\a]\n", "line 1: the file must begin with REGEDIT4"},
      {"REGEDIT4\n[HKCR\\a]\n@=\"x\"\n\"v\"=dword:123456789\n", "line 4: dword:"},
      {"REGEDIT4\n[HKCR\\a]\n@=\"unclosed\n", "line 3: a string"},
      {"REGEDIT4\n[HKCR\\a]\n\"v\"=hex:0g\n", "line 3: hex data"},
      {"REGEDIT4\n\"v\"=\"x\"\n", "line 2: a value must follow a [KEY] line"},
      {"REGEDIT4\n[HKEY_NOWHERE\\a]\n", "line 2: unknown root"},
      {"REGEDIT4\n[HKCR\\a]\n\"v\"=hex:01,\\\n", "line 3: the data goes on past the end"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    Result r = Reg({"import", "-"}, c.text);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Reg({"query", "HKCR\\a"}).status, 1) << "nothing of a refused file is applied";
  }
}

TEST_F(CeReg, ADatabaseItCannotUseIsReportedAndLeftAlone) {
  const std::filesystem::path db = home_.path() / "registry.db";
  const std::string garbage = "this is not a database, but somebody's notes\n" + std::string(4000, 'x');
  std::ofstream(db, std::ios::binary) << garbage;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"query", "HKCR\\.zip"}, {"set", "HKCR\\.zip", "zipfile"}, {"export"}, {"delete", "HKCR\\.zip"}}) {
    Result r = Reg(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("registry database " + db.string() + " cannot be used"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  std::ifstream in(db, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

}  // namespace
