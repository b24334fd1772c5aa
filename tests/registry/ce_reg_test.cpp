// ce-reg as a user runs it: query, set and delete with their exit statuses,
// REGEDIT4 export and import giving back types and bytes whatever the
// locale, bad import files refused whole, imports applied all or nothing,
// and databases it cannot use: not a database, damaged tables, a loop in
// the key tree, names that do not read back.
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::Result;
using vl::test::TempDir;
using namespace std::string_literals;

// Runs the ce-reg program as a child process and judges it by exit status, its two output streams,
// what later runs report and the bytes of registry.db. Status 1 stands for a key or value that is
// not there, 2 for a refusal. The CeReg fixture gives each test a fresh home that its calls share,
// so what one call stores the next one finds; tests that need another registry make a TempDir and
// call Run directly. Sql changes the database from outside, after a ce-reg run has created it.
const std::filesystem::path kCeReg = CE_REG;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `sql` on the file with SQLite itself, as a crafted file would be made.
void Sql(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

class CeReg : public ::testing::Test {
 protected:
  Result Reg(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& env = {}) {
    return vl::test::Run(kCeReg, args, home_.path(), input, env);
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
  // Software exists only because setting Tessmorn created it on the way. The key is therefore
  // found, and the complaint is about its default value, under the root's long name.
  Result noDefault = Reg({"query", "HKCU\\Software"});
  EXPECT_EQ(noDefault.status, 1);
  EXPECT_EQ(noDefault.err, "ce-reg: HKEY_CURRENT_USER\\Software has no default value\n");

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
  // Each row is a command line and a piece of the error it must give. None may end with 1, which
  // would read as a key or value not found.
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

// Holds an escaped string, a dword, hex carried over to a second line by a backslash, string data
// without its closing zero, a list and empty data. Only the deepest keys are written out, so
// import has to create their parents.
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
  // A dword is printed in decimal: 0x2a is 2 * 16 + 10 = 42.
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Count"}), "42\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Blob"}), "00,01,fe,ff\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Unterminated"}), "zi\n");
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "List"}), "61,00,00,00,62,00,00,00,00,00\n");
  // Empty data is still a value: the query succeeds and prints a bare newline.
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Empty"}), "\n");
}

