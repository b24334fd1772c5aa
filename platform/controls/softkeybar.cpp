// SHCreateMenuBar and the soft-key bar window. The bar reads everything at
// creation (buttons, captions from the string table, the popups of the
// named menu) and keeps its own copy. Soft keys reach it as WM_KEYDOWN; a
// drop-down key's popup opens from a message the bar posts to itself, so
// that the popup's loop runs from the message loop rather than from inside
// the key's delivery. Commands are posted to the window the bar was made
// for, after the popup has closed. Button images, SHCMBF_HIDDEN and
// SHCMBF_COLORBK are not supported. Each popup is a menu behind a handle
// (SHCMBM_GETSUBMENU gives it), which the program may change at run time;
// the menus go with the bar.
#include "platform/controls/softkeybar.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/menus.h"
#include "platform/controls/popupmenu.h"
#include "platform/core/canvas.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/kernel/fault.h"
#include "platform/res/menu.h"
#include "platform/res/menubar.h"
#include "platform/res/strings.h"
#include "platform/text/crt.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::kCellWidth;
using display::Style;

constexpr UINT kMsgOpenPopup = WM_USER + 1;  // wParam: the button (0 left, 1 right)
constexpr Style kBar{Color::White, Color::Black, true};
constexpr Style kBarDisabled{Color::Grey, Color::Black, true};
constexpr Style kBarOpen{Color::Black, Color::White, true};

struct Button {
  UINT command = 0;
  bool enabled = true;
  bool opensPopup = false;
  std::u16string caption;
  std::vector<res::MenuItem> popup;  // as read; the bar then keeps it in `menu`
  HMENU menu;
};

struct SoftKeyBar : core::WindowData {
  HWND target;  // the window the bar was made for: it gets the commands
  std::array<std::optional<Button>, 2> buttons;
  int open = -1;  // the button whose popup is open
};

// The buttons of an SHMENUBAR resource; nothing when it is missing or
// malformed, or names a popup that its menu does not have.
std::optional<std::array<std::optional<Button>, 2>> ButtonsFromResource(HINSTANCE instance, UINT id) {
  std::optional<res::MenuBarTemplate> bar = res::LoadMenuBar(instance, id);
  if (!bar) return std::nullopt;
  std::vector<const res::MenuItem*> popups;
  std::optional<std::vector<res::MenuItem>> menu;
  std::array<std::optional<Button>, 2> buttons;
  for (size_t i = 0; i < bar->buttons.size() && i < buttons.size(); ++i) {
    const res::MenuBarButton& b = bar->buttons[i];
    Button button;
    button.command = b.command;
    button.enabled = (b.state & TBSTATE_ENABLED) != 0;
    button.caption = res::LoadString(instance, b.caption).value_or(u"");
    if ((b.style & TBSTYLE_DROPDOWN) && b.popup != NOMENU) {
      if (!menu) {
        menu = res::LoadMenuTemplate(instance, bar->menu);
        if (!menu) return std::nullopt;
        for (const res::MenuItem& item : *menu)
          if (item.popup()) popups.push_back(&item);
      }
      if (b.popup >= popups.size()) return std::nullopt;
      button.opensPopup = true;
      button.popup = popups[b.popup]->items;
    }
    buttons[i] = std::move(button);
  }
  return buttons;
}

// With SHCMBF_HMENU the identifier names a menu: its top-level items are
// the buttons, a popup opening its items.
std::optional<std::array<std::optional<Button>, 2>> ButtonsFromMenu(HINSTANCE instance, UINT id) {
  std::optional<std::vector<res::MenuItem>> menu = res::LoadMenuTemplate(instance, id);
  if (!menu) return std::nullopt;
  std::array<std::optional<Button>, 2> buttons;
  for (size_t i = 0; i < menu->size() && i < buttons.size(); ++i) {
    const res::MenuItem& item = (*menu)[i];
    Button button;
    button.command = item.id;
    button.enabled = (item.flags & 0x0003) == 0;  // MF_GRAYED, MF_DISABLED
    button.caption = item.text;
    button.opensPopup = item.popup();
    button.popup = item.items;
    buttons[i] = std::move(button);
  }
  return buttons;
}

