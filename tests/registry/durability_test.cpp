// The registry with processes killed in the middle of writing, and with
// several processes writing at once: the database stays whole and keeps
// every change a writer saw confirmed.
#include <signal.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "tests/kernel/support.h"
#include "tests/registry/stress.h"

namespace {

using vl::test::Process;
using vl::test::RunIsolated;
using vl::test::Start;
using vl::test::TempDir;

// Both tests start the writer program on a temporary device and take each number it prints as a
// confirmed write. They then read the registry back in an isolated run and compare every confirmed
// value with bytes recomputed from the writer's id and the value's index. The kill test keeps the
// highest number of each round, while the concurrent one expects every writer to reach its full
// count. Last, SQLite itself checks the file.
const std::filesystem::path kWriter = REGISTRY_WRITER;

// Problems come back as several rows, joined here without separators, so only a clean database
// gives exactly "ok". Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty
// database that would pass.
std::string IntegrityCheck(const std::filesystem::path& db) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open usually still hands back a handle that has to be closed; closing null does
    // nothing.
    sqlite3_close(raw);
    return "cannot open";
  }
  std::string result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  } else {
    result = sqlite3_errmsg(raw);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return result;
}

// Writer `id` wrote v0..v`last`, each with its exact bytes.
void ExpectWritten(int id, int last) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, vl::test::StressKey(id).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (int i = 0; i <= last; ++i) {
    const std::vector<std::uint8_t> expected = vl::test::StressData(id, i);
    // The 16 spare bytes let a value stored slightly too long be read, so that it fails the
    // comparison below.
    std::vector<BYTE> data(expected.size() + 16);
    DWORD size = static_cast<DWORD>(data.size()), type = 0;
    ASSERT_EQ(RegQueryValueExW(key, vl::test::StressValueName(i).c_str(), nullptr, &type, data.data(), &size),
              ERROR_SUCCESS)
        << "writer " << id << " value " << i;
    data.resize(size);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(data == expected) << "writer " << id << " value " << i;
  }
  RegCloseKey(key);
}

TEST(RegistryDurability, AWriterKilledMidWriteLeavesAWholeDatabaseWithEveryConfirmedChange) {
  TempDir home;
  constexpr int kRounds = 6;
  std::vector<int> confirmed(kRounds, -1);
  for (int round = 0; round < kRounds; ++round) {
    // Each round writes under its own id but into the same database, so later writers start from
    // what a killed one left.
    Process writer = Start(kWriter, {std::to_string(round)}, home.path());
    // Kill at a different point each round, right after a confirmation,
    // while the next write is under way.
    const int target = 3 + round * 4;
    while (confirmed[round] < target) {
      const std::string line = writer.ReadLine();
      ASSERT_TRUE(!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) << line;
      confirmed[round] = std::stoi(line);
    }
    writer.Signal(SIGKILL);
    // 128 + 9 = 137 shows the writer died by the signal and had not ended with an error of its
    // own.
    ASSERT_EQ(writer.Wait(), 128 + SIGKILL);
    // Whatever it printed before dying was confirmed too.
    for (std::string line = writer.ReadLine(1000);
         !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])); line = writer.ReadLine(1000))
      confirmed[round] = std::stoi(line);
  }

  // Checking waits until the last kill, so harm a later round did to earlier keys is caught too.
  RunIsolated(home.path(), [&] {
    for (int round = 0; round < kRounds; ++round) ExpectWritten(round, confirmed[round]);
    // And it still takes changes.
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"After", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
  });
  EXPECT_EQ(IntegrityCheck(home.path() / "registry.db"), "ok");
}

TEST(RegistryDurability, SeveralProcessesWriteAtOnce) {
  TempDir home;
  constexpr int kWriters = 8, kCount = 15;
  std::vector<Process> writers;
  for (int id = 0; id < kWriters; ++id)
    writers.push_back(Start(kWriter, {std::to_string(id), std::to_string(kCount)}, home.path()));
  for (Process& w : writers) {
    std::string last;
    for (std::string line = w.ReadLine(); line != "<eof>" && line != "<timeout>"; line = w.ReadLine())
      last = line;
    // Numbers start at 0, so 15 writes end with "14"; an "error" line or a timeout leaves
    // something else here.
    EXPECT_EQ(last, std::to_string(kCount - 1));
    EXPECT_EQ(w.Wait(), 0);
  }
  RunIsolated(home.path(), [&] {
    for (int id = 0; id < kWriters; ++id) ExpectWritten(id, kCount - 1);
  });
  EXPECT_EQ(IntegrityCheck(home.path() / "registry.db"), "ok");
}

}  // namespace
