// Opening and checking the registry database. WAL with synchronous=FULL
// keeps every committed change through a killed process; a busy timeout
// lets the processes of a device take turns. The checks that decide
// whether the file is ours only read it.
#include "platform/registry/store.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/kernel/device.h"

namespace ce::registry {
namespace {

constexpr int kApplicationId = 0x564C5247;  // "VLRG"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"  // 0 for the roots
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, folded);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, folded));"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
    "  (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
    "  (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    "  (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
    "PRAGMA application_id = 1447842375;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1447842375);

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct Connection {
  std::recursive_mutex mutex;
  std::unique_ptr<sqlite3, Closer> db;
  StoreStatus status;
  bool broken = false;  // for the rest of the process
};

Connection& TheConnection() {
  static Connection connection;
  return connection;
}

bool IsTransient(int rc) {
  return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

bool IsDamage(int rc) {
  return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

std::string Describe(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return message ? message : sqlite3_errstr(rc);
}

void Fail(Connection& c, std::string problem, bool forGood) {
  c.db.reset();
  c.status.usable = false;
  c.status.writable = false;
  c.status.problem = std::move(problem);
  c.broken = forGood;
}

int QueryInt(sqlite3* db, const char* sql, int& value) {
  Statement s(db, sql);
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    value = static_cast<int>(s.Int(0));
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

// One row of a table's shape: column name, declared type, NOT NULL, place
// in the primary key.
struct Column {
  const char16_t* name;
  const char16_t* type;
  int notNull;
  int primaryKey;
};

const Column kKeysColumns[] = {{u"id", u"INTEGER", 0, 1},
                               {u"parent", u"INTEGER", 1, 0},
                               {u"name", u"TEXT", 1, 0},
                               {u"folded", u"TEXT", 1, 0}};
const Column kValsColumns[] = {{u"key", u"INTEGER", 1, 1},
                               {u"name", u"TEXT", 1, 0},
                               {u"folded", u"TEXT", 1, 2},
                               {u"type", u"INTEGER", 1, 0},
                               {u"data", u"BLOB", 1, 0}};

// SQLITE_OK and an empty `problem` when the database holds exactly the
// registry's tables and indexes (no more: a trigger or a view could change
// what a write does) and its key tree has no loop; SQLITE_OK and the
// problem when it does not; another code when it could not be read.
int CheckShape(sqlite3* db, std::string& problem) {
  {
    Statement objects(db, "SELECT type || ' ' || name || ' ' || tbl_name FROM sqlite_schema ORDER BY name");
    std::u16string found;
    int rc;
    while ((rc = objects.Step()) == SQLITE_ROW) found += objects.Text(0) + u";";
    if (rc != SQLITE_DONE) return rc;
    if (found !=
        u"table keys keys;index keys_child keys;index sqlite_autoindex_vals_1 vals;"
        u"table sqlite_sequence sqlite_sequence;table vals vals;") {
      problem = "the database is damaged: its tables are not the registry's";
      return SQLITE_OK;
    }
  }
  auto columnsMatch = [&](const char* table, std::span<const Column> want, bool& same) {
    Statement columns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
    std::u16string name(table, table + std::strlen(table));
    columns.Bind(1, name);
    size_t i = 0;
    same = true;
    int rc;
    while ((rc = columns.Step()) == SQLITE_ROW) {
      same = same && i < want.size() && columns.Text(0) == want[i].name && columns.Text(1) == want[i].type &&
             columns.Int(2) == want[i].notNull && columns.Int(3) == want[i].primaryKey;
      ++i;
    }
    same = same && i == want.size();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  };
  bool same = false;
  if (int rc = columnsMatch("keys", kKeysColumns, same); rc != SQLITE_OK) return rc;
  if (same) {
    if (int rc = columnsMatch("vals", kValsColumns, same); rc != SQLITE_OK) return rc;
  }
  if (same) {
    Statement index(
        db,
        "SELECT (SELECT \"unique\" FROM pragma_index_list('keys') WHERE name = 'keys_child') || ' ' || "
        "(SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('keys_child') "
        "ORDER BY seqno))");
    int rc = index.Step();
    if (rc != SQLITE_ROW) return rc;
    same = index.Text(0) == u"1 parent,folded";
  }
  if (!same) {
    problem = "the database is damaged: its tables are not the registry's";
    return SQLITE_OK;
  }
  // Every key must be reached from a root by its parents. A key that is its
  // own ancestor (a loop of any length) never is; walking into it would
  // never end. UNION keeps this walk itself finite.
  Statement loops(db,
                  "WITH RECURSIVE reached(id) AS ("
                  "  SELECT id FROM keys WHERE parent NOT IN (SELECT id FROM keys)"
                  "  UNION SELECT keys.id FROM keys JOIN reached ON keys.parent = reached.id) "
                  "SELECT (SELECT count(*) FROM keys) - (SELECT count(*) FROM reached)");
  int rc = loops.Step();
  if (rc != SQLITE_ROW) return rc;
  if (loops.Int(0) != 0) problem = "the database is damaged: its key tree has a loop";
  return SQLITE_OK;
}

// Quick check, then the marks that tell our database from another.
void Open(Connection& c) {
  c.status.path = ce::kernel::DeviceHome() / "registry.db";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(c.status.path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  c.db.reset(raw);
  if (rc != SQLITE_OK) return Fail(c, "cannot open it: " + Describe(raw, rc), true);
  sqlite3* db = raw;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  {
    Statement check(db, "PRAGMA quick_check(1)");
    rc = check.Step();
    if (rc == SQLITE_ROW && check.Text(0) != u"ok") return Fail(c, "the database is damaged", true);
    if (rc != SQLITE_ROW) {
      if (IsTransient(rc)) return Fail(c, "the database is busy", false);
      return Fail(c, "it cannot be read: " + Describe(db, rc), true);
    }
  }
  // One read transaction, so that another process setting the database up
  // meanwhile is seen either not at all or whole.
  int applicationId = 0, version = 0, objects = 0;
  rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA application_id", applicationId);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = QueryInt(db, "SELECT count(*) FROM sqlite_schema", objects);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(c, "it cannot be read: " + Describe(db, rc), !IsTransient(rc));
  if (objects > 0 && applicationId != kApplicationId)
    return Fail(c, "it is a database of another program", true);
  if (version > kSchemaVersion) return Fail(c, "it was made by a newer version", true);

  c.status.writable = sqlite3_db_readonly(db, "main") == 0;
  if (!c.status.writable) {
    if (version < kSchemaVersion) return Fail(c, "it is read-only and empty", true);
    c.status.problem = "it is read-only";
  } else {
    rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && version < kSchemaVersion) {
      Transaction t(db);
      rc = t.rc();
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = t.Commit();
    }
    if (rc != SQLITE_OK) return Fail(c, "it cannot be set up: " + Describe(db, rc), !IsTransient(rc));
  }
  std::string problem;
  rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = CheckShape(db, problem);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if (IsTransient(rc)) return Fail(c, "the database is busy", false);
    return Fail(c, IsDamage(rc) ? "the database is damaged" : "it cannot be read: " + Describe(db, rc), true);
  }
  if (!problem.empty()) return Fail(c, problem, true);
  c.status.usable = true;
}

}  // namespace

Session::Session() : lock_(TheConnection().mutex) {
  Connection& c = TheConnection();
  if (c.db || c.broken) return;
  // Setting up or converting the file needs it alone for a moment, and
  // some of those steps fail at once instead of waiting when another
  // process is at it: try again for as long as a busy statement would wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    Open(c);
    if (c.status.usable || c.broken || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

sqlite3* Session::db() const {
  Connection& c = TheConnection();
  return c.status.usable ? c.db.get() : nullptr;
}

bool Session::writable() const {
  return TheConnection().status.writable;
}

void Session::Check(int rc) {
  if (IsDamage(rc)) Fail(TheConnection(), "the database is damaged", true);
}

StoreStatus Status() {
  Session session;
  return TheConnection().status;
}

Statement::Statement(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  rc_ = db ? sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) : SQLITE_MISUSE;
  stmt_.reset(raw);
  if (rc_ == SQLITE_OK && !raw) rc_ = SQLITE_MISUSE;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::u16string_view text) {
  // A null pointer would bind NULL rather than the empty text.
  static const char16_t kEmpty[] = u"";
  const char16_t* data = text.empty() ? kEmpty : text.data();
  if (rc_ == SQLITE_OK)
    rc_ = sqlite3_bind_text16(stmt_.get(), index, data, static_cast<int>(text.size() * sizeof(char16_t)),
                              SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> data) {
  if (rc_ != SQLITE_OK) return *this;
  rc_ = data.empty() ? sqlite3_bind_zeroblob(stmt_.get(), index, 0)
                     : sqlite3_bind_blob(stmt_.get(), index, data.data(), static_cast<int>(data.size()),
                                         SQLITE_TRANSIENT);
  return *this;
}

int Statement::Step() {
  if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return rc_;
  rc_ = sqlite3_step(stmt_.get());
  return rc_;
}

int Statement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::int64_t Statement::Int(int column) {
  return sqlite3_column_int64(stmt_.get(), column);
}

std::u16string Statement::Text(int column) {
  const void* text = sqlite3_column_text16(stmt_.get(), column);
  const int bytes = sqlite3_column_bytes16(stmt_.get(), column);
  if (!text || bytes <= 0) return {};
  return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / sizeof(char16_t));
}

std::span<const std::uint8_t> Statement::Blob(int column) {
  const void* data = sqlite3_column_blob(stmt_.get(), column);
  const int bytes = sqlite3_column_bytes(stmt_.get(), column);
  if (!data || bytes <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<size_t>(bytes)};
}

namespace {

// Damage found meanwhile closes the connection, and with it (rolled back)
// any transaction still open on it.
bool StillOpen(sqlite3* db) {
  return db && TheConnection().db.get() == db;
}

}  // namespace

Transaction::Transaction(sqlite3* db) : db_(db) {
  nested_ = db && sqlite3_get_autocommit(db) == 0;
  rc_ = db ? sqlite3_exec(db_, nested_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)
           : SQLITE_MISUSE;
  open_ = rc_ == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_ && StillOpen(db_))
    sqlite3_exec(db_, nested_ ? "ROLLBACK TO step; RELEASE step" : "ROLLBACK", nullptr, nullptr, nullptr);
}

int Transaction::Commit() {
  if (!open_ || !StillOpen(db_)) return SQLITE_MISUSE;
  int rc = sqlite3_exec(db_, nested_ ? "RELEASE step" : "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

Batch::Batch() {
  if (!session_.db()) return;
  if (!session_.writable()) {
    rc_ = SQLITE_READONLY;
    return;
  }
  transaction_.emplace(session_.db());
  rc_ = transaction_->rc();
  session_.Check(rc_);
}

int Batch::Commit() {
  if (rc_ != SQLITE_OK) return rc_;
  int rc = transaction_->Commit();
  session_.Check(rc);
  return rc;
}

}  // namespace ce::registry
