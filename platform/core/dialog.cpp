// DialogBoxIndirectParamW, EndDialog and the default dialog window. A
// dialog is built in this order: rectangles, controls, WM_SETFONT,
// WM_INITDIALOG, focus; then the platform's modal loop (modal.h) disables
// the owner and runs until EndDialog, which only records the result. The
// loop destroys the dialog and enables the owner again; the focus is given
// back here.
// The dialog procedure sees every message of the dialog window after
// WM_CREATE. The BACK key reaching the dialog presses its soft key
// captioned Back when its bar has one (so it ends the dialog as that key
// does), else becomes WM_COMMAND IDCANCEL, as IsDialogMessage makes of it;
// unless the focused control asks for it (WM_GETDLGCODE answering
// DLGC_WANTMESSAGE: an edit with text in it, where BACK erases). No other
// key is translated (there is no default push button on the device). Left out: DS_ABSALIGN and the other
// placement styles but DS_CENTER, custom dialog classes, template menus.
#include "platform/core/dialog.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/canvas.h"
#include "platform/core/modal.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/kernel/fault.h"
#include "platform/res/dialog.h"
#include "platform/text/crt.h"

namespace ce::core {
namespace {

// The bound for a template that lies in no module's resources: the device
// reads such a template as far as it says, trusting its caller.
constexpr size_t kLooseTemplateBound = 64 * 1024;

struct Modal {
  HWND hwnd;
  ModalLoop loop;
  std::optional<res::ResourceId> templateId;
};

struct DialogData : WindowData {
  DLGPROC proc = nullptr;
  Modal* modal = nullptr;
  bool ready = false;  // the procedure is called from WM_SETFONT on
};

struct CreateParams {
  DLGPROC proc;
  Modal* modal;
};

std::vector<Modal*>& Running() {
  static std::vector<Modal*> running;
  return running;
}

int Scale(int dlu, int numerator, int denominator) {
  long v = static_cast<long>(dlu) * numerator;
  long half = denominator / 2;
  return static_cast<int>(v >= 0 ? (v + half) / denominator : -((-v + half) / denominator));
}

// The template's bytes: the rest of the resource it lies in, or a fixed
// bound for one that lies in none.
std::span<const std::byte> TemplateBytes(const void* p) {
  const auto* start = static_cast<const std::byte*>(p);
  if (auto span = res::ResourceSpanContaining(p)) {
    auto offset = static_cast<size_t>(start - span->data());
    return span->subspan(offset);
  }
  return std::span<const std::byte>(start, kLooseTemplateBound);
}

// The RT_DIALOG resource that holds the template, looked for in the given
// module and in the program's own.
std::optional<res::ResourceId> TemplateId(HINSTANCE instance, const void* p) {
  auto span = res::ResourceSpanContaining(p);
  if (!span) return std::nullopt;
  for (HINSTANCE h : {instance, HINSTANCE()}) {
    const res::Module* module = res::ModuleFor(h);
    if (!module) continue;
    for (const res::Resource& r : module->resources())
      if (r.data.data() == span->data() && r.type == res::ResourceId(5)) return r.name;  // RT_DIALOG
  }
  return std::nullopt;
}

HFONT DialogFont(const res::DialogTemplate& t) {
  if (!(t.style & DS_SETFONT)) return HFONT(GetStockObject(SYSTEM_FONT));
  // Every font draws in the display's cell; the face and size are kept so
  // that WM_GETFONT gives back what the template asked for.
  static std::map<std::pair<WORD, std::u16string>, HFONT> fonts;
  auto key = std::make_pair(t.pointSize, t.faceName);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  LOGFONTW lf{};
  lf.lfWeight = FW_NORMAL;
  size_t n = std::min<size_t>(t.faceName.size(), LF_FACESIZE - 1);
  std::copy_n(t.faceName.data(), n, lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  fonts.emplace(key, font);
  return font;
}

RECT PlaceDialog(const res::DialogTemplate& t) {
  RECT work = WorkArea();
  int workWidth = work.right - work.left;
  int workHeight = work.bottom - work.top;
  int width = std::clamp(DialogUnitsToPixelsX(t.cx), 0, workWidth);
  int height = std::clamp(DialogUnitsToPixelsY(t.cy), 0, workHeight);
  int x = DialogUnitsToPixelsX(t.x);
  int y = DialogUnitsToPixelsY(t.y);
  if (t.style & DS_CENTER) {
    x = (workWidth - width) / 2;
    y = (workHeight - height) / 2;
  }
  x = std::clamp(x, 0, workWidth - width);
  y = std::clamp(y, 0, workHeight - height);
  return RECT{work.left + x, work.top + y, work.left + x + width, work.top + y + height};
}

// The first control that is visible, enabled and a tab stop, or null.
HWND FirstTabStop(HWND dialog) {
  Window* w = Find(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* child = Find(c);
    if (child && child->visible && child->enabled && !(child->style & WS_DISABLED) &&
        (child->style & WS_TABSTOP))
      return c;
  }
  return nullptr;
}

bool IsDisabledTree(HWND hwnd) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent))
    if (!w->enabled) return true;
  return false;
}

