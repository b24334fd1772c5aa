// Folders under the device's state folder. Internal to the kernel and the
// registry.
#pragma once

#include <filesystem>
#include <string_view>

namespace ce::kernel {

// DeviceHome()/name, created (mode 0700) if missing; the path is returned
// even when it cannot be created, and the use that follows fails.
std::filesystem::path DeviceFolder(std::string_view name);

}  // namespace ce::kernel
