// The table of menus behind HMENU handles. Each menu keeps its items and
// the menu it was inserted into, so that a popup is never inserted twice
// nor into itself; a popup that is shown takes a copy (ItemsOfMenu), so a
// change made while it is open shows the next time it opens.
#include "platform/controls/menus.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace ce::controls {
namespace {

// Handles count up from here in steps of two, bit 0 clear as for windows.
constexpr std::uint32_t kMenuBase = 0x00C00000u;
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

struct Entry {
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR and the state bits
  UINT id = 0;
  std::u16string text;
  HMENU popup;  // the nested menu of an MF_POPUP item
};

struct Menu {
  std::vector<Entry> items;
  HMENU parent;  // the menu it was inserted into, if any
};

struct Table {
  std::unordered_map<std::uint32_t, Menu> menus;
  std::uint32_t next = 0;
};

Table& T() {
  static Table table;
  return table;
}

Menu* Get(HMENU menu) {
  auto it = T().menus.find(menu.value());
  return it == T().menus.end() ? nullptr : &it->second;
}

HMENU NewMenu() {
  HMENU handle(kMenuBase + 2u * T().next++);
  T().menus[handle.value()] = Menu{};
  return handle;
}

void Destroy(HMENU menu, size_t depth = 0) {
  Menu* m = Get(menu);
  if (!m) return;
  std::vector<Entry> items = std::move(m->items);
  T().menus.erase(menu.value());
  if (depth >= res::kMaxMenuDepth) return;
  for (const Entry& e : items)
    if (e.flags & MF_POPUP) Destroy(e.popup, depth + 1);
}

struct Place {
  Menu* menu = nullptr;  // null: no such item
  HMENU handle;          // menu's handle
  size_t index = 0;
};

// The item `position` names: by position in `menu`, or by command in it
// and the popups nested in it.
Place Locate(HMENU menu, UINT position, UINT flags, size_t depth = 0) {
  Menu* m = Get(menu);
  if (!m) return {};
  if (flags & MF_BYPOSITION) return position < m->items.size() ? Place{m, menu, position} : Place{};
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Entry& e = m->items[i];
    if (!(e.flags & (MF_POPUP | MF_SEPARATOR)) && e.id == position) return Place{m, menu, i};
    if ((e.flags & MF_POPUP) && depth + 1 < res::kMaxMenuDepth) {
      Place inner = Locate(e.popup, position, flags, depth + 1);
      if (inner.menu) return inner;
    }
  }
  return {};
}

// Whether `inner` may nest in `outer`: a popup of no other menu, not
// `outer` itself nor a menu `outer` lies in.
bool MayNest(HMENU outer, HMENU inner) {
  Menu* m = Get(inner);
  if (!m || m->parent) return false;
  for (HMENU h = outer; h; h = Get(h) ? Get(h)->parent : HMENU())
    if (h == inner) return false;
  return true;
}

// The item that flags, id and text describe; false when they name a popup
// that cannot nest in `outer`.
bool MakeEntry(HMENU outer, UINT flags, UINT_PTR idNewItem, LPCWSTR text, Entry* entry) {
  entry->flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_SEPARATOR) {
    entry->flags = MF_SEPARATOR;
    return true;
  }
  if (text) entry->text = text;
  if (flags & MF_POPUP) {
    entry->popup = HMENU(static_cast<std::uint32_t>(idNewItem));
    return idNewItem <= UINT32_MAX && MayNest(outer, entry->popup);
  }
  entry->id = static_cast<UINT>(idNewItem);
  return idNewItem <= 0xFFFF;  // command identifiers are the low half of WM_COMMAND's wParam
}

void Adopt(HMENU parent, const Entry& entry) {
  if (entry.flags & MF_POPUP) Get(entry.popup)->parent = parent;
}

void Fill(HMENU handle, const std::vector<res::MenuItem>& items, size_t depth) {
  for (const res::MenuItem& item : items) {
    Entry e;
    e.flags = item.flags & kStateBits;
    e.text = item.text;
    if (item.popup()) {
      e.flags |= MF_POPUP;
      e.popup = NewMenu();
      if (depth + 1 < res::kMaxMenuDepth) Fill(e.popup, item.items, depth + 1);
      Get(e.popup)->parent = handle;
    } else if (item.separator()) {
      e.flags = MF_SEPARATOR;
    } else {
      e.id = item.id;
    }
    Get(handle)->items.push_back(std::move(e));
  }
}

