// The channel between the processes of a device: activation requests and
// WM_COPYDATA. A sender connects to the owner's listening socket
// CE_HOME/proc/N.sock (SOCK_SEQPACKET), sends one request and waits for one
// answer, up to a time-out; so no request is lost to a full queue, and a
// sender knows whether it was delivered. The owner's message loop waits on
// the listening socket and on the connections not yet read; it takes only
// requests for its own windows from a live process of the same device.
// A flood of connections that send nothing costs the owner little: each
// peer may hold only a few open, an idle one is closed after a short time,
// and when no descriptor is free the listener rests instead of waking the
// loop again at once.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/slots.h"

namespace ce::kernel {
namespace {

constexpr std::uint32_t kRequestMagic = 0x43444C56;  // "VLDC"
constexpr std::uint32_t kAnswerMagic = 0x41444C56;   // "VLDA"

struct WireRequest {
  std::uint32_t magic;
  std::uint32_t kind;  // 1 activate, 2 WM_COPYDATA
  std::uint32_t target;
  std::uint32_t sender;
  std::uint32_t senderSlot;
  std::uint32_t size;  // bytes of data that follow
  std::uint64_t dwData;
  std::int64_t deadline;  // CLOCK_MONOTONIC, ns: the sender has given up after it
};

struct WireAnswer {
  std::uint32_t magic;
  std::uint32_t taken;
  std::int64_t result;
};

// A connection that has sent nothing after this long is closed. A sender
// writes its request right after connecting.
constexpr std::int64_t kIdleConnectionNs = 1'000'000'000;
// Connections accepted but not yet read, from one peer process and from
// all; more are refused. A sender makes one connection at a time.
constexpr std::size_t kMaxPerPeer = 4;
constexpr std::size_t kMaxPending = 128;
// Connections taken from the listener in one go, so that a peer that
// connects without pause cannot hold the loop.
constexpr int kMaxAcceptsAtOnce = 256;
// How long the listener rests when no descriptor was free for a connection
// (unless one of ours closes first): it stays readable meanwhile.
constexpr std::int64_t kListenerRestNs = 250'000'000;

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int RemainingMs(std::int64_t deadline) {
  const std::int64_t left = deadline - MonotonicNs();
  return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

// Waits until `fd` reports one of `events`, or the deadline passes.
bool WaitFor(int fd, short events, std::int64_t deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool ConnectBy(int fd, const sockaddr_un& address, socklen_t length, std::int64_t deadline) {
  // Non-blocking, so that a full listen queue is waited out up to the
  // deadline rather than refused.
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return true;
    if (errno == EISCONN) return true;
    if (errno != EAGAIN && errno != EINPROGRESS && errno != EALREADY && errno != EINTR) return false;
    if (errno == EAGAIN) {
      // The owner's queue is full: try again shortly, until the deadline.
      if (RemainingMs(deadline) == 0) return false;
      ::usleep(2000);
      continue;
    }
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
    return error == 0;
  }
}

// Sends one request to the owner of `target` and returns its answer.
std::optional<LRESULT> Deliver(std::uint32_t kind, HWND target, HWND sender, ULONG_PTR dwData,
                               const void* data, DWORD size, DWORD timeoutMs) {
  const std::uint32_t value = target.value() & ~1u;
  const UINT slot = SlotOfWindow(value);
  if (slot == 0 || size > kMaxCopyData || (size > 0 && data == nullptr)) return std::nullopt;
  const UINT ownSlot = ProcessSlot();
  sockaddr_un address{};
  socklen_t length = 0;
  {
    // Released before waiting: the owner may change its window list while
    // it handles the request.
    TableLock table(false);
    if (!table.held() || !SlotIsLive(slot) || !SlotListsWindow(slot, value)) return std::nullopt;
    if (!ChannelAddress(slot, address, length)) return std::nullopt;
  }
  const std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || !ConnectBy(fd.get(), address, length, deadline)) return std::nullopt;

  WireRequest request{
      kRequestMagic, kind, value, sender.value(), ownSlot, size, static_cast<std::uint64_t>(dwData),
      deadline};
  std::vector<unsigned char> message(sizeof request + size);
  std::memcpy(message.data(), &request, sizeof request);
  if (size > 0) std::memcpy(message.data() + sizeof request, data, size);
  for (;;) {
    const ssize_t sent = ::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(message.size())) break;
    if (sent >= 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !WaitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
  }
  for (;;) {
    if (!WaitFor(fd.get(), POLLIN, deadline)) return std::nullopt;
    WireAnswer answer{};
    const ssize_t n = ::recv(fd.get(), &answer, sizeof answer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != static_cast<ssize_t>(sizeof answer) || answer.magic != kAnswerMagic || !answer.taken)
      return std::nullopt;
    return static_cast<LRESULT>(answer.result);
  }
}

struct Pending {
  UniqueFd fd;
  std::int64_t since;
  pid_t peer;
};

struct Connections {
  std::vector<Pending> pending;
  std::int64_t listenerRestsUntil = 0;  // 0 when the listener is polled
};

Connections& Channel() {
  static Connections channel;
  return channel;
}

bool ListenerResting(const Connections& channel) {
  return channel.listenerRestsUntil != 0 && channel.listenerRestsUntil > MonotonicNs();
}

// Takes what waits on the listener. A connection from another user, from
// a peer that holds kMaxPerPeer already, or beyond kMaxPending, is closed
// at once. Out of descriptors, the listener rests for kListenerRestNs.
void AcceptConnections(int listening, Connections& channel) {
  if (ListenerResting(channel)) return;
  channel.listenerRestsUntil = 0;
  for (int taken = 0; taken < kMaxAcceptsAtOnce; ++taken) {
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        channel.listenerRestsUntil = MonotonicNs() + kListenerRestNs;
      return;
    }
    UniqueFd connection(fd);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != ::geteuid())
      continue;
    std::size_t held = 0;
    for (const Pending& p : channel.pending) held += p.peer == peer.pid ? 1 : 0;
    if (held >= kMaxPerPeer || channel.pending.size() >= kMaxPending) continue;
    channel.pending.push_back({std::move(connection), MonotonicNs(), peer.pid});
  }
}

