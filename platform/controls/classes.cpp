// The controls' built-in window classes, which need no RegisterClassW, and
// their part of a platform reset, handed to the window core before main.
// The layer links with -u ce_controls_registered, so this file is always
// linked in and its registration always runs.
#include "platform/controls/commctrl.h"
#include "platform/controls/edit.h"
#include "platform/controls/listview.h"
#include "platform/controls/menus.h"
#include "platform/controls/messagebox.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/softkeybar.h"
#include "platform/controls/static.h"
#include "platform/controls/treeview.h"
#include "platform/core/reset.h"
#include "platform/core/window.h"

namespace {

bool Register() {
  using namespace ce;
  core::RegisterSystemClass(WC_LISTVIEWW, controls::ListViewProc);
  core::RegisterSystemClass(WC_TREEVIEWW, controls::TreeViewProc);
  core::RegisterSystemClass(controls::kSoftKeyBarClass, controls::SoftKeyBarProc);
  core::RegisterSystemClass(core::kPopupMenuClass, controls::PopupMenuProc);
  core::RegisterSystemClass(WC_STATICW, controls::StaticProc);
  core::RegisterSystemClass(WC_EDITW, controls::EditProc);
  core::RegisterSystemClass(PROGRESS_CLASSW, controls::ProgressBarProc);
  core::AddResetStep(controls::ResetMessageBoxes);
  core::AddResetStep(controls::ResetMenus);
  return true;
}

}  // namespace

extern "C" const bool ce_controls_registered = Register();
