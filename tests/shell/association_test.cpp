// RegisterZipAssociation against a real registry file: every row of its
// decision table, the values and their sizes, the order of the writes and
// failed writes, a second start, values without a terminator or too long
// for the buffer, and program paths that do not fit. Each case runs in a
// process of its own, as a start of the program would.
#include "shell/association.h"

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "platform/kernel/fault.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::RunIsolated;
using vl::test::TempDir;

// The build has to supply SHELL_HELPER as a quoted path. Cases that depend on where the program
// lies copy this file to the wanted place and start the copy with --register.
const std::filesystem::path kShellHelper = SHELL_HELPER;

// The values add five units to the path, as in "path" %1 or path,-108, and then a terminator. Of
// 260 units that leaves 254 for the path, hence MAX_PATH - 6. With a longer path, rows that expect
// a write would fail for that reason alone.
std::u16string ProgramPath() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, static_cast<DWORD>(MAX_PATH - 6)) << "the test program's path is too long for these cases";
  return std::u16string(path, n);
}

// The buffer starts out zeroed and only the text is copied in, so the terminator is the two bytes
// left over. "zipfile" gives 16 bytes with it and 14 without.
std::vector<BYTE> Text(std::u16string_view text, bool terminated = true) {
  std::vector<BYTE> out((text.size() + (terminated ? 1 : 0)) * 2, 0);
  std::memcpy(out.data(), text.data(), text.size() * 2);
  return out;
}

// Stores exactly the bytes given, under any type, so a case can leave out the terminator or use an
// odd count. A failed ASSERT leaves only this helper; the calling case goes on.
void SetDefault(HKEY root, const char16_t* path, const std::vector<BYTE>& data, DWORD type = REG_SZ) {
  HKEY key;
  // Creating a key also makes the missing keys above it and opens one that is already there, so
  // cases can name a deep path at once and set the same value twice.
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Leaves the key without a default value, which is a different state from SetDefault with an empty
// text.
void MakeKey(HKEY root, const char16_t* path) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Counts any failure to open as absence.
bool KeyExists(HKEY root, const char16_t* path) {
  HKEY key;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The default value's bytes; nothing when the key or the value is missing.
std::optional<std::vector<BYTE>> Default(HKEY root, const char16_t* path) {
  HKEY key;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0, type = 0;
  std::optional<std::vector<BYTE>> out;
  // The first query asks only for the size, the second fetches the bytes. The type is read but not
  // returned, so a comparison with Text() says nothing about REG_SZ.
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) out = data;
  }
  RegCloseKey(key);
  return out;
}

// Everything below a key, names and bytes, as one text to compare.
std::string Dump(HKEY key, const std::string& indent = "") {
  std::string out;
  // Values come before subkeys, both in the order of enumeration. Two dumps are therefore
  // comparable only if that order is the same each time, as it is for an untouched key.
  for (DWORD i = 0;; ++i) {
    WCHAR name[16384];
    DWORD nameSize = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    // The call above replaced nameSize with the length of the name. It has to be the capacity
    // again, or the second call would find the buffer too small.
    nameSize = 16384;
    RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data.data(), &size);
    // A value is shown by the length of its name, which is 0 for the default value. The text "a"
    // as REG_SZ gives "value 0 type 1 bytes 97 0 0 0".
    out += indent + "value " + std::to_string(nameSize) + " type " + std::to_string(type) + " bytes";
    for (BYTE b : data) out += " " + std::to_string(b);
    out += "\n";
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child;
    RegOpenKeyExW(key, name, 0, KEY_READ, &child);
    std::string narrow;
    // Units outside ASCII become '?', so two key names that differ only in such units look the
    // same here.
    for (DWORD k = 0; k < size; ++k) narrow += static_cast<char>(name[k] < 128 ? name[k] : '?');
    // The child's lines are indented by two more blanks, which keeps a nested key distinct from a
    // sibling in the compared text.
    out += indent + "key " + narrow + "\n" + Dump(child, indent + "  ");
    RegCloseKey(child);
  }
  return out;
}

// The settings key exists and holds nothing, whatever else happened.
void ExpectSettingsKey() {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tessmorn", 0, KEY_READ, &key), ERROR_SUCCESS);
  // An empty dump shows both that there are no values and that there are no subkeys.
  EXPECT_EQ(Dump(key), "");
  RegCloseKey(key);
}

