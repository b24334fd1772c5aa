// The emulated device that several processes share: its state folder
// (CE_HOME), the number this process holds on it, the table of top-level
// windows and the activation requests between processes. Internal to the
// platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Asks the process that owns `hwnd` to bring it to the front. False when no
// live process owns it.
bool RequestActivation(HWND hwnd);
// A descriptor that becomes readable when another process asked for an
// activation (-1 when there is none), and the requests received so far.
int ActivationFd();
std::vector<HWND> TakeActivationRequests();

}  // namespace ce::kernel
