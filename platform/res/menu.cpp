// The standard menu template parser. Nesting is followed with an explicit
// stack rather than recursion.
#include "platform/res/menu.h"

#include "platform/res/module.h"
#include "platform/res/reader.h"

namespace ce::res {

std::optional<std::vector<MenuItem>> ParseMenu(std::span<const std::byte> bytes) {
  Reader r(bytes);
  WORD version = r.Word();
  WORD offset = r.Word();
  if (!r.ok() || version != 0 || offset != 0) return std::nullopt;

  // levels.back() collects the items of the innermost open level; the
  // popup that opened it waits in popups.
  std::vector<std::vector<MenuItem>> levels(1);
  std::vector<MenuItem> popups;
  while (true) {
    MenuItem item;
    item.flags = r.Word();
    if (!item.popup()) item.id = r.Word();
    item.text = r.String();
    if (!r.ok()) return std::nullopt;
    if (item.popup()) {
      if (popups.size() == kMaxMenuDepth) return std::nullopt;
      popups.push_back(std::move(item));
      levels.emplace_back();
      continue;
    }
    bool closes = (item.flags & kMenuEnd) != 0;
    levels.back().push_back(std::move(item));
    // Close the level, and every enclosing one whose popup was last too.
    while (closes) {
      if (levels.size() == 1) return std::move(levels.front());
      MenuItem popup = std::move(popups.back());
      popups.pop_back();
      popup.items = std::move(levels.back());
      levels.pop_back();
      closes = (popup.flags & kMenuEnd) != 0;
      levels.back().push_back(std::move(popup));
    }
  }
}

std::optional<std::vector<MenuItem>> LoadMenuTemplate(HINSTANCE instance, UINT id) {
  if (id > 0xFFFF) return std::nullopt;
  std::optional<std::span<const std::byte>> bytes =
      FindResourceData(instance, kTypeMenu, static_cast<int>(id));
  if (!bytes) return std::nullopt;
  return ParseMenu(*bytes);
}

}  // namespace ce::res
