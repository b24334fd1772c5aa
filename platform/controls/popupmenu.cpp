// Popup menus of the soft-key bar. Each open popup is a top-level window of
// the popup class (drawn over everything else) with its state in the
// window; the function that opens it owns the modal loop and takes every
// key through a key handler while it runs. A nested popup runs its own loop
// from inside its parent's.
#include "platform/controls/popupmenu.h"

#include <algorithm>
#include <memory>

#include "platform/core/canvas.h"
#include "platform/core/modal.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::kCellHeight;
using display::kCellWidth;
using display::Style;

constexpr WORD kGrayed = 0x0001;    // MF_GRAYED
constexpr WORD kDisabled = 0x0002;  // MF_DISABLED
constexpr WORD kChecked = 0x0008;   // MF_CHECKED
constexpr Style kNormal{Color::Black, Color::White};
constexpr Style kHighlight{Color::White, Color::Navy};
constexpr Style kGreyed{Color::Grey, Color::White};
constexpr Style kGreyedHighlight{Color::Silver, Color::Navy};

struct Popup : core::WindowData {
  std::vector<res::MenuItem> items;
  int highlight = -1;
  size_t top = 0;  // first item row shown, when they do not all fit
  UINT softKey = 0;
  bool done = false;
  bool closeAll = false;  // closed by its soft key or HOME: the levels below close too
  UINT chosen = 0;
  int openNested = -1;  // an item whose popup is to open
};

std::vector<Popup*>& OpenStack() {
  static std::vector<Popup*> stack;
  return stack;
}

bool Selectable(const res::MenuItem& item) {
  return !item.separator();
}
bool Enabled(const res::MenuItem& item) {
  return (item.flags & (kGrayed | kDisabled)) == 0;
}

// The item that number key n (1-based) chooses, or -1.
int ItemForNumber(const Popup& p, int n) {
  for (size_t i = 0; i < p.items.size(); ++i)
    if (Selectable(p.items[i]) && --n == 0) return static_cast<int>(i);
  return -1;
}

// The number shown before item i, or 0 when it has none.
int NumberOf(const Popup& p, size_t i) {
  if (!Selectable(p.items[i])) return 0;
  int n = 0;
  for (size_t k = 0; k <= i; ++k)
    if (Selectable(p.items[k])) ++n;
  return n <= 9 ? n : 0;
}

void Move(Popup& p, int step) {
  int count = static_cast<int>(p.items.size());
  if (p.highlight < 0) return;
  for (int k = 1; k <= count; ++k) {
    int i = ((p.highlight + step * k) % count + count) % count;
    if (Selectable(p.items[static_cast<size_t>(i)])) {
      p.highlight = i;
      return;
    }
  }
}

void Choose(Popup& p, int index) {
  if (index < 0) return;
  const res::MenuItem& item = p.items[static_cast<size_t>(index)];
  p.highlight = index;
  if (!Enabled(item)) return;
  if (item.popup()) {
    if (!item.items.empty()) p.openNested = index;
    return;
  }
  p.chosen = item.id;
  p.done = true;
}

void OnKey(Popup& p, UINT vk) {
  switch (vk) {
    case VK_TUP:
      Move(p, -1);
      break;
    case VK_TDOWN:
      Move(p, +1);
      break;
    case VK_TACTION:
      Choose(p, p.highlight);
      break;
    case VK_TRIGHT:
      if (p.highlight >= 0 && p.items[static_cast<size_t>(p.highlight)].popup()) Choose(p, p.highlight);
      break;
    case VK_TLEFT:
    case VK_TBACK:
      p.done = true;
      break;
    case VK_TSOFT1:
    case VK_TSOFT2:
    case VK_THOME:
      p.done = true;
      p.closeAll = true;
      break;
    default:
      if (vk >= '1' && vk <= '9') Choose(p, ItemForNumber(p, static_cast<int>(vk - '0')));
      break;
  }
}

std::u16string Label(const Popup& p, size_t i) {
  const res::MenuItem& item = p.items[i];
  int n = NumberOf(p, i);
  std::u16string label = n ? std::u16string(1, static_cast<char16_t>(u'0' + n)) + u" " : u"  ";
  if (item.flags & kChecked) label += u"\u2713";
  label += item.text;
  if (item.popup()) label += u" >";
  return label;
}

size_t Rows(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return static_cast<size_t>(std::max<LONG>(1, (r.bottom - r.top) / kCellHeight - 2));
}

void KeepHighlightShown(HWND hwnd, Popup& p) {
  if (p.highlight < 0) return;
  auto h = static_cast<size_t>(p.highlight);
  size_t rows = Rows(hwnd);
  if (h < p.top)
    p.top = h;
  else if (h >= p.top + rows)
    p.top = h + 1 - rows;
}

