// The choice of display back end, made once at start-up.
#pragma once

#include <memory>

#include "platform/core/display.h"

namespace ce::display {

// Makes the back end that CE_DISPLAY asks for ("tty" or "headless"; by
// default tty when standard input and output are terminals, else
// headless), starts it and installs the state describer for its queries.
std::unique_ptr<Display> CreateFromEnvironment();

}  // namespace ce::display
