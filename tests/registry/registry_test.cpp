// The registry against a real database file: keys and values as the device
// keeps them, sizes and errors, names from outside, damaged and foreign
// files, and persistence between processes. Each case runs in a child
// process on a device of its own.
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "platform/kernel/fault.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::RunIsolated;
using vl::test::TempDir;

// Test bodies call the registry API in child processes whose device lives in the fixture's
// temporary directory, so a second run in one test sees only what the first left on disk. Short
// helpers wrap create, open, set and get, and build values as raw bytes, which lets results be
// compared exactly. Where a test needs a foreign, damaged or looped file, it changes the file
// behind the platform's back with SQLite or a plain stream. The tests for unusable files then
// compare the whole file before and after a run that tries to change it.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

// The zero fill supplies the terminator, since only the text itself is copied over it: "zipfile"
// gives (7 + 1) * 2 = 16 bytes, or 14 unterminated.
std::vector<BYTE> Utf16(std::u16string_view text, bool terminated) {
  std::vector<BYTE> out((text.size() + (terminated ? 1 : 0)) * 2, 0);
  std::memcpy(out.data(), text.data(), text.size() * 2);
  return out;
}

// A failure is recorded but does not stop the test, so the caller may go on with a null key. The
// caller also has to close the handle if it wants it closed.
HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
            ERROR_SUCCESS);
  return key;
}

LONG Open(HKEY root, const char16_t* path, HKEY* key) {
  return RegOpenKeyExW(root, path, 0, KEY_READ, key);
}

LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The value's type and bytes, read with a buffer of exactly its size.
LONG Get(HKEY key, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
  // Asking with a null buffer yields the size and type alone; a missing value ends here with its
  // own status.
  DWORD size = 0;
  LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  // The filler makes bytes the second call fails to write stand out, where zeros might pass for
  // real data.
  data.assign(size, 0xEE);
  return RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
}

// Walks the indexes from 0 until a call fails. Any ending other than ERROR_NO_MORE_ITEMS is
// reported, yet the names found so far are still returned.
std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Set anew on each pass because the call replaces the capacity with the length of the name,
    // without its terminator. 256 units fit the longest name accepted, 255, and its terminator.
    DWORD size = 256;
    LONG status = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
      EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
      break;
    }
    names.emplace_back(name, size);
  }
  return names;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `sql` on the file with SQLite itself, outside the platform.
void Sql(const std::filesystem::path& db, const char* sql) {
  sqlite3* raw = nullptr;
  // Plain sqlite3_open creates a file that does not exist, which the test with another program's
  // database relies on.
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// GoogleTest builds a new fixture for each test, so tests share no device, while all runs within
// one test share home_.
class Registry : public ::testing::Test {
 protected:
  std::filesystem::path db() const { return home_.path() / "registry.db"; }
  void Isolated(const std::function<void()>& body) { RunIsolated(home_.path(), body); }
  TempDir home_;
};

TEST_F(Registry, CreateMakesTheWholePathAndTellsCreatedFromOpened) {
  Isolated([] {
    DWORD disposition = 0;
    // One call has to make three levels; the disposition speaks of the last one.
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Tessmorn\\Deep", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\tessmorn\\deep", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    key = Create(HKEY_CURRENT_USER, u"software\\TESSMORN", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY)) << "made on the way to Deep";

    // Names keep the case they were made with.
    HKEY software;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software", &software), ERROR_SUCCESS);
    // Two later creates spelled this name differently, and neither may rename it or add a second
    // entry.
    EXPECT_EQ(SubkeyNames(software), std::vector<std::u16string>{u"Tessmorn"});
    EXPECT_EQ(SubkeyNames(key), std::vector<std::u16string>{u"Deep"});

    // Starting from a non-null value proves that a failed open clears the handle.
    HKEY missing = HKEY(0x1234u);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Other", &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing);
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Software", &missing), ERROR_FILE_NOT_FOUND) << "roots are separate";
    // A handle opens relative paths too.
    HKEY deep;
    EXPECT_EQ(Open(key, u"deep", &deep), ERROR_SUCCESS);
  });
}

