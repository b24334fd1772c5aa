// Menus from the standard menu template: a header (version 0, offset 0),
// then the items in order; a popup carries MF_POPUP and its items follow
// it, and MF_END marks the last item of each level. The extended template
// is not read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ce::res {

inline constexpr WORD kMenuPopup = 0x10;  // MF_POPUP
inline constexpr WORD kMenuEnd = 0x80;    // MF_END, in templates only
// Popups nest at most this deep; deeper templates are refused, so that
// neither parsing nor freeing a menu can exhaust the stack.
inline constexpr size_t kMaxMenuDepth = 32;

struct MenuItem {
  WORD flags = 0;  // as stored, MF_END included
  WORD id = 0;     // 0 for a popup
  std::u16string text;
  std::vector<MenuItem> items;  // a popup's items

  bool popup() const { return (flags & kMenuPopup) != 0; }
  bool separator() const { return !popup() && id == 0 && text.empty(); }
};

// Nothing for a truncated template, a missing terminator, a level without
// its end flag, nesting past kMaxMenuDepth, or a header other than the
// standard one.
std::optional<std::vector<MenuItem>> ParseMenu(std::span<const std::byte> bytes);
std::optional<std::vector<MenuItem>> LoadMenuTemplate(HINSTANCE instance, UINT id);

}  // namespace ce::res
