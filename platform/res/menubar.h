// The shell's soft-key bar resource (SHMENUBAR, stored as RT_RCDATA): a
// menu identifier and a button count, then seven words per button.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/types.h"

namespace ce::res {

struct MenuBarButton {
  WORD image;    // image index, 0xFFFE (I_IMAGENONE) for text only
  WORD command;  // command identifier
  WORD state;    // TBSTATE_*
  WORD style;    // TBSTYLE_*
  WORD caption;  // string identifier of the label
  WORD reserved;
  WORD popup;  // index of the popup in the named menu, or 0xFFFF (NOMENU)
};

struct MenuBarTemplate {
  WORD menu;  // menu resource whose popups the buttons open
  std::vector<MenuBarButton> buttons;
};

// Nothing unless the size is exactly 4 + 14 times the button count.
std::optional<MenuBarTemplate> ParseMenuBar(std::span<const std::byte> bytes);
std::optional<MenuBarTemplate> LoadMenuBar(HINSTANCE instance, UINT id);

}  // namespace ce::res
