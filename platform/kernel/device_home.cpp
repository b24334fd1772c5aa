// The device's state folder, chosen once per process from CE_HOME or the
// XDG state folder.
#include "platform/kernel/device_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/kernel/device.h"

namespace ce::kernel {
namespace {

std::filesystem::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  return value;
}

std::filesystem::path UserHome() {
  std::filesystem::path home = FromEnvironment("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path ChooseHome() {
  std::filesystem::path home = FromEnvironment("CE_HOME");
  if (home.empty()) {
    // The XDG rules ignore a relative XDG_STATE_HOME.
    std::filesystem::path state = FromEnvironment("XDG_STATE_HOME");
    if (state.empty() || state.is_relative()) state = UserHome() / ".local" / "state";
    home = state / "vandrelisk-ce";
  }
  // Absolute, so that a change of the working folder keeps the device.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(home, ec);
  if (!ec) home = absolute;
  home = home.lexically_normal();
  if (!home.has_filename() && home.has_relative_path()) home = home.parent_path();
  return home;
}

void MakeFolder(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  std::filesystem::create_directories(path.parent_path(), ec);
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

const std::filesystem::path& DeviceHome() {
  static const std::filesystem::path home = [] {
    std::filesystem::path h = ChooseHome();
    MakeFolder(h);
    return h;
  }();
  return home;
}

std::filesystem::path DeviceFolder(std::string_view name) {
  std::filesystem::path folder = DeviceHome() / name;
  MakeFolder(folder);
  return folder;
}

}  // namespace ce::kernel
