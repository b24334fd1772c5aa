// Stock objects, fonts and cursors. A font is its LOGFONTW: its glyph
// size for the cells, its request for the pixels; a brush is its colour.
#include "platform/core/gdi.h"

#include <vector>

#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/kernel/kernel.h"
#include "platform/res/icon.h"

namespace ce::core {
namespace {

constexpr std::uint32_t kStockBase = 0x7F000000;  // stock object n is kStockBase + 2n
constexpr std::uint32_t kFontBase = 0x7E000000;   // font n is kFontBase + 2n

struct Gdi {
  std::vector<LOGFONTW> fonts;
  HCURSOR cursor = HCURSOR(32512u << 1);  // the arrow
};

Gdi& G() {
  static Gdi g;
  return g;
}

}  // namespace

CellSize FontCellSize(HFONT font) {
  CellSize size{display::kCellWidth, display::kCellHeight};
  std::uint32_t v = font.value();
  if (v < kFontBase || v >= kStockBase) return size;
  size_t index = (v - kFontBase) >> 1;
  if (index >= G().fonts.size()) return size;
  const LOGFONTW& lf = G().fonts[index];
  if (lf.lfWidth > 0) size.width = lf.lfWidth;
  if (lf.lfHeight != 0) size.height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  return size;
}

display::FontSpec FontSpecOf(HFONT font) {
  display::FontSpec spec;
  std::uint32_t v = font.value();
  if (v < kFontBase || v >= kStockBase) return spec;
  size_t index = (v - kFontBase) >> 1;
  if (index >= G().fonts.size()) return spec;
  const LOGFONTW& lf = G().fonts[index];
  // Heights beyond a screen's are no font anyone can read; they keep the
  // default rather than ask FreeType for a giant.
  if (lf.lfHeight != 0 && lf.lfHeight > -400 && lf.lfHeight < 400) spec.height = lf.lfHeight;
  if (lf.lfWidth > 0 && lf.lfWidth < 400) spec.width = lf.lfWidth;
  spec.bold = lf.lfWeight >= 600;
  return spec;
}

display::Color BrushColor(HBRUSH brush, bool* paints) {
  *paints = true;
  switch (brush.value()) {
    case kStockBase + 2 * WHITE_BRUSH:
      return display::Color::White;
    case kStockBase + 2 * LTGRAY_BRUSH:
      return display::Color::Silver;
    case kStockBase + 2 * GRAY_BRUSH:
      return display::Color::Grey;
    case kStockBase + 2 * DKGRAY_BRUSH:
      return display::Color::Grey;
    case kStockBase + 2 * BLACK_BRUSH:
      return display::Color::Black;
    default:
      *paints = false;
      return display::Color::White;
  }
}

bool IsWaitCursor(HCURSOR cursor) {
  return cursor.value() == (32514u << 1);
}

void ResetCursor() {
  G().cursor = HCURSOR(32512u << 1);
}

}  // namespace ce::core

HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object > 17) return nullptr;
  return HGDIOBJ(ce::core::kStockBase + 2u * static_cast<std::uint32_t>(object));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto& fonts = ce::core::G().fonts;
  fonts.push_back(*font);
  return HFONT(ce::core::kFontBase + 2u * static_cast<std::uint32_t>(fonts.size() - 1));
}

BOOL DeleteObject(HGDIOBJ object) {
  return object ? TRUE : FALSE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name)) return nullptr;  // the module holds no cursors
  auto id = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(name));
  if (id < 32512 || id > 32515) return nullptr;
  return HCURSOR(id << 1);
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = ce::core::G().cursor;
  ce::core::G().cursor = cursor;
  // The title bar shows the wait cursor. It must be seen at once: the
  // caller is about to keep the thread busy, with no idle time to draw in.
  if (cursor != old) {
    ce::core::Invalidate(nullptr);
    ce::core::RenderScreen();
  }
  return old;
}

HCURSOR GetCursor() {
  return ce::core::G().cursor;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT /*flags*/) {
  // Only icons of a loaded module: no bitmaps, cursors or system images.
  if (type != IMAGE_ICON) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return HANDLE(ce::res::LoadIcon(instance, name, cx, cy));
}
