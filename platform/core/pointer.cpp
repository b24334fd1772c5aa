// The mouse's clicks and wheel as the device's keys and the controls'
// button messages (pointer.h).
#include "platform/core/pointer.h"

#include <cstdlib>

#include "platform/core/input.h"
#include "platform/core/internal.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"

namespace ce::core {
namespace {

bool Contains(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The deepest visible child of hwnd under the point (screen pixels), the
// last drawn first, as it is drawn on top.
HWND DeepestAt(HWND hwnd, int x, int y) {
  Window* w = Find(hwnd);
  if (!w) return hwnd;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = Find(*it);
    if (c && c->visible && Contains(ScreenRect(*it), x, y)) return DeepestAt(*it, x, y);
  }
  return hwnd;
}

bool Usable(HWND hwnd) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent))
    if (!w->enabled) return false;
  return hwnd != nullptr;
}

void Press(UINT vk, bool hold) {
  if (hold)
    PushKey(vk);
  else
    DeliverKey(vk);
}

}  // namespace

HWND WindowAtPoint(int x, int y) {
  auto windows = TopLevelWindows();
  // Popup menus are drawn over everything else, so they are looked at first.
  for (int pass = 0; pass < 2; ++pass)
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      Window* w = Find(*it);
      if (!w || !w->visible || (w->className == kPopupMenuClass) != (pass == 0)) continue;
      if (!Contains(w->rect, x, y)) continue;
      if (pass == 1 && Find(w->owner) && Find(w->owner)->menuBar == *it) continue;  // a bar: the soft keys
      return DeepestAt(*it, x, y);
    }
  return nullptr;
}

void DeliverClick(int x, int y, bool twice, bool hold) {
  RECT bar = SoftKeyBarRect();
  if (Contains(bar, x, y)) {
    std::optional<SoftKeyCaptions> captions = ShownSoftKeys();
    const bool left = x < (bar.left + bar.right) / 2;
    if (captions && !(left ? captions->left : captions->right).empty()) Press(left ? VK_TSOFT1 : VK_TSOFT2, hold);
    return;
  }
  HWND target = WindowAtPoint(x, y);
  if (hold || !Usable(target)) return;
  // A running modal element takes the input: a click outside it is lost.
  if (HWND modal = InnermostModal(); modal && !IsSelfOrAncestor(modal, target)) return;
  RECT r = ScreenRect(target);
  const LPARAM at = MAKELPARAM(static_cast<WORD>(x - r.left), static_cast<WORD>(y - r.top));
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
  if (!twice || Find(target)->className == kPopupMenuClass) return;
  PostMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
  // Then the centre key, to the control clicked.
  PostMessageW(target, WM_KEYDOWN, VK_TACTION, 1);
  PostMessageW(target, WM_KEYUP, VK_TACTION, static_cast<LPARAM>(0xC0000001u));
}

void DeliverWheel(int notches, bool hold) {
  for (int i = 0; i < std::abs(notches) && i < 100; ++i) Press(notches > 0 ? VK_TUP : VK_TDOWN, hold);
}

}  // namespace ce::core
