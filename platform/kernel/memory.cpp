// VirtualAlloc and VirtualFree over anonymous mappings. The block's size
// is kept in a page of its own before it, so that VirtualFree, which gets
// only the address, unmaps the whole.
#include "platform/kernel/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/kernel/fault.h"
#include "platform/kernel/kernel.h"

namespace {

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, DWORD size, DWORD allocationType, DWORD protect) {
  if (address != nullptr || size == 0 || allocationType != (MEM_COMMIT | MEM_RESERVE) ||
      protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (ce::kernel::ShouldFail("VirtualAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::size_t page = PageSize();
  const std::size_t total = page + (static_cast<std::size_t>(size) + page - 1) / page * page;
  void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *static_cast<std::size_t*>(mapped) = total;
  return static_cast<std::uint8_t*>(mapped) + page;
}

BOOL VirtualFree(LPVOID address, DWORD size, DWORD freeType) {
  if (address == nullptr || size != 0 || freeType != MEM_RELEASE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  void* mapped = static_cast<std::uint8_t*>(address) - PageSize();
  munmap(mapped, *static_cast<std::size_t*>(mapped));
  return TRUE;
}
