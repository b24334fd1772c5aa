// Message boxes: a modal box over the work area with its caption, its text
// wrapped to the width, and its buttons on the soft keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/winuser.h"

namespace ce::controls {

struct MessageBoxInfo {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
};

// The box on the screen now, if any.
std::optional<MessageBoxInfo> OpenMessageBox();
// The last box shown in this process (tests), and how many were shown.
std::optional<MessageBoxInfo> LastMessageBox();
int MessageBoxCount();
void ResetMessageBoxes();

}  // namespace ce::controls
