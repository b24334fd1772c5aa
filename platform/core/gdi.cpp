// Stock objects, fonts and cursors. A font is its LOGFONTW: its glyph
// size for the cells, its request for the pixels; a brush is its colour.
#include "platform/core/gdi.h"

#include <vector>

#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "platform/kernel/kernel.h"
#include "platform/res/icon.h"
#include "platform/text/convert.h"

namespace ce::core {
namespace {

constexpr std::uint32_t kStockBase = 0x7F000000;  // stock object n is kStockBase + 2n
constexpr std::uint32_t kFontBase = 0x7E000000;   // font n is kFontBase + 2n

constexpr std::uint32_t kDcBase = 0x7D000000;  // DC n is kDcBase + 2n
constexpr size_t kMaxDcs = 4096;               // DCs that may be held at once

struct Dc {
  bool used = false;
  HWND hwnd;
  HFONT font;  // null: the system font
};

struct Gdi {
  std::vector<LOGFONTW> fonts;
  std::vector<Dc> dcs;
  HCURSOR cursor = HCURSOR(32512u << 1);  // the arrow
};

Gdi& G() {
  static Gdi g;
  return g;
}

Dc* FindDc(HDC dc) {
  std::uint32_t v = dc.value();
  if (v < kDcBase || v >= kFontBase || (v & 1)) return nullptr;
  size_t index = (v - kDcBase) >> 1;
  if (index >= G().dcs.size() || !G().dcs[index].used) return nullptr;
  return &G().dcs[index];
}

bool IsFont(HGDIOBJ object) {
  std::uint32_t v = object.value();
  return v >= kFontBase && v < kStockBase && ((v - kFontBase) >> 1) < G().fonts.size();
}

const display::Font& DcFont(const Dc& dc) {
  return display::Font::Get(FontRequestOf(dc.font));
}

// UTF-16 units as characters, a surrogate pair as one.
std::u16string_view Units(LPCWSTR text, int count) {
  return std::u16string_view(text, static_cast<size_t>(count));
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

display::FontRequest FontRequestOf(HFONT font) {
  display::FontRequest request;
  std::uint32_t v = font.value();
  if (v < kFontBase || v >= kStockBase) return request;
  size_t index = (v - kFontBase) >> 1;
  if (index >= G().fonts.size()) return request;
  const LOGFONTW& lf = G().fonts[index];
  // Heights beyond a screen's are no font anyone can read; they keep the
  // default rather than ask FreeType for a giant.
  if (lf.lfHeight != 0 && lf.lfHeight > -400 && lf.lfHeight < 400) request.height = lf.lfHeight;
  if (lf.lfWidth > 0 && lf.lfWidth < 400) request.width = lf.lfWidth;
  request.bold = lf.lfWeight >= 600;
  request.fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
  return request;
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

HDC GetDC(HWND hwnd) {
  if (hwnd && !ce::core::Find(hwnd)) return nullptr;
  auto& dcs = ce::core::G().dcs;
  size_t index = 0;
  while (index < dcs.size() && dcs[index].used) ++index;
  if (index == dcs.size()) {
    if (dcs.size() >= ce::core::kMaxDcs) return nullptr;
    dcs.emplace_back();
  }
  dcs[index] = ce::core::Dc{true, hwnd, HFONT()};
  return HDC(ce::core::kDcBase + 2u * static_cast<std::uint32_t>(index));
}

int ReleaseDC(HWND, HDC dc) {
  ce::core::Dc* d = ce::core::FindDc(dc);
  if (!d) return 0;
  *d = ce::core::Dc{};
  return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  ce::core::Dc* d = ce::core::FindDc(dc);
  if (!d) return nullptr;
  // Fonts are the one kind of object that changes what a DC measures; the
  // stock system font stands for the DC's first font.
  const bool systemFont = object == GetStockObject(SYSTEM_FONT);
  if (!systemFont && !ce::core::IsFont(object)) return nullptr;
  HGDIOBJ old = d->font ? HGDIOBJ(d->font) : GetStockObject(SYSTEM_FONT);
  d->font = systemFont ? HFONT() : HFONT(object);
  return old;
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, LPSIZE size) {
  ce::core::Dc* d = ce::core::FindDc(dc);
  if (!d || count < 0 || (count > 0 && !text)) return FALSE;
  const ce::display::Font& font = ce::core::DcFont(*d);
  std::u16string_view s = count > 0 ? ce::core::Units(text, count) : std::u16string_view();
  int width = 0;
  int fitted = 0;
  bool fits = true;
  for (size_t i = 0; i < s.size();) {
    const size_t first = i;
    width += font.advance(ce::text::NextChar(s, i));
    // Each unit's entry is the extent up to the end of its character.
    for (size_t k = first; k < i; ++k)
      if (dx) dx[k] = width;
    if (fits && maxExtent >= 0 && width > maxExtent) fits = false;
    if (fits) fitted += static_cast<int>(i - first);
  }
  if (fit) *fit = fitted;
  if (size) {
    size->cx = width;
    size->cy = font.height();
  }
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  if (!size) return FALSE;
  return GetTextExtentExPointW(dc, text, count, -1, nullptr, nullptr, size);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  ce::core::Dc* d = ce::core::FindDc(dc);
  if (!d || !metrics) return FALSE;
  const ce::display::FontRequest request = ce::core::FontRequestOf(d->font);
  const ce::display::Font& font = ce::display::Font::Get(request);
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = font.height();
  metrics->tmAscent = font.ascent();
  metrics->tmDescent = font.height() - font.ascent();
  metrics->tmAveCharWidth = font.averageWidth();
  metrics->tmMaxCharWidth = font.advance(U'W');  // the widest of the Latin letters
  metrics->tmWeight = request.bold ? FW_BOLD : FW_NORMAL;
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFFFC;
  metrics->tmDefaultChar = 0xFFFD;
  metrics->tmBreakChar = 0x20;
  return TRUE;
}
