// Window classes and windows: creation, destruction, the handle table,
// z-order, rectangles, texts and the per-window fields the calls read and
// write. Messages are in message.cpp, focus in focus.cpp.
#include "platform/core/window.h"

#include <algorithm>
#include <map>

#include "platform/core/dialog.h"
#include "platform/core/internal.h"
#include "platform/core/screen.h"
#include "platform/kernel/device.h"
#include "platform/kernel/fault.h"
#include "platform/kernel/kernel.h"
#include "platform/text/crt.h"

namespace ce::core {

namespace {

// One class registered by the program. The name is held apart from wc, whose two string pointers
// are cleared on registration, so lookups go by name or atom and not by wc.
struct WindowClass {
  std::u16string name;
  WNDCLASSW wc{};
  ATOM atom = 0;
};

struct State {
  // Holds top-level and child windows alike, keyed by handle value with bit 0 clear. Each record
  // sits behind a unique_ptr, so adding other windows does not move it.
  std::map<std::uint32_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> zOrder;  // top-level windows, bottom first
  std::vector<WindowClass> classes;
  std::uint32_t nextHandle = 1;
  // Atoms start at 0xC000 and fit in 16 bits, which is how IS_INTRESOURCE tells one from a string
  // pointer.
  ATOM nextAtom = 0xC000;
  bool screenDirty = true;
  std::vector<HWND> modal;  // windows of the running modal loops, outermost first
  // The window found last: a fill of the list sends it millions of
  // messages in a row, and each then finds it without a search.
  std::uint32_t lastFound = 0;
  // Valid only while lastFound holds its key. Both are reset together when a record is removed.
  Window* last = nullptr;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
State& S() {
  static State state;
  return state;
}

// Class names compare without regard to ASCII case, as on the device.
bool SameClassName(const std::u16string& a, const char16_t* b) {
  return _wcsicmp(a.c_str(), b) == 0;
}

// Gives an empty string for null and for an atom that no registered class holds, so callers have
// one "no such class" value to handle.
std::u16string NameOrAtom(LPCWSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (const auto& c : S().classes)
      if (c.atom == atom) return c.name;
    return {};
  }
  return name;
}

struct SystemClass {
  const char16_t* name;
  WNDPROC proc;
};

// The built-in classes: the dialog's own, and those the controls register
// before main (controls/classes.cpp).
std::vector<SystemClass>& SystemClasses() {
  // A function-local static, because controls register from static initialisers in other files,
  // which may run before this file's own.
  static std::vector<SystemClass> classes{{kDialogClass, DialogWindowProc}};
  return classes;
}

// The pointer goes into the class vector and holds only until a class is registered or removed;
// copy what is needed before running a window procedure.
const WindowClass* FindClass(const std::u16string& name) {
  for (const auto& c : S().classes)
    if (SameClassName(c.name, name.c_str())) return &c;
  return nullptr;
}

HWND NewHandle() {
  State& s = S();
  // Bits 20..29 carry this process's number on the device, bits 1..19 a
  // counter, bit 0 stays clear.
  std::uint32_t slot = kernel::ProcessSlot() & 0x3FF;
  for (;;) {
    std::uint32_t n = s.nextHandle;
    // The counter runs from 1 to 0x7FFFF and wraps to 1, never 0, so that even process slot 0
    // cannot yield a null handle.
    s.nextHandle = s.nextHandle >= 0x7FFFF ? 1 : s.nextHandle + 1;
    // Slot 3 and counter 5 give 0x300000 | 0xA = 0x30000A. After a wrap the value may belong to a
    // window that still lives; the check below then moves on to the next counter.
    std::uint32_t value = (slot << 20) | (n << 1);
    if (!s.windows.count(value)) return HWND(value);
  }
}

std::u16string SafeText(LPCWSTR text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace

// Keeps the pointer, not a copy, so className must outlive the table; a string literal does. If a
// name is added twice, the earlier entry is the one found.
void RegisterSystemClass(const char16_t* className, WNDPROC proc) {
  SystemClasses().push_back(SystemClass{className, proc});
}

static const SystemClass* FindSystemClass(const std::u16string& className) {
  for (const SystemClass& c : SystemClasses())
    if (SameClassName(className, c.name)) return &c;
  return nullptr;
}

WNDPROC SystemClassProc(const std::u16string& className) {
  const SystemClass* c = FindSystemClass(className);
  return c ? c->proc : nullptr;
}

// The pointer lasts until DestroyWindow removes the record. Any message sent may destroy the
// window, so look the handle up again after SendMessageW instead of keeping the pointer.
Window* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  State& s = S();
  // Bit 0 is ignored: 0x30000B finds the window 0x30000A. A handle of value 1 becomes key 0, which
  // matches the empty cache and gives null.
  const std::uint32_t key = hwnd.value() & ~1u;
  if (key == s.lastFound) return s.last;
  auto it = s.windows.find(key);
  if (it == s.windows.end()) return nullptr;
  s.lastFound = key;
  s.last = it->second.get();
  return s.last;
}

// Returns a copy, so a caller may create or destroy windows while walking it.
std::vector<HWND> TopLevelWindows() {
  return S().zOrder;
}

HWND TopWindow() {
  const auto& z = S().zOrder;
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    Window* w = Find(*it);
    if (w && w->visible) return *it;
  }
  return nullptr;
}

namespace {

// The window comes forward with everything it owns, keeping their order.
void Raise(HWND hwnd) {
  Window* w = Find(hwnd);
  // Child windows are not in the z-order; they are drawn in the order of their parent's children
  // list.
  if (!w || w->parent) return;
  auto& z = S().zOrder;
  std::vector<HWND> moved;
  // The group is copied out before anything is removed, since remove_if leaves the tail
  // unspecified. With z-order A, B, D, C and D owned by A, raising A collects A, D and leaves B,
  // C, A, D.
  for (HWND h : z)
    if (IsSelfOrAncestor(hwnd, h)) moved.push_back(h);
  z.erase(std::remove_if(z.begin(), z.end(), [&](HWND h) { return IsSelfOrAncestor(hwnd, h); }), z.end());
  z.insert(z.end(), moved.begin(), moved.end());
  S().screenDirty = true;
}

}  // namespace

void BringToTop(HWND hwnd) {
  Raise(hwnd);
  // The window that takes the keys stays on top: no window brought forward
  // covers a running modal loop's (a message box without an owner, say).
  // A modal window itself stays over the loops it runs in, below those
  // that run inside it: a box over a dialog is drawn over it.
  const auto& modal = S().modal;
  auto it = std::find(modal.begin(), modal.end(), hwnd);
  // With loops D then M running, raising a plain window raises D and M after it, raising D raises
  // M again, and raising M raises nothing more. Going outermost first leaves the innermost loop's
  // window on top.
  for (it = it == modal.end() ? modal.begin() : std::next(it); it != modal.end(); ++it) Raise(*it);
}

void BeginModal(HWND hwnd) {
  S().modal.push_back(hwnd);
}

void EndModal(HWND hwnd) {
  auto& m = S().modal;
  // Searches from the inside out, so if a window was entered twice its latest entry goes. erase
  // needs a forward iterator, and next(it).base() is the one that points at the same element as
  // it.
  if (auto it = std::find(m.rbegin(), m.rend(), hwnd); it != m.rend()) m.erase(std::next(it).base());
}

// Passes over hidden windows and open popup menus as well as destroyed ones, so it can name a
// window further out than InnermostModal does.
HWND ModalWindow() {
  const auto& m = S().modal;
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (Window* w = Find(*it); w && w->visible && w->className != kPopupMenuClass) return *it;
  return nullptr;
}

// Skips only handles whose window is gone; a hidden window or a popup menu counts here.
HWND InnermostModal() {
  const auto& m = S().modal;
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (Find(*it)) return *it;
  return nullptr;
}

RECT ScreenRect(HWND hwnd) {
  RECT r{};
  Window* w = Find(hwnd);
  if (!w) return r;
  r = w->rect;
  // Only parents are added, not owners, because a top-level rectangle is already in screen pixels.
  // A child at (10,20)-(60,40) in a window at (0,26) comes out as (10,46)-(60,66).
  for (Window* p = Find(w->parent); p; p = Find(p->parent)) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  return r;
}

bool IsSelfOrAncestor(HWND ancestor, HWND hwnd) {
  // Climbs by parent first and by owner once there is no parent, so a button in an owned dialog
  // reaches the dialog and then the dialog's owner. A dead handle gives false, even when compared
  // with itself.
  for (Window* w = Find(hwnd); w; w = Find(w->parent ? w->parent : w->owner))
    if (w->hwnd == ancestor) return true;
  return false;
}

// A null or dead handle still marks the screen dirty, which is what InvalidateRect relies on for a
// null window.
void Invalidate(HWND hwnd) {
  if (Window* w = Find(hwnd)) w->dirty = true;
  S().screenDirty = true;
}

bool AnyInvalid() {
  return S().screenDirty;
}

void ValidateAll() {
  S().screenDirty = false;
  for (auto& [value, w] : S().windows) w->dirty = false;
}

// The last entry is read afresh on each pass because one call can remove several windows, the
// owned ones included. Built-in classes stay; only the program's own are cleared.
void DestroyAllWindows() {
  while (!S().zOrder.empty()) DestroyWindow(S().zOrder.back());
  S().classes.clear();
}

}  // namespace ce::core

