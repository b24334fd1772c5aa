// The registry's SQLite database, CE_HOME/registry.db, shared by the
// processes of the device: the connection, its checks and small statement
// and transaction helpers. Internal to the registry and its tools.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ce::registry {

// Row ids of the three roots in the keys table.
inline constexpr std::int64_t kClassesRootId = 1;
inline constexpr std::int64_t kCurrentUserId = 2;
inline constexpr std::int64_t kLocalMachineId = 3;

struct StoreStatus {
  bool usable = false;    // opened, checked, a registry database
  bool writable = false;  // and changes may be made
  std::filesystem::path path;
  std::string problem;  // why it is not usable or not writable
};

// Opens and checks the database on first use. A database that is damaged
// (pages, tables that are not the registry's, or a loop in the key tree),
// not a database or another program's is never written; the registry then
// looks empty and every change fails.
StoreStatus Status();

// Exclusive use of the connection for one call into the registry (or for
// a Batch and the calls made within it).
class Session {
 public:
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Null when the database cannot be used.
  sqlite3* db() const;
  bool writable() const;
  // After a statement reported damage: nothing more is written.
  void Check(int rc);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::u16string_view text);
  Statement& BindBlob(int index, std::span<const std::uint8_t> data);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  // Steps to the end; SQLITE_OK when it got there.
  int Run();

  std::int64_t Int(int column);
  std::u16string Text(int column);
  std::span<const std::uint8_t> Blob(int column);
  int rc() const { return rc_; }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  int rc_ = SQLITE_OK;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed. Within a
// transaction already open (a Batch) it is a savepoint, so that a call
// that fails undoes its own part only.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  int rc() const { return rc_; }
  int Commit();

 private:
  sqlite3* db_;
  int rc_;
  bool open_ = false;
  bool nested_ = false;
};

// Every registry call this thread makes while a Batch lives is part of one
// transaction: all of them take effect at Commit, or none does. Other
// callers wait meanwhile. For tools that apply a whole file.
class Batch {
 public:
  Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // SQLITE_OK when the transaction is open.
  int rc() const { return rc_; }
  int Commit();

 private:
  Session session_;
  std::optional<Transaction> transaction_;
  int rc_ = SQLITE_MISUSE;
};

}  // namespace ce::registry
