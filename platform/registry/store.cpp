// Opening and checking the registry database. WAL with synchronous=FULL
// keeps every committed change through a killed process; a busy timeout
// lets the processes of a device take turns. The checks that decide
// whether the file is ours only read it.
#include "platform/registry/store.h"

#include <chrono>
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
  std::mutex mutex;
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

Transaction::Transaction(sqlite3* db) : db_(db) {
  rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  open_ = rc_ == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int Transaction::Commit() {
  int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

}  // namespace ce::registry