// Compares whole values with their terminators, so a text with the right letters but a wrong size
// fails too. For the two middle keys only their existence is checked.
void ExpectAssociationWritten(const std::u16string& path) {
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u".zip"), Text(u"zipfile"));
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"zipfile"), Text(u"ZIP File"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"zipfile\\shell"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open"));
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command"), Text(u"\"" + path + u"\" %1"));
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"zipfile\\DefaultIcon"), Text(path + u",-108"));
}

// --- The decision table, row by row ---------------------------------------

struct Row {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Prepares the registry; gets the program's path.
  void (*setUp)(const std::u16string& path);
  // True expects the complete association with this program's path. False expects
  // HKEY_CLASSES_ROOT to stay exactly as setUp left it, not merely to lack our values.
  bool written;
};

void Nothing(const std::u16string&) {}
// The key alone does not count as an association: the row expects the same writes as for an empty
// registry.
void ZipKeyWithoutValue(const std::u16string&) {
  MakeKey(HKEY_CLASSES_ROOT, u".zip");
}
// Stores two zero bytes, so the value exists and can be read, yet names no class.
void EmptyClass(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u""));
}
void ClassTooLong(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(std::u16string(300, u'r')));  // 602 bytes
}
// Another class owns the extension and must keep it, even though it has no command of its own
// here.
void OtherClass(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"rarfile"));
}
// The class name is compared with regard to case, so this spelling counts as somebody else's class
// and nothing is written.
void ZipfileCapitalised(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"ZipFile"));
}
void ZipfileUpperCase(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"ZIPFILE"));
}
void ClassOfAnotherType(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", {1, 0, 0, 0}, REG_DWORD);  // read as the text "\x01"
}
// Open exists but command does not, so the class is ours in name and opens nothing. The row
// expects the association to be completed.
void ZipfileWithoutCommand(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  MakeKey(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open");
}
void ZipfileEmptyCommand(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(u""));
}
// The text has 405 units, 812 bytes with its terminator, against a buffer of 520. A command that
// cannot be read is treated like a missing one and replaced.
void CommandTooLong(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command",
             Text(u"\"/x\" " + std::u16string(400, u'y')));
}
// Without quotes around it, our own path is recognised and the command is rewritten in the quoted
// form.
void BarePathCommand(const std::u16string& path) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(path + u" %1"));
}
void BarePathAlone(const std::u16string& path) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(path));
}
void OwnQuotedCommand(const std::u16string& path) {
  // Only the class and the command: writes 2 and 6 would show.
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(u"\"" + path + u"\" %1"));
}
// A command that starts something else is left alone, although the class has the name we use.
void OtherProgram(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(u"/usr/bin/unzip-viewer %1"));
}
// Capitalises ASCII letters only. The path needs at least one small letter, or this would be the
// same command as in BarePathCommand, which expects the opposite.
void PathInOtherCase(const std::u16string& path) {
  std::u16string upper = path;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(upper + u" %1"));
}
// Both values lack their terminator and must still be read in full: the class has to be recognised
// as zipfile and the command as another program's.
void UnterminatedClassOtherProgram(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile", false));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(u"/usr/bin/other %1", false));
}
void UnterminatedClassNoCommand(const std::u16string&) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile", false));
}
// The bare path is the last thing in the value, with no 0 after it. The comparison must end where
// the stored bytes end for the row's expected rewrite to happen.
void UnterminatedOwnBarePath(const std::u16string& path) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile", false));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(path, false));
}
void ClassFillsTheBufferUnterminated(const std::u16string&) {
  // Exactly 520 bytes and no 0: one unit too long for the buffer.
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile" + std::u16string(MAX_PATH - 7, u'x'), false));
}

