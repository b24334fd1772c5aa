// The cell grid that the screen is composed into: one cell per 5 by 12
// pixels (the list font's glyph), each with a character and a style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct Cell {
  char32_t ch = U' ';
  Style style;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Appends one character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 text as UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view s);

constexpr int kCellWidth = 5;    // pixels
constexpr int kCellHeight = 12;  // pixels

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
  // The characters of one row, as UTF-8, trailing blanks kept.
  std::string row_text(int row) const;

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace ce::display