// Above the soft key, against the screen's left or right edge, as wide as
// the longest label and as tall as the items, within the work area.
RECT PopupRect(const Popup& p, int level) {
  RECT work = core::WorkArea();
  int widest = 0;
  for (size_t i = 0; i < p.items.size(); ++i) widest = std::max(widest, display::TextCells(Label(p, i)));
  int width = std::min<int>((widest + 4) * kCellWidth, work.right - work.left);
  int height = std::min<int>((static_cast<int>(p.items.size()) + 2) * kCellHeight, work.bottom - work.top);
  // A nested popup sits one row higher and one cell further in than its parent.
  int inset = level * kCellWidth;
  int bottom = std::max<int>(work.top + height, work.bottom - level * kCellHeight);
  int left = p.softKey == VK_TSOFT2 ? work.right - width - inset : work.left + inset;
  left = std::clamp<int>(left, work.left, std::max<int>(work.left, work.right - width));
  return RECT{left, bottom - height, left + width, bottom};
}

void Paint(HWND hwnd, const Popup& p, Canvas* canvas) {
  if (!canvas) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  canvas->fill(client, kNormal);
  canvas->frame(client, kNormal);
  int width = client.right - client.left;
  size_t rows = Rows(hwnd);
  for (size_t r = 0; r < rows && p.top + r < p.items.size(); ++r) {
    size_t i = p.top + r;
    int y = static_cast<int>(r + 1) * kCellHeight;
    if (p.items[i].separator()) {
      canvas->rule(0, width / kCellWidth * kCellWidth, y, kNormal);
      continue;
    }
    bool lit = static_cast<int>(i) == p.highlight;
    bool enabled = Enabled(p.items[i]);
    Style style = lit ? (enabled ? kHighlight : kGreyedHighlight) : (enabled ? kNormal : kGreyed);
    canvas->fill(RECT{kCellWidth, y, width - kCellWidth, y + kCellHeight}, style);
    canvas->text(kCellWidth, y, Label(p, i), style, std::max(0, width - 2 * kCellWidth));
  }
}

struct Outcome {
  UINT chosen = 0;
  bool closeAll = false;
};

Outcome Track(const std::vector<res::MenuItem>& items, HWND owner, UINT softKey, int level) {
  if (items.empty()) return {};
  auto popup = std::make_unique<Popup>();
  popup->items = items;
  popup->softKey = softKey;
  for (size_t i = 0; i < items.size(); ++i)
    if (Selectable(items[i])) {
      popup->highlight = static_cast<int>(i);
      break;
    }
  RECT r = PopupRect(*popup, level);
  HWND hwnd = CreateWindowExW(0, core::kPopupMenuClass, nullptr, WS_POPUP, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  core::Window* w = core::Find(hwnd);
  if (!w) return {};
  Popup* p = popup.get();
  w->data = std::move(popup);
  KeepHighlightShown(hwnd, *p);
  OpenStack().push_back(p);

  Outcome outcome;
  core::ModalLoop loop;
  loop.window = hwnd;
  // The handler only records what the key asks for; the step below acts on
  // it once the loop looks again, woken by the posted WM_NULL.
  loop.keys = [hwnd](UINT vk) {
    if (Popup* open = core::DataOf<Popup>(hwnd)) {
      OnKey(*open, vk);
      KeepHighlightShown(hwnd, *open);
      core::Invalidate(hwnd);
      PostMessageW(hwnd, WM_NULL, 0, 0);
    }
  };
  loop.step = [&] {
    for (;;) {
      Popup* open = core::DataOf<Popup>(hwnd);
      if (!open || (owner && !IsWindow(owner))) return loop.End(0);  // taken away under the loop
      if (open->done) {
        outcome = Outcome{open->chosen, open->closeAll};
        return loop.End(0);
      }
      if (open->openNested < 0) return;
      std::vector<res::MenuItem> nested = open->items[static_cast<size_t>(open->openNested)].items;
      open->openNested = -1;
      Outcome inner = Track(nested, owner, softKey, level + 1);
      if (inner.chosen || inner.closeAll) {
        outcome = inner;
        return loop.End(0);
      }
    }
  };
  core::RunModalLoop(loop);  // destroys the popup, which leaves the open stack in WM_DESTROY
  return outcome;
}

}  // namespace

UINT TrackSoftKeyPopup(const std::vector<res::MenuItem>& items, HWND owner, UINT softKey) {
  return Track(items, owner, softKey, 0).chosen;
}

std::optional<std::vector<std::u16string>> OpenPopupItems() {
  if (OpenStack().empty()) return std::nullopt;
  std::vector<std::u16string> texts;
  for (const res::MenuItem& item : OpenStack().back()->items)
    texts.push_back(item.separator() ? u"" : item.text);
  return texts;
}

// A click on an item chooses it, as its number would.
void OnClick(HWND hwnd, Popup& p, int y) {
  const int row = y / kCellHeight - 1;
  if (y < kCellHeight || static_cast<size_t>(row) >= Rows(hwnd)) return;
  const size_t i = p.top + static_cast<size_t>(row);
  if (i < p.items.size() && Selectable(p.items[i])) Choose(p, static_cast<int>(i));
  core::Invalidate(hwnd);
}

LRESULT PopupMenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (Popup* p = core::DataOf<Popup>(hwnd)) OnClick(hwnd, *p, GET_Y_LPARAM(lParam));
      return 0;
    case WM_PAINT:
      if (Popup* p = core::DataOf<Popup>(hwnd)) Paint(hwnd, *p, reinterpret_cast<Canvas*>(wParam));
      return 0;
    case WM_DESTROY:
      if (Popup* p = core::DataOf<Popup>(hwnd)) std::erase(OpenStack(), p);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls
