// Menus behind HMENU handles: the popups of a soft-key bar, which the
// program reaches with SHCMBM_GETSUBMENU and changes at run time, and popups
// it makes itself to nest in them. A popup inserted into a menu belongs to
// it and goes with it. Owner-drawn and bitmap items, menu bars of their own
// (CreateMenu) and MF_BYCOMMAND lookups of a popup item are not offered.
#pragma once

#include <vector>

#include "platform/res/menu.h"
#include "platform/types.h"

#define MF_BYCOMMAND 0x0000
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The item's former MF_CHECKED or MF_UNCHECKED, or (DWORD)-1 for no such item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
// The item's former MF_GRAYED and MF_DISABLED bits, or -1 for no such item.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);

namespace ce::controls {

// A new menu holding `items` (and handles of their popups); a popup past
// res::kMaxMenuDepth is left empty.
HMENU MenuFromItems(const std::vector<res::MenuItem>& items);
// What `menu` holds now, its popups' items in theirs, as a popup shows it;
// empty for no menu.
std::vector<res::MenuItem> ItemsOfMenu(HMENU menu);
// Forgets every menu (a platform reset).
void ResetMenus();

}  // namespace ce::controls
