// Popup menus of the soft-key bar: drawn above their soft key, the first
// item highlighted; UP and DOWN move (separators are skipped, the ends
// wrap), ACTION or an item's number key (1 for the first item that is not a
// separator, up to 9) chooses, RIGHT or ACTION on a nested popup opens it,
// LEFT and BACK close one level, either soft key or HOME closes them
// all. Greyed items are shown but cannot be chosen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/winuser.h"
#include "platform/res/menu.h"

namespace ce::controls {

// Shows `items` above the soft key `softKey` (VK_TSOFT1 or VK_TSOFT2) for
// `owner` and runs the popup's modal loop until it closes. Returns the
// chosen item's identifier, or 0 when it closed without a choice.
UINT TrackSoftKeyPopup(const std::vector<res::MenuItem>& items, HWND owner, UINT softKey);

// The texts of the innermost popup open now, separators as empty strings.
std::optional<std::vector<std::u16string>> OpenPopupItems();

// The procedure of the popup window class (core::kPopupMenuClass).
LRESULT PopupMenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ce::controls
