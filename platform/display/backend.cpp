// The choice of back end.
#include "platform/display/backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/headless/headless.h"
#include "platform/display/state.h"
#include "platform/display/tty/tty.h"

namespace ce::display {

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
  SetStateDescriber(&DescribeState);
  display->start();
  return display;
}

}  // namespace ce::display
