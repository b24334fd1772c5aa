// The progress bar: its messages keep the range and the position; painting
// fills the done part of its one row with full blocks and the rest with
// light shade. Positions are clamped to the range, as the common control
// does, and every setter answers the previous position.
#include "platform/controls/progressbar.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/core/canvas.h"
#include "platform/core/window.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::Style;

struct ProgressBar : core::WindowData {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
};

LRESULT SetPos(HWND hwnd, ProgressBar& p, long long pos) {
  int previous = p.pos;
  p.pos = static_cast<int>(std::clamp<long long>(pos, p.low, std::max(p.low, p.high)));
  if (p.pos != previous) core::Invalidate(hwnd);
  return previous;
}

LRESULT SetRange(HWND hwnd, ProgressBar& p, int low, int high) {
  LRESULT previous = MAKELPARAM(p.low, p.high);
  p.low = low;
  p.high = high;
  SetPos(hwnd, p, p.pos);
  core::Invalidate(hwnd);
  return previous;
}

void Paint(HWND hwnd, const ProgressBar& p, Canvas* canvas) {
  if (!canvas) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  int width = client.right - client.left;
  int cells = width / display::kCellWidth;
  int done = ProgressCells(p.low, p.high, p.pos, cells);
  // Drawn with block characters too, so that the text of the screen shows
  // the bar as the colours do.
  canvas->fill(client, Style{Color::Black, Color::Silver});
  std::u16string row(static_cast<size_t>(std::max(cells, 0)), u'\u2591');
  for (int i = 0; i < done; ++i) row[static_cast<size_t>(i)] = u'\u2588';
  canvas->text(0, 0, row, Style{Color::Navy, Color::Silver});
}

}  // namespace

int ProgressCells(int low, int high, int pos, int cells) {
  if (cells <= 0 || high <= low) return 0;
  long long span = static_cast<long long>(high) - low;
  long long at = std::clamp<long long>(static_cast<long long>(pos) - low, 0, span);
  return static_cast<int>(at * cells / span);
}

LRESULT ProgressBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    if (core::Window* w = core::Find(hwnd)) w->data = std::make_unique<ProgressBar>();
    return 0;
  }
  ProgressBar* p = core::DataOf<ProgressBar>(hwnd);
  if (!p) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case PBM_SETRANGE:
      return SetRange(hwnd, *p, LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32:
      return SetRange(hwnd, *p, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
      auto* range = reinterpret_cast<PBRANGE*>(lParam);
      if (range) *range = PBRANGE{p->low, p->high};
      return wParam ? p->low : p->high;
    }
    case PBM_SETPOS:
      return SetPos(hwnd, *p, static_cast<int>(wParam));
    case PBM_DELTAPOS:
      return SetPos(hwnd, *p, static_cast<long long>(p->pos) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
      int previous = p->step;
      p->step = static_cast<int>(wParam);
      return previous;
    }
    case PBM_STEPIT:
      // The common control wraps round at the end of the range.
      if (static_cast<long long>(p->pos) + p->step > p->high) return SetPos(hwnd, *p, p->low);
      return SetPos(hwnd, *p, static_cast<long long>(p->pos) + p->step);
    case PBM_GETPOS:
      return p->pos;
    case WM_PAINT:
      Paint(hwnd, *p, reinterpret_cast<Canvas*>(wParam));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls
