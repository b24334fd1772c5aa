// The per-process files of the device, internal to the kernel: for each
// process slot N the folder CE_HOME/proc holds N.lock (locked exclusively by
// the live owner for its whole life), N.windows (its top-level windows) and
// N.sock (its channel socket, listening). table.lock orders taking a slot, changing
// a window list and reading the lists, so that a reader never sees a slot
// that is being taken over from a dead owner.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <filesystem>

#include "platform/kernel/file_lock.h"
#include "platform/types.h"

namespace ce::kernel {

inline constexpr UINT kMaxSlot = 1023;

std::filesystem::path SlotFolder();
std::filesystem::path SlotFile(UINT slot, const char* suffix);

// The slot number carried in bits 20 to 29 of a window handle.
inline UINT SlotOfWindow(std::uint32_t hwnd) {
  return (hwnd >> 20) & 0x3FF;
}

// The device-wide table lock, shared for reading, exclusive for changes.
class TableLock {
 public:
  explicit TableLock(bool exclusive);
  bool held() const { return lock_.held(); }

 private:
  ScopedFileLock lock_;
};

// Whether a live process holds `slot`. Call with the table lock held.
bool SlotIsLive(UINT slot);

// This process's listening channel socket, -1 when it has none.
// ProcessSlot() makes it.
int OwnChannelSocket();

// The address of the channel socket of `slot`. Long folder paths go
// through /proc/self/fd so that they fit into sun_path.
bool ChannelAddress(UINT slot, sockaddr_un& address, socklen_t& length);

// The process id that the live owner of `slot` wrote into its lock file,
// 0 when there is none. Call with the table lock held.
pid_t SlotOwnerPid(UINT slot);

// Whether the window list of `slot` names `hwnd`. Call with the table lock
// held.
bool SlotListsWindow(UINT slot, std::uint32_t hwnd);

}  // namespace ce::kernel
