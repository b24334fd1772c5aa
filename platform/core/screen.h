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
// The window whose soft keys are shown: the topmost visible top-level
// window that has a soft-key bar or names captions of its own (a message
// box); bars and popup menus themselves do not count. Null when none.
HWND SoftKeyWindow();
// That window's bar, or null (none, or the window names its own captions).
HWND ShownBar();
// The captions on the soft keys now: that bar's, or the window's own.
std::optional<SoftKeyCaptions> ShownSoftKeys();
// The entry mode shown between the soft keys ("abc", "ABC", "123"): the
// focused field's, when it lies in the window whose soft keys are shown
// and takes text; null otherwise.
const char16_t* ShownTextMode();
const display::CellGrid& LastFrame();
const display::PixelFrame& LastPixels();

}  // namespace ce::core