// The program's own association as written by a copy of it at `old`.
void OwnAssociationAt(const std::u16string& old, const std::u16string& command, bool icon = true) {
  SetDefault(HKEY_CLASSES_ROOT, u".zip", Text(u"zipfile"));
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile", Text(u"ZIP File"));
  // The caller's command text follows the closing quote directly, so it has to bring its own
  // leading blank.
  SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command", Text(u"\"" + old + u"\"" + command));
  if (icon) SetDefault(HKEY_CLASSES_ROOT, u"zipfile\\DefaultIcon", Text(old + u",-108"));
}
// Where a copy of the program with its file name was, in a folder that is gone.
std::u16string GoneCopy(const std::u16string& path) {
  // The slash stays with the file name: /opt/t/prog becomes /nonexistent-folder/prog.
  return u"/nonexistent-folder" + path.substr(path.rfind(u'/'));
}
// This is the one gone-copy row that expects a rewrite: the same file name, the exact command, the
// matching icon, and no file at the old path. Each of the next four setups breaks one of these
// conditions.
void OwnAssociationOfAGoneCopy(const std::u16string& path) {
  OwnAssociationAt(GoneCopy(path), u" %1");
}
// Without the icon value the entry is not taken for one the program wrote, and it stays.
void GoneCopyWithoutItsIcon(const std::u16string& path) {
  OwnAssociationAt(GoneCopy(path), u" %1", false);
}
// The additional -o makes the command differ from the form the program writes, so it may be
// somebody's own change.
void GoneCopyWithAnotherCommand(const std::u16string& path) {
  OwnAssociationAt(GoneCopy(path), u" -o %1");
}
// The program is gone as well, but its file name is not ours, so its entry is not ours to replace.
void GoneProgramOfAnotherName(const std::u16string&) {
  OwnAssociationAt(u"/nonexistent-folder/unzip-viewer", u" %1");
}
void OwnAssociationOfACopyThatIsThere(const std::u16string& path) {
  // Another path that names a file that is there (the program itself).
  const size_t slash = path.rfind(u'/');
  // Turns /opt/t/prog into /opt/t/./prog, which differs as text but still opens a file. A copy
  // that is still there keeps its association.
  OwnAssociationAt(path.substr(0, slash) + u"/." + path.substr(slash), u" %1");
}

// Pairs each setup with its outcome. Class and command values that are missing, empty or too long
// for the buffer lead to a write; readable values of others do not. A new case needs a setup
// function without captures and a row here.
const Row kRows[] = {
    {"NoZipKey", Nothing, true},
    {"ZipKeyWithoutValue", ZipKeyWithoutValue, true},
    {"EmptyClass", EmptyClass, true},
    {"ClassTooLongForTheBuffer", ClassTooLong, true},
    {"ClassFillsTheBufferUnterminated", ClassFillsTheBufferUnterminated, true},
    {"OtherClass", OtherClass, false},
    {"ZipfileCapitalised", ZipfileCapitalised, false},
    {"ZipfileUpperCase", ZipfileUpperCase, false},
    {"ClassOfAnotherType", ClassOfAnotherType, false},
    {"ZipfileWithoutCommand", ZipfileWithoutCommand, true},
    {"ZipfileEmptyCommand", ZipfileEmptyCommand, true},
    {"CommandTooLongForTheBuffer", CommandTooLong, true},
    {"CommandIsTheBarePathAndArgument", BarePathCommand, true},
    {"CommandIsTheBarePathAlone", BarePathAlone, true},
    {"CommandIsOurQuotedCommand", OwnQuotedCommand, false},
    {"CommandOfAnotherProgram", OtherProgram, false},
    {"CommandIsThePathInOtherCase", PathInOtherCase, false},
    {"UnterminatedClassAndOtherCommand", UnterminatedClassOtherProgram, false},
    {"UnterminatedClassWithoutCommand", UnterminatedClassNoCommand, true},
    {"UnterminatedClassAndBarePath", UnterminatedOwnBarePath, true},
    {"OwnAssociationOfAGoneCopy", OwnAssociationOfAGoneCopy, true},
    {"GoneCopyWithoutItsIcon", GoneCopyWithoutItsIcon, false},
    {"GoneCopyWithAnotherCommand", GoneCopyWithAnotherCommand, false},
    {"GoneProgramOfAnotherName", GoneProgramOfAnotherName, false},
    {"OwnAssociationOfACopyThatIsThere", OwnAssociationOfACopyThatIsThere, false},
};

// gtest finds this through the namespace of Row. Without it a failure would print the raw bytes of
// the struct, which are mostly pointers.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Holds no state, because the registry has to be prepared inside the isolated process of each row.
class DecisionTable : public ::testing::TestWithParam<Row> {};

TEST_P(DecisionTable, WritesTheAssociationExactlyWhenTheRowSays) {
  TempDir home;
  const Row row = GetParam();
  RunIsolated(home.path(), [&] {
    const std::u16string path = ProgramPath();
    row.setUp(path);
    // Taken after setUp, so the comparison shows only what RegisterZipAssociation did.
    const std::string before = Dump(HKEY_CLASSES_ROOT);
    RegisterZipAssociation();
    if (row.written)
      ExpectAssociationWritten(path);
    else
      EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), before) << "nothing under HKEY_CLASSES_ROOT may change";
    // Applies to both outcomes: the settings key is made even when the association is left alone.
    ExpectSettingsKey();
  });
}

