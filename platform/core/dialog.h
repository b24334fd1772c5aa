// The dialog manager: DialogBoxIndirectParamW builds a modal dialog from a
// standard dialog template and runs its loop until EndDialog. Dialog units
// become pixels with fixed base units chosen for the 176-pixel screen:
// horizontally 7.4 pixels (x = dlu * 37 / 20, rounded), so a 95-unit dialog
// spans the whole width, and vertically 14 pixels (y = dlu * 7 / 4,
// rounded), so a 109-unit dialog fits the work area. The dialog is placed
// in the work area at the template's position and kept inside it. Only the
// default dialog class ("Dialog") is supported: a template naming another
// class cannot be created. Template menus are ignored (the device has none).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/winuser.h"
#include "platform/res/module.h"

namespace ce::core {

// The default dialog class.
inline constexpr char16_t kDialogClass[] = u"Dialog";

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

int DialogUnitsToPixelsX(int dlu);
int DialogUnitsToPixelsY(int dlu);

struct DialogControl {
  std::u16string className;
  int id = 0;
};

struct OpenDialogInfo {
  HWND hwnd;
  // The RT_DIALOG resource the template came from; nothing when the
  // template was not a module's resource.
  std::optional<res::ResourceId> templateId;
  std::vector<DialogControl> controls;
};

// The innermost modal dialog running now.
std::optional<OpenDialogInfo> OpenDialog();

}  // namespace ce::core
