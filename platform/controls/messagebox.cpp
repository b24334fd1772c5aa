// MessageBoxW: the box is a top-level window over the work area; its
// buttons are the soft keys (OK alone, or OK/Cancel, Yes/No, Retry/Cancel,
// and Yes/No with BACK for Cancel). ACTION and the left soft key choose the
// left button, the right soft key the right one, and BACK the cancelling
// answer (IDOK for a box with OK alone, IDCANCEL for Yes/No/Cancel, whose
// box says so on its last line). A text taller than the box scrolls a line
// at a time with Up and Down, an arrow in the right margin where more lies
// above or below. Icons are not drawn.
#include "platform/controls/messagebox.h"

#include <algorithm>
#include <vector>

#include "platform/core/canvas.h"
#include "platform/core/modal.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"

namespace ce::controls {
namespace {

using display::Color;
using display::Style;
using display::WrapText;

constexpr char16_t kMessageBoxClass[] = u"ce_messagebox";

struct Boxes {
  std::vector<MessageBoxInfo> open;
  std::optional<MessageBoxInfo> last;
  int count = 0;
};

Boxes& B() {
  static Boxes b;
  return b;
}

struct Buttons {
  const char16_t* left;
  int leftResult;
  const char16_t* right;  // null for a box with one button
  int rightResult;
  int backResult;
};

Buttons ButtonsFor(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {u"OK", IDOK, u"Cancel", IDCANCEL, IDCANCEL};
    case MB_YESNO:
      return {u"Yes", IDYES, u"No", IDNO, IDNO};
    case MB_YESNOCANCEL:
      return {u"Yes", IDYES, u"No", IDNO, IDCANCEL};
    case MB_RETRYCANCEL:
      return {u"Retry", IDRETRY, u"Cancel", IDCANCEL, IDCANCEL};
    default:
      return {u"OK", IDOK, nullptr, 0, IDOK};
  }
}

struct BoxData : core::WindowData {
  std::u16string caption;
  std::u16string text;
  bool backCancels = false;  // a third choice, on BACK
  size_t top = 0;            // the first line shown
  size_t lines = 0;          // the text's lines, and how many fit, as last drawn
  size_t fit = 0;
};

// Scrolls the text a line up (-1) or down (1), as far as there is more.
void ScrollBox(HWND hwnd, int by) {
  auto* data = core::DataOf<BoxData>(hwnd);
  if (!data) return;
  if (by < 0 && data->top > 0) data->top--;
  if (by > 0 && data->top + data->fit < data->lines) data->top++;
  core::Invalidate(hwnd);
}

LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* canvas = reinterpret_cast<display::Canvas*>(wParam);
  auto* data = core::DataOf<BoxData>(hwnd);
  core::Window* w = core::Find(hwnd);
  if (!canvas || !data || !w) return 0;
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  Style body{Color::Black, Color::White};
  Style head{Color::White, Color::Teal, true};
  canvas->fill(RECT{0, 0, width, height}, body);
  canvas->fill(RECT{0, 0, width, display::kCellHeight}, head);
  canvas->text(display::kCellWidth, 0, data->caption, head, width - 2 * display::kCellWidth);
  // Lines that fit the box on the cells and in the font alike.
  const int room = std::max(1, width - 2 * display::kCellWidth);
  const int first = 2 * display::kCellHeight;
  const int bottom = height - (data->backCancels ? display::kCellHeight : 0);
  const auto lines =
      WrapText(data->text, room, [&](std::u16string_view s) { return canvas->measure(s, body); });
  data->lines = lines.size();
  data->fit = static_cast<size_t>(std::max(1, (bottom - first) / display::kCellHeight));
  data->top = std::min(data->top, data->lines > data->fit ? data->lines - data->fit : 0);
  for (size_t i = 0; i < data->fit && data->top + i < lines.size(); ++i)
    canvas->text(display::kCellWidth, first + static_cast<int>(i) * display::kCellHeight,
                 lines[data->top + i], body);
  const int margin = width - display::kCellWidth;
  if (data->top > 0) canvas->tiles(margin, first, U"\u25B2", body, display::kCellWidth);
  if (data->top + data->fit < data->lines)
    canvas->tiles(margin, first + static_cast<int>(data->fit - 1) * display::kCellHeight, U"\u25BC", body,
                  display::kCellWidth);
  if (data->backCancels)
    canvas->text(display::kCellWidth, height - display::kCellHeight, u"Back: Cancel",
                 Style{Color::Grey, Color::White});
  return 0;
}

}  // namespace

std::optional<MessageBoxInfo> OpenMessageBox() {
  if (B().open.empty()) return std::nullopt;
  return B().open.back();
}

std::optional<MessageBoxInfo> LastMessageBox() {
  return B().last;
}
int MessageBoxCount() {
  return B().count;
}
void ResetMessageBoxes() {
  B() = Boxes{};
}

}  // namespace ce::controls

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  using namespace ce::controls;
  // Registering again after a platform reset is harmless: an existing class
  // just answers 0.
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProc;
  wc.lpszClassName = kMessageBoxClass;
  RegisterClassW(&wc);
  MessageBoxInfo info{owner, text ? text : u"", caption ? caption : u"Error", type};
  B().open.push_back(info);
  B().last = info;
  ++B().count;

  RECT work = ce::core::WorkArea();
  HWND box =
      CreateWindowExW(0, kMessageBoxClass, info.caption.c_str(), WS_POPUP, work.left, work.top,
                      work.right - work.left, work.bottom - work.top, nullptr, nullptr, nullptr, nullptr);
  Buttons buttons = ButtonsFor(type);
  if (ce::core::Window* w = ce::core::Find(box)) {
    auto data = std::make_unique<BoxData>();
    data->caption = info.caption;
    data->text = info.text;
    data->backCancels = (type & 0xF) == MB_YESNOCANCEL;
    w->data = std::move(data);
    w->softLeft = buttons.left;
    w->softRight = buttons.right ? buttons.right : u"";
  }
  HWND previousFocus = GetFocus();
  HWND previousForeground = GetForegroundWindow();
  ce::core::ModalLoop loop;
  loop.window = box;
  loop.disable = owner;
  loop.quitResult = buttons.backResult;
  loop.keys = [&](UINT vk) {
    if (vk == VK_TACTION || vk == VK_TSOFT1)
      loop.End(buttons.leftResult);
    else if (vk == VK_TSOFT2 && buttons.right)
      loop.End(buttons.rightResult);
    else if (vk == VK_TBACK)
      loop.End(buttons.backResult);
    else if (vk == VK_TUP || vk == VK_TDOWN)
      ScrollBox(box, vk == VK_TUP ? -1 : 1);
  };
  int result = static_cast<int>(ce::core::RunModalLoop(loop));
  if (previousForeground && IsWindow(previousForeground)) SetForegroundWindow(previousForeground);
  if (previousFocus && IsWindow(previousFocus)) SetFocus(previousFocus);
  B().open.pop_back();
  return result;
}