// Whether the peer of `fd` is the live owner of `slot` on this device.
bool FromDeviceProcess(int fd, UINT slot) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  if (peer.uid != ::geteuid() || slot == 0 || slot > kMaxSlot) return false;
  TableLock table(false);
  return table.held() && SlotOwnerPid(slot) == peer.pid;
}

// Reads the request waiting on `fd`: false when nothing is there yet.
// `request` is filled only for a request that passes every check.
bool ReadRequest(Pending& pending, std::optional<DeviceRequest>& request) {
  static std::vector<unsigned char> buffer(sizeof(WireRequest) + kMaxCopyData);
  ssize_t n;
  do {
    n = ::recv(pending.fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return MonotonicNs() - pending.since >= kIdleConnectionNs;
  if (n < static_cast<ssize_t>(sizeof(WireRequest)) || n > static_cast<ssize_t>(buffer.size())) return true;
  WireRequest wire;
  std::memcpy(&wire, buffer.data(), sizeof wire);
  const UINT slot = ProcessSlot();
  if (wire.magic != kRequestMagic || (wire.kind != 1 && wire.kind != 2)) return true;
  if (wire.size != static_cast<std::uint64_t>(n) - sizeof wire) return true;
  if (wire.kind == 1 && wire.size != 0) return true;
  if (SlotOfWindow(wire.target) != slot || (wire.target & 1u) != 0) return true;
  // The sender has stopped waiting: taking it now would act twice when it
  // tries again.
  if (wire.deadline <= MonotonicNs()) return true;
  if (!FromDeviceProcess(pending.fd.get(), wire.senderSlot)) return true;
  DeviceRequest r;
  r.kind = wire.kind == 1 ? DeviceRequest::Kind::Activate : DeviceRequest::Kind::CopyData;
  r.target = HWND(wire.target);
  r.sender = HWND(wire.sender);
  r.dwData = static_cast<ULONG_PTR>(wire.dwData);
  r.data.assign(buffer.begin() + sizeof wire, buffer.begin() + n);
  r.connection = std::move(pending.fd);
  request = std::move(r);
  return true;
}

}  // namespace

void DeviceRequest::Answer(LRESULT result) {
  if (!connection) return;
  const WireAnswer answer{kAnswerMagic, 1, static_cast<std::int64_t>(result)};
  ssize_t sent;
  do {
    sent = ::send(connection.get(), &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  connection.reset();
}

bool RequestActivation(HWND hwnd) {
  return Deliver(1, hwnd, HWND(), 0, nullptr, 0, kDeliveryTimeoutMs).has_value();
}

std::optional<LRESULT> SendCopyData(HWND target, HWND sender, ULONG_PTR dwData, const void* data, DWORD size,
                                    DWORD timeoutMs) {
  return Deliver(2, target, sender, dwData, data, size, timeoutMs);
}

std::vector<int> ChannelFds() {
  std::vector<int> fds;
  const int listening = OwnChannelSocket();
  if (listening < 0) return fds;
  const Connections& channel = Channel();
  if (!ListenerResting(channel)) fds.push_back(listening);
  for (const Pending& p : channel.pending) fds.push_back(p.fd.get());
  return fds;
}

int ChannelWaitMs() {
  const Connections& channel = Channel();
  std::int64_t next = channel.listenerRestsUntil;
  for (const Pending& p : channel.pending)
    if (next == 0 || p.since + kIdleConnectionNs < next) next = p.since + kIdleConnectionNs;
  return next == 0 ? -1 : RemainingMs(next);
}

std::vector<DeviceRequest> TakeDeviceRequests() {
  std::vector<DeviceRequest> requests;
  const int listening = OwnChannelSocket();
  if (listening < 0) return requests;
  Connections& channel = Channel();
  AcceptConnections(listening, channel);
  auto& pending = channel.pending;
  for (std::size_t i = 0; i < pending.size();) {
    std::optional<DeviceRequest> request;
    if (ReadRequest(pending[i], request)) {
      if (request) requests.push_back(std::move(*request));
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      channel.listenerRestsUntil = 0;  // a descriptor is free again
    } else {
      ++i;
    }
  }
  return requests;
}

}  // namespace ce::kernel
