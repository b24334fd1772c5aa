// Dialog templates in the standard form (DLGTEMPLATE and DLGITEMTEMPLATE):
// the menu, class and title arrays on WORD boundaries, the DS_SETFONT font,
// and each control on a DWORD boundary counted from the template's start.
// The extended form (DLGTEMPLATEEX) is rejected, not read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ce::res {

// A name given in a template as an ordinal (0xFFFF and a WORD) is written
// "#n", the usual text form of a numeric resource name; the predefined
// control classes 0x80 to 0x85 become their class names instead.
struct DialogItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::u16string className;  // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" or as given
  std::u16string title;
  std::vector<std::byte> creationData;  // the bytes after the length word
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  std::u16string menu;       // empty: no menu
  std::u16string className;  // empty: the default dialog class
  std::u16string title;
  WORD pointSize = 0;  // with faceName, only when DS_SETFONT is set
  std::u16string faceName;
  std::vector<DialogItemTemplate> items;
};

// Nothing for the extended form, a truncated template, a missing
// terminator, creation data running past the end, or a control class
// ordinal outside the predefined ones.
std::optional<DialogTemplate> ParseDialog(std::span<const std::byte> bytes);

}  // namespace ce::res
