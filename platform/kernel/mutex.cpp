// Named mutexes shared by the processes of a device, and the kernel handle
// table. A name is a file under CE_HOME/mutex; every handle to it keeps a
// shared flock on its own open of the file. Creation is decided under the
// exclusive creation.lock: a name is new exactly when an exclusive lock on
// its file can be had, that is when no handle to it is open anywhere, so a
// killed holder never leaves the name behind. Waiting on and owning a mutex
// are left out: the name's existence is what the device uses.
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/kernel/device_home.h"
#include "platform/kernel/fault.h"
#include "platform/kernel/file_lock.h"
#include "platform/kernel/kernel.h"

namespace ce::kernel {
namespace {

constexpr size_t kMaxName = MAX_PATH;
// Longest piece of an encoded name in one path component.
constexpr size_t kPieceLength = 200;

struct KernelObject {
  std::filesystem::path path;  // empty for an unnamed mutex
  UniqueFd fd;
};

struct HandleTable {
  std::mutex mutex;
  std::map<std::uint32_t, KernelObject> objects;
  std::uint32_t next = 0x1000;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

std::filesystem::path MutexFolder() {
  static const std::filesystem::path folder = DeviceFolder("mutex");
  return folder;
}

bool IsPlain(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'-';
}

// Names are case-sensitive and may hold any unit, '/' and ".." included:
// letters, digits, '_' and '-' stay, every other unit becomes %XXXX. The
// result is cut into pieces that fit a file name, the last one being the
// lock file ("n_...") and the others folders ("d_..."), so that distinct
// names always give distinct files inside the folder.
std::filesystem::path NameFile(const char16_t* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char16_t* p = name; *p; ++p) {
    if (IsPlain(*p)) {
      encoded += static_cast<char>(*p);
    } else {
      encoded += '%';
      for (int shift = 12; shift >= 0; shift -= 4) encoded += kHex[(*p >> shift) & 0xF];
    }
  }
  std::filesystem::path path = MutexFolder();
  size_t pos = 0;
  while (encoded.size() - pos > kPieceLength) {
    path /= "d_" + encoded.substr(pos, kPieceLength);
    pos += kPieceLength;
  }
  return path / ("n_" + encoded.substr(pos));
}

std::uint32_t AddObject(KernelObject object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.mutex);
  while (table.objects.count(table.next) || table.next == 0) table.next += 4;
  std::uint32_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return value;
}

}  // namespace

}  // namespace ce::kernel

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
  using namespace ce::kernel;
  if (ShouldFail("CreateMutexW")) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  if (!name || !*name) {
    HANDLE handle(AddObject(KernelObject{}));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  size_t length = 0;
  while (name[length] && length <= kMaxName) ++length;
  if (length > kMaxName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::filesystem::path file = NameFile(name);
  ScopedFileLock creation(MutexFolder() / "creation.lock", LOCK_EX);
  if (!creation.held()) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  std::error_code ec;
  if (file.parent_path() != MutexFolder()) std::filesystem::create_directories(file.parent_path(), ec);
  UniqueFd fd = OpenLockFile(file);
  if (!fd) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  // Every other creator waits for the creation lock, so nobody can take
  // the name between giving up the exclusive lock and taking the shared.
  const bool created = TryLock(fd.get(), LOCK_EX);
  if (!Lock(fd.get(), LOCK_SH)) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  HANDLE handle(AddObject(KernelObject{file, std::move(fd)}));
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  using namespace ce::kernel;
  KernelObject object;
  {
    HandleTable& table = Table();
    std::lock_guard guard(table.mutex);
    auto it = table.objects.find(handle.value());
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    table.objects.erase(it);
  }
  if (!object.path.empty()) {
    // The last handle on the device removes the file; files of killed
    // holders stay, unlocked, and count as free.
    ScopedFileLock creation(MutexFolder() / "creation.lock", LOCK_EX);
    if (creation.held() && TryLock(object.fd.get(), LOCK_EX)) {
      std::error_code ec;
      std::filesystem::remove(object.path, ec);
    }
  }
  return TRUE;
}
