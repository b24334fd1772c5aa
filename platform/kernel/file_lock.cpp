// Descriptor ownership and flock(2) with EINTR handled, and a bounded wait.
#include "platform/kernel/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace ce::kernel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  // The new descriptor must differ from the one held, which is closed before the new number is
  // stored.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

UniqueFd OpenLockFile(const std::filesystem::path& path) {
  int fd;
  do {
    // A flock lock belongs to the open file, so without O_CLOEXEC a program started by exec could
    // keep it held. A failed open yields an empty UniqueFd.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

bool TryLock(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool Lock(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool LockWithin(int fd, int operation, int msMax) {
  // The time is checked only after a failed try: with msMax 12, tries fall at about 0, 5, 10 and
  // 15 ms, and 0 still tries once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msMax);
  while (!TryLock(fd, operation)) {
    // Only a lock held elsewhere is worth retrying; other errors end the wait at once.
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ScopedFileLock::ScopedFileLock(const std::filesystem::path& path, int operation) : fd_(OpenLockFile(path)) {
  // A failed open skips the lock and leaves held_ false.
  held_ = fd_ && Lock(fd_.get(), operation);
}

}  // namespace ce::kernel