// Without this function the rows would be numbered, and a failure would not tell which case it
// was.
INSTANTIATE_TEST_SUITE_P(Rows, DecisionTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// --- Values, sizes and order ------------------------------------------------

TEST(ZipAssociation, ValuesAreStoredWithTheirTerminatorsAndSizes) {
  TempDir home;
  RunIsolated(home.path(), [] {
    const std::u16string path = ProgramPath();
    const DWORD p = static_cast<DWORD>(path.size());
    RegisterZipAssociation();
    struct Expected {
      const char16_t* key;
      DWORD size;
    };
    // Sizes are in bytes with the terminator: "zipfile" is (7 + 1) * 2 = 16 and "ZIP File" (8 + 1)
    // * 2 = 18. The command and the icon each add five units and a 0 to the path, hence 2 * (p +
    // 6).
    for (const Expected& e : {Expected{u".zip", 16}, Expected{u"zipfile", 18},
                              Expected{u"zipfile\\shell\\Open\\command", 2 * (p + 6)},
                              Expected{u"zipfile\\DefaultIcon", 2 * (p + 6)}}) {
      HKEY key;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, e.key, 0, KEY_READ, &key), ERROR_SUCCESS);
      DWORD size = 0, type = 0;
      ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
      EXPECT_EQ(size, e.size);
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      RegCloseKey(key);
    }
    EXPECT_FALSE(Default(HKEY_CLASSES_ROOT, u"zipfile\\shell")) << "keys 3 and 4 get no value";
    EXPECT_FALSE(Default(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open"));
  });
}

// Reads the first column of each row as text. The query must not yield NULL there, since a string
// is built straight from the pointer.
std::vector<std::string> Column(const std::filesystem::path& db, const char* sql) {
  std::vector<std::string> out;
  sqlite3* raw = nullptr;
  // Read-only and without the create flag, so a missing database is a failure and not a new empty
  // file.
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  // The statement has to be finalized before the connection is closed, or the close would be
  // refused. A null statement from a failed prepare is accepted here.
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return out;
}

TEST(ZipAssociation, WritesTheEightKeysInTheirOrder) {
  TempDir home;
  RunIsolated(home.path(), [] { RegisterZipAssociation(); });
  // Keys get rising ids as they are made, values rising row ids as set.
  const std::filesystem::path db = home.path() / "registry.db";
  // Rows with parent 0 are left out, and the keys below them remain. Only the last component is
  // stored as the name, so zipfile\shell shows up as "shell".
  EXPECT_EQ(Column(db, "SELECT name FROM keys WHERE parent <> 0 ORDER BY id"),
            (std::vector<std::string>{".zip", "zipfile", "shell", "Open", "command", "DefaultIcon",
                                      "Software", "Tessmorn"}));
  // Four names for eight keys: shell, Open and the two settings keys have no value. Writing the
  // class before the command or the icon is part of what is checked.
  EXPECT_EQ(Column(db, "SELECT keys.name FROM vals JOIN keys ON keys.id = vals.key ORDER BY vals.rowid"),
            (std::vector<std::string>{".zip", "zipfile", "command", "DefaultIcon"}));
}

TEST(ZipAssociation, AKeyThatCannotBeCreatedDoesNotStopTheLaterWrites) {
  struct Case {
    // The text after the colon narrows the failure to one key path; the function's name alone, as
    // in the next test, hits its calls for every key.
    const char* failing;
    // Keys that must not exist afterwards. A key that a later write creates on its way does not
    // belong here.
    std::vector<const char16_t*> missing;
  };
  const Case cases[] = {
      {"RegCreateKeyExW:.zip", {u".zip"}},
      {"RegCreateKeyExW:zipfile", {}},  // made on the way to zipfile\shell, without "ZIP File"
      {"RegCreateKeyExW:zipfile\\shell\\Open\\command", {u"zipfile\\shell\\Open\\command"}},
      {"RegCreateKeyExW:zipfile\\DefaultIcon", {u"zipfile\\DefaultIcon"}},
  };
  for (const Case& c : cases) {
    // Each case gets a home of its own, since keys left by the case before would hide the missing
    // ones.
    TempDir home;
    RunIsolated(home.path(), [&] {
      const std::u16string path = ProgramPath();
      ce::kernel::SetFailures(c.failing);
      RegisterZipAssociation();
      ce::kernel::SetFailures("");
      for (const char16_t* key : c.missing) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << c.failing;
      auto expectValue = [&](const char16_t* key, const std::u16string& text) {
        // Compares the texts, not the pointers, because equal literals need not share an address.
        // A key that is expected to be missing has no value to check.
        for (const char16_t* m : c.missing)
          if (std::u16string(m) == key) return;
        EXPECT_EQ(Default(HKEY_CLASSES_ROOT, key), Text(text)) << c.failing;
      };
      expectValue(u".zip", u"zipfile");
      // The key exists here because creating zipfile\shell made it, but its own write was lost, so
      // it has no default value.
      if (std::string(c.failing) == "RegCreateKeyExW:zipfile")
        EXPECT_FALSE(Default(HKEY_CLASSES_ROOT, u"zipfile"));
      else
        expectValue(u"zipfile", u"ZIP File");
      expectValue(u"zipfile\\shell\\Open\\command", u"\"" + path + u"\" %1");
      expectValue(u"zipfile\\DefaultIcon", path + u",-108");
      ExpectSettingsKey();
    });
  }
}

TEST(ZipAssociation, FailedValueWritesStillLeaveTheKeys) {
  TempDir home;
  RunIsolated(home.path(), [] {
    // Key creation still works while storing values fails, so the test can tell a key without a
    // value from a key that was never made.
    ce::kernel::SetFailures("RegSetValueExW");
    RegisterZipAssociation();
    ce::kernel::SetFailures("");
    for (const char16_t* key :
         {u".zip", u"zipfile", u"zipfile\\shell\\Open\\command", u"zipfile\\DefaultIcon"}) {
      EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key));
      EXPECT_FALSE(Default(HKEY_CLASSES_ROOT, key));
    }
    ExpectSettingsKey();
  });
}

