// Drawing into the screen's cells and pixels.
#include "platform/core/canvas.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ce::display {

// Both clip edges go through CellAt, so the range is half-open: a clip from pixel 7 to 20 shows
// columns 1 to 3.
bool Canvas::shows(int col, int row) const {
  return col >= CellAt(clip_.left, kCellWidth) && col < CellAt(clip_.right, kCellWidth) &&
         row >= CellAt(clip_.top, kCellHeight) && row < CellAt(clip_.bottom, kCellHeight);
}

namespace {

// `chars` as it fits `room` by the measure `width`: whole, or its longest
// prefix that fits with "..." after it, or with `leading` "..." and its
// longest suffix that fits (the dots alone cut, when not even they fit).
template <class Measure>
std::u32string Ellipsized(const std::u32string& chars, int room, bool leading, Measure width) {
  static constexpr std::u32string_view kDots = U"...";
  if (width(std::u32string_view(chars)) <= room) return chars;
  auto cut = [&](size_t n) {
    return leading ? std::u32string(kDots) + chars.substr(chars.size() - n)
                   : chars.substr(0, n) + std::u32string(kDots);
  };
  // The search relies on the width not shrinking as characters are added. For ten characters of 5
  // pixels and a room of 40, cut(5) is 40 wide and fits, then 8 and 6 fail, leaving five
  // characters and the dots.
  size_t low = 0;  // a part that fits (or 0)
  size_t high = chars.size();
  while (low < high) {
    // Rounds up so that `low = mid` makes progress; with low 3 and high 4, rounding down would
    // give 3 again and never end.
    const size_t mid = (low + high + 1) / 2;
    if (width(std::u32string_view(cut(mid))) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // With low still 0 this is the dots alone, possibly wider than `room`; the caller's maxWidth
  // then cuts them.
  return cut(low);
}

// `chars` fitted to `room` as `overflow` says, by the measure `width`.
template <class Measure>
std::u32string Overflowed(const std::u32string& chars, int room, Overflow overflow, Measure width) {
  switch (overflow) {
    case Overflow::Ellipsis:
      return Ellipsized(chars, room, false, width);
    case Overflow::Leading:
      return Ellipsized(chars, room, true, width);
    // The text stays whole here; the maxWidth passed to the drawing call does the cutting.
    case Overflow::Cut:
      break;
  }
  return chars;
}

}  // namespace

bool Canvas::put(int x, int y, char32_t c, Style style) {
  int col = CellAt(origin_.x + x, kCellWidth);
  int row = CellAt(origin_.y + y, kCellHeight);
  // A wide character needs both its cells inside the clip, or it would spill into a neighbouring
  // window. The false result also tells cellText that no character is there to take marks.
  if (!shows(col, row) || (CharCells(c) == 2 && !shows(col + 1, row))) return false;
  return grid_.put(col, row, c, style);
}

const Font& Canvas::fontFor(Style style) const {
  FontRequest request = font_;
  // Either source makes the text bold: a plain style does not undo a bold window font.
  request.bold = request.bold || style.bold;
  return Font::Get(request);
}

void Canvas::fill(const RECT& r, Style style) {
  // painter() dereferences pixels_, so the null test has to come first, here and in the other
  // calls.
  if (pixels_) painter().fill(r, RgbOf(style.bg));
  // Edges are rounded after the origin is added, so the result depends on the screen position. At
  // origin 0, pixels 3 to 12 fill cells 0 and 1, while 1 to 4 fill none.
  const int firstCol = CellAt(origin_.x + r.left, kCellWidth);
  const int endCol = CellAt(origin_.x + r.right, kCellWidth);
  const int firstRow = CellAt(origin_.y + r.top, kCellHeight);
  const int endRow = CellAt(origin_.y + r.bottom, kCellHeight);
  for (int row = firstRow; row < endRow; ++row)
    for (int col = firstCol; col < endCol; ++col)
      if (shows(col, row)) grid_.put(col, row, U' ', style);
}

int Canvas::text(int x, int y, std::u16string_view s, Style style, int maxWidth) {
  std::u32string chars = DrawableText(s);
  int drawn = cellText(x, y, chars, style, maxWidth);
  if (pixels_) pixelText(x, y, chars, style, maxWidth);
  return drawn;
}

void Canvas::text(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  cellText(x, y, s, style, maxWidth);
  if (pixels_) pixelText(x, y, s, style, maxWidth);
}

// By display width: a wide character takes two cells, a combining mark
// goes on the character before it.
int Canvas::cellText(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  const int limit = maxWidth < 0 ? (1 << 30) : maxWidth;
  const int row = CellAt(origin_.y + y, kCellHeight);
  int dx = 0;
  int base = -1;  // the cell of the character that takes the next mark, if it is shown
  bool first = true;
  for (char32_t c : s) {
    // Callers of the UTF-32 overload may pass text that has not been through DrawableText.
    c = Drawable(c);
    int cells = CharCells(c);
    if (cells == 0 && !first) {
      // When the base character was clipped away its marks are dropped too, rather than landing on
      // another cell.
      if (base >= 0) grid_.mark(base, row, c);
      continue;
    }
    // A mark with nothing to sit on is shown on a dotted circle, as is usual.
    char32_t shown = cells == 0 ? U'\u25CC' : c;
    cells = std::max(cells, 1);
    // Stops at the first character that does not fit whole: with a limit of 14, a narrow character
    // then a wide one needs 15, so only the narrow one is drawn, and nothing after it.
    if (dx + cells * kCellWidth > limit) break;
    base = put(x + dx, y, shown, style) ? CellAt(origin_.x + x + dx, kCellWidth) : -1;
    if (base >= 0 && shown != c) grid_.mark(base, row, c);
    first = false;
    // Advances even when put() drew nothing, so text keeps its place when its start is clipped,
    // and the returned width counts clipped characters.
    dx += cells * kCellWidth;
  }
  return dx;
}

void Canvas::pixelText(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  const Font& font = fontFor(style);
  size_t shown = maxWidth < 0 ? s.size() : font.fit(s, maxWidth);
  std::u32string_view part = s.substr(0, shown);
  Painter p = painter();
  // Only the background behind the measured text is painted; a caller that needs the rest of the
  // row cleared must fill it first.
  p.fill(RECT{x, y, x + font.measure(part), y + font.height()}, RgbOf(style.bg));
  p.text(x, y, part, font, RgbOf(style.fg));
}

void Canvas::text(const RECT& box, std::u16string_view s, Style style, Align align, Overflow overflow) {
  const int room = box.right - box.left;
  if (room <= 0 || s.empty()) return;
  const std::u32string chars = DrawableText(s);
  // Text as wide as the room or wider starts at the left edge whatever the alignment, so the
  // offset is never negative. In a room of 100, a width of 40 is moved 30 when centred and 60 when
  // right-aligned.
  auto place = [&](int width) {
    if (width >= room || align == Align::Left) return static_cast<int>(box.left);
    return static_cast<int>(box.left) + (align == Align::Right ? room - width : (room - width) / 2);
  };
  auto cellWidth = [](std::u32string_view t) { return TextCells(t) * kCellWidth; };
  const std::u32string cells = Overflowed(chars, room, overflow, cellWidth);
  const int cellX = place(cellWidth(cells));
  // The remaining width cannot be negative here, which matters because cellText takes a negative
  // maxWidth as no limit.
  cellText(cellX, box.top, cells, style, static_cast<int>(box.right) - cellX);
  if (pixels_) {
    const Font& font = fontFor(style);
    auto glyphWidth = [&font](std::u32string_view t) { return font.measure(t); };
    // Shortened again from the full text, since glyph widths differ from cell widths and the dots
    // may fall after a different character.
    const std::u32string glyphs = Overflowed(chars, room, overflow, glyphWidth);
    int x = place(font.measure(glyphs));
    pixelText(x, box.top, glyphs, style, static_cast<int>(box.right) - x);
  }
}

int Canvas::measure(std::u16string_view s, Style style) const {
  int cells = TextCells(s) * kCellWidth;
  return pixels_ ? std::max(cells, fontFor(style).measure(s)) : cells;
}

void Canvas::frame(const RECT& r, Style style) {
  if (pixels_) painter().outline(r, RgbOf(style.fg));
  int right = r.right - kCellWidth;
  int bottom = r.bottom - kCellHeight;
  // The loops leave out the corners, which are put last. For a 50 by 36 box at 0, `right` is 45
  // and `bottom` 24: lines run from x 5 to 40, with one side row at y 12.
  for (int x = r.left + kCellWidth; x < right; x += kCellWidth) {
    put(x, r.top, U'─', style);
    put(x, bottom, U'─', style);
  }
  for (int y = r.top + kCellHeight; y < bottom; y += kCellHeight) {
    put(r.left, y, U'│', style);
    put(right, y, U'│', style);
  }
  put(r.left, r.top, U'┌', style);
  put(right, r.top, U'┐', style);
  put(r.left, bottom, U'└', style);
  put(right, bottom, U'┘', style);
}

void Canvas::fieldFrame(const RECT& r, Style style) {
  if (pixels_) painter().outline(r, RgbOf(style.fg));
  put(r.left, r.top, U'[', style);
  put(r.right - kCellWidth, r.top, U']', style);
}

void Canvas::tiles(int x, int y, std::u32string_view s, Style style, int maxWidth) {
  const Font* font = pixels_ ? &fontFor(style) : nullptr;
  for (size_t i = 0; i < s.size(); ++i) {
    // The slot follows from the index alone, so each character is taken to be one cell wide.
    const int dx = static_cast<int>(i) * kCellWidth;
    // Unlike in text(), a negative maxWidth draws nothing here.
    if (dx + kCellWidth > maxWidth) break;
    put(x + dx, y, s[i], style);
    if (!font) continue;
    // The sub-painter cuts the glyph to its slot, and coordinates below are relative to that slot.
    Painter slot = painter().sub(RECT{x + dx, y, x + dx + kCellWidth, y + font->height()});
    slot.fill(RECT{0, 0, kCellWidth, font->height()}, RgbOf(style.bg));
    // A glyph wider than the slot gets a negative offset and loses some of both sides: an advance
    // of 9 gives -2.
    slot.text((kCellWidth - font->advance(s[i])) / 2, 0, s.substr(i, 1), *font, RgbOf(style.fg));
  }
}

void Canvas::rule(int left, int right, int y, Style style) {
  if (right <= left) return;
  if (pixels_)
    painter().fill(RECT{left, y + kCellHeight / 2, right, y + kCellHeight / 2 + 1}, RgbOf(style.fg));
  // The closing character goes in the last whole cell that fits. From 0 to 23 the cells start at
  // 0, 5, 10 and 15, and 15 closes because 15 + 10 exceeds 23. A single cell gets only the opening
  // one.
  for (int x = left; x + kCellWidth <= right; x += kCellWidth)
    put(x, y, x == left ? U'├' : x + 2 * kCellWidth > right ? U'┤' : U'─', style);
}

void Canvas::symbol(int x, int y, char32_t cell, const ImageView* picture, Style style) {
  put(x, y, cell, style);
  if (pixels_ && picture) painter().image(x, y, picture->width, picture->height, *picture);
}

void Canvas::image(int x, int y, int w, int h, const ImageView& image) {
  if (pixels_) painter().image(x, y, w, h, image);
}

Canvas Canvas::sub(const RECT& r) const {
  // The origin moves by r even where r is clipped, so the child's own coordinates stay valid when
  // its top-left is hidden. If the two areas do not meet, the clip is empty and shows() refuses
  // every cell.
  POINT origin{origin_.x + r.left, origin_.y + r.top};
  RECT clip{std::max(clip_.left, origin.x), std::max(clip_.top, origin.y),
            std::min(clip_.right, origin_.x + r.right), std::min(clip_.bottom, origin_.y + r.bottom)};
  Canvas c(grid_, pixels_, origin, clip);
  // The constructor leaves a default font, so the parent's is handed on.
  c.font_ = font_;
  return c;
}

std::vector<std::u16string> WrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& width) {
  std::vector<std::u16string> lines;
  while (!text.empty()) {
    size_t newline = text.find(u'\n');
    std::u16string_view para = text.substr(0, newline);
    // The newline is dropped. "a\n\nb" gives "a", an empty line and "b", but a newline at the very
    // end adds no empty line.
    text = newline == std::u16string_view::npos ? std::u16string_view{} : text.substr(newline + 1);
    if (para.empty()) lines.emplace_back();
    while (!para.empty()) {
      if (width(para) <= maxWidth) {
        lines.emplace_back(para);
        break;
      }
      size_t fit = 0;  // the units that fit
      while (fit < para.size() && width(para.substr(0, fit + 1)) <= maxWidth) ++fit;
      // The search includes the unit just past those that fit, so "ab cd" at a width of 2 breaks
      // into "ab" and "cd". A blank at 0 is no use, as it would give an empty line.
      size_t cut = para.rfind(u' ', fit);
      if (cut == std::u16string_view::npos || cut == 0) {
        // No blank to break at: as much as fits, a character at least,
        // and never half of a surrogate pair.
        cut = std::max<size_t>(fit, 1);
        // A lone pair is taken whole even if it is wider than maxWidth: stepping back to 0 would
        // take nothing from `para` and loop forever.
        if (para[cut - 1] >= 0xD800 && para[cut - 1] < 0xDC00 && cut < para.size())
          cut = cut > 1 ? cut - 1 : cut + 1;
      }
      lines.emplace_back(para.substr(0, cut));
      para = para.substr(cut);
      while (!para.empty() && para.front() == u' ') para.remove_prefix(1);
    }
  }
  return lines;
}

std::vector<std::u16string> WrapText(std::u16string_view text, size_t columns) {
  // Zero columns count as one, and the upper bound keeps the value within int.
  const int room = static_cast<int>(std::min<size_t>(std::max<size_t>(columns, 1), 1 << 20));
  // Counts UTF-16 units, not display cells, so a wide character may count as one.
  return WrapText(text, room, [](std::u16string_view s) { return static_cast<int>(s.size()); });
}

}  // namespace ce::display