void OpenPopup(HWND hwnd, int index) {
  SoftKeyBar* bar = core::DataOf<SoftKeyBar>(hwnd);
  if (!bar || bar->open >= 0 || !bar->buttons[index]) return;
  // Copies: the bar may be destroyed while its popup is open.
  HWND target = bar->target;
  std::vector<res::MenuItem> items = ItemsOfMenu(bar->buttons[index]->menu);
  bar->open = index;
  core::Invalidate(hwnd);
  UINT chosen = TrackSoftKeyPopup(items, target, index == 0 ? VK_TSOFT1 : VK_TSOFT2);
  if ((bar = core::DataOf<SoftKeyBar>(hwnd)) != nullptr) {
    bar->open = -1;
    core::Invalidate(hwnd);
  }
  if (chosen && IsWindow(target)) PostMessageW(target, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

void OnSoftKey(HWND hwnd, SoftKeyBar& bar, UINT vk) {
  int index = vk == VK_TSOFT1 ? 0 : vk == VK_TSOFT2 ? 1 : -1;
  if (index < 0 || !bar.buttons[index] || !bar.buttons[index]->enabled) return;
  // A disabled window takes no input, its soft keys included (the owner of
  // a modal dialog that has no bar of its own).
  if (!IsWindowEnabled(bar.target)) return;
  const Button& button = *bar.buttons[index];
  if (button.opensPopup)
    PostMessageW(hwnd, kMsgOpenPopup, static_cast<WPARAM>(index), 0);
  else
    PostMessageW(bar.target, WM_COMMAND, MAKEWPARAM(button.command, 0), 0);
}

// The soft key that the BACK key stands for: a plain, enabled command
// captioned Back (in any letter case), as the device's Back key does what
// such a key does; 0 when neither is one.
UINT BackSoftKey(const SoftKeyBar& bar) {
  for (int i = 0; i < 2; ++i) {
    const std::optional<Button>& b = bar.buttons[i];
    if (b && b->enabled && !b->opensPopup && b->command && _wcsicmp(b->caption.c_str(), u"Back") == 0)
      return i == 0 ? VK_TSOFT1 : VK_TSOFT2;
  }
  return 0;
}

void Paint(HWND hwnd, const SoftKeyBar& bar, Canvas* canvas) {
  if (!canvas) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  int width = client.right - client.left;
  // Each caption gets its half of the bar, less a cell at the edge and one
  // between them.
  int room = std::max(0, width / 2 - 2 * kCellWidth);
  for (int i = 0; i < 2; ++i) {
    if (!bar.buttons[i]) continue;
    const Button& b = *bar.buttons[i];
    Style style = bar.open == i ? kBarOpen : b.enabled && IsWindowEnabled(bar.target) ? kBar : kBarDisabled;
    int x = i == 0 ? kCellWidth : width - kCellWidth - room;
    canvas->text(RECT{x, 0, x + room, client.bottom - client.top}, b.caption, style,
                 i == 0 ? display::Align::Left : display::Align::Right);
  }
}

}  // namespace

LRESULT SoftKeyBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SoftKeyBar* bar = core::DataOf<SoftKeyBar>(hwnd);
  if (!bar) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_KEYDOWN:
      OnSoftKey(hwnd, *bar, static_cast<UINT>(wParam));
      return 0;
    case kMsgOpenPopup:
      if (wParam < 2) OpenPopup(hwnd, static_cast<int>(wParam));
      return 0;
    case core::kMsgGetSoftKeys: {
      auto* captions = reinterpret_cast<core::SoftKeyCaptions*>(lParam);
      if (!captions) return FALSE;
      captions->left = bar->buttons[0] ? bar->buttons[0]->caption : u"";
      captions->right = bar->buttons[1] ? bar->buttons[1]->caption : u"";
      return TRUE;
    }
    case core::kMsgBackSoftKey:
      return BackSoftKey(*bar);
    case WM_DESTROY:
      for (std::optional<Button>& b : bar->buttons)
        if (b && b->menu) DestroyMenu(std::exchange(b->menu, HMENU()));
      return 0;
    case SHCMBM_GETSUBMENU:
      for (const std::optional<Button>& b : bar->buttons)
        if (b && b->opensPopup && b->command == static_cast<UINT>(lParam)) return static_cast<LRESULT>(b->menu.value());
      return 0;
    case WM_PAINT:
      Paint(hwnd, *bar, reinterpret_cast<Canvas*>(wParam));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls

using ce::controls::SoftKeyBar;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || info->cbSize < sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) return FALSE;
  if (ce::kernel::ShouldFail("SHCreateMenuBar") ||
      ce::kernel::ShouldFail("SHCreateMenuBar:" + std::to_string(info->nToolBarId)))
    return FALSE;
  auto bar = std::make_unique<SoftKeyBar>();
  bar->target = info->hwndParent;
  if (info->dwFlags & SHCMBF_EMPTYBAR) {
    // No buttons: the bar only hides the soft keys of the windows below.
  } else {
    auto buttons = (info->dwFlags & SHCMBF_HMENU)
                       ? ce::controls::ButtonsFromMenu(info->hInstRes, info->nToolBarId)
                       : ce::controls::ButtonsFromResource(info->hInstRes, info->nToolBarId);
    if (!buttons) return FALSE;
    bar->buttons = std::move(*buttons);
    for (auto& b : bar->buttons)
      if (b && b->opensPopup) {
        b->menu = ce::controls::MenuFromItems(b->popup);
        b->popup.clear();
      }
  }

  RECT r = ce::core::SoftKeyBarRect();
  HWND hwnd =
      CreateWindowExW(0, ce::controls::kSoftKeyBarClass, nullptr, WS_POPUP, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, info->hwndParent, nullptr, info->hInstRes, nullptr);
  ce::core::Window* w = ce::core::Find(hwnd);
  if (!w) return FALSE;
  w->data = std::move(bar);
  // The bar belongs to the top-level window; one made before it gives way.
  if (ce::core::Window* owner = ce::core::Find(w->owner)) {
    HWND previous = owner->menuBar;
    owner->menuBar = hwnd;
    if (previous && previous != hwnd) DestroyWindow(previous);
  }
  ce::core::Invalidate(hwnd);
  info->hwndMB = hwnd;
  return TRUE;
}
