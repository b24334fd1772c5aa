// The device screen: its layout (title bar, work area, soft-key bar, one
// cell row each for the bars) and the composition of every visible window
// into the cells that the display shows.
#include "platform/core/screen.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/core/canvas.h"
#include "platform/core/display.h"
#include "platform/core/gdi.h"
#include "platform/res/icon.h"

namespace ce::core {
namespace {

using display::Canvas;
using display::Color;
using display::Style;

constexpr Style kTitleStyle{Color::White, Color::Navy, true};
constexpr Style kSoftKeyStyle{Color::White, Color::Black, true};
constexpr Style kTextModeStyle{Color::Silver, Color::Black, false};

display::CellGrid& Frame() {
  static display::CellGrid grid;
  return grid;
}

display::PixelFrame& Pixels() {
  static display::PixelFrame pixels;
  return pixels;
}

// A picture made from rows of letters: '#' black, 'o' the sand, '.' white,
// ' ' transparent.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<display::Rgb> pixels;
  std::unique_ptr<bool[]> transparent;
  display::ImageView view() const {
    return display::ImageView{width, height, pixels.data(), transparent.get()};
  }
};

Picture Draw(std::initializer_list<const char*> rows) {
  Picture p;
  p.height = static_cast<int>(rows.size());
  p.width = static_cast<int>(std::strlen(*rows.begin()));
  p.transparent = std::make_unique<bool[]>(static_cast<size_t>(p.width) * p.height);
  size_t i = 0;
  for (const char* row : rows)
    for (int x = 0; x < p.width; ++x, ++i) {
      char c = row[x];
      p.pixels.push_back(c == '#' ? 0x000000 : c == 'o' ? 0xC08000 : 0xFFFFFF);
      p.transparent[i] = c == ' ';
    }
  return p;
}

// The wait cursor: an hourglass.
const Picture& Hourglass() {
  static const Picture p = Draw({
      "############",
      " #........# ",
      " #........# ",
      "  #oooooo#  ",
      "   #oooo#   ",
      "    #oo#    ",
      "    #..#    ",
      "   #.oo.#   ",
      "  #..oo..#  ",
      " #.oooooo.# ",
      " #oooooooo# ",
      "############",
  });
  return p;
}

// An icon from LoadImageW as colours and transparency.
struct IconPicture {
  std::vector<display::Rgb> pixels;
  std::unique_ptr<bool[]> transparent;
};

bool IconPixels(HICON icon, int* width, int* height, IconPicture* out) {
  const res::IconImage* image = res::IconFor(icon);
  if (!image || image->width <= 0 || image->height <= 0) return false;
  const size_t n = static_cast<size_t>(image->width) * image->height;
  if (image->pixels.size() < n || image->transparent.size() < n) return false;
  out->pixels.resize(n);
  out->transparent = std::make_unique<bool[]>(n);
  for (size_t i = 0; i < n; ++i) {
    out->pixels[i] = image->palette[image->pixels[i] & 15] & 0xFFFFFF;
    out->transparent[i] = image->transparent[i];
  }
  *width = image->width;
  *height = image->height;
  return true;
}

void PaintTree(HWND hwnd, Canvas canvas) {
  Window* w = Find(hwnd);
  if (!w || !w->visible) return;
  canvas.setFont(FontRequestOf(w->font));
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
  return Canvas(grid, &Pixels(), POINT{r.left, r.top}, clip);
}

bool IsSomeonesBar(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->owner && Find(w->owner) && Find(w->owner)->menuBar == hwnd;
}

// The title bar: the foreground window's small icon, its title, and the
// clock at the right, with the wait cursor before it while one is set.
void PaintTitleBar(display::CellGrid& grid) {
  RECT r = TitleBarRect();
  Canvas canvas = TopLevelCanvas(grid, r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  canvas.fill(RECT{0, 0, width, height}, kTitleStyle);
  std::u16string title;
  int left = 0;
  if (Window* w = Find(GetForegroundWindow())) {
    title = w->text;
    IconPicture icon;
    int iw = 0, ih = 0;
    if (IconPixels(w->iconSmall ? w->iconSmall : w->iconBig, &iw, &ih, &icon)) {
      // The icon fits the bar's height, a pixel of the bar around it.
      const int size = std::max(1, height - 2);
      canvas.image(1, 1, size, size, display::ImageView{iw, ih, icon.pixels.data(), icon.transparent.get()});
      left = size + 3;
    }
  }
  std::time_t now = std::time(nullptr);
  char clock[8] = "";
  if (std::tm tm{}; localtime_r(&now, &tm)) std::strftime(clock, sizeof clock, "%H:%M", &tm);
  std::u16string clockText(clock, clock + std::strlen(clock));
  int clockWidth = canvas.measure(clockText, kTitleStyle);
  canvas.text(RECT{0, 0, width, height}, clockText, kTitleStyle, display::Align::Right);
  // The cells show the wait cursor here; the pixels in the middle of the
  // screen, where the device shows it (RenderScreen).
  if (IsWaitCursor(GetCursor())) {
    // The glyph takes two cells, then a blank.
    canvas.symbol(width - Canvas::TextWidth(clockText) - 3 * display::kCellWidth, 0, U'\u231B', nullptr,
                  kTitleStyle);
    clockWidth = std::max(clockWidth, Canvas::TextWidth(clockText) + 3 * display::kCellWidth);
  }
  // A title too long for the bar ends in "...", so that it is seen to go on.
  const int room = std::max(0, width - clockWidth - display::kCellWidth - left);
  canvas.text(RECT{left, 0, left + room, height}, title, kTitleStyle, display::Align::Left,
              display::Overflow::Ellipsis);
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

const char16_t* ShownTextMode() {
  HWND focus = GetFocus();
  HWND keys = SoftKeyWindow();
  if (!focus || !keys || !IsSelfOrAncestor(keys, focus)) return nullptr;
  return reinterpret_cast<const char16_t*>(SendMessageW(focus, kMsgTextMode, 0, 0));
}

// HideCellsBelow blanks the cells that a window's rectangle covers only in
// part: its own cells are the whole ones, and what lies below must not show
// through a cell the window mostly hides (a dialog a few pixels short of
// the soft keys, say).
static void HideCellsBelow(display::CellGrid& grid, const RECT& r) {
  RECT s = ScreenRectPixels();
  const int right = std::min(r.right, s.right);
  const int bottom = std::min(r.bottom, s.bottom);
  if (r.left >= right || r.top >= bottom) return;
  const int endCol = display::CellAt(right - 1, display::kCellWidth) + 1;
  const int endRow = display::CellAt(bottom - 1, display::kCellHeight) + 1;
  const int firstCol = std::max(0, display::CellAt(r.left, display::kCellWidth));
  const int firstRow = std::max(0, display::CellAt(r.top, display::kCellHeight));
  for (int row = firstRow; row < endRow && row < grid.rows(); ++row)
    for (int col = firstCol; col < endCol && col < grid.columns(); ++col)
      if (col >= display::CellAt(right, display::kCellWidth) ||
          row >= display::CellAt(bottom, display::kCellHeight))
        grid.put(col, row, U' ', Style{Color::Black, Color::White});
}

void RenderScreen() {
  RECT s = ScreenRectPixels();
  display::CellGrid& grid = Frame();
  grid.resize(s.right / display::kCellWidth, s.bottom / display::kCellHeight);
  grid.clear(Style{Color::Black, Color::White});
  Pixels().resize(s.right, s.bottom);
  PaintTitleBar(grid);

  auto windows = TopLevelWindows();
  for (HWND hwnd : windows) {
    Window* w = Find(hwnd);
    if (!w || !w->visible || IsSomeonesBar(hwnd) || w->className == kPopupMenuClass) continue;
    HideCellsBelow(grid, w->rect);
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
    const int room = std::max(0, barWidth / 2 - 2 * display::kCellWidth);
    const int barHeight = barRect.bottom - barRect.top;
    barCanvas.text(RECT{display::kCellWidth, 0, display::kCellWidth + room, barHeight}, w->softLeft,
                   kSoftKeyStyle, display::Align::Left);
    barCanvas.text(RECT{barWidth - display::kCellWidth - room, 0, barWidth - display::kCellWidth, barHeight},
                   w->softRight, kSoftKeyStyle, display::Align::Right);
  }
  if (shownBar) {
    Window* bar = Find(shownBar);
    bar->rect = barRect;
    SendMessageW(shownBar, WM_PAINT, reinterpret_cast<WPARAM>(&barCanvas), 0);
  }
  if (const char16_t* mode = ShownTextMode()) {
    const int mid = barWidth / 2;
    barCanvas.text(RECT{mid - 3 * display::kCellWidth, 0, mid + 3 * display::kCellWidth, barRect.bottom - barRect.top},
                   mode, kTextModeStyle, display::Align::Center);
  }

  for (HWND hwnd : windows) {
    Window* w = Find(hwnd);
    if (w && w->visible && w->className == kPopupMenuClass) PaintTree(hwnd, TopLevelCanvas(grid, w->rect));
  }

  if (IsWaitCursor(GetCursor())) {
    const Picture& p = Hourglass();
    Canvas screen = TopLevelCanvas(grid, s);
    screen.image((s.right - p.width) / 2, (s.bottom - p.height) / 2, p.width, p.height, p.view());
  }

  ValidateAll();
  if (display::Display* d = display::Current()) {
    d->present(grid);
    d->presentPixels(Pixels());
  }
}

const display::CellGrid& LastFrame() {
  return Frame();
}

const display::PixelFrame& LastPixels() {
  return Pixels();
}

}  // namespace ce::core