using ce::core::Find;
using ce::core::Window;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  auto& s = ce::core::S();
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || ce::kernel::ShouldFail("RegisterClassW")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = ce::core::NameOrAtom(wc->lpszClassName);
  // Only registered classes are checked, so a program may register a built-in class's name;
  // CreateWindowExW then finds the program's class first.
  if (name.empty() || ce::core::FindClass(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ce::core::WindowClass c;
  c.name = name;
  c.wc = *wc;
  c.wc.lpszClassName = nullptr;  // the caller's string need not outlive the call
  c.wc.lpszMenuName = nullptr;
  c.atom = s.nextAtom++;
  s.classes.push_back(std::move(c));
  return s.classes.back().atom;
}

// Windows already made from the class keep working, since each holds its own copy of the name,
// procedure and brush. Built-in classes are not in this list and give FALSE.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  auto& classes = ce::core::S().classes;
  std::u16string name = ce::core::NameOrAtom(className);
  auto it = std::find_if(classes.begin(), classes.end(),
                         [&](const auto& c) { return ce::core::SameClassName(c.name, name.c_str()); });
  if (it == classes.end()) return FALSE;
  classes.erase(it);
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto& s = ce::core::S();
  if (ce::kernel::ShouldFail("CreateWindowExW")) return nullptr;
  std::u16string name = ce::core::NameOrAtom(className);
  WNDPROC proc = nullptr;
  HBRUSH background;
  // The window keeps its class's name as registered, whatever the letter
  // case asked for (a dialog template's class may come in capitals).
  if (const auto* c = ce::core::FindClass(name)) {
    name = c->name;
    proc = c->wc.lpfnWndProc;
    background = c->wc.hbrBackground;
  } else if (const auto* sc = ce::core::FindSystemClass(name)) {
    name = sc->name;
    proc = sc->proc;
  }
  if (!proc) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Window* parentWindow = Find(parent);
  // A null parent is allowed; a handle that names no live window is an error.
  if (parent && !parentWindow) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // WS_CHILD without a parent makes a top-level window, which goes into the z-order.
  bool child = (style & WS_CHILD) && parentWindow;

  auto w = std::make_unique<Window>();
  w->hwnd = ce::core::NewHandle();
  w->className = name;
  w->proc = proc;
  w->instance = instance;
  w->background = background;
  w->text = ce::core::SafeText(windowName);
  // The window starts hidden whatever was asked, so that the ShowWindow call at the end sees a
  // change and sends WM_SHOWWINDOW.
  w->style = style & ~WS_VISIBLE;
  w->enabled = !(style & WS_DISABLED);
  w->exStyle = exStyle;
  if (child) {
    w->parent = parent;
    // For a child the menu argument carries the control id that GetDlgItem looks for.
    w->id = static_cast<UINT_PTR>(menu.value());
  } else if (parentWindow) {
    // A top-level window made with a parent belongs to that window's
    // top-level ancestor.
    HWND owner = parent;
    while (Window* p = Find(owner)) {
      if (!p->parent) break;
      owner = p->parent;
    }
    w->owner = owner;
  }
  RECT work = ce::core::WorkArea();
  // Position is settled before size, as a default width or height reaches from x or y to the edge
  // of the work area. With a work area from 26 to 200, a default y and height become 26 and 174.
  if (x == CW_USEDEFAULT) x = child ? 0 : work.left;
  if (y == CW_USEDEFAULT) y = child ? 0 : work.top;
  if (width == CW_USEDEFAULT) width = child ? 0 : work.right - x;
  if (height == CW_USEDEFAULT) height = child ? 0 : work.bottom - y;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};

  HWND hwnd = w->hwnd;
  // The record enters the table before WM_CREATE is sent, so the procedure can already use its
  // handle. w is empty from here on.
  s.windows.emplace(hwnd.value(), std::move(w));
  if (child) {
    parentWindow->children.push_back(hwnd);
  } else {
    s.zOrder.push_back(hwnd);
    ce::kernel::PublishWindow(hwnd, name, ce::core::SafeText(windowName));
  }

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // An answer of -1 refuses the window. It is then torn down the normal way, so the procedure
  // still gets WM_DESTROY and WM_NCDESTROY.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!Find(hwnd)) return nullptr;  // destroyed while being created
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  ce::core::Invalidate(hwnd);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto& s = ce::core::S();
  Window* w = Find(hwnd);
  // The flag stops recursion: a procedure that calls DestroyWindow on its own window while
  // handling WM_DESTROY gets FALSE.
  if (!w || w->destroying) return FALSE;
  // Takes the handle as stored, with bit 0 clear, because the comparisons and the removal below
  // need the exact value.
  hwnd = w->hwnd;
  w->destroying = true;

  // What the window owns goes first, then the window, then its children.
  std::vector<HWND> owned;
  // Collected first, since each nested call changes the z-order; they are then destroyed topmost
  // first.
  for (HWND h : s.zOrder)
    if (Window* o = Find(h); o && o->owner == hwnd) owned.push_back(h);
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) DestroyWindow(*it);

  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  if ((w = Find(hwnd)) == nullptr) return TRUE;
  // A copy, because each child takes itself out of the parent's list as it is destroyed.
  std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyWindow(c);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);

  if ((w = Find(hwnd)) == nullptr) return TRUE;
  if (Window* p = Find(w->parent)) std::erase(p->children, hwnd);
  if (!w->parent) {
    std::erase(s.zOrder, hwnd);
    ce::kernel::UnpublishWindow(hwnd);
  }
  for (auto& [value, other] : s.windows)
    if (other->menuBar == hwnd) other->menuBar = nullptr;
  ce::core::OnWindowDestroyed(hwnd);
  // The record goes last: a control's state may still be in use by the
  // messages above.
  s.lastFound = 0;
  s.last = nullptr;
  // The entry leaves the table here, but the record is freed only when node goes out of scope at
  // the return. Code run by its destructor therefore no longer finds the window.
  auto node = s.windows.extract(hwnd.value());
  s.screenDirty = true;
  return TRUE;
}

