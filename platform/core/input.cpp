// Device keys and typed characters: the queue that tests and displays
// feed, the stack of modal key handlers and the routing of a key or a
// character to its window.
#include "platform/core/input.h"

#include <cstring>
#include <deque>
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

}  // namespace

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
      return c >= '0' && c <= '9' ? static_cast<UINT>(c) : 0;
  }
}

}  // namespace ce::core