TEST(ZipAssociation, ASecondStartWritesNothingUnderClassesRoot) {
  TempDir home;
  RunIsolated(home.path(), [] { RegisterZipAssociation(); });
  // Marks that any rewrite would undo.
  RunIsolated(home.path(), [] {
    // The class and the command stay untouched, so the next start still recognises its own quoted
    // command. The changed name and the missing icon then show whether it writes anyway.
    SetDefault(HKEY_CLASSES_ROOT, u"zipfile", Text(u"Renamed by the user"));
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"zipfile\\DefaultIcon"), ERROR_SUCCESS);
    // Tessmorn goes together with its parent, so the settings key found at the end must have been
    // made by the third process.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
  });
  RunIsolated(home.path(), [] {
    const std::string before = Dump(HKEY_CLASSES_ROOT);
    RegisterZipAssociation();
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), before);
    EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"zipfile"), Text(u"Renamed by the user"));
    ExpectSettingsKey();
  });
}

TEST(ZipAssociation, WithoutTheProgramsPathNothingIsWrittenUnderClassesRoot) {
  TempDir home;
  RunIsolated(home.path(), [] {
    // ProgramPath is not used in this case, as it calls the function that is made to fail.
    ce::kernel::SetFailures("GetModuleFileNameW");
    RegisterZipAssociation();
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), "");
    ExpectSettingsKey();
  });
}

// A copy of the helper whose full path is `length` characters long.
std::filesystem::path CopyWithPathLength(const std::filesystem::path& base, size_t length) {
  const std::string name = "/shell_helper";
  std::filesystem::path folder = base;
  // Adds folders until the path has the wanted length. With a base of 20, a name of 13 and a
  // length of 300, room is 267, so 150 letters are added; then room is 116, and 115 letters with
  // their separator finish it.
  while (folder.string().size() + name.size() < length) {
    const size_t room = length - folder.string().size() - name.size();
    // Keeps each folder name at 200 letters or fewer, within the usual limit for one component.
    // Taking 150 only above 201 leaves at least 51 for the next round, so no empty name can
    // follow.
    const size_t piece = room > 201 ? 150 : room - 1;  // the separator takes one
    folder /= std::string(piece, 'p');
  }
  std::filesystem::create_directories(folder);
  // Joined as text, because the / operator of path would take the leading slash as an absolute
  // path and drop the folder.
  const std::filesystem::path copy = folder.string() + name;
  std::filesystem::copy_file(kShellHelper, copy);
  // Also catches a base that is already too long, for which the loop adds nothing.
  EXPECT_EQ(copy.string().size(), length);
  return copy;
}

