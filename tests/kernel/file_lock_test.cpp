// flock(2) locks as the extraction holds its folders: a bounded wait for a
// conflicting lock of another open file description.
#include "platform/kernel/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "tests/kernel/support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ce::kernel::LockWithin;
using ce::kernel::TryLock;
using ce::kernel::UniqueFd;
using vl::test::TempDir;

UniqueFd OpenFolder(const TempDir& dir) {
  return UniqueFd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(FileLock, LockWithinWaitsForAConflictingLockNoLongerThanItMay) {
  TempDir dir;
  UniqueFd holder = OpenFolder(dir);
  UniqueFd waiter = OpenFolder(dir);
  ASSERT_TRUE(holder && waiter);
  ASSERT_TRUE(TryLock(holder.get(), LOCK_EX));

  auto start = Clock::now();
  EXPECT_FALSE(LockWithin(waiter.get(), LOCK_SH, 60));
  EXPECT_GE(Clock::now() - start, 60ms);

  // Let go meanwhile: had well before the bound.
  std::thread release([&] {
    std::this_thread::sleep_for(30ms);
    flock(holder.get(), LOCK_UN);
  });
  start = Clock::now();
  EXPECT_TRUE(LockWithin(waiter.get(), LOCK_SH, 5000));
  EXPECT_LT(Clock::now() - start, 4000ms);
  release.join();

  // Shared with another description, which an exclusive one now waits for.
  EXPECT_TRUE(LockWithin(holder.get(), LOCK_SH, 0));
  EXPECT_FALSE(TryLock(OpenFolder(dir).get(), LOCK_EX));
}

}  // namespace
