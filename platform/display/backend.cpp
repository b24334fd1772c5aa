// The display in use and the choice of back end.
#include <cstdio>
#include <cstdlib>

#include "platform/display/display.h"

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
    if (std::sscanf(env, "%dx%d", &w, &h) == 2 && w >= 60 && h >= 60 && w <= 4000 && h <= 4000) {
      size.width = w;
      size.height = h;
    }
  }
  return size;
}

Display* Current() { return Slot().get(); }

void SetCurrent(std::unique_ptr<Display> display) { Slot() = std::move(display); }

std::unique_ptr<Display> CreateFromEnvironment() { return nullptr; }

}  // namespace ce::display