// A path of 254 needs 260 units with quotes, argument and terminator, and 255 needs 261. 259 would
// fit MAX_PATH by itself but not within the command, and 300 does not even fit by itself.
TEST(ZipAssociation, ProgramPathsTooLongForTheValuesWriteNothingUnderClassesRoot) {
  struct Case {
    size_t length;
    bool written;
  };
  // 254 is the longest path whose "path" %1 fits 260 units with its 0.
  for (const Case& c : {Case{254, true}, Case{255, false}, Case{259, false}, Case{300, false}}) {
    TempDir home, programs;
    const std::filesystem::path program = CopyWithPathLength(programs.path(), c.length);
    // The path under test is that of the running program, so the copy itself has to be started. It
    // exits with 0 even when it writes nothing.
    vl::test::Result r = vl::test::Run(program, {"--register"}, home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    RunIsolated(home.path(), [&] {
      if (c.written) {
        // Widens byte by byte, which keeps one unit per character only for ASCII paths; the size
        // check below relies on that.
        const std::string narrow = program.string();
        ExpectAssociationWritten(std::u16string(narrow.begin(), narrow.end()));
        EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"zipfile\\DefaultIcon")->size(), 2 * (c.length + 6));
      } else {
        EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), "") << c.length;
      }
      ExpectSettingsKey();
    });
  }
}

TEST(ZipAssociation, AProgramPathHoldingAQuoteWritesNothingUnderClassesRoot) {
  TempDir home, programs;
  // The command would read "/x/q"dir/shell_helper" %1, where the quoted part already ends after q.
  const std::filesystem::path program = programs.path() / "q\"dir" / "shell_helper";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(kShellHelper, program);
  vl::test::Result r = vl::test::Run(program, {"--register"}, home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  RunIsolated(home.path(), [] {
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT), "") << "a quote in the path cannot be quoted unambiguously";
    ExpectSettingsKey();
  });
}

TEST(ZipAssociation, ADamagedRegistryIsLeftAsItIs) {
  TempDir home;
  const std::filesystem::path db = home.path() / "registry.db";
  const std::string garbage(6000, 'G');
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the isolated process opens the file.
  std::ofstream(db, std::ios::binary) << garbage;
  RunIsolated(home.path(), [] { RegisterZipAssociation(); });
  std::ifstream in(db, std::ios::binary);
  // Compares the whole file, so neither a repair nor a fresh database in its place would pass.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

// --- RegReadDefaultString ----------------------------------------------------

TEST(RegReadDefaultString, EndsTheTextWithinTheBufferWhateverWasStored) {
  TempDir home;
  RunIsolated(home.path(), [] {
    WCHAR buffer[MAX_PATH];
    // Fills the buffer without a single 0, so a terminator found afterwards must come from the
    // call and not from an earlier step.
    auto junk = [&] {
      for (WCHAR& c : buffer) c = u'Q';
    };
    junk();
    EXPECT_FALSE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"missing", buffer, sizeof buffer));
    // A failed read leaves an empty text, so a caller that ignores the result does not see old
    // content.
    EXPECT_EQ(buffer[0], 0);

    SetDefault(HKEY_CLASSES_ROOT, u"short", Text(u"abc", false));
    junk();
    EXPECT_TRUE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"short", buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer), u"abc");

    // Three bytes are one whole unit and a half. The half is dropped, giving "a", and the binary
    // type is no obstacle.
    SetDefault(HKEY_CLASSES_ROOT, u"odd", {'a', 0, 'b'}, REG_BINARY);
    junk();
    EXPECT_TRUE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"odd", buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer), u"a");

    // 260 units fill the 520 bytes exactly and leave no place for a terminator, so the read fails
    // instead of cutting the text.
    SetDefault(HKEY_CLASSES_ROOT, u"full", Text(std::u16string(MAX_PATH, u'f'), false));
    junk();
    EXPECT_FALSE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"full", buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 0);

    // The longest text that fits: 259 units and the stored 0 make 520 bytes.
    SetDefault(HKEY_CLASSES_ROOT, u"fits", Text(std::u16string(MAX_PATH - 1, u'f')));
    EXPECT_TRUE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"fits", buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer).size(), static_cast<size_t>(MAX_PATH - 1));

    SetDefault(HKEY_CLASSES_ROOT, u"long", Text(std::u16string(MAX_PATH, u'f')));
    junk();
    EXPECT_FALSE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"long", buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 0);

    // A value of zero bytes counts as not readable, unlike a stored terminator.
    SetDefault(HKEY_CLASSES_ROOT, u"none", {}, REG_SZ);
    EXPECT_FALSE(RegReadDefaultString(HKEY_CLASSES_ROOT, u"none", buffer, sizeof buffer));
  });
}

}  // namespace