// A BACK key meant for the dialog: aimed at it or its controls, or at a
// window the dialog keeps disabled.
bool IsBackForDialog(const MSG& msg, HWND dialog) {
  if ((msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) || msg.wParam != VK_TBACK) return false;
  return !msg.hwnd || IsSelfOrAncestor(dialog, msg.hwnd) || IsDisabledTree(msg.hwnd);
}

// The focused control of the dialog when it takes the key itself, else null.
HWND ControlWantingKey(HWND dialog, const MSG& msg) {
  HWND focus = GetFocus();
  if (!focus || focus == dialog || !IsSelfOrAncestor(dialog, focus)) return nullptr;
  MSG copy = msg;
  LRESULT code = SendMessageW(focus, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&copy));
  return (code & DLGC_WANTMESSAGE) ? focus : HWND();
}

// The BACK key for the dialog itself: its Back soft key, else IDCANCEL.
void PressBack(HWND dialog) {
  Window* w = Find(dialog);
  HWND bar = w && Find(w->menuBar) ? w->menuBar : HWND();
  if (UINT soft = bar ? static_cast<UINT>(SendMessageW(bar, kMsgBackSoftKey, 0, 0)) : 0) {
    SendMessageW(bar, WM_KEYDOWN, soft, 0);
    return;
  }
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

INT_PTR RunDialog(HINSTANCE instance, const res::DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM init,
                  std::optional<res::ResourceId> templateId) {
  Modal modal;
  modal.templateId = std::move(templateId);
  HWND previousFocus = GetFocus();
  HWND previousForeground = GetForegroundWindow();

  RECT r = PlaceDialog(t);
  CreateParams params{proc, &modal};
  DWORD style = (t.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND dialog = CreateWindowExW(t.exStyle, kDialogClass, t.title.c_str(), style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, owner, nullptr, instance, &params);
  if (!dialog) return -1;
  modal.hwnd = dialog;

  for (const res::DialogItemTemplate& item : t.items) {
    HWND control = CreateWindowExW(
        item.exStyle, item.className.c_str(), item.title.c_str(), item.style | WS_CHILD,
        DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y), DialogUnitsToPixelsX(item.cx),
        DialogUnitsToPixelsY(item.cy), dialog, HMENU(item.id), instance,
        item.creationData.empty() ? nullptr : const_cast<std::byte*>(item.creationData.data()));
    if (!control) {
      DestroyWindow(dialog);
      return -1;
    }
  }

  HFONT font = DialogFont(t);
  if (DialogData* d = DataOf<DialogData>(dialog)) d->ready = true;
  SendMessageW(dialog, WM_SETFONT, static_cast<WPARAM>(font.value()), FALSE);
  if (Window* w = Find(dialog))
    for (HWND c : std::vector<HWND>(w->children))
      SendMessageW(c, WM_SETFONT, static_cast<WPARAM>(font.value()), FALSE);

  Running().push_back(&modal);
  HWND first = FirstTabStop(dialog);
  INT_PTR wantsFocus = SendMessageW(dialog, WM_INITDIALOG, static_cast<WPARAM>(first.value()), init);
  if (IsWindow(dialog) && !modal.loop.ended) {
    if (wantsFocus && first && IsWindow(first)) SetFocus(first);
    // Otherwise the dialog window itself has the focus, as its activation
    // gives it, unless the procedure put it on one of the controls.
    else if (!GetFocus() || !IsSelfOrAncestor(dialog, GetFocus()))
      SetFocus(dialog);
  }
  modal.loop.window = dialog;
  modal.loop.disable = IsWindow(dialog) ? Find(dialog)->owner : HWND();
  modal.loop.filter = [dialog](const MSG& msg) {
    if (!IsBackForDialog(msg, dialog)) return false;
    if (HWND control = ControlWantingKey(dialog, msg)) {
      SendMessageW(control, msg.message, msg.wParam, msg.lParam);
      return true;
    }
    if (msg.message == WM_KEYDOWN) PressBack(dialog);
    return true;
  };
  RunModalLoop(modal.loop);
  std::erase(Running(), &modal);
  if (previousForeground && IsWindow(previousForeground) && !GetForegroundWindow())
    SetForegroundWindow(previousForeground);
  if (previousFocus && IsWindow(previousFocus) && !GetFocus()) SetFocus(previousFocus);
  return modal.loop.result;
}

}  // namespace

