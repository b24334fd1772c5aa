// Keyboard focus, the foreground window and activation, also when another
// process of the device asks for one of our windows.
#include "platform/core/internal.h"
#include "platform/core/window.h"
#include "platform/kernel/device.h"
#include "platform/kernel/kernel.h"

namespace ce::core {
namespace {

struct FocusState {
  HWND focus;
  HWND foreground;
  int activations = 0;
};

FocusState& F() {
  static FocusState f;
  return f;
}

HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) w = Find(w->parent);
  return w ? w->hwnd : HWND();
}

}  // namespace

void OnWindowDestroyed(HWND hwnd) {
  auto& f = F();
  if (f.focus && IsSelfOrAncestor(hwnd, f.focus)) f.focus = nullptr;
  if (f.foreground == hwnd) f.foreground = nullptr;
}

void OnWindowShown(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->className == kPopupMenuClass) return;
  F().foreground = hwnd;
  BringToTop(hwnd);
}

void ActivateFromOtherProcess(HWND hwnd) {
  if (!Find(hwnd)) return;
  ++F().activations;
  SetForegroundWindow(hwnd);
}

int Activations() {
  return F().activations;
}

void ResetFocus() {
  F() = FocusState{};
}

}  // namespace ce::core

using ce::core::Find;

HWND SetFocus(HWND hwnd) {
  auto& f = ce::core::F();
  HWND old = f.focus;
  if (hwnd && !Find(hwnd)) return nullptr;
  if (hwnd == old) return old;
  f.focus = hwnd;
  if (old) SendMessageW(old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd.value()), 0);
  if (hwnd && f.focus == hwnd) SendMessageW(hwnd, WM_SETFOCUS, static_cast<WPARAM>(old.value()), 0);
  ce::core::Invalidate(nullptr);
  return old;
}

HWND GetFocus() {
  auto& f = ce::core::F();
  if (f.focus && !Find(f.focus)) f.focus = nullptr;
  return f.focus;
}

HWND GetActiveWindow() {
  HWND focus = GetFocus();
  return focus ? ce::core::TopLevelOf(focus) : GetForegroundWindow();
}

HWND GetForegroundWindow() {
  auto& f = ce::core::F();
  if (f.foreground && !Find(f.foreground)) f.foreground = nullptr;
  return f.foreground;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // Bit 0 asks for the window's owned windows to come forward with it,
  // which bringing a window to the top always does here.
  HWND target(hwnd.value() & ~1u);
  if (!Find(target)) return ce::kernel::RequestActivation(target) ? TRUE : FALSE;
  ce::core::Window* w = Find(ce::core::TopLevelOf(target));
  if (!w) return FALSE;
  ce::core::BringToTop(w->hwnd);
  // A running modal loop's window stays in front and keeps the title.
  HWND modal = ce::core::ModalWindow();
  ce::core::F().foreground = modal ? modal : w->hwnd;
  return TRUE;
}

HWND SHFindMenuBar(HWND hwnd) {
  ce::core::Window* w = Find(hwnd);
  return w && Find(w->menuBar) ? w->menuBar : HWND();
}
