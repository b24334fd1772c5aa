// Graphics objects and cursors as the window system sees them: stock
// objects, fonts (their cell size for the cells, their request for the
// pixels) and the current cursor. Internal to the platform.
#pragma once

#include "platform/core/cells.h"
#include "platform/core/winuser.h"
#include "platform/pixels/font.h"

namespace ce::core {

struct CellSize {
  int width;
  int height;
};
// The glyph size of a font made by CreateFontIndirectW; 5 x 12 for a null
// or unknown font and for fields left 0.
CellSize FontCellSize(HFONT font);
// What the font asks for in pixels: its height, average width and weight
// as LOGFONTW gives them; the 12-pixel system font for a null or unknown
// handle.
display::FontRequest FontRequestOf(HFONT font);

// The colour that a brush paints, or nullopt-like Color::White for unknown.
display::Color BrushColor(HBRUSH brush, bool* paints);

bool IsWaitCursor(HCURSOR cursor);
void ResetCursor();  // back to the arrow (test fixtures)

}  // namespace ce::core
