// The window system's inner view of a window, shared by the controls, the
// dialog manager and the screen: the record behind each HWND, class
// lookup, z-order and invalidation. Internal to the platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/core/winuser.h"

namespace ce::core {

// A control's own state, kept in its window and freed with it.
struct WindowData {
  virtual ~WindowData() = default;
};

struct Window {
  HWND hwnd;
  std::u16string className;
  WNDPROC proc = nullptr;
  HINSTANCE instance;
  HBRUSH background;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // relative to the parent's client area; on the screen for top-level windows
  HWND parent;  // null for top-level windows
  HWND owner;   // for top-level windows: the window they belong to (dialog, bar, popup)
  UINT_PTR id = 0;
  bool visible = false;
  bool enabled = true;
  bool dirty = true;
  bool destroying = false;
  std::vector<HWND> children;  // in creation order, which is also drawing order
  std::unique_ptr<WindowData> data;
  LONG_PTR userData = 0;
  LONG_PTR dialogResult = 0;  // DWL_MSGRESULT
  HICON iconBig;
  HICON iconSmall;
  HFONT font;    // what DefWindowProcW keeps for WM_SETFONT / WM_GETFONT
  HWND menuBar;  // the soft-key bar this window owns, if any
  // Captions shown on the soft keys for a window that has no bar of its
  // own (message boxes); empty when it names none.
  std::u16string softLeft;
  std::u16string softRight;
};

// The two captions of a soft-key bar. A bar answers kMsgGetSoftKeys with
// TRUE after filling the SoftKeyCaptions* it gets in lParam.
struct SoftKeyCaptions {
  std::u16string left;
  std::u16string right;
};
inline constexpr UINT kMsgGetSoftKeys = 0x8001;
// A bar answers kMsgBackSoftKey with the soft key (VK_TSOFT1 or VK_TSOFT2)
// that is an enabled command captioned "Back", or 0: the BACK key of its
// dialog presses that key.
inline constexpr UINT kMsgBackSoftKey = 0x8002;
// A window that makes text from the keypad's keys itself (an edit's
// multi-tap) answers kMsgComposesFromKeypad (wParam: the key) with TRUE;
// TranslateMessage then makes no WM_CHAR of the key.
inline constexpr UINT kMsgComposesFromKeypad = 0x8003;
// A window that takes text answers kMsgTextMode with its entry mode's
// name ("abc", "ABC", "123") as a const char16_t*, shown on the soft-key
// bar while it has the focus; 0 when it has none.
inline constexpr UINT kMsgTextMode = 0x8004;

// Top-level windows of this class are drawn over everything else (open
// popup menus).
inline constexpr char16_t kPopupMenuClass[] = u"ce_popupmenu";

// The record of a live window of this process, or null.
Window* Find(HWND hwnd);

// The window's data when it is exactly a T (no control derives from
// another's): a type compare, as every message to a control asks for it.
template <class T>
T* DataOf(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || !w->data) return nullptr;
  WindowData& data = *w->data;
  return typeid(data) == typeid(T) ? static_cast<T*>(&data) : nullptr;
}

// The window procedure of a built-in class ("SysListView32", ...), or null.
// Built-in classes need no RegisterClassW: the controls, which sit above
// the window core, add theirs before main (controls/classes.cpp).
WNDPROC SystemClassProc(const std::u16string& className);
void RegisterSystemClass(const char16_t* className, WNDPROC proc);

// This process's top-level windows, bottom of the z-order first.
std::vector<HWND> TopLevelWindows();
// The topmost visible top-level window, or null.
HWND TopWindow();
void BringToTop(HWND hwnd);

// The window's rectangle in screen pixels.
RECT ScreenRect(HWND hwnd);
// Whether `ancestor` is `hwnd` or one of its parents or owners.
bool IsSelfOrAncestor(HWND ancestor, HWND hwnd);

// Marks a window for repainting; the screen is redrawn when the queue is
// empty.
void Invalidate(HWND hwnd);
bool AnyInvalid();
void ValidateAll();

// Destroys every window of this process (test fixtures).
void DestroyAllWindows();

// How many times another process brought one of our windows forward.
int Activations();

}  // namespace ce::core
