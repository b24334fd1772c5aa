// The device screen: its layout (title bar, work area, soft-key bar, one
// cell row each for the bars) and the composition of every visible window
// into the cells that the display shows.
#include "platform/core/screen.h"

#include <cstring>
#include <ctime>

#include "platform/core/canvas.h"
#include "platform/core/display.h"
#include "platform/core/gdi.h"

namespace ce::core {
namespace {

using display::Canvas;
using display::Color;
using display::Style;

constexpr Style kTitleStyle{Color::White, Color::Navy, true};
constexpr Style kSoftKeyStyle{Color::White, Color::Black, true};

display::CellGrid& Frame() {
  static display::CellGrid grid;
  return grid;
}

void PaintTree(HWND hwnd, Canvas canvas) {
  Window* w = Find(hwnd);
  if (!w || !w->visible) return;
  SendMessageW(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
  std::vector<HWND> children = w->children;
  for (HWND c : children) {
    Window* child = Find(c);
    if (child && child->visible) PaintTree(c, canvas.sub(child->rect));
  }
}

Canvas TopLevelCanvas(display::CellGrid& grid, const RECT& r) {
  RECT screen = ScreenRectPixels();
  RECT clip{std::max(r.left, screen.left), std::max(r.top, screen.top), std::min(r.right, screen.right),
            std::min(r.bottom, screen.bottom)};
  return Canvas(grid, POINT{r.left, r.top}, clip);
}

bool IsSomeonesBar(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->owner && Find(w->owner) && Find(w->owner)->menuBar == hwnd;
}

void PaintTitleBar(display::CellGrid& grid) {
  RECT r = TitleBarRect();
  Canvas canvas = TopLevelCanvas(grid, r);
  canvas.fill(RECT{0, 0, r.right - r.left, r.bottom - r.top}, kTitleStyle);
  std::u16string title;
  if (Window* w = Find(GetForegroundWindow())) title = w->text;
  std::time_t now = std::time(nullptr);
  char clock[8] = "";
  if (std::tm tm{}; localtime_r(&now, &tm)) std::strftime(clock, sizeof clock, "%H:%M", &tm);
  std::u16string clockText(clock, clock + std::strlen(clock));
  if (IsWaitCursor(GetCursor())) clockText = u"\u231B " + clockText;
  int width = r.right - r.left;
  int clockWidth = Canvas::TextWidth(clockText);
  canvas.text(width - clockWidth, 0, clockText, kTitleStyle);
  canvas.text(0, 0, title, kTitleStyle, width - clockWidth - display::kCellWidth);
}

}  // namespace

RECT ScreenRectPixels() {
  display::ScreenSize size = display::ConfiguredScreenSize();
  return RECT{0, 0, size.width, size.height};
}

RECT TitleBarRect() {
  RECT s = ScreenRectPixels();
  return RECT{0, 0, s.right, display::kCellHeight};
}

RECT SoftKeyBarRect() {
  RECT s = ScreenRectPixels();
  // The bar takes the last whole cell row; pixels below it stay unused.
  int rows = s.bottom / display::kCellHeight;
  int top = (rows - 1) * display::kCellHeight;
  return RECT{0, top, s.right, top + display::kCellHeight};
}

RECT WorkArea() {
  RECT s = ScreenRectPixels();
  return RECT{0, TitleBarRect().bottom, s.right, SoftKeyBarRect().top};
}

HWND SoftKeyWindow() {
  auto windows = TopLevelWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window* w = Find(*it);
    if (!w || !w->visible || IsSomeonesBar(*it) || w->className == kPopupMenuClass) continue;
    if ((w->menuBar && Find(w->menuBar)) || !w->softLeft.empty() || !w->softRight.empty()) return *it;
  }
  return nullptr;
}

HWND ShownBar() {
  Window* w = Find(SoftKeyWindow());
  return w && Find(w->menuBar) ? w->menuBar : HWND();
}

std::optional<SoftKeyCaptions> ShownSoftKeys() {
  Window* w = Find(SoftKeyWindow());
  if (!w) return std::nullopt;
  if (HWND bar = ShownBar()) {
    SoftKeyCaptions captions;
    if (SendMessageW(bar, kMsgGetSoftKeys, 0, reinterpret_cast<LPARAM>(&captions))) return captions;
    return SoftKeyCaptions{};
  }
  return SoftKeyCaptions{w->softLeft, w->softRight};
}

void RenderScreen() {
  RECT s = ScreenRectPixels();
  display::CellGrid& grid = Frame();
  grid.resize(s.right / display::kCellWidth, s.bottom / display::kCellHeight);
  grid.clear(Style{Color::Black, Color::White});
  PaintTitleBar(grid);

  auto windows = TopLevelWindows();
  for (HWND hwnd : windows) {
    Window* w = Find(hwnd);
    if (!w || !w->visible || IsSomeonesBar(hwnd) || w->className == kPopupMenuClass) continue;
    PaintTree(hwnd, TopLevelCanvas(grid, w->rect));
  }

  // The soft-key row: the shown bar paints itself; a bar-less window's
  // captions are drawn here.
  RECT barRect = SoftKeyBarRect();
  Canvas barCanvas = TopLevelCanvas(grid, barRect);
  int barWidth = barRect.right - barRect.left;
  barCanvas.fill(RECT{0, 0, barWidth, barRect.bottom - barRect.top}, kSoftKeyStyle);
  HWND shownBar = ShownBar();
  if (Window* w = Find(SoftKeyWindow()); w && !shownBar) {
    barCanvas.text(display::kCellWidth, 0, w->softLeft, kSoftKeyStyle);
    barCanvas.text(barWidth - display::kCellWidth - Canvas::TextWidth(w->softRight), 0, w->softRight,
                   kSoftKeyStyle);
  }
  if (shownBar) {
    Window* bar = Find(shownBar);
    bar->rect = barRect;
    SendMessageW(shownBar, WM_PAINT, reinterpret_cast<WPARAM>(&barCanvas), 0);
  }

  for (HWND hwnd : windows) {
    Window* w = Find(hwnd);
    if (w && w->visible && w->className == kPopupMenuClass) PaintTree(hwnd, TopLevelCanvas(grid, w->rect));
  }

  ValidateAll();
  if (display::Display* d = display::Current()) d->present(grid);
}

const display::CellGrid& LastFrame() {
  return Frame();
}

}  // namespace ce::core