TEST_F(CeReg, ExportListsEveryKeyAndImportGivesBackTheSameRegistry) {
  // Two hundred bytes with their commas make 200 * 3 - 1 = 599 characters on one line, so export
  // has to wrap them. The value lands in Tessmorn, the last key that kSample opens.
  std::string big = "\"Big\"=hex:";
  for (int i = 0; i < 200; ++i)
    big += (i ? "," : "") + std::string(i % 16 < 10 ? "0" : "1") + "abcdef0123456789"[i % 16];
  Ok({"import", "-"}, std::string(kSample) + big + "\n");
  const std::string exported = Ok({"export"});

  EXPECT_EQ(exported.rfind("REGEDIT4\n\n", 0), 0u);
  // Keys the input never named by themselves, such as zipfile and zipfile\shell, must be listed in
  // their own right, and so must HKEY_LOCAL_MACHINE, which the input never mentions. Unterminated
  // stays in hex, since a quoted string could not show that its closing zero is missing.
  for (const char* line :
       {"[HKEY_CLASSES_ROOT\\.zip]\n@=\"zipfile\"\n", "[HKEY_CLASSES_ROOT\\zipfile]\n\n",
        "[HKEY_CLASSES_ROOT\\zipfile\\shell]\n\n", "[HKEY_CLASSES_ROOT\\zipfile\\shell\\Open]\n\n",
        "@=\"\\\"C:\\\\Program Files\\\\vl.exe\\\" %1\"\n", "\"Count\"=dword:0000002a\n",
        "\"Unterminated\"=hex(1):7a,00,69,00\n", "[HKEY_CURRENT_USER\\Software]\n\n",
        "[HKEY_LOCAL_MACHINE]\n"})
    EXPECT_NE(exported.find(line), std::string::npos) << line << "\nin:\n" << exported;
  // Walks the text line by line; end - start leaves the newline out, so 80 characters pass and 81
  // fail.
  for (size_t start = 0, end; (end = exported.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << "long hex data is wrapped";

  TempDir other;
  Result imported = vl::test::Run(kCeReg, {"import", "-"}, other.path(), exported);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(vl::test::Run(kCeReg, {"export"}, other.path()).out, exported);

  // The branch heading takes the case typed on the command line, ZIPFILE, while the keys below it
  // keep their stored names.
  const std::string branch = Ok({"export", "hkcr\\ZIPFILE"});
  EXPECT_EQ(branch.find("[HKEY_CLASSES_ROOT\\.zip]"), std::string::npos);
  EXPECT_NE(branch.find("[HKEY_CLASSES_ROOT\\ZIPFILE\\shell\\Open\\command]"), std::string::npos) << branch;
  EXPECT_EQ(Reg({"export", "HKCR\\nothing"}).status, 1);
}

TEST_F(CeReg, ImportDeletesWhatTheFileStrikes) {
  Ok({"import", "-"}, kSample);
  // A minus before the key strikes it with its subkeys; a minus as data strikes one value.
  // Striking NotThere, which does not exist, is no error here, though the delete command ends with
  // 1 for a missing value.
  Ok({"import", "-"},
     "REGEDIT4\n[-HKEY_CLASSES_ROOT\\zipfile]\n[HKCU\\Software\\Tessmorn]\n\"Blob\"=-\n\"NotThere\"=-\n");
  EXPECT_EQ(Reg({"query", "HKCR\\zipfile\\shell\\Open\\command"}).status, 1);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\Tessmorn", "Blob"}).status, 1);
  EXPECT_EQ(Ok({"query", "HKCU\\Software\\Tessmorn", "Count"}), "42\n");
}

TEST_F(CeReg, ABadImportFileIsRefusedWholeWithItsLine) {
  // Some of the bad files try to delete these two, so they show whether a refused file did
  // anything.
  Ok({"set", "HKCR\\Keep\\sub", "kept"});
  Ok({"set", "HKCR\\Keep", "v", "kept"});
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string longName(300, 'k');
  // Where good lines come before the bad one, applying line by line would leave HKCR\a behind or
  // remove Keep. 123456789 has nine digits where a dword has eight; 300 and 16384 letters pass the
  // limits of 255 and 16383, the second by just one. The s suffix makes a std::string that keeps
  // the text after the NUL, where a conversion from a plain literal would stop. Unfinished hex
  // data is reported on the line whose backslash promised more.
  const Case cases[] = {
      {"[HKCR\\a]\n", "line 1: the file must begin with REGEDIT4"},
      {"REGEDIT4\n[HKCR\\a]\n@=\"x\"\n\"v\"=dword:123456789\n", "line 4: dword:"},
      {"REGEDIT4\n[HKCR\\a]\n@=\"unclosed\n", "line 3: a string"},
      {"REGEDIT4\n[HKCR\\a]\n\"v\"=hex:0g\n", "line 3: hex data"},
      {"REGEDIT4\n\"v\"=\"x\"\n", "line 2: a value must follow a [KEY] line"},
      {"REGEDIT4\n[HKEY_NOWHERE\\a]\n", "line 2: unknown root"},
      {"REGEDIT4\n[HKCR\\a]\n\"v\"=hex:01,\\\n", "line 3: the data goes on past the end"},
      {"", "empty"},
      // A NUL would cut the name short: Keep itself, or its value v.
      {"REGEDIT4\n[HKCR\\a]\n[-HKEY_CLASSES_ROOT\\Keep\0zzz]\n"s, "line 3: a NUL byte"},
      {"REGEDIT4\n[HKCR\\Keep]\n\"v\0zz\"=-\n"s, "line 3: a NUL byte"},
      {"REGEDIT4\n[HKCR\\a]\n@=\"before\0after\"\n"s, "line 3: a NUL byte"},
      // Checked before anything is applied: the delete above it stays undone.
      {"REGEDIT4\n[-HKCR\\Keep]\n[HKCR\\a\\" + longName + "]\n", "line 3: a key name is longer than 255"},
      {"REGEDIT4\n[-HKCR\\Keep]\n[HKCR\\a]\n\"" + std::string(16384, 'v') + "\"=\"x\"\n",
       "line 4: a value name is longer than 16383"},
      {"REGEDIT4\n[-HKCR\\Keep]\n[HKCR\\a]\n\"line\rbreak\"=\"x\"\n",
       "line 4: a value name must not hold a line break"},
      {"REGEDIT4\n[-HKCR\\Keep]\n[HKCR\\a\rb]\n", "line 3: a key name must not hold a line break"},
      {"REGEDIT4\n[-HKCR\\Keep]\n[HKCR\\\xc4rger]\n", "line 3: the text is not UTF-8"},
  };
  for (const Case& c : cases) {
    Result r = Reg({"import", "-"}, c.text);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    EXPECT_EQ(Reg({"query", "HKCR\\a"}).status, 1) << "nothing of a refused file is applied: " << c.message;
    EXPECT_EQ(Reg({"query", "HKCR\\Keep\\sub"}).out, "kept\n") << c.message;
    EXPECT_EQ(Reg({"query", "HKCR\\Keep", "v"}).out, "kept\n") << c.message;
  }
}

TEST_F(CeReg, AnImportWhoseLastStepFailsLeavesTheRegistryAsItWas) {
  Ok({"import", "-"}, kSample);
  const std::string before = Ok({"export"});
  // Both aim at the end of the file below: HKLM\Last is its last key, and @="last" is the only
  // value it sets. The deletes and HKLM\New\Deep stand before them, so there is earlier work to
  // take back.
  const char* failures[] = {"RegCreateKeyExW:Last", "RegSetValueExW"};
  for (const char* failure : failures) {
    Result r = Reg({"import", "-"},
                   "REGEDIT4\n[-HKCR\\zipfile]\n[HKCU\\Software\\Tessmorn]\n\"Count\"=-\n\"Blob\"=-\n"
                   "[HKLM\\New\\Deep]\n[HKLM\\Last]\n@=\"last\"\n",
                   {"CE_FAIL="s + failure});
    EXPECT_EQ(r.status, 2) << failure;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    // This run has no CE_FAIL. Comparing the whole export catches a stray new key as well as a
    // lost value.
    EXPECT_EQ(Ok({"export"}), before) << failure;
  }
}

TEST_F(CeReg, RegFilesAreUtf8WhateverTheLocale) {
  // The literal breaks off before the e because a hex escape takes in all the hex digits that
  // follow, and \x9fe would be one number too large for a char.
  const std::string text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\\xc3\x84rger]\n@=\"gr\xc3\xbc\xc3\x9f"
      "e\"\n\"\xf0\x9f\x98\x80\"=\"\xe2\x82\xac\"\n\n";
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    TempDir home;
    Result imported = vl::test::Run(kCeReg, {"import", "-"}, home.path(), text, {locale});
    ASSERT_EQ(imported.status, 0) << locale << imported.err;
    Result exported = vl::test::Run(kCeReg, {"export", "HKCU\\Software"}, home.path(), "", {locale});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The first 10 characters are REGEDIT4 and two newlines (8 + 2). They are cut off so that
    // Software, which export lists first as a key of its own, can go between the header and the
    // rest.
    EXPECT_EQ(exported.out, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n" + text.substr(10)) << locale;
    // Asks with a small first letter and capitals after it, the reverse of the stored name, so
    // case must be ignored outside ASCII as well.
    Result query =
        vl::test::Run(kCeReg, {"query", "HKCU\\Software\\\xc3\xa4RGER"}, home.path(), "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(query.out,
              "gr\xc3\xbc\xc3\x9f"
              "e\n")
        << locale;
  }
}

TEST_F(CeReg, WhatSetAndImportTakeExportWritesBack) {
  Ok({"set", "HKCU\\a]b", "set"});
  // A ] inside a name must not end it: only the last ] on the line closes the key. The quote in
  // the value name is escaped both ways.
  Ok({"import", "-"}, "REGEDIT4\n[HKCU\\c]d]e]\n\"x]\\\"y\"=\"imported\"\n");
  const std::string exported = Ok({"export"});
  EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\a]b]\n@=\"set\"\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\c]d]e]\n\"x]\\\"y\"=\"imported\"\n"), std::string::npos)
      << exported;
  TempDir other;
  ASSERT_EQ(vl::test::Run(kCeReg, {"import", "-"}, other.path(), exported).status, 0);
  EXPECT_EQ(vl::test::Run(kCeReg, {"export"}, other.path()).out, exported);

  // A line break could not be written back: set refuses it as import does.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "HKCU\\line\nbreak", "x"}, {"set", "HKCU\\ok", "line\rbreak", "x"}}) {
    Result r = Reg(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("must not hold a line break"), std::string::npos) << r.err;
  }
  // HKCU\ok is a good key name given with a bad value name. The unchanged export shows that the
  // refused set left no such key behind.
  EXPECT_EQ(Ok({"export"}), exported);
}

