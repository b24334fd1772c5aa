// The narrow interface between the window system and a display back end:
// start, stop, size, wait for input, and a frame of cells and of pixels.
// The back ends (headless, tty, window) live above the controls in platform/display/, which also
// chooses one (display/backend.h) and describes the state for `state`
// queries; the window system sees only this interface.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/core/cells.h"
#include "platform/pixels/frame.h"
#include "platform/types.h"

namespace ce::display {

struct Event {
  enum class Kind {
    Timeout,     // nothing happened within the timeout
    Key,         // a device key was pressed and released: `key` holds its virtual-key code
    Char,        // a character was typed on a keyboard: `key` holds its code point
    Resize,      // the display changed size; redraw everything
    Wake,        // one of the descriptors passed to wait() became readable
    StateQuery,  // the driver asks for the platform's state: answer with reply()
    Close,       // the user closed the window: the program should end as File, Exit does
    Click,       // a click at (x, y), device pixels; `key` 2 for a double click
    Wheel,       // the wheel turned `key` notches, as a signed number: > 0 away from the user
  };
  Kind kind = Kind::Timeout;
  UINT key = 0;
  int x = 0;
  int y = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Called only when the platform is idle: every message handled and the
  // screen drawn. timeoutMs < 0 waits without limit.
  virtual Event wait(int timeoutMs, std::span<const int> wakeFds) = 0;
  // One frame: the whole screen as cells.
  virtual void present(const CellGrid& screen) = 0;
  // The same frame in pixels, handed over right after present().
  virtual void presentPixels(const PixelFrame&) {}
  // The answer to a StateQuery (one line of JSON).
  virtual void reply(const std::string& text) = 0;
  // The process is about to end: finish any answer still owed.
  virtual void finish() {}
};

// The device screen's size in pixels (176 x 220 unless CE_SCREEN=WxH).
struct ScreenSize {
  int width = 176;
  int height = 220;
};
ScreenSize ConfiguredScreenSize();

// The display in use. Without one (unit tests), waiting for input that no
// test queued is a fault: the platform reports it and aborts instead of
// hanging.
Display* Current();
void SetCurrent(std::unique_ptr<Display> display);

// What answers a StateQuery: the platform's state as one line of JSON. The
// display layer, which knows the controls, installs it; without one the
// answer is an empty object.
using StateDescriber = std::string (*)();
void SetStateDescriber(StateDescriber describer);
std::string DescribeCurrentState();

}  // namespace ce::display
