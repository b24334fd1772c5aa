// Descriptors and flock(2) locks for the device's shared files. A lock
// lives as long as its open file description, so a killed process loses
// every lock it held. Leaves out fcntl record locks, which a process loses
// when it closes any descriptor of the file.
#pragma once

#include <filesystem>

namespace ce::kernel {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens (creating it, mode 0600) a file that serves as a lock. Invalid on
// failure.
UniqueFd OpenLockFile(const std::filesystem::path& path);

// flock(2) with LOCK_NB: false when another description holds a
// conflicting lock (or on error).
bool TryLock(int fd, int operation);
// flock(2), waiting. False only on error.
bool Lock(int fd, int operation);
// flock(2), waiting up to msMax milliseconds for a conflicting lock to go:
// false when it stays (or on error).
bool LockWithin(int fd, int operation, int msMax);

// Holds a lock on a lock file for one scope; `held()` tells whether it
// was had.
class ScopedFileLock {
 public:
  ScopedFileLock(const std::filesystem::path& path, int operation);
  bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

}  // namespace ce::kernel
