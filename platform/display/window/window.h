// The desktop window display (SDL2): the device's screen in a window,
// scaled by a whole factor, taking the terminal's keys (other typed text as
// typed characters, WM_CHAR) and the mouse (clicks, double clicks and the
// wheel, in device pixels, mapped as core/pointer.h says); the window's
// close button asks the program to close as File, Exit would. Its title
// names the keys. It draws the pixel frames it is given and
// ignores the cells.
#pragma once

#include <memory>
#include <string>

#include "platform/core/display.h"
#include "platform/pixels/frame.h"

namespace ce::display {

// The window's title, which says which keys are the device's.
inline constexpr char kWindowTitle[] =
    "Vandrelisk - F1 F2 soft keys, arrows, Enter action, Esc back; click, double-click, wheel";

// The window display's key for an SDL key code (SDL_Keycode), or for a
// typed character when `typed` is set; 0 for keys the device has not got.
UINT DecodeWindowKey(bool typed, std::uint32_t key);

class WindowDisplay : public Display {
 public:
  // Opens the window, `scale` device pixels per screen pixel in each
  // direction; null with the reason in *error when SDL cannot show one.
  static std::unique_ptr<WindowDisplay> Open(ScreenSize size, int scale, std::string* error);
  ~WindowDisplay() override;

  void start() override {}
  void stop() override;
  Event wait(int timeoutMs, std::span<const int> wakeFds) override;
  void present(const CellGrid&) override {}
  void presentPixels(const PixelFrame& frame) override;
  void reply(const std::string&) override {}

  // What the window shows now, read back from it at its full size (the
  // screen times the scale); empty when it cannot be read.
  PixelFrame readBack() const;

 private:
  struct Sdl;
  explicit WindowDisplay(std::unique_ptr<Sdl> sdl);
  void Show();

  std::unique_ptr<Sdl> sdl_;
  PixelFrame last_;
};

// CE_SCALE as a whole factor from 1 to 16; 3 when unset or not one.
int ConfiguredScale();

}  // namespace ce::display
