// Message boxes: a modal box over the work area with its caption, its text
// wrapped to the width, and its buttons on the soft keys.
#pragma once

#include <functional>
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

// Lines of at most `columns` characters, broken at blanks where possible.
std::vector<std::u16string> WrapText(std::u16string_view text, size_t columns);
// The same by any measure: each line's width is at most maxWidth.
std::vector<std::u16string> WrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& width);

}  // namespace ce::controls
