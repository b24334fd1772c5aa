// Hands a command line to the running program as another process of the
// device would: handover KIND DWDATA PATH, where KIND is
//   device        a process of the device sends PATH (UTF-16, terminated);
//   unterminated  the same without the terminator;
//   forked        a forked child sends it, sharing this process's slot
//                 without owning it, as a process not of the device would.
// Prints "answer N" with the window procedure's result, or "refused".
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ce.h"
#include "platform/kernel/device.h"

namespace {

int Send(const std::string& kind, ULONG_PTR dwData, const char* path) {
  HWND hwnd = FindWindowW(u"Vandrelisk", u"Vandrelisk 1.0");
  WCHAR wide[4096];
  mbstowcs(wide, path, 4096);
  COPYDATASTRUCT cds{};
  cds.dwData = dwData;
  cds.cbData = static_cast<DWORD>((wcslen(wide) + (kind == "unterminated" ? 0 : 1)) * sizeof(WCHAR));
  cds.lpData = wide;
  DWORD_PTR result = 0;
  if (hwnd &&
      SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result))
    std::printf("answer %lu\n", static_cast<unsigned long>(result));
  else
    std::printf("refused\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string kind = argv[1];
  const ULONG_PTR dwData = std::strtoul(argv[2], nullptr, 10);
  if (kind != "forked") return Send(kind, dwData, argv[3]);
  ce::kernel::ProcessSlot();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) _exit(Send(kind, dwData, argv[3]));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return 0;
}