TEST_F(Registry, ValuesKeepTheirTypeAndExactBytes) {
  Isolated([] {
    struct Case {
      const char16_t* name;
      DWORD type;
      std::vector<BYTE> data;
    };
    // The cases rule out any tidying of the data: a string without terminator, one of 3 bytes that
    // is no whole number of UTF-16 units, zeros inside, no bytes at all, and a type number outside
    // the usual set. The multi-string is 4 units plus a terminator, 10 bytes.
    const std::vector<Case> cases = {
        {u"", REG_SZ, Utf16(u"ZIP File", true)},
        {u"unterminated", REG_SZ, Utf16(u"zipfile", false)},
        {u"odd", REG_SZ, Bytes({'a', 0, 'b'})},
        {u"binary", REG_BINARY, Bytes({0, 1, 0, 0xFF, 0})},
        {u"empty", REG_BINARY, {}},
        {u"dword", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
        {u"multi", REG_MULTI_SZ, Utf16(std::u16string(u"a\0b\0", 4), true)},
        {u"strange type", 0x12345, Bytes({9, 8, 7})},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Values");
    for (const Case& c : cases) ASSERT_EQ(Set(key, c.name, c.type, c.data), ERROR_SUCCESS);
    // Reading starts only after everything is written, so a value that overwrote another one is
    // noticed.
    for (const Case& c : cases) {
      DWORD type = 0;
      std::vector<BYTE> data;
      ASSERT_EQ(Get(key, c.name, type, data), ERROR_SUCCESS);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(data, c.data);
    }
  });
}

TEST_F(Registry, QueryReportsSizesAndMissingValuesAsTheDeviceDoes) {
  Isolated([] {
    HKEY key = Create(HKEY_CLASSES_ROOT, u".zip");
    const std::vector<BYTE> value = Utf16(u"zipfile", true);  // 16 bytes
    // Written under a null name and read below under both null and "": the two mean the same
    // default value.
    ASSERT_EQ(Set(key, nullptr, REG_SZ, value), ERROR_SUCCESS);

    DWORD size = 0, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    // One byte short of the 16 needed. The call must refuse and still report the full size, so
    // that a caller can allocate and try again.
    BYTE small[15];
    std::memset(small, 0xAB, sizeof small);
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);

    BYTE exact[16];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(exact, exact + 16), value);

    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, exact, &size), ERROR_FILE_NOT_FOUND);
    // With a buffer but no size the call cannot know how much room there is, so this is a bad
    // argument and not a missing value.
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);
    HKEY empty = Create(HKEY_CLASSES_ROOT, u"empty");
    EXPECT_EQ(RegQueryValueExW(empty, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
        << "a key without a default value";
  });
}

TEST_F(Registry, ValueNamesIgnoreCaseAndKeepTheFirstSpelling) {
  Isolated([] {
    HKEY key = Create(HKEY_CURRENT_USER, u"Names");
    ASSERT_EQ(Set(key, u"Colour", REG_SZ, Utf16(u"red", true)), ERROR_SUCCESS);
    // Replaces the data of the existing value, whose name stays "Colour".
    ASSERT_EQ(Set(key, u"COLOUR", REG_SZ, Utf16(u"blue", true)), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD nameSize = 32, type = 0, size = 0;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameSize), u"Colour");
    // The previous call left 6 here, the length of "Colour", so the capacity has to be restored
    // before the next one.
    nameSize = 32;
    // Nothing at index 1 shows that the second spelling did not become a second value.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_NO_MORE_ITEMS);
    std::vector<BYTE> data;
    ASSERT_EQ(Get(key, u"colour", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Utf16(u"blue", true));

    ASSERT_EQ(RegDeleteValueW(key, u"cOlOuR"), ERROR_SUCCESS);
    // Another spelling has already removed it, so there is nothing left to delete.
    EXPECT_EQ(RegDeleteValueW(key, u"Colour"), ERROR_FILE_NOT_FOUND);
  });
}

TEST_F(Registry, NonAsciiNamesFoldByCodePoint) {
  Isolated([] {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"\u00c4RGER"));
    HKEY key;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"\u00e4rger", &key), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"\u00c4rGeR", &key), ERROR_SUCCESS);
    // Simple one-to-one folding only: ß is not "ss".
    RegCloseKey(Create(HKEY_CURRENT_USER, u"stra\u00dfe"));
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"STRASSE", &key), ERROR_FILE_NOT_FOUND);
    // Outside the basic plane too: Deseret capital and small long I.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"\U00010400"));
    // In UTF-16 these are the pairs D801 DC00 and D801 DC28, so folding one 16-bit unit at a time
    // would not match them.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"\U00010428", &key), ERROR_SUCCESS);
  });
}

TEST_F(Registry, NamesFromOutsideAreDataNotSql) {
  Isolated([] {
    // Pasted into a quoted SQL literal, this name would end the literal and run a DELETE. The
    // neighbour key made below must therefore still be there at the end.
    const char16_t* hostile = u"x'); DELETE FROM keys; --";
    HKEY key = Create(HKEY_CLASSES_ROOT, hostile);
    ASSERT_EQ(Set(key, u"\" OR 1=1 --", REG_SZ, Utf16(u"'; DROP TABLE vals; --", true)), ERROR_SUCCESS);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"neighbour"));
    HKEY found;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, hostile, &found), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // "or" was written as "OR", so names with quotes and SQL words in them fold case like any
    // other.
    ASSERT_EQ(Get(found, u"\" or 1=1 --", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Utf16(u"'; DROP TABLE vals; --", true));
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"neighbour", &found), ERROR_SUCCESS);
  });
}

