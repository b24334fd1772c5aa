// The built-in window classes, which need no registration. Class names
// compare without regard to ASCII case.
#include "platform/controls/commctrl.h"
#include "platform/controls/edit.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/softkeybar.h"
#include "platform/controls/static.h"
#include "platform/controls/treeview.h"
#include "platform/core/dialog.h"
#include "platform/core/window.h"
#include "platform/text/crt.h"

namespace ce::core {

WNDPROC SystemClassProc(const std::u16string& className) {
  struct Entry {
    const char16_t* name;
    WNDPROC proc;
  };
  static const Entry kClasses[] = {
      {WC_LISTVIEWW, controls::ListViewProc},
      {WC_TREEVIEWW, controls::TreeViewProc},
      {controls::kSoftKeyBarClass, controls::SoftKeyBarProc},
      {kPopupMenuClass, controls::PopupMenuProc},
      {kDialogClass, DialogWindowProc},
      {WC_STATICW, controls::StaticProc},
      {WC_EDITW, controls::EditProc},
  };
  for (const auto& e : kClasses)
    if (_wcsicmp(e.name, className.c_str()) == 0) return e.proc;
  return nullptr;
}

}  // namespace ce::core