TEST_F(CeReg, ExportNeverLeavesOutWhatItCannotReadBack) {
  Ok({"set", "HKCU\\Software\\Kept", "x"});
  // Stored names that are not UTF-8, as only a crafted file holds them.
  Sql(home_.path() / "registry.db",
      "INSERT INTO keys(parent, name, folded) VALUES (2, CAST(x'41ff42' AS TEXT), CAST(x'61ff62' AS TEXT));"
      "INSERT INTO keys(parent, name, folded) SELECT max(id), 'child', 'child' FROM keys;"
      "INSERT INTO vals(key, name, folded, type, data) SELECT id, CAST(x'76fe' AS TEXT), CAST(x'76fe' AS "
      "TEXT), 1, x'00' "
      "FROM keys WHERE name = 'Kept';");
  // The byte ff never occurs in UTF-8. The export prints none of the keys it could read either, so
  // a partial file cannot be taken for a full one.
  Result all = Reg({"export"});
  EXPECT_EQ(all.status, 2);
  EXPECT_TRUE(all.out.empty());
  EXPECT_NE(all.err.find("cannot be read back by its stored name"), std::string::npos) << all.err;
  // The bad key lies outside this branch, so the export gets as far as the value under Kept, whose
  // name is v and a stray byte. The expected text stops at the v for that reason.
  Result branch = Reg({"export", "HKCU\\Software"});
  EXPECT_EQ(branch.status, 2);
  EXPECT_NE(branch.err.find("the value \"v"), std::string::npos) << branch.err;
  EXPECT_NE(branch.err.find("HKEY_CURRENT_USER\\Software\\Kept cannot be read back"), std::string::npos)
      << branch.err;
}