TEST_F(Registry, BadPathsAndHandlesAreRefused) {
  Isolated([] {
    HKEY key;
    // One unit over the limit; the 255-unit name further down is still accepted.
    const std::u16string tooLong(256, u'k');
    // A high surrogate with no low one after it is not valid UTF-16 and has no UTF-8 form, so it
    // must be refused and not altered.
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    for (const char16_t* path :
         {u"\\leading", tooLong.c_str(), static_cast<const char16_t*>(loneSurrogate)}) {
      EXPECT_EQ(
          RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          ERROR_INVALID_PARAMETER);
      // Opening checks the path as creating does: a malformed name is a bad argument, not a key
      // that was not found.
      EXPECT_EQ(Open(HKEY_CURRENT_USER, path, &key), ERROR_INVALID_PARAMETER);
    }
    const std::u16string longest(255, u'k');
    RegCloseKey(Create(HKEY_CURRENT_USER, longest.c_str()));
    EXPECT_EQ(Open(HKEY_USERS, u"x", &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Open(HKEY(0x4444u), u"x", &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY(0x4444u)), ERROR_INVALID_HANDLE);
    // A root can be closed without error, unlike the made-up handle before it.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    // An empty path names the key of the handle itself, here the root.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_INVALID_PARAMETER) << "a root stays";
  });
}

TEST_F(Registry, DeletingAKeyTakesEverythingBelowAndVoidsOpenHandles) {
  Isolated([] {
    HKEY deep = Create(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command");
    ASSERT_EQ(Set(deep, nullptr, REG_SZ, Utf16(u"x", true)), ERROR_SUCCESS);
    // Handles to two depths stay open across the delete, to show that the whole subtree is voided
    // and not just the key named.
    HKEY shell;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"zipfile\\shell", &shell), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"ZIPFILE"), ERROR_SUCCESS);
    HKEY key;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"zipfile", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"zipfile"), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // A handle to a deleted key gets a status of its own, distinct from ERROR_FILE_NOT_FOUND for a
    // value that is missing from a live key.
    EXPECT_EQ(RegQueryValueExW(deep, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(shell, nullptr, REG_SZ, Utf16(u"y", true)), ERROR_KEY_DELETED);
    // Creating through a voided handle must not bring the deleted branch back.
    EXPECT_EQ(RegCreateKeyExW(shell, u"Open", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_KEY_DELETED);

    // Made again, the key starts empty.
    HKEY again = Create(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open\\command");
    EXPECT_EQ(RegQueryValueExW(again, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(deep, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED)
        << "an old handle never reaches the new key";
  });
}

TEST_F(Registry, EnumerationGoesInNameOrder) {
  Isolated([] {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"List");
    // Made out of order, so a listing in order of creation would fail.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) RegCloseKey(Create(key, name));
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    // Exactly enough for "beta": 4 units and the terminator.
    WCHAR small[5];
    DWORD size = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 1, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(small, size), u"beta");
    // On input the size counts the terminator and on output it does not, so it now holds 4 and
    // must be reset.
    size = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 0, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "\"Alpha\" and its terminator need 6 units";

    ASSERT_EQ(Set(key, u"b", REG_DWORD, Bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"A", REG_BINARY, Bytes({2})), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD nameSize = 8, type = 0;
    // One byte holds the data of "A" but not the 4 bytes of "b", so the same buffer serves for the
    // success and the failure.
    BYTE data[1];
    DWORD dataSize = 1;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameSize), u"A");
    nameSize = 8;
    dataSize = 1;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
    // The size needed is reported although the data did not fit.
    EXPECT_EQ(dataSize, 4u);
  });
}

TEST_F(Registry, ChangesPersistForTheNextProcess) {
  Isolated([] {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Tessmorn");
    ASSERT_EQ(Set(key, u"kept", REG_BINARY, Bytes({1, 2, 3})), ERROR_SUCCESS);
  });
  // A new process with nothing in memory. The first one never closed its key, so the write must
  // have lasted without a close.
  Isolated([] {
    HKEY key;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software\\tessmorn", &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(key, u"KEPT", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes({1, 2, 3}));
  });
  // A second, empty directory shows that the state belongs to the device directory and not to the
  // machine or the user.
  TempDir other;
  RunIsolated(other.path(), [] {
    HKEY key;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software", &key), ERROR_FILE_NOT_FOUND) << "another device";
  });
}

