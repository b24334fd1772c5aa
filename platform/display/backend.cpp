// The display in use, the screen size setting and the choice of back end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/display/headless/headless.h"
#include "platform/display/tty/tty.h"

namespace ce::display {
namespace {

std::unique_ptr<Display>& Slot() {
  static std::unique_ptr<Display> display;
  return display;
}

}  // namespace

ScreenSize ConfiguredScreenSize() {
  ScreenSize size;
  if (const char* env = std::getenv("CE_SCREEN")) {
    int w = 0, h = 0;
    char end = 0;
    if (std::sscanf(env, "%dx%d%c", &w, &h, &end) == 2 && w >= 60 && h >= 60 && w <= 4000 && h <= 4000) {
      size.width = w;
      size.height = h;
    }
  }
  return size;
}

Display* Current() {
  return Slot().get();
}

void SetCurrent(std::unique_ptr<Display> display) {
  Slot() = std::move(display);
}

std::unique_ptr<Display> CreateFromEnvironment() {
  const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  const char* env = std::getenv("CE_DISPLAY");
  bool tty = terminal;
  if (env && *env) {
    if (std::strcmp(env, "tty") == 0) {
      tty = true;
    } else if (std::strcmp(env, "headless") == 0) {
      tty = false;
    } else {
      std::fprintf(stderr, "ce: CE_DISPLAY=%s is not a display (tty or headless); using %s\n", env,
                   terminal ? "tty" : "headless");
    }
  }
  if (tty && !terminal) {
    std::fprintf(stderr,
                 "ce: CE_DISPLAY=tty needs a terminal on standard input and output; using headless\n");
    tty = false;
  }
  std::unique_ptr<Display> display;
  if (tty)
    display = std::make_unique<TtyDisplay>();
  else
    display = std::make_unique<HeadlessDisplay>();
  display->start();
  return display;
}

}  // namespace ce::display
