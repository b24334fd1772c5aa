// The registry calls on top of the device's database: key handles of this
// process, path walks, values kept with their type and exact bytes, and
// enumeration in name order. Every change is one transaction. Security,
// classes, volatile keys and change notification are left out.
#include "platform/registry/registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/fault.h"
#include "platform/registry/names.h"
#include "platform/registry/store.h"
#include "platform/text/crt.h"

namespace ce::registry {
namespace {

// Maps this process's key handles to database rows and carries out the registry calls on those
// rows. A call gets its row id from KeyOf, walks the split path if it takes one, and turns SQLite
// codes into registry errors through FromSqlite. The handle map has its own mutex, held just for a
// lookup or change; a Session guards the database work. Handles hold row ids and are not told of
// deletions, so KeyExists finds out at the next use. Changes run in a Transaction that rolls back
// unless committed, so an early return undoes them.
struct OpenKeys {
  std::mutex mutex;
  std::map<std::uint32_t, std::int64_t> keys;  // handle value -> key row
  std::uint32_t next = 0x100;
};

OpenKeys& Keys() {
  static OpenKeys keys;
  return keys;
}

std::optional<std::int64_t> RootId(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return kClassesRootId;
  if (key == HKEY_CURRENT_USER) return kCurrentUserId;
  if (key == HKEY_LOCAL_MACHINE) return kLocalMachineId;
  return std::nullopt;
}

bool IsRootId(std::int64_t id) {
  return id >= kClassesRootId && id <= kLocalMachineId;
}

// The predefined roots are answered without the map or its lock. A row id returned here may belong
// to a key deleted since; callers check that with KeyExists.
std::optional<std::int64_t> KeyOf(HKEY key) {
  if (auto root = RootId(key)) return root;
  OpenKeys& k = Keys();
  std::lock_guard guard(k.mutex);
  auto it = k.keys.find(key.value());
  if (it == k.keys.end()) return std::nullopt;
  return it->second;
}

HKEY AddHandle(std::int64_t id) {
  OpenKeys& k = Keys();
  std::lock_guard guard(k.mutex);
  // Even values below the predefined roots.
  auto advance = [&k] { k.next = k.next >= 0x7FFFFFF0u ? 0x100 : k.next + 4; };
  while (k.keys.count(k.next)) advance();
  // The counter moves on even after a handle is closed, so a closed value is not given out again
  // until the counter wraps: 0x100, 0x104, 0x108 and so on. The loop above matters after a wrap,
  // when old handles may still be open.
  std::uint32_t value = k.next;
  advance();
  k.keys.emplace(value, id);
  return HKEY(value);
}

LONG FromSqlite(Session& session, int rc) {
  // Damage must be reported before the code is translated: Check then closes the connection, and
  // session.db() is null from there on.
  session.Check(rc);
  // The store turns on extended result codes, whose low byte is the primary code.
  // SQLITE_READONLY_DBMOVED, 1032, gives 8, SQLITE_READONLY, and so ERROR_ACCESS_DENIED.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// The database is missing, damaged or another program's: the registry is
// empty and unchangeable.
LONG Unusable(const Session& session) {
  // For the calls that create keys or set values. Reading calls test db() themselves and answer as
  // an empty registry would.
  return session.db() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Tells a handle whose key is gone (ERROR_KEY_DELETED) from a name that was never found. Row ids
// are AUTOINCREMENT, so a deleted key's id is not given to a new key and an old handle cannot
// reach the wrong one.
LONG KeyExists(Session& session, std::int64_t id) {
  if (IsRootId(id)) return ERROR_SUCCESS;
  Statement s(session.db(), "SELECT 1 FROM keys WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return FromSqlite(session, rc);
}

// The child of `parent` named `name` (any case): ERROR_FILE_NOT_FOUND when
// there is none.
LONG FindChild(Session& session, std::int64_t parent, const std::u16string& name, std::int64_t& child) {
  Statement s(session.db(), "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  int rc = s.Bind(1, parent).Bind(2, Fold(name)).Step();
  if (rc == SQLITE_ROW) {
    child = s.Int(0);
    return ERROR_SUCCESS;
  }
  // `child` is left untouched here. RegCreateKeyExW passes one variable as parent and child and
  // relies on it still holding the parent when the name is missing.
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(session, rc);
}

// Follows the names down from `start`, one lookup each, and stops at the first failure. With no
// names it just checks that `start` exists. After a failure `id` holds the last key reached, not
// the one asked for.
LONG Walk(Session& session, std::int64_t start, const std::vector<std::u16string>& names, std::int64_t& id) {
  LONG status = KeyExists(session, start);
  id = start;
  for (size_t i = 0; status == ERROR_SUCCESS && i < names.size(); ++i)
    status = FindChild(session, id, names[i], id);
  return status;
}

// The key a handle names, checked to exist.
LONG KeyForValues(Session& session, HKEY key, std::int64_t& id) {
  std::optional<std::int64_t> found = KeyOf(key);
  if (!found) return ERROR_INVALID_HANDLE;
  id = *found;
  // Without a database this still succeeds, since there is no row to check. Callers must test db()
  // before they prepare a statement.
  if (!session.db()) return ERROR_SUCCESS;
  return KeyExists(session, id);
}

// A null name and an empty one both mean the key's unnamed value, stored under the empty text.
std::u16string ValueName(LPCWSTR name) {
  return name ? std::u16string(name) : std::u16string();
}

// Asks for the bare operation first, then for the operation with its path. A path that does not
// convert, or does not fit the buffer with its terminator, cannot be matched and counts as no
// failure.
bool InjectedFailure(const char* operation, LPCWSTR subKey) {
  if (ce::kernel::ShouldFail(operation)) return true;
  // "RegCreateKeyExW:zipfile\shell" fails for that one path only.
  char path[1024];
  if (!subKey || wcstombs(path, subKey, sizeof path) >= sizeof path) return false;
  return ce::kernel::ShouldFail(std::string(operation) + ":" + path);
}

// Copies a value's bytes out as the device does: the size always, the data
// when it fits, ERROR_MORE_DATA and the needed size when it does not.
LONG CopyData(std::span<const std::uint8_t> bytes, LPBYTE data, LPDWORD dataSize) {
  if (!dataSize) return ERROR_SUCCESS;
  // Read before the size is overwritten. For a 10-byte value and room for 4, the caller gets 10
  // and ERROR_MORE_DATA, and its buffer is not touched.
  const DWORD room = *dataSize;
  *dataSize = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD size) {
  // On entry the size counts the terminator, on return it does not: "Open" needs at least 5 and
  // reports 4. When the name does not fit, the size stays as the caller gave it.
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace ce::registry

using namespace ce::registry;

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::optional<std::int64_t> start = KeyOf(root);
  if (!start) return ERROR_INVALID_HANDLE;
  std::optional<std::vector<std::u16string>> names = SplitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  Session session;
  std::int64_t id = *start;
  if (!session.db()) {
    // A handle to the starting key itself can still be opened without a database; anything below
    // it does not exist.
    if (!names->empty()) return ERROR_FILE_NOT_FOUND;
  } else if (LONG status = Walk(session, *start, *names, id); status != ERROR_SUCCESS) {
    return status;
  }
  *result = AddHandle(id);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (InjectedFailure("RegCreateKeyExW", subKey)) return ERROR_GEN_FAILURE;
  std::optional<std::int64_t> start = KeyOf(root);
  if (!start) return ERROR_INVALID_HANDLE;
  std::optional<std::vector<std::u16string>> names = SplitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  Session session;
  if (LONG status = Unusable(session); status != ERROR_SUCCESS) return status;
  std::int64_t id = *start;
  if (!session.writable()) {
    // Existing keys still open.
    LONG status = Walk(session, *start, *names, id);
    // A missing key would have to be created, which a read-only database does not allow, so the
    // caller is told that access is denied.
    if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : status;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = AddHandle(id);
    return ERROR_SUCCESS;
  }
  // Takes the write lock before the first lookup, so no other process can add the same child
  // between FindChild and the insert. Inside an open Batch it becomes a savepoint of the batch's
  // transaction.
  Transaction transaction(session.db());
  if (transaction.rc() != SQLITE_OK) return FromSqlite(session, transaction.rc());
  LONG status = KeyExists(session, id);
  bool created = false;
  for (size_t i = 0; status == ERROR_SUCCESS && i < names->size(); ++i) {
    const std::u16string& name = (*names)[i];
    // With only "a" present, "a\b\c" finds a, inserts b under it, finds nothing below the new b
    // and inserts c. Each insert makes its own row the parent for the next name.
    status = FindChild(session, id, name, id);
    if (status != ERROR_FILE_NOT_FOUND) continue;
    Statement insert(session.db(), "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
    int rc = insert.Bind(1, id).Bind(2, name).Bind(3, Fold(name)).Run();
    status = FromSqlite(session, rc);
    id = sqlite3_last_insert_rowid(session.db());
    created = true;
  }
  if (status != ERROR_SUCCESS) return status;
  // If the whole path existed, nothing was written and the transaction is simply rolled back. The
  // handle is added only after a successful commit, so a failed one leaves none behind.
  if (created) {
    if (LONG committed = FromSqlite(session, transaction.Commit()); committed != ERROR_SUCCESS)
      return committed;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = AddHandle(id);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  Session session;
  std::int64_t id = 0;
  if (LONG status = KeyForValues(session, key, id); status != ERROR_SUCCESS) return status;
  if (!session.db()) return ERROR_FILE_NOT_FOUND;
  Statement s(session.db(), "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  int rc = s.Bind(1, id).Bind(2, Fold(ValueName(valueName))).Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return FromSqlite(session, rc);
  // The type is set before the data is copied, so a caller gets it along with ERROR_MORE_DATA too.
  if (type) *type = static_cast<DWORD>(s.Int(0));
  return CopyData(s.Blob(1), data, dataSize);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (ce::kernel::ShouldFail("RegSetValueExW")) return ERROR_GEN_FAILURE;
  if (!data && dataSize > 0) return ERROR_INVALID_PARAMETER;
  const std::u16string name = ValueName(valueName);
  if (CheckValueName(name) != NameFault::None) return ERROR_INVALID_PARAMETER;
  Session session;
  std::int64_t id = 0;
  if (LONG status = KeyForValues(session, key, id); status != ERROR_SUCCESS) return status;
  if (LONG status = Unusable(session); status != ERROR_SUCCESS) return status;
  if (!session.writable()) return ERROR_ACCESS_DENIED;
  Transaction transaction(session.db());
  if (transaction.rc() != SQLITE_OK) return FromSqlite(session, transaction.rc());
  // Checked again under the write lock: another process may have deleted the key since
  // KeyForValues. The vals table has no foreign key, so the insert would succeed and leave a value
  // without a key.
  if (LONG status = KeyExists(session, id); status != ERROR_SUCCESS) return status;
  // A value set again keeps the case of its first name.
  Statement s(session.db(),
              "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  int rc = s.Bind(1, id)
               .Bind(2, name)
               .Bind(3, Fold(name))
               .Bind(4, static_cast<std::int64_t>(type))
               .BindBlob(5, {data, dataSize})
               .Run();
  if (rc == SQLITE_OK) rc = transaction.Commit();
  return FromSqlite(session, rc);
}

LONG RegDeleteKeyW(HKEY root, LPCWSTR subKey) {
  std::optional<std::int64_t> start = KeyOf(root);
  if (!start) return ERROR_INVALID_HANDLE;
  std::optional<std::vector<std::u16string>> names = SplitKeyPath(subKey);
  // An empty path would name the handle's own key. Refusing it also keeps the predefined roots
  // from being deleted, which KeyExists relies on.
  if (!names || names->empty()) return ERROR_INVALID_PARAMETER;
  Session session;
  if (!session.db()) return ERROR_FILE_NOT_FOUND;
  Transaction transaction(session.db());
  if (transaction.rc() != SQLITE_OK) return FromSqlite(session, transaction.rc());
  std::int64_t id = 0;
  if (LONG status = Walk(session, *start, *names, id); status != ERROR_SUCCESS) return status;
  // As on the device, the key goes with everything below it. UNION, not
  // UNION ALL: should the tree have gained a loop since it was checked,
  // the walk still ends.
  static const char kTree[] =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN tree ON keys.parent = "
      "tree.id) ";
  // Values go first because the tree is found through the keys table. With the keys already
  // deleted, the walk would find only the top key and leave the values below it behind.
  Statement values(session.db(), (std::string(kTree) + "DELETE FROM vals WHERE key IN tree").c_str());
  int rc = values.Bind(1, id).Run();
  if (rc == SQLITE_OK) {
    Statement keys(session.db(), (std::string(kTree) + "DELETE FROM keys WHERE id IN tree").c_str());
    rc = keys.Bind(1, id).Run();
  }
  if (rc == SQLITE_OK) rc = transaction.Commit();
  return FromSqlite(session, rc);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  Session session;
  std::int64_t id = 0;
  if (LONG status = KeyForValues(session, key, id); status != ERROR_SUCCESS) return status;
  if (!session.db()) return ERROR_FILE_NOT_FOUND;
  Transaction transaction(session.db());
  if (transaction.rc() != SQLITE_OK) return FromSqlite(session, transaction.rc());
  Statement s(session.db(), "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
  int rc = s.Bind(1, id).Bind(2, Fold(ValueName(valueName))).Run();
  if (rc != SQLITE_OK) return FromSqlite(session, rc);
  // No row matched, so there is no such value; the empty transaction is rolled back.
  if (sqlite3_changes(session.db()) == 0) return ERROR_FILE_NOT_FOUND;
  return FromSqlite(session, transaction.Commit());
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR className,
                   LPDWORD classSize, void*) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  Session session;
  std::int64_t id = 0;
  if (LONG status = KeyForValues(session, key, id); status != ERROR_SUCCESS) return status;
  if (!session.db()) return ERROR_NO_MORE_ITEMS;
  // The index is a position in the folded order at this moment, not a cursor. After the key at 0
  // is deleted, the one that was at 1 is at 0, so a caller that deletes as it goes must not
  // advance.
  Statement s(session.db(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  int rc = s.Bind(1, id).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return FromSqlite(session, rc);
  if (LONG status = CopyName(s.Text(0), name, nameSize); status != ERROR_SUCCESS) return status;
  // Classes are not stored, so the class is reported as empty text of length 0.
  if (classSize) {
    if (className && *classSize > 0) className[0] = 0;
    *classSize = 0;
  }
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  Session session;
  std::int64_t id = 0;
  if (LONG status = KeyForValues(session, key, id); status != ERROR_SUCCESS) return status;
  if (!session.db()) return ERROR_NO_MORE_ITEMS;
  Statement s(session.db(),
              "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  int rc = s.Bind(1, id).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return FromSqlite(session, rc);
  // The name is copied first; if it does not fit, type and data stay untouched. If only the data
  // does not fit, nameSize already holds the length without terminator, so a caller must reset it
  // before trying again.
  if (LONG status = CopyName(s.Text(0), name, nameSize); status != ERROR_SUCCESS) return status;
  if (type) *type = static_cast<DWORD>(s.Int(1));
  return CopyData(s.Blob(2), data, dataSize);
}

LONG RegCloseKey(HKEY key) {
  // The predefined roots are not in the map; closing one succeeds and it stays usable. Other
  // handles are removed without a Session, so closing works whatever state the database is in, and
  // closing twice gives ERROR_INVALID_HANDLE.
  if (RootId(key)) return ERROR_SUCCESS;
  OpenKeys& k = Keys();
  std::lock_guard guard(k.mutex);
  return k.keys.erase(key.value()) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