TEST_F(Registry, InjectedCreationFailuresHitTheNamedPathOnly) {
  Isolated([] {
    // The part after the colon limits the failure to that path.
    ce::kernel::SetFailures("RegCreateKeyExW:zipfile\\shell");
    HKEY key = HKEY(0x1234u);
    EXPECT_NE(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"zipfile\\shell", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(key);
    // This passes through zipfile\shell on its way down, yet succeeds: the failure applies to the
    // path asked for, not to levels made along the way.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"zipfile\\shell\\Open"));
    // With no path given the failure is not tied to one key, so .zip fails as well.
    ce::kernel::SetFailures("RegCreateKeyExW");
    EXPECT_NE(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u".zip", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
  });
}

// The open-time check keeps a loop out; one made by another program while
// this one runs must still not make a delete walk forever (the test's time
// limit is the bound).
TEST_F(Registry, ADeleteEndsOnALoopMadeAfterTheOpen) {
  Isolated([this] {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"A\\B\\C"));
    HKEY b;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"A\\B", &b), ERROR_SUCCESS);
    // B below C below B: deleting C takes B, then C again, and so on.
    Sql(db(), "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = 'C') WHERE name = 'B'");
    // B now hangs below C, so deleting C through B's handle also takes B, the key the handle
    // stands for.
    EXPECT_EQ(RegDeleteKeyW(b, u"C"), ERROR_SUCCESS);
    HKEY key;
    // ERROR_KEY_DELETED and not ERROR_FILE_NOT_FOUND, because B itself went with the loop.
    EXPECT_EQ(Open(b, u"C", &key), ERROR_KEY_DELETED);
    // A is outside the loop and has to survive.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"A", &key), ERROR_SUCCESS);
  });
}

// The program's view of a file it cannot use: an empty registry that
// refuses every change, and not one byte of the file touched.
void ExpectEmptyAndUnchangeable() {
  // Reads must look like those of an empty registry and changes must fail. The changes are checked
  // only for not succeeding, as the exact code does not matter here.
  HKEY key;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u".zip", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tessmorn", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // Writes straight to a root, so the refusal cannot come from a key that was never created.
  EXPECT_NE(Set(HKEY_CURRENT_USER, nullptr, REG_SZ, Utf16(u"x", true)), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  WCHAR name[8];
  DWORD nameSize = 8;
  EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, AFileThatIsNoDatabaseIsNeverWritten) {
  std::string garbage(8192, '\0');
  // A fixed pattern, so that each run sees the same file. It starts with 0x00 and 0xDD (7919 >> 3
  // = 989, low byte 0xDD), which is not the text an SQLite file begins with.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) >> 3);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(db(), std::ios::binary) << garbage;
  Isolated(ExpectEmptyAndUnchangeable);
  EXPECT_EQ(ReadFile(db()), garbage);
}

TEST_F(Registry, AnotherProgramsDatabaseIsNeverWritten) {
  Sql(db(), "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');");
  // Taken after Sql has closed its connection, so the later comparison covers only what the child
  // did.
  const std::string before = ReadFile(db());
  Isolated(ExpectEmptyAndUnchangeable);
  EXPECT_EQ(ReadFile(db()), before);
}

TEST_F(Registry, ADamagedRegistryIsNeverWritten) {
  Isolated([] {
    HKEY key = Create(HKEY_CLASSES_ROOT, u".zip");
    // Far larger than 4096 bytes, so the value spreads over several pages and leaves plenty to
    // damage after the first.
    std::vector<BYTE> big(20000, 'z');
    ASSERT_EQ(Set(key, nullptr, REG_BINARY, big), ERROR_SUCCESS);
  });
  // The child ended without closing, so the change may still sit in the
  // write-ahead log; fold it into the file first.
  Sql(db(), "PRAGMA wal_checkpoint(TRUNCATE)");
  // Scribble over the pages after the first.
  std::string bytes = ReadFile(db());
  // Without this a small file would pass through the loop below barely damaged and the test would
  // prove little.
  ASSERT_GT(bytes.size(), 8192u);
  // Leaving the first 4096 bytes alone keeps the file header valid, so the file still opens as a
  // database and the damage has to be found further in.
  for (size_t i = 4096; i < bytes.size(); i += 3) bytes[i] = static_cast<char>(0xA5);
  std::ofstream(db(), std::ios::binary | std::ios::trunc) << bytes;
  Isolated(ExpectEmptyAndUnchangeable);
  EXPECT_EQ(ReadFile(db()), bytes);
}

}  // namespace