int DialogUnitsToPixelsX(int dlu) {
  return Scale(dlu, 37, 20);
}
int DialogUnitsToPixelsY(int dlu) {
  return Scale(dlu, 7, 4);
}

std::optional<OpenDialogInfo> OpenDialog() {
  if (Running().empty()) return std::nullopt;
  const Modal* modal = Running().back();
  OpenDialogInfo info;
  info.hwnd = modal->hwnd;
  info.templateId = modal->templateId;
  if (Window* w = Find(modal->hwnd))
    for (HWND c : w->children)
      if (Window* child = Find(c))
        info.controls.push_back(DialogControl{child->className, static_cast<int>(child->id)});
  return info;
}

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const auto* params = cs ? static_cast<const CreateParams*>(cs->lpCreateParams) : nullptr;
    Window* w = Find(hwnd);
    if (!params || !w) return -1;  // only the dialog manager makes dialogs
    auto data = std::make_unique<DialogData>();
    data->proc = params->proc;
    data->modal = params->modal;
    w->data = std::move(data);
    return 0;
  }
  DialogData* d = DataOf<DialogData>(hwnd);
  if (d && d->ready && d->proc) {
    INT_PTR handled = d->proc(hwnd, msg, wParam, lParam);
    if (msg == WM_INITDIALOG) return handled;
    if (handled) {
      Window* w = Find(hwnd);
      return w ? w->dialogResult : 0;
    }
  }
  // The default dialog processing.
  switch (msg) {
    case WM_CLOSE:
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      auto* canvas = reinterpret_cast<display::Canvas*>(wParam);
      RECT client{};
      GetClientRect(hwnd, &client);
      if (canvas) canvas->fill(client, display::Style{display::Color::Black, display::Color::White});
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::core

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
  if (!dialogTemplate || !proc || ce::kernel::ShouldFail("DialogBoxIndirectParamW")) return -1;
  if (owner && !IsWindow(owner)) return -1;
  std::optional<ce::res::DialogTemplate> t = ce::res::ParseDialog(ce::core::TemplateBytes(dialogTemplate));
  if (!t) return -1;
  if (!t->className.empty() && _wcsicmp(t->className.c_str(), ce::core::kDialogClass) != 0) return -1;
  return ce::core::RunDialog(instance, *t, owner, proc, initParam,
                             ce::core::TemplateId(instance, dialogTemplate));
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto* d = ce::core::DataOf<ce::core::DialogData>(dialog);
  if (!d || !d->modal) return FALSE;
  d->modal->loop.End(result);
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the loop to see it
  return TRUE;
}