std::vector<res::MenuItem> Snapshot(HMENU menu, size_t depth) {
  std::vector<res::MenuItem> items;
  const Menu* m = Get(menu);
  if (!m || depth >= res::kMaxMenuDepth) return items;
  for (const Entry& e : m->items) {
    res::MenuItem item;
    if (e.flags & MF_SEPARATOR) {
      items.push_back(std::move(item));
      continue;
    }
    item.flags = static_cast<WORD>(e.flags & (kStateBits | MF_POPUP));
    item.text = e.text;
    if (e.flags & MF_POPUP)
      item.items = Snapshot(e.popup, depth + 1);
    else
      item.id = static_cast<WORD>(e.id);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

HMENU MenuFromItems(const std::vector<res::MenuItem>& items) {
  HMENU handle = NewMenu();
  Fill(handle, items, 0);
  return handle;
}

std::vector<res::MenuItem> ItemsOfMenu(HMENU menu) {
  return Snapshot(menu, 0);
}

void ResetMenus() {
  T().menus.clear();
}

}  // namespace ce::controls

using ce::controls::Entry;
using ce::controls::Get;
using ce::controls::Locate;
using ce::controls::Place;

HMENU CreatePopupMenu() {
  return ce::controls::NewMenu();
}

BOOL DestroyMenu(HMENU menu) {
  ce::controls::Menu* m = Get(menu);
  if (!m) return FALSE;
  // A nested popup goes with the menu it is in; its item goes first.
  if (ce::controls::Menu* parent = Get(m->parent))
    std::erase_if(parent->items, [menu](const Entry& e) { return (e.flags & MF_POPUP) && e.popup == menu; });
  ce::controls::Destroy(menu);
  return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  Place place{Get(menu), menu, 0};
  if (!place.menu) return FALSE;
  if (flags & MF_BYPOSITION)
    place.index = std::min<size_t>(position, place.menu->items.size());  // past the end, or -1: the end
  else
    place = Locate(menu, position, flags);
  if (!place.menu) return FALSE;
  // A popup nests in the menu that takes the item.
  Entry entry;
  if (!ce::controls::MakeEntry(place.handle, flags, idNewItem, text, &entry)) return FALSE;
  ce::controls::Adopt(place.handle, entry);
  place.menu->items.insert(place.menu->items.begin() + static_cast<std::ptrdiff_t>(place.index), std::move(entry));
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idNewItem, text);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  Place place = Locate(menu, position, flags);
  if (!place.menu) return FALSE;
  Entry& old = place.menu->items[place.index];
  Entry entry;
  if ((flags & MF_POPUP) && (old.flags & MF_POPUP) && old.popup.value() == idNewItem) {
    // The popup it holds stays.
    entry = old;
    entry.flags = (flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_POPUP;
    entry.text = text ? text : u"";
  } else {
    if (!ce::controls::MakeEntry(place.handle, flags, idNewItem, text, &entry)) return FALSE;
    ce::controls::Adopt(place.handle, entry);
    if (old.flags & MF_POPUP) ce::controls::Destroy(old.popup);
  }
  place.menu->items[place.index] = std::move(entry);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  Place place = Locate(menu, position, flags);
  if (!place.menu) return FALSE;
  Entry old = std::move(place.menu->items[place.index]);
  place.menu->items.erase(place.menu->items.begin() + static_cast<std::ptrdiff_t>(place.index));
  if (old.flags & MF_POPUP) ce::controls::Destroy(old.popup);
  return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
  Place place = Locate(menu, id, check);
  if (!place.menu) return static_cast<DWORD>(-1);
  Entry& e = place.menu->items[place.index];
  DWORD before = e.flags & MF_CHECKED;
  e.flags = (e.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return before;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  Place place = Locate(menu, id, enable);
  if (!place.menu) return -1;
  Entry& e = place.menu->items[place.index];
  BOOL before = static_cast<BOOL>(e.flags & (MF_GRAYED | MF_DISABLED));
  e.flags = (e.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return before;
}

int GetMenuItemCount(HMENU menu) {
  ce::controls::Menu* m = Get(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  ce::controls::Menu* m = Get(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
  const Entry& e = m->items[static_cast<size_t>(position)];
  return (e.flags & MF_POPUP) ? static_cast<UINT>(-1) : e.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  ce::controls::Menu* m = Get(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return HMENU();
  const Entry& e = m->items[static_cast<size_t>(position)];
  return (e.flags & MF_POPUP) ? e.popup : HMENU();
}
