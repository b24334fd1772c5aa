// Device keys and typed characters: the input queue that displays and
// tests feed, and the modal elements (popup menus, message boxes) that take
// keys while they are open. Internal to the platform.
#pragma once

#include <functional>

#include "platform/types.h"

namespace ce::core {

// Queues a press and release of a device key. Keys queued before a modal
// loop starts are consumed by it, in order.
void PushKey(UINT vk);
// Queues a character typed on a keyboard (a code point), delivered in turn
// with the keys as WM_CHAR.
void PushChar(char32_t c);
bool KeysPending();
void ClearKeys();

// A modal element that takes every key while it is on top of the stack.
// Returns the handler's id for RemoveKeyHandler.
using KeyHandler = std::function<void(UINT vk)>;
int AddKeyHandler(KeyHandler handler);
void RemoveKeyHandler(int id);

// Where a key goes: the top key handler; else soft keys to the bar whose
// captions are shown (ShownBar, screen.h); else WM_KEYDOWN / WM_KEYUP
// posted to the focused window.
void RouteKey(UINT vk);

// Where a typed character goes: WM_CHAR posted to the focused window (two,
// a surrogate pair, past U+FFFF). While a modal element takes the keys it
// is dropped: menus and message boxes are worked by keys alone.
void RouteChar(char32_t c);

// Delivers a key (a typed character) from a display or a queued one: at
// once when a window takes it now (see RouteKey; a soft key only where the
// bar has a command on that side, any other key only to an enabled
// window), else held until one does. A held key goes first once a window
// takes it (RouteHeldKey, called where the platform waits for input);
// held keys that no window takes once the program is idle (it waits with
// nothing to do, so no window is coming) are dropped.
void DeliverKey(UINT vk);
void DeliverChar(char32_t c);
bool RouteHeldKey(bool idle);
// Some key waits for a window that takes it.
bool KeysHeld();

// The name of a device key ("SOFT1", "UP", "5", ...) and back; 0 when
// unknown.
UINT KeyFromName(const char* name);
const char* KeyName(UINT vk);

// The device key that a character typed on a keyboard stands for, the same
// on every back end with a keyboard: `[` and `]` the soft keys, `*`, `#`
// and the digits themselves; but 0 (typed text) for all of them while a
// field that takes characters has the focus, and for any other character.
UINT KeyForTypedChar(char32_t c);

}  // namespace ce::core