// Searches the device's table of top-level windows, this process's first.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  // A class atom instead of a name is not kept in the device's table.
  if (className && IS_INTRESOURCE(className)) return nullptr;
  return ce::kernel::FindDeviceWindow(className, windowName).value_or(HWND());
}

BOOL IsWindow(HWND hwnd) {
  return Find(hwnd) != nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL wasVisible = w->visible;
  w->visible = cmdShow != SW_HIDE;
  if (w->visible)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  if (w->visible != static_cast<bool>(wasVisible)) SendMessageW(hwnd, WM_SHOWWINDOW, w->visible, 0);
  if (w->visible && !w->parent) ce::core::OnWindowShown(hwnd);
  ce::core::Invalidate(hwnd);
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!Find(hwnd)) return FALSE;
  // Draws the whole screen at once if anything at all is dirty, not just this window.
  if (ce::core::AnyInvalid()) ce::core::RenderScreen();
  return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
  // A window counts as visible only if all its parents are too; owners are not asked.
  for (Window* w = Find(hwnd); w; w = Find(w->parent))
    if (!w->visible) return FALSE;
  // The loop also ends at once for a dead handle, so this tells that case from a fully visible
  // chain.
  return Find(hwnd) != nullptr;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = !w->enabled;
  w->enabled = enable != 0;
  if (w->enabled)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  // Equal values mean a change: disabled before (true) and enabled now (true), or enabled before
  // (false) and disabled now (false).
  if (static_cast<bool>(wasDisabled) == w->enabled) SendMessageW(hwnd, WM_ENABLE, w->enabled, 0);
  ce::core::Invalidate(hwnd);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->enabled;
}

