// The static control, class "Static". Its text is the window text, kept and
// given back by the default window procedure; the control only draws it.
#include "platform/controls/static.h"

#include <algorithm>

#include "platform/core/canvas.h"
#include "platform/core/window.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::kCellHeight;
using display::kCellWidth;
using display::Style;
using display::WrapText;

constexpr Style kNormal{Color::Black, Color::White};

void Paint(HWND hwnd, Canvas* canvas) {
  core::Window* w = core::Find(hwnd);
  if (!canvas || !w) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  canvas->fill(client, kNormal);
  DWORD type = w->style & SS_TYPEMASK;
  // Lines that fit the control on the cells and in the font alike; each
  // target aligns them by its own measure.
  std::vector<std::u16string> lines;
  if (type == SS_LEFTNOWORDWRAP)
    lines.push_back(w->text.substr(0, std::min(w->text.find(u'\n'), w->text.size())));
  else
    lines = WrapText(w->text, std::max(1, width),
                     [&](std::u16string_view s) { return canvas->measure(s, kNormal); });
  const display::Align align = type == SS_CENTER  ? display::Align::Center
                               : type == SS_RIGHT ? display::Align::Right
                                                  : display::Align::Left;
  int y = 0;
  for (const std::u16string& line : lines) {
    if (y >= height) break;
    canvas->text(RECT{0, y, width, y + kCellHeight}, line, kNormal, align);
    y += kCellHeight;
  }
}

}  // namespace

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd, reinterpret_cast<Canvas*>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls
