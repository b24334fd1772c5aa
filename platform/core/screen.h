// The device screen's layout and its composition. From top to bottom: the
// title bar (one cell row), the work area where top-level windows are
// placed, and the soft-key bar (one cell row). Internal to the platform.
#pragma once

#include <optional>
#include <string>

#include "platform/core/cells.h"
#include "platform/core/window.h"
#include "platform/pixels/frame.h"
#include "platform/types.h"

namespace ce::core {

RECT ScreenRectPixels();
RECT TitleBarRect();
RECT WorkArea();
RECT SoftKeyBarRect();

// Draws every visible window, bars included, into the screen's cells and
// hands the frame to the display.
void RenderScreen();
// The captions on the soft keys now: the bar of the topmost window that has
// one, or the captions a bar-less window names (a message box).
std::optional<SoftKeyCaptions> ShownSoftKeys();
const display::CellGrid& LastFrame();
const display::PixelFrame& LastPixels();

}  // namespace ce::core