// No border or caption is taken off: a window at (10,20)-(60,40) has the client area
// (0,0)-(50,20).
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!Find(hwnd) || !rect) return FALSE;
  *rect = ce::core::ScreenRect(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // Sent even when only the position changed. Width goes in the low word and height in the high
  // one: 176 by 200 is 0x00C800B0.
  SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(std::max(width, 0), std::max(height, 0)));
  ce::core::Invalidate(hwnd);
  return TRUE;
}

// The rectangle is ignored and the whole window marked; a null window asks for the screen to be
// redrawn.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (hwnd && !Find(hwnd)) return FALSE;
  ce::core::Invalidate(hwnd);
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* w = Find(dialog);
  if (!w) return nullptr;
  // Looks at direct children only, and the first created wins when ids repeat. The id is cut to 16
  // bits, so -1 finds a control whose id is 0xFFFF.
  for (HWND c : w->children)
    if (Window* child = Find(c); child && child->id == static_cast<UINT_PTR>(static_cast<WORD>(id))) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  // A top-level window gives 0 here, even if an id was set through GWL_ID.
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // Goes through the window's procedure, so a control can handle its own text; the result is
  // whatever the procedure answers.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max) {
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max) {
  Window* w = Find(hwnd);
  if (!w || !buffer || max <= 0) return 0;
  // max counts the terminating null: with max 5, "SysListView32" is cut to "SysL" and 4 is
  // returned.
  size_t n = std::min<size_t>(w->className.size(), static_cast<size_t>(max - 1));
  std::copy_n(w->className.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      // Visibility is taken from the visible field, as SetWindowLongPtrW strips the bit from
      // style.
      return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
      return w->exStyle;
    case GWL_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWL_USERDATA:
      return w->userData;
    case DWL_MSGRESULT:
      return w->dialogResult;
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      // Writing a style cannot show or hide the window; that is left to ShowWindow, which also
      // sends the message.
      w->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
      break;
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWL_ID:
      w->id = static_cast<UINT_PTR>(value);
      break;
    case GWL_USERDATA:
      w->userData = value;
      break;
    case DWL_MSGRESULT:
      w->dialogResult = value;
      break;
    default:
      return 0;
  }
  ce::core::Invalidate(hwnd);
  return old;
}
