// A process on the device for the kernel tests. Its commands:
//   mutex NAME [START_NS]  waits until CLOCK_REALTIME START_NS, creates the
//                          mutex, prints "new" or "exists", holds the handle
//                          until its input ends, then closes it.
//   window CLASS TITLE     publishes a top-level window, prints its handle,
//                          then prints "activated HWND" for each request
//                          and "copydata HWND DWDATA TEXT" for each
//                          WM_COPYDATA (answered with its size); input
//                          lines "title T" and "unpublish" change it.
//   find CLASS TITLE|-     prints the handle FindWindowW finds, or "none".
//   activate HWND          asks the owner to bring HWND forward; "sent" or
//                          "refused".
//   copydata HWND DWDATA TEXT  sends TEXT as WM_COPYDATA; prints the answer
//                          or "refused".
//   forked-copydata HWND DWDATA TEXT  the same from a forked child, which
//                          shares this process's slot without owning it.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/kernel/device.h"

namespace {

std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool ReadInputLine(std::string& line) {
  line.clear();
  char c;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

int Mutex(const char* name, const char* start) {
  if (start) {
    const long long ns = std::atoll(start);
    timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
  }
  std::u16string wide = Widen(name);
  HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!h) {
    Say("fail " + std::to_string(GetLastError()));
    return 1;
  }
  Say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
  std::string line;
  while (ReadInputLine(line)) {
  }
  CloseHandle(h);
  return 0;
}

int Window(const char* className, const char* title) {
  const UINT slot = ce::kernel::ProcessSlot();
  const HWND hwnd((slot << 20) | 2u);
  const std::u16string cls = Widen(className);
  ce::kernel::PublishWindow(hwnd, cls, Widen(title));
  Say("hwnd " + std::to_string(hwnd.value()));
  bool inputOpen = true;
  while (inputOpen) {
    std::vector<pollfd> fds{{0, POLLIN, 0}};
    for (int fd : ce::kernel::ChannelFds()) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (ce::kernel::DeviceRequest& r : ce::kernel::TakeDeviceRequests()) {
      if (r.kind == ce::kernel::DeviceRequest::Kind::Activate) {
        Say("activated " + std::to_string(r.target.value()));
        r.Answer(TRUE);
      } else {
        Say("copydata " + std::to_string(r.target.value()) + " " + std::to_string(r.dwData) + " " +
            std::string(r.data.begin(), r.data.end()));
        r.Answer(static_cast<LRESULT>(r.data.size()));
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      std::string line;
      if (!ReadInputLine(line)) {
        inputOpen = false;
      } else if (line.rfind("title ", 0) == 0) {
        ce::kernel::PublishWindow(hwnd, cls, Widen(line.c_str() + 6));
        Say("ok");
      } else if (line == "unpublish") {
        ce::kernel::UnpublishWindow(hwnd);
        Say("ok");
      }
    }
  }
  return 0;
}

int Find(const char* className, const char* title) {
  std::u16string cls = Widen(className), text = Widen(title);
  HWND found = FindWindowW(cls.c_str(), std::strcmp(title, "-") == 0 ? nullptr : text.c_str());
  Say(found ? std::to_string(found.value()) : "none");
  return 0;
}

int Activate(const char* value) {
  // The form the program passes: the handle with bit 0 set.
  HWND hwnd(static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) | 1u);
  Say(ce::kernel::RequestActivation(hwnd) ? "sent" : "refused");
  return 0;
}

int CopyData(const char* value, const char* dwData, const char* text) {
  HWND hwnd(static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)));
  COPYDATASTRUCT cds{};
  cds.dwData = std::strtoul(dwData, nullptr, 10);
  cds.cbData = static_cast<DWORD>(std::strlen(text));
  cds.lpData = const_cast<char*>(text);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result))
    Say("refused");
  else
    Say("answer " + std::to_string(result));
  return 0;
}

int ForkedCopyData(const char* value, const char* dwData, const char* text) {
  ce::kernel::ProcessSlot();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) _exit(CopyData(value, dwData, text));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "mutex" && (argc == 3 || argc == 4)) return Mutex(argv[2], argc == 4 ? argv[3] : nullptr);
  if (command == "window" && argc == 4) return Window(argv[2], argv[3]);
  if (command == "find" && argc == 4) return Find(argv[2], argv[3]);
  if (command == "activate" && argc == 3) return Activate(argv[2]);
  if (command == "copydata" && argc == 5) return CopyData(argv[2], argv[3], argv[4]);
  if (command == "forked-copydata" && argc == 5) return ForkedCopyData(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "kernel_helper: unknown command\n");
  return 2;
}
