// The edit control, class "Edit". Its state is the caret, the length limit,
// the password character and the keypad's entry; the text itself is the
// window's. A password is wiped from memory when it is replaced and when
// the control goes.
//
// The keypad's keys (WM_KEYDOWN of 0-9, * and #) compose text by
// multi-tap (multitap.h): a key puts its first letter in at the caret,
// pressed again within a second it puts the next one in its place; a
// pause, another key, a typed character or the focus leaving commits the
// letter. # cycles the mode (abc, ABC, 123), which the soft-key bar shows.
// Typed characters (WM_CHAR, a keyboard's) go in as they are.
#include "platform/controls/edit.h"

#include <algorithm>
#include <memory>

#include "platform/controls/multitap.h"
#include "platform/core/canvas.h"
#include "platform/core/window.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::kCellHeight;
using display::kCellWidth;
using display::Style;

constexpr size_t kDefaultLimit = 30000;  // the system's limit for a single-line edit
constexpr Style kField{Color::Black, Color::White};
constexpr Style kCaret{Color::White, Color::Black};

constexpr UINT_PTR kCommitTimer = 1;  // the pause that commits a letter
constexpr UINT kCommitMs = 1000;

struct Edit : core::WindowData {
  size_t caret = 0;
  size_t limit = kDefaultLimit;
  char16_t passwordChar = 0;  // 0: the text is shown as it is
  TextMode mode = TextMode::Lower;
  UINT tapKey = 0;     // the key whose letter is being composed, before the caret; 0: none
  size_t tapTurn = 0;  // how many times it was pressed again
};

// Overwrites a text before it is freed or replaced: it may be a password.
void Wipe(std::u16string& s) {
  volatile char16_t* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void Changed(HWND hwnd) {
  core::Invalidate(hwnd);
  core::Window* w = core::Find(hwnd);
  if (w && w->parent)
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), EN_CHANGE),
                 static_cast<LPARAM>(hwnd.value()));
}

void Notify(HWND hwnd, WORD code) {
  core::Window* w = core::Find(hwnd);
  if (w && w->parent)
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
                 static_cast<LPARAM>(hwnd.value()));
}

LRESULT OnCreate(HWND hwnd) {
  core::Window* w = core::Find(hwnd);
  if (!w) return -1;
  auto edit = std::make_unique<Edit>();
  if (w->style & ES_PASSWORD) {
    edit->passwordChar = u'*';
    // Room up front, so that typing does not leave copies of a password
    // behind in memory given back.
    w->text.reserve(256);
  }
  if (w->style & ES_NUMBER) edit->mode = TextMode::Digits;
  edit->caret = w->text.size();
  w->data = std::move(edit);
  return 0;
}

// The letter being composed stays as it is.
void Commit(HWND hwnd, Edit& e) {
  if (!e.tapKey) return;
  e.tapKey = 0;
  KillTimer(hwnd, kCommitTimer);
  core::Invalidate(hwnd);
}

// Erases the character before the caret, as a typed backspace does.
void EraseBack(HWND hwnd, Edit& e) {
  core::Window* w = core::Find(hwnd);
  if (!w || (w->style & ES_READONLY)) return;
  e.caret = std::min(e.caret, w->text.size());
  if (e.caret == 0) return;
  w->text.erase(--e.caret, 1);
  Changed(hwnd);
}

// WM_GETDLGCODE: a field that can be written takes typed characters. The
// BACK key is the field's own while there is text to erase (so a typo is
// mended, not the dialog left); in an empty or a read-only field it stays
// the dialog's, which goes back.
LRESULT OnGetDlgCode(HWND hwnd, const MSG* msg) {
  core::Window* w = core::Find(hwnd);
  if (!w || (w->style & ES_READONLY)) return 0;
  if (!msg || w->text.empty()) return DLGC_WANTCHARS;
  if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_TBACK)
    return DLGC_WANTCHARS | DLGC_WANTMESSAGE;
  return DLGC_WANTCHARS;
}

