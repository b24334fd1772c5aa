// The headless `state` answer: this process's windows, focus, cursor,
// message box, soft keys, open popup menu, the first list view (read
// through its own messages), the open dialog and the first tree view of the
// foreground window.
#include "platform/display/state.h"

#include <nlohmann/json.hpp>

#include "platform/controls/commctrl.h"
#include "platform/controls/edit.h"
#include "platform/controls/messagebox.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/static.h"
#include "platform/controls/treeview.h"
#include "platform/core/dialog.h"
#include "platform/core/gdi.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/text/crt.h"

namespace ce::display {
namespace {

using nlohmann::json;

// Window text goes through here before it enters the JSON, because dump() throws on a string that
// is not valid UTF-8.
std::string Utf8(const std::u16string& s) {
  return ToUtf8(s);
}

// Searches depth first, the window itself before its children, so the result is the first match in
// child order. A handle that core::Find does not know ends that branch with null.
HWND FindListView(HWND hwnd) {
  core::Window* w = core::Find(hwnd);
  if (!w) return nullptr;
  if (_wcsicmp(w->className.c_str(), WC_LISTVIEWW) == 0) return hwnd;  // class names ignore case
  for (HWND c : w->children)
    if (HWND found = FindListView(c)) return found;
  return nullptr;
}

json DescribeList(HWND list) {
  json columns = json::array();
  for (int i = 0;; ++i) {
    WCHAR text[260] = {};
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = 260;
    if (!SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&col))) break;
    int align = col.fmt & LVCFMT_JUSTIFYMASK;
    columns.push_back({{"text", Utf8(text)},
                       {"width", col.cx},
                       {"align", align == LVCFMT_RIGHT    ? "right"
                                 : align == LVCFMT_CENTER ? "center"
                                                          : "left"}});
  }
  json rows = json::array();
  json checked = json::array();
  auto count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT r = 0; r < count; ++r) {
    json row = json::array();
    for (size_t c = 0; c < columns.size(); ++c) {
      WCHAR text[1024] = {};
      LVITEMW item{};
      item.iSubItem = static_cast<int>(c);
      item.pszText = text;
      item.cchTextMax = 1024;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
      row.push_back(Utf8(text));
    }
    rows.push_back(std::move(row));
    if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2))
      checked.push_back(r);
  }
  auto selected = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  return {{"columns", columns}, {"rows", rows}, {"selected", selected}, {"checked", checked}};
}

HWND FindTreeView(HWND hwnd) {
  core::Window* w = core::Find(hwnd);
  if (!w) return nullptr;
  if (_wcsicmp(w->className.c_str(), WC_TREEVIEWW) == 0) return hwnd;
  for (HWND c : w->children)
    if (HWND found = FindTreeView(c)) return found;
  return nullptr;
}

// The selection is reported as an index into `items`, not as a tree handle, and stays -1 when no
// visible row is selected.
json DescribeTree(HWND tree) {
  json items = json::array();
  int selected = -1;
  for (const controls::TreeRow& row : controls::VisibleTreeRows(tree)) {
    // Taken before the row is appended, so the size is this row's own index: with two rows already
    // stored, the third gets 2.
    if (row.selected) selected = static_cast<int>(items.size());
    items.push_back({{"text", Utf8(row.text)}, {"level", row.level}, {"expanded", row.expanded}});
  }
  return {{"items", items}, {"selected", selected}};
}

json DescribeDialog(const core::OpenDialogInfo& dialog) {
  // Stays null for a dialog without a template id; otherwise it is a number for an ordinal and a
  // string for a name, so a reader has to accept all three.
  json id = nullptr;
  if (dialog.templateId)
    id = dialog.templateId->isOrdinal() ? json(dialog.templateId->ordinal())
                                        : json(Utf8(dialog.templateId->name()));
  json controls = json::array();
  for (const core::DialogControl& c : dialog.controls) {
    json control = {{"class", Utf8(c.className)}, {"id", c.id}};
    // Texts of statics and of plain edits; a password field's never.
    core::Window* w = core::Find(GetDlgItem(dialog.hwnd, c.id));
    bool isStatic = _wcsicmp(c.className.c_str(), WC_STATICW) == 0;
    // The style is read from the live window, so an edit whose window is not found counts as not
    // plain and its text is withheld. Such controls have no "text" key at all, which differs from
    // an empty text.
    bool isPlainEdit = _wcsicmp(c.className.c_str(), WC_EDITW) == 0 && w && !(w->style & ES_PASSWORD);
    if (w && (isStatic || isPlainEdit)) control["text"] = Utf8(w->text);
    controls.push_back(std::move(control));
  }
  return {{"id", id}, {"controls", controls}};
}

}  // namespace

std::string DescribeState() {
  json state;
  json windows = json::array();
  HWND list;
  for (HWND hwnd : core::TopLevelWindows()) {
    core::Window* w = core::Find(hwnd);
    if (!w) continue;
    windows.push_back({{"class", Utf8(w->className)}, {"title", Utf8(w->text)}, {"visible", w->visible}});
    if (!list) list = FindListView(hwnd);
  }
  state["windows"] = windows;
  core::Window* fg = core::Find(GetForegroundWindow());
  state["foreground"] = fg ? json(Utf8(fg->text)) : json(nullptr);
  state["activations"] = core::Activations();
  core::Window* focus = core::Find(GetFocus());
  state["focus"] = focus ? json({{"class", Utf8(focus->className)}, {"id", focus->parent ? focus->id : 0}})
                         : json(nullptr);
  state["cursor"] = core::IsWaitCursor(GetCursor()) ? "wait" : "arrow";
  if (auto box = controls::OpenMessageBox())
    state["messagebox"] = {{"text", Utf8(box->text)}, {"caption", Utf8(box->caption)}};
  else
    state["messagebox"] = nullptr;
  if (auto keys = core::ShownSoftKeys())
    state["softkeys"] = {{"left", Utf8(keys->left)}, {"right", Utf8(keys->right)}};
  else
    state["softkeys"] = nullptr;
  const char16_t* mode = core::ShownTextMode();
  state["textmode"] = mode ? json(Utf8(mode)) : json(nullptr);
  if (auto items = controls::OpenPopupItems()) {
    json texts = json::array();
    for (const auto& text : *items) texts.push_back(Utf8(text));
    state["menu"] = texts;
  } else {
    state["menu"] = nullptr;
  }
  state["list"] = list ? DescribeList(list) : json(nullptr);
  auto dialog = core::OpenDialog();
  state["dialog"] = dialog ? DescribeDialog(*dialog) : json(nullptr);
  HWND tree = FindTreeView(GetForegroundWindow());
  state["tree"] = tree ? DescribeTree(tree) : json(nullptr);
  return state.dump();
}

}  // namespace ce::display
