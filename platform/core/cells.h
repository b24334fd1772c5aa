// The cell grid that the screen is composed into: one cell per 5 by 12
// pixels (the list font's glyph), each with a character and a style.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/convert.h"

namespace ce::display {

// The standard 16-colour palette, in its usual order.
enum class Color : std::uint8_t {
  Black,
  Maroon,
  Green,
  Olive,
  Navy,
  Purple,
  Teal,
  Silver,
  Grey,
  Red,
  Lime,
  Yellow,
  Blue,
  Fuchsia,
  Aqua,
  White,
};

struct Style {
  Color fg = Color::Black;
  Color bg = Color::White;
  bool bold = false;
  friend bool operator==(const Style&, const Style&) = default;
};

// The right half of a wide character, which the cell to its left holds.
inline constexpr char32_t kWideTail = 0;
// Combining marks kept on one cell; more are dropped (a terminal keeps
// about as many).
inline constexpr size_t kMaxMarks = 4;

struct Cell {
  char32_t ch = U' ';
  Style style;
  std::array<char32_t, kMaxMarks> marks{};  // combining marks on ch, 0 where none
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells' text as UTF-8 (unpaired surrogates become U+FFFD).
using text::AppendUtf8;
using text::ToUtf8;

// How text takes cells, for every display: by display width, as a
// terminal shows it (the C library's wcwidth in a UTF-8 locale). A
// character to draw is one the screen may show as it is: controls (C0, DEL,
// C1), bidirectional overrides and isolates, unpaired surrogates and
// characters without a width are drawn as U+FFFD instead, so no name can
// steer a terminal or reorder what is shown.
char32_t Drawable(char32_t c);
// Cells that a drawable character takes: 2 (wide), 1, or 0 (a combining
// mark, drawn on the character before it).
int CharCells(char32_t c);
// UTF-16 text as the characters drawn.
std::u32string DrawableText(std::u16string_view s);
// Cells that a text takes; a mark with nothing before it takes one.
int TextCells(std::u32string_view s);
int TextCells(std::u16string_view s);

constexpr int kCellWidth = 5;    // pixels
constexpr int kCellHeight = 12;  // pixels

// Pixels to cells, one rule for every drawing call: a cell shows what
// covers its last pixel. So a position falls in the cell that holds it, and
// a span [a, b) of pixels holds the cells from CellAt(a) up to, not
// including, CellAt(b): both edges round down, and spans that meet share no
// cell.
constexpr int CellAt(int pixel, int cellSize) {
  return pixel >= 0 ? pixel / cellSize : -((-pixel + cellSize - 1) / cellSize);
}

class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int columns, int rows) { resize(columns, rows); }

  void resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(columns) * rows, Cell{});
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool contains(int col, int row) const { return col >= 0 && row >= 0 && col < columns_ && row < rows_; }
  Cell& at(int col, int row) { return cells_[static_cast<size_t>(row) * columns_ + col]; }
  const Cell& at(int col, int row) const { return cells_[static_cast<size_t>(row) * columns_ + col]; }
  void clear(Style style = {}) { std::fill(cells_.begin(), cells_.end(), Cell{U' ', style}); }
  // Puts a drawable character at (col, row), a wide one over two cells,
  // blanking what is left of a wide character it covers half of. False
  // when a wide character does not fit at the end of the row.
  bool put(int col, int row, char32_t ch, Style style);
  // Adds a combining mark to the character that covers (col, row).
  void mark(int col, int row, char32_t mark);
  // The characters of one row, as UTF-8, trailing blanks kept: the text a
  // terminal shows there.
  std::string row_text(int row) const;

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace ce::display
