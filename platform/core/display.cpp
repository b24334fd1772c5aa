// The display in use, the screen size setting and the state describer.
#include "platform/core/display.h"

#include <cstdio>
#include <cstdlib>

namespace ce::display {
namespace {

// Holds the display and the describer in function-local statics, built on first use, behind the
// accessors below.
std::unique_ptr<Display>& Slot() {
  static std::unique_ptr<Display> display;
  return display;
}

StateDescriber& Describer() {
  static StateDescriber describer = nullptr;
  return describer;
}

}  // namespace

ScreenSize ConfiguredScreenSize() {
  ScreenSize size;
  if (const char* env = std::getenv("CE_SCREEN")) {
    int w = 0, h = 0;
    char end = 0;
    // The trailing %c must match nothing: "240x320" converts two fields and is taken, "240x320a"
    // converts three and leaves the default size.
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
  // The previous display is destroyed here, so a pointer from Current() must not be kept across
  // this call.
  Slot() = std::move(display);
}

void SetStateDescriber(StateDescriber describer) {
  Describer() = describer;
}

std::string DescribeCurrentState() {
  return Describer() ? Describer()() : std::string("{}");
}

}  // namespace ce::display