// A file that passes SQLite's own check and carries the registry's marks,
// but whose tables or key tree are not what the registry keeps. Each of
// these used to crash, hang or be written; the test's time limit is the
// bound on an answer.
TEST(CeRegDamage, TablesOrAKeyTreeNotTheRegistrysAreReportedAndNeverWritten) {
  struct Case {
    const char* what;
    const char* sql;
    const char* message;
  };
  // Each message completes a sentence that starts with "its". In the second row B already lies
  // under A, so making B the parent of A closes the circle. The added column and trigger change no
  // stored row, so the shape of the tables must be checked too.
  const Case cases[] = {
      {"a root that is its own parent", "UPDATE keys SET parent = 2 WHERE id = 2", "key tree has a loop"},
      {"two keys each the other's parent",
       "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = 'B') WHERE name = 'A'",
       "key tree has a loop"},
      {"the values table dropped", "DROP TABLE vals", "tables are not the registry's"},
      {"a column changed", "ALTER TABLE keys ADD COLUMN extra TEXT", "tables are not the registry's"},
      {"a trigger added", "CREATE TRIGGER t AFTER INSERT ON keys BEGIN DELETE FROM vals; END",
       "tables are not the registry's"},
  };
  for (const Case& c : cases) {
    TempDir home;
    ASSERT_EQ(vl::test::Run(kCeReg, {"set", "HKCU\\A\\B", "x"}, home.path()).status, 0);
    const std::filesystem::path db = home.path() / "registry.db";
    Sql(db, c.sql);
    const std::string bytes = ReadFile(db);
    // The reading command and the four writing ones must give the same answer.
    // HKCU\HKEY_CURRENT_USER looks for the root's own name beneath itself, a path that a root
    // being its own parent could open.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"export"},
                                               {"delete", "HKCU\\HKEY_CURRENT_USER"},
                                               {"delete", "HKCU\\A"},
                                               {"set", "HKCU\\New", "x"},
                                               {"import", "-"}}) {
      Result r = vl::test::Run(kCeReg, args, home.path(), "REGEDIT4\n[HKCU\\New]\n");
      EXPECT_EQ(r.status, 2) << c.what << ": " << args[0];
      EXPECT_NE(r.err.find("cannot be used: the database is damaged: its " + std::string(c.message)),
                std::string::npos)
          << c.what << ": " << r.err;
      EXPECT_TRUE(r.out.empty()) << c.what;
    }
    // The bytes were read after the damage was done, so this comparison covers only what the five
    // commands did.
    EXPECT_EQ(ReadFile(db), bytes) << c.what << ": never written";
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
  // The notes are the same byte for byte: set and delete neither replaced them with a new database
  // nor emptied the file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

}  // namespace
