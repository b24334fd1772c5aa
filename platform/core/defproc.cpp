// The default window procedure: what a window gets for the messages its own
// procedure leaves alone.
#include <algorithm>

#include "platform/core/canvas.h"
#include "platform/core/gdi.h"
#include "platform/core/window.h"
#include "platform/kernel/device.h"

using ce::core::Find;

// Works on the Window record that Find gives: text, font and icons are kept there and read back,
// and a handle without a record gets 0. The two painting messages take a Canvas pointer in wParam.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ce::core::Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      auto text = reinterpret_cast<LPCWSTR>(lParam);
      w->text = text ? std::u16string(text) : std::u16string();
      // Only a window without a parent is published, after its new text is stored; a control's
      // text stays local.
      if (!w->parent) ce::kernel::PublishWindow(w->hwnd, w->className, w->text);
      ce::core::Invalidate(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto buffer = reinterpret_cast<LPWSTR>(lParam);
      auto max = static_cast<size_t>(wParam);
      if (!buffer || max == 0) return 0;
      // One unit is kept for the terminator: 10 units of text with wParam 5 copy 4 and return 4.
      size_t n = std::min(w->text.size(), max - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
      w->font = HFONT(wParam);
      if (lParam) ce::core::Invalidate(hwnd);
      return 0;
    case WM_GETFONT:
      return static_cast<LRESULT>(w->font.value());
    case WM_SETICON: {
      // Read before the slot is overwritten, as the caller gets the previous icon back. Any wParam
      // but ICON_BIG means the small one.
      HICON old = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      (wParam == ICON_BIG ? w->iconBig : w->iconSmall) = HICON(static_cast<ULONG_PTR>(lParam));
      return static_cast<LRESULT>(old.value());
    }
    case WM_GETICON:
      return static_cast<LRESULT>((wParam == ICON_BIG ? w->iconBig : w->iconSmall).value());
    case WM_ERASEBKGND:
    case WM_PAINT: {
      auto* canvas = reinterpret_cast<ce::display::Canvas*>(wParam);
      bool paints = false;
      // A brush outside the stock ones BrushColor knows clears paints, and nothing is filled.
      ce::display::Color color = ce::core::BrushColor(w->background, &paints);
      if (canvas && paints) {
        RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        canvas->fill(client, ce::display::Style{ce::display::Color::Black, color});
      }
      return msg == WM_ERASEBKGND ? TRUE : 0;
    }
    default:
      return 0;
  }
}
