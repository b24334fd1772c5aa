// The C runtime start-up: sets the locale, starts the device (its state
// folder, the termination signals taken as a request, and its display), builds the module instance from the
// resources linked into the executable, turns the arguments into the wide command line, calls WinMain and
// ends the process with its result.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/winuser.h"
#include "platform/display/backend.h"
#include "platform/kernel/device.h"
#include "platform/kernel/termination.h"
#include "platform/res/module.h"
#include "platform/text/crt.h"
#include "res/embedded.h"

namespace {

// The arguments after the program's name joined by single blanks: the
// device's shell hands the whole path over as one command line, blanks
// included, so `prog My Archive.zip` and `prog "My Archive.zip"` agree.
// The device has no current folder and its shell names files by their
// whole path, so a path relative to the host's current folder is made whole.
std::vector<WCHAR> CommandLine(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  if (!joined.empty() && joined[0] != '/') {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec) joined = (here / joined).string();
  }
  size_t needed = mbstowcs(static_cast<WCHAR*>(nullptr), joined.c_str(), 0);
  std::vector<WCHAR> line(needed + 1, 0);
  mbstowcs(line.data(), joined.c_str(), line.size());
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ce::kernel::DeviceHome();
  auto instance = ce::res::LoadModule(EmbeddedResources());
  if (!instance) {
    std::fprintf(stderr, "vandrelisk: the program's resources are damaged\n");
    return 1;
  }
  std::vector<WCHAR> commandLine = CommandLine(argc, argv);
  // Before the display, whose libraries then leave these signals alone.
  ce::kernel::CatchTerminationSignals();
  ce::display::SetCurrent(ce::display::CreateFromEnvironment());
  int result = WinMain(*instance, nullptr, commandLine.data(), SW_SHOW);
  if (ce::display::Display* d = ce::display::Current()) {
    d->finish();
    d->stop();
  }
  std::fflush(stdout);
  std::exit(result);
}
