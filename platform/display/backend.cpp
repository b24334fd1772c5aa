// The choice of back end.
#include "platform/display/backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/headless/headless.h"
#include "platform/display/state.h"
#include "platform/display/tty/tty.h"
#include "platform/display/window/window.h"

namespace ce::display {

std::unique_ptr<Display> CreateFromEnvironment() {
  const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  const char* graphical = std::getenv("WAYLAND_DISPLAY");
  if (!graphical || !*graphical) graphical = std::getenv("DISPLAY");
  const bool desktop = graphical && *graphical;
  const char* env = std::getenv("CE_DISPLAY");
  enum class Kind { Window, Tty, Headless };
  // The default: a window where there is a desktop, which is also what a
  // program started from a file manager without a terminal gets.
  Kind kind = desktop ? Kind::Window : terminal ? Kind::Tty : Kind::Headless;
  bool asked = false;
  if (env && *env) {
    if (std::strcmp(env, "window") == 0) {
      kind = Kind::Window;
      asked = true;
    } else if (std::strcmp(env, "tty") == 0) {
      kind = Kind::Tty;
    } else if (std::strcmp(env, "headless") == 0) {
      kind = Kind::Headless;
    } else {
      std::fprintf(stderr, "ce: CE_DISPLAY=%s is not a display (window, tty or headless)\n", env);
    }
  }
  std::unique_ptr<Display> display;
  if (kind == Kind::Window) {
    std::string error;
    display = WindowDisplay::Open(ConfiguredScreenSize(), ConfiguredScale(), &error);
    if (!display) {
      kind = terminal ? Kind::Tty : Kind::Headless;
      // Only a window asked for by name is worth a word when it fails.
      if (asked || std::getenv("SDL_VIDEODRIVER"))
        std::fprintf(stderr, "ce: no window could be opened (%s); using %s\n", error.c_str(),
                     kind == Kind::Tty ? "tty" : "headless");
    }
  }
  if (kind == Kind::Tty && !terminal) {
    std::fprintf(stderr,
                 "ce: CE_DISPLAY=tty needs a terminal on standard input and output; using headless\n");
    kind = Kind::Headless;
  }
  if (!display) {
    if (kind == Kind::Tty)
      display = std::make_unique<TtyDisplay>();
    else
      display = std::make_unique<HeadlessDisplay>();
  }
  SetStateDescriber(&DescribeState);
  display->start();
  return display;
}

}  // namespace ce::display