void OnChar(HWND hwnd, Edit& e, char16_t c) {
  core::Window* w = core::Find(hwnd);
  if (!w || (w->style & ES_READONLY)) return;
  Commit(hwnd, e);
  std::u16string& text = w->text;
  e.caret = std::min(e.caret, text.size());
  if (c == u'\b') return EraseBack(hwnd, e);
  // Control characters (Enter, Escape, ...) are not text on one line.
  if (c < 0x20 || c == 0x7F) return;
  if ((w->style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
  if (text.size() >= e.limit) {
    Notify(hwnd, EN_MAXTEXT);
    return;
  }
  text.insert(e.caret++, 1, c);
  Changed(hwnd);
}

// A keypad key: the next letter in place of the one being composed when
// it is the same key again, else the key's first letter after the caret.
void OnTap(HWND hwnd, Edit& e, UINT vk) {
  core::Window* w = core::Find(hwnd);
  if (!w || (w->style & ES_READONLY)) return;
  if (vk == VK_TPOUND) {
    Commit(hwnd, e);
    if (!(w->style & ES_NUMBER)) e.mode = NextMode(e.mode);
    core::Invalidate(nullptr);  // the bar shows the mode
    return;
  }
  std::u16string_view letters = TapLetters(vk, e.mode);
  if ((w->style & ES_NUMBER) && (vk < '0' || vk > '9')) letters = {};
  if (letters.empty()) return Commit(hwnd, e);
  std::u16string& text = w->text;
  e.caret = std::min(e.caret, text.size());
  if (e.tapKey == vk && e.caret > 0 && letters.size() > 1) {
    e.tapTurn = (e.tapTurn + 1) % letters.size();
    text[e.caret - 1] = letters[e.tapTurn];
  } else {
    Commit(hwnd, e);
    if (text.size() >= e.limit) {
      Notify(hwnd, EN_MAXTEXT);
      return;
    }
    text.insert(e.caret++, 1, letters[0]);
    if (letters.size() > 1) {
      e.tapKey = vk;
      e.tapTurn = 0;
    }
  }
  if (e.tapKey) SetTimer(hwnd, kCommitTimer, kCommitMs, nullptr);
  Changed(hwnd);
}

bool IsTapKey(UINT vk) {
  return (vk >= '0' && vk <= '9') || vk == VK_TSTAR || vk == VK_TPOUND;
}

void OnKeyDown(HWND hwnd, Edit& e, UINT vk) {
  core::Window* w = core::Find(hwnd);
  if (!w) return;
  if (IsTapKey(vk)) return OnTap(hwnd, e, vk);
  Commit(hwnd, e);
  if (vk == VK_TBACK) return EraseBack(hwnd, e);
  if (vk == VK_LEFT && e.caret > 0)
    --e.caret;
  else if (vk == VK_RIGHT && e.caret < w->text.size())
    ++e.caret;
  else
    return;
  core::Invalidate(hwnd);
}

LRESULT OnSetText(HWND hwnd, Edit& e, LPCWSTR text) {
  core::Window* w = core::Find(hwnd);
  if (!w) return FALSE;
  Wipe(w->text);
  std::u16string_view given = text ? std::u16string_view(text) : std::u16string_view();
  w->text.assign(given.substr(0, std::min(given.size(), e.limit)));
  Commit(hwnd, e);
  e.caret = w->text.size();
  core::Invalidate(hwnd);
  return TRUE;
}

// EM_GETLINE: line 0 into a buffer whose first WORD gives its size; the
// copy has no terminator.
LRESULT OnGetLine(HWND hwnd, WPARAM line, LPARAM lParam) {
  core::Window* w = core::Find(hwnd);
  auto* buffer = reinterpret_cast<WCHAR*>(lParam);
  if (!w || !buffer || line != 0) return 0;
  size_t n = std::min<size_t>(w->text.size(), static_cast<WORD>(buffer[0]));
  std::copy_n(w->text.data(), n, buffer);
  return static_cast<LRESULT>(n);
}

void OnSetSel(HWND hwnd, Edit& e, WPARAM start, LPARAM end) {
  core::Window* w = core::Find(hwnd);
  if (!w) return;
  // No selections: the caret goes to the end of the range asked for; -1
  // as the start only takes the selection away, which leaves the caret.
  if (static_cast<int>(start) == -1) return;
  auto to = static_cast<long long>(end);
  Commit(hwnd, e);
  e.caret = to < 0 ? w->text.size() : std::min(static_cast<size_t>(to), w->text.size());
  core::Invalidate(hwnd);
}

void Paint(HWND hwnd, const Edit& e, Canvas* canvas) {
  core::Window* w = core::Find(hwnd);
  if (!canvas || !w) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  canvas->fill(client, kField);
  int y = 0;
  int x = 0;
  // A bordered field shows where it is even when empty: a frame around
  // its lines, or around its one line.
  if ((w->style & WS_BORDER) && height >= 3 * kCellHeight && width >= 3 * kCellWidth) {
    canvas->frame(client, kField);
    y = kCellHeight;
    x = kCellWidth;
    width -= 2 * kCellWidth;
  }
  // The one line's frame goes on last, over the text's background; the
  // text sits a pixel below the frame's top when there is room.
  const bool lineFrame = (w->style & WS_BORDER) && y == 0 && width >= 3 * kCellWidth;
  if (lineFrame) {
    x = kCellWidth;
    width -= 2 * kCellWidth;
    if (height >= kCellHeight + 2) y = 1;
  }
  std::u16string shown = e.passwordChar ? std::u16string(w->text.size(), e.passwordChar) : w->text;
  size_t caret = std::min(e.caret, shown.size());
  // The letter being composed is shown as it is (a password's too, until
  // it is committed), under the caret.
  if (e.tapKey && caret > 0) {
    shown[caret - 1] = w->text[caret - 1];
    --caret;
  }
  bool focused = GetFocus() == hwnd;
  // The text scrolls sideways so that the caret stays in view, a cell kept
  // for the caret at the end.
  auto columns = static_cast<size_t>(std::max(1, width / kCellWidth));
  size_t first = caret + 1 > columns ? caret + 1 - columns : 0;
  std::u16string_view line(shown);
  line = line.substr(first, std::min(line.size() - first, columns));
  canvas->text(x, y, line, kField, width);
  if (focused) {
    size_t at = caret - first;
    char16_t under = caret < shown.size() ? shown[caret] : u' ';
    canvas->text(x + static_cast<int>(at) * kCellWidth, y, std::u16string_view(&under, 1), kCaret,
                 kCellWidth);
  }
  if (lineFrame) canvas->fieldFrame(client, kField);
  if (e.passwordChar) Wipe(shown);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return OnCreate(hwnd);
  Edit* e = core::DataOf<Edit>(hwnd);
  if (!e) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CHAR:
      OnChar(hwnd, *e, static_cast<char16_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(hwnd, *e, static_cast<UINT>(wParam));
      return 0;
    case WM_GETDLGCODE:
      return OnGetDlgCode(hwnd, reinterpret_cast<const MSG*>(lParam));
    case WM_SETTEXT:
      return OnSetText(hwnd, *e, reinterpret_cast<LPCWSTR>(lParam));
    case WM_SETFOCUS:
      core::Invalidate(nullptr);  // the bar shows the mode
      return 0;
    case WM_KILLFOCUS:
      Commit(hwnd, *e);
      core::Invalidate(nullptr);
      return 0;
    case WM_TIMER:
      if (wParam == kCommitTimer) Commit(hwnd, *e);
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      return 0;
    case core::kMsgComposesFromKeypad:
      return IsTapKey(static_cast<UINT>(wParam)) && !(core::Find(hwnd)->style & ES_READONLY);
    case core::kMsgTextMode:
      if (core::Find(hwnd)->style & ES_READONLY) return 0;
      return reinterpret_cast<LRESULT>(ModeName(e->mode));
    case EM_LIMITTEXT:
      e->limit = wParam == 0 ? kDefaultLimit : static_cast<size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e->limit);
    case EM_SETPASSWORDCHAR:
      e->passwordChar = static_cast<char16_t>(wParam);
      core::Invalidate(hwnd);
      return 0;
    case EM_GETPASSWORDCHAR:
      return e->passwordChar;
    case EM_GETSEL: {
      auto caret = static_cast<DWORD>(e->caret);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = caret;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = caret;
      return MAKELONG(static_cast<WORD>(caret), static_cast<WORD>(caret));
    }
    case EM_SETSEL:
      OnSetSel(hwnd, *e, wParam, lParam);
      return 0;
    case EM_GETLINE:
      return OnGetLine(hwnd, wParam, lParam);
    case WM_PAINT:
      Paint(hwnd, *e, reinterpret_cast<Canvas*>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_DESTROY:
      if (core::Window* w = core::Find(hwnd)) Wipe(w->text);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls
