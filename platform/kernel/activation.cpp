// Activation requests between the processes of a device: a datagram naming
// the window goes to the owner's socket CE_HOME/proc/N.sock, whose
// descriptor the owner's message loop waits on.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/slots.h"

namespace ce::kernel {
namespace {

struct Request {
  std::uint32_t magic;
  std::uint32_t hwnd;
};
constexpr std::uint32_t kRequestMagic = 0x41574C56;  // "VLWA"

}  // namespace

bool RequestActivation(HWND hwnd) {
  const std::uint32_t value = hwnd.value() & ~1u;
  const UINT slot = SlotOfWindow(value);
  if (slot == 0) return false;
  ProcessSlot();
  TableLock table(false);
  if (!table.held() || !SlotIsLive(slot) || !SlotListsWindow(slot, value)) return false;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!ActivationAddress(slot, address, length)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const Request request{kRequestMagic, value};
  ssize_t sent;
  do {
    sent = ::sendto(fd.get(), &request, sizeof request, MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address), length);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof request);
}

int ActivationFd() {
  return OwnActivationSocket();
}

std::vector<HWND> TakeActivationRequests() {
  std::vector<HWND> requests;
  const int fd = OwnActivationSocket();
  if (fd < 0) return requests;
  const UINT slot = ProcessSlot();
  for (;;) {
    Request request{};
    ssize_t n = ::recv(fd, &request, sizeof request, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // Anything but a well-formed request for one of our windows is dropped.
    if (n == static_cast<ssize_t>(sizeof request) && request.magic == kRequestMagic &&
        SlotOfWindow(request.hwnd) == slot && (request.hwnd & 1u) == 0)
      requests.push_back(HWND(request.hwnd));
  }
  return requests;
}

}  // namespace ce::kernel
