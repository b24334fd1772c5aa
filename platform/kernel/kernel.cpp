// The last error, sleeping, the tick count and the module's own path.
// There is one module, the executable, whatever module handle is passed.
#include "platform/kernel/kernel.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/kernel/fault.h"
#include "platform/text/crt.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() {
  return lastError;
}

void SetLastError(DWORD error) {
  lastError = error;
}

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  if (milliseconds == INFINITE) left.tv_sec = static_cast<time_t>(INT_MAX);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DWORD GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  if (ce::kernel::ShouldFail("GetModuleFileNameW")) {
    if (buffer && size > 0) buffer[0] = 0;
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  if (!buffer && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) {
    SetLastError(n < 0 ? ERROR_FILE_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  path[n] = 0;
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Cut to size - 1 units and terminated when it does not fit, as the
  // device does; the caller learns of it by the result equal to `size`.
  const size_t units = mbstowcs(buffer, path, size);
  if (units == static_cast<size_t>(-1)) {
    buffer[0] = 0;
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  if (units >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(units);
}
