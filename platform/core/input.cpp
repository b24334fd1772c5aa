// Device keys and typed characters: the queue that tests and displays
// feed, the stack of modal key handlers, the routing of a key or a
// character to its window, and the keys held while no window takes them.
#include "platform/core/input.h"

#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "platform/core/internal.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"

namespace ce::core {
namespace {

// A typed character travels the queue as its code point with this bit set;
// no key code has it.
constexpr UINT kTypedChar = 0x80000000u;

struct Input {
  std::deque<UINT> keys;
  std::deque<UINT> held;  // routed while nothing took them, in order
  std::vector<std::pair<int, KeyHandler>> handlers;
  int nextId = 1;
};

Input& I() {
  static Input input;
  return input;
}

struct KeyNameEntry {
  const char* name;
  UINT vk;
};

constexpr KeyNameEntry kKeyNames[] = {
    {"SOFT1", VK_TSOFT1},
    {"SOFT2", VK_TSOFT2},
    {"UP", VK_TUP},
    {"DOWN", VK_TDOWN},
    {"LEFT", VK_TLEFT},
    {"RIGHT", VK_TRIGHT},
    {"ACTION", VK_TACTION},
    {"BACK", VK_TBACK},
    {"HOME", VK_THOME},
    {"TALK", VK_TTALK},
    {"STAR", VK_TSTAR},
    {"POUND", VK_TPOUND},
    {"0", '0'},
    {"1", '1'},
    {"2", '2'},
    {"3", '3'},
    {"4", '4'},
    {"5", '5'},
    {"6", '6'},
    {"7", '7'},
    {"8", '8'},
    {"9", '9'},
};

// The window that keys and characters go to, or null when it (or one of its
// parents) is disabled.
HWND InputTarget() {
  HWND target = GetFocus();
  if (!target) target = TopWindow();
  if (!target) return nullptr;
  for (Window* w = Find(target); w; w = Find(w->parent))
    if (!w->enabled) return nullptr;
  return target;
}

// Whether a window would take the key (or typed character) now: a modal
// element; for a soft key, an enabled window whose bar has a command on
// that side; for any other key, an enabled focused or top window.
bool Taken(UINT vk) {
  if (!I().handlers.empty()) return true;
  if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
    Window* w = Find(SoftKeyWindow());
    std::optional<SoftKeyCaptions> captions = ShownSoftKeys();
    if (!w || !w->enabled || !ShownBar() || !captions) return false;
    return !(vk == VK_TSOFT1 ? captions->left : captions->right).empty();
  }
  return InputTarget() != nullptr;
}

// Routes a key that a window takes now; holds it, behind those held
// before, while none does: work running between two windows (a prompt
// gone, the next not up yet) loses no key.
void Deliver(UINT vk) {
  if (!Taken(vk)) {
    I().held.push_back(vk);
    return;
  }
  if (vk & kTypedChar) {
    RouteChar(vk & ~kTypedChar);
    return;
  }
  RouteKey(vk);
}

}  // namespace

bool RouteHeldKey(bool idle) {
  auto& held = I().held;
  // Idle, the program has no work that could bring up a window for them.
  while (idle && !held.empty() && !Taken(held.front())) held.pop_front();
  if (held.empty() || !Taken(held.front())) return false;
  UINT vk = held.front();
  held.pop_front();
  Deliver(vk);
  return true;
}

bool KeysHeld() {
  return !I().held.empty();
}

void DeliverKey(UINT vk) {
  Deliver(vk);
}

void DeliverChar(char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  Deliver(kTypedChar | static_cast<UINT>(c));
}

bool TakeQueuedKey(UINT* vk) {
  auto& keys = I().keys;
  if (keys.empty()) return false;
  *vk = keys.front();
  keys.pop_front();
  return true;
}

void PushKey(UINT vk) {
  I().keys.push_back(vk);
}
void PushChar(char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  I().keys.push_back(kTypedChar | static_cast<UINT>(c));
}
bool KeysPending() {
  return !I().keys.empty();
}
void ClearKeys() {
  I().keys.clear();
  I().held.clear();
  I().handlers.clear();
}

int AddKeyHandler(KeyHandler handler) {
  int id = I().nextId++;
  I().handlers.emplace_back(id, std::move(handler));
  return id;
}

void RemoveKeyHandler(int id) {
  std::erase_if(I().handlers, [id](const auto& h) { return h.first == id; });
}

void RouteKey(UINT vk) {
  if (vk & kTypedChar) return RouteChar(vk & ~kTypedChar);
  auto& handlers = I().handlers;
  if (!handlers.empty()) {
    KeyHandler top = handlers.back().second;  // a copy: the handler may remove itself
    top(vk);
    // Wakes the modal loop that owns the handler, so it sees what the key
    // changed.
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return;
  }
  if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
    if (HWND bar = ShownBar()) SendMessageW(bar, WM_KEYDOWN, vk, 0);
    return;
  }
  HWND target = InputTarget();
  if (!target) return;
  PostMessageW(target, WM_KEYDOWN, vk, 1);
  PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void RouteChar(char32_t c) {
  if (!I().handlers.empty() || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  HWND target = InputTarget();
  if (!target) return;
  if (c >= 0x10000) {
    PostMessageW(target, WM_CHAR, 0xD800 + ((c - 0x10000) >> 10), 1);
    PostMessageW(target, WM_CHAR, 0xDC00 + ((c - 0x10000) & 0x3FF), 1);
  } else {
    PostMessageW(target, WM_CHAR, c, 1);
  }
}

UINT KeyFromName(const char* name) {
  if (!name) return 0;
  for (const auto& k : kKeyNames)
    if (std::strcmp(k.name, name) == 0) return k.vk;
  return 0;
}

const char* KeyName(UINT vk) {
  for (const auto& k : kKeyNames)
    if (k.vk == vk) return k.name;
  return nullptr;
}

UINT KeyForTypedChar(char32_t c) {
  const bool key = c == '[' || c == ']' || c == '*' || c == '#' || (c >= '0' && c <= '9');
  if (!key) return 0;
  // Typed into a field that takes characters, a keyboard's key types its
  // character (a digit, not the keypad's letters); elsewhere it is the
  // device key it is printed on.
  if (HWND focus = GetFocus(); focus && I().handlers.empty() && IsWindowEnabled(focus) &&
                               (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS))
    return 0;
  switch (c) {
    case '[':
      return VK_TSOFT1;
    case ']':
      return VK_TSOFT2;
    case '*':
      return VK_TSTAR;
    case '#':
      return VK_TPOUND;
    default:
      return static_cast<UINT>(c);
  }
}

}  // namespace ce::core
