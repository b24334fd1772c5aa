// The emulated device that several processes share: its state folder
// (CE_HOME), the number this process holds on it, the table of top-level
// windows and the channel between its processes. Internal to the
// platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/file_lock.h"
#include "platform/types.h"

namespace ce::kernel {

// The device's state folder: $CE_HOME, else $XDG_STATE_HOME/vandrelisk-ce,
// else ~/.local/state/vandrelisk-ce. Created on first use.
const std::filesystem::path& DeviceHome();

// A number from 1 to 1023 that no other live process of the device holds;
// held until this process ends. Window handles carry it (bits 20 to 29), so
// a handle names one window on the whole device.
UINT ProcessSlot();

// The device-wide table of top-level windows. The window system keeps this
// process's entries current; entries of ended processes are never found.
void PublishWindow(HWND hwnd, const std::u16string& className, const std::u16string& title);
void UnpublishWindow(HWND hwnd);
// A top-level window of any live process of the device, matched exactly; a
// null name or title matches any.
std::optional<HWND> FindDeviceWindow(const char16_t* className, const char16_t* title);

// The channel between the processes of a device: each process listens on
// its slot's socket; a sender connects, sends one request and waits, up to
// a time-out, for the owner's answer. Requests are never dropped for lack
// of room: a connection waits in the listen queue until it is taken. A
// peer that holds a few connections open already is refused more.
inline constexpr DWORD kDeliveryTimeoutMs = 5000;
// The largest WM_COPYDATA payload carried between processes.
inline constexpr DWORD kMaxCopyData = 64 * 1024;

// Asks the process that owns `hwnd` to bring it to the front. True only
// when the owner took the request in time; false when no live process owns
// the window or the owner did not answer within kDeliveryTimeoutMs.
bool RequestActivation(HWND hwnd);
// Sends WM_COPYDATA to a window of another process and waits up to
// `timeoutMs` for the window procedure's result; nullopt when it was not
// delivered (no such window, no answer in time, data too large).
std::optional<LRESULT> SendCopyData(HWND target, HWND sender, ULONG_PTR dwData, const void* data, DWORD size,
                                    DWORD timeoutMs);

// A request from another process of the device, checked: it names one of
// this process's windows and comes from a live process of the same device.
struct DeviceRequest {
  enum class Kind { Activate, CopyData };
  Kind kind = Kind::Activate;
  HWND target;
  HWND sender;
  ULONG_PTR dwData = 0;
  std::vector<unsigned char> data;
  UniqueFd connection;
  // Sends the result back; a request never answered counts as not
  // delivered for its sender.
  void Answer(LRESULT result);
};

// The descriptors that become readable when a request may have arrived
// (empty when the process has no channel), and the requests complete so far.
std::vector<int> ChannelFds();
std::vector<DeviceRequest> TakeDeviceRequests();
// How long the loop may wait before TakeDeviceRequests has work without a
// descriptor waking it (an idle connection to close, the listener to poll
// again), in milliseconds; -1 when nothing is due.
int ChannelWaitMs();

}  // namespace ce::kernel
