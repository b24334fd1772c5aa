// Process slots: the lowest free number among CE_HOME/proc/N.lock, held by
// an exclusive flock until the process ends, and the activation socket that
// goes with it. The lock file holds the owner's process id, by which a
// receiver knows that a sender is a process of the device. A forked child without exec shares its parent's
// slot.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/kernel/device.h"
#include "platform/kernel/device_home.h"
#include "platform/kernel/slots.h"

namespace ce::kernel {
namespace {

// Written once, under `once`; read freely after that.
struct OwnSlot {
  std::once_flag once;
  std::atomic<UINT> slot = 0;
  UniqueFd lock;
  UniqueFd socket;
};

OwnSlot& Own() {
  static OwnSlot own;
  return own;
}

UniqueFd BindSocket(UINT slot) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!ChannelAddress(slot, address, length)) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // A socket file left by a dead owner of the slot.
  ::unlink(address.sun_path);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
  if (::listen(fd.get(), SOMAXCONN) != 0) return {};
  return fd;
}

}  // namespace

std::filesystem::path SlotFolder() {
  static const std::filesystem::path folder = DeviceFolder("proc");
  return folder;
}

std::filesystem::path SlotFile(UINT slot, const char* suffix) {
  return SlotFolder() / (std::to_string(slot) + suffix);
}

TableLock::TableLock(bool exclusive) : lock_(SlotFolder() / "table.lock", exclusive ? LOCK_EX : LOCK_SH) {}

bool ChannelAddress(UINT slot, sockaddr_un& address, socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string path = SlotFile(slot, ".sock").native();
  if (path.size() >= sizeof(address.sun_path)) {
    static const int folderFd = ::open(SlotFolder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + std::to_string(slot) + ".sock";
    if (path.size() >= sizeof(address.sun_path)) return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

static void TakeSlot(OwnSlot& own) {
  TableLock table(true);
  if (!table.held()) return;
  for (UINT n = 1; n <= kMaxSlot; ++n) {
    UniqueFd lock = OpenLockFile(SlotFile(n, ".lock"));
    if (!lock) return;
    if (!TryLock(lock.get(), LOCK_EX)) continue;
    // Whatever a dead owner of this slot left behind is void now.
    std::error_code ec;
    std::filesystem::remove(SlotFile(n, ".windows"), ec);
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(lock.get(), 0) != 0 ||
        ::pwrite(lock.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
      return;
    own.lock = std::move(lock);
    own.socket = BindSocket(n);
    own.slot = n;
    return;
  }
}

UINT ProcessSlot() {
  OwnSlot& own = Own();
  std::call_once(own.once, TakeSlot, std::ref(own));
  return own.slot;
}

int OwnChannelSocket() {
  ProcessSlot();
  return Own().socket.get();
}

bool SlotIsLive(UINT slot) {
  if (slot == 0 || slot > kMaxSlot) return false;
  if (Own().slot == slot) return true;
  UniqueFd fd(::open(SlotFile(slot, ".lock").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  // A shared lock is to be had only when no owner holds its exclusive one;
  // readers share, and nobody takes a slot while the table lock is held.
  if (TryLock(fd.get(), LOCK_SH)) return false;
  return errno == EWOULDBLOCK;
}

}  // namespace ce::kernel

namespace ce::kernel {

pid_t SlotOwnerPid(UINT slot) {
  if (!SlotIsLive(slot)) return 0;
  UniqueFd fd(::open(SlotFile(slot, ".lock").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char text[24] = {};
  const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end == text + n && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace ce::kernel
