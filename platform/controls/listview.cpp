// The list view control: its rows in a shared text pool, its columns, the
// selection and the focused row, the arrow keys, scrolling, and painting
// through the window's canvas. Changes only mark the window for repainting;
// the screen is drawn when the queue is idle.
#include "platform/controls/listview.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/commctrl.h"
#include "platform/controls/mapped_array.h"
#include "platform/core/canvas.h"
#include "platform/core/gdi.h"
#include "platform/core/window.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"

namespace ce::controls {
namespace {

using display::Color;
using display::Style;

constexpr Style kNormalStyle{Color::Black, Color::White};
constexpr Style kHeaderStyle{Color::Black, Color::Silver};
constexpr Style kSelectedStyle{Color::White, Color::Navy};
constexpr Style kInactiveSelectedStyle{Color::Black, Color::Silver};

using TextRef = std::uint32_t;  // offset into the pool; 0 is the empty text

constexpr std::uint8_t kSelectedBit = 1;  // in a row's state byte, under its state image
constexpr size_t kKeys = LVKEYS;
// Rows a task of a filter looks at, at most.
constexpr size_t kFilterChunk = 1 << 16;

// Letters as a search compares them: lower case, accents folded (é is e),
// for ASCII, Latin-1 and Latin Extended-A; other characters stay as they
// are.
char16_t Fold(char16_t c) {
  static constexpr char kLatin1[] =
      "aaaaaaaceeeeiiiidnooooo\xd7ouuuuyts"
      "aaaaaaaceeeeiiiidnooooo\xf7ouuuuyty";
  static constexpr char kExtendedA[] =
      "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssss"
      "ttttttuuuuuuuuuuuuwwyyyzzzzzzs";
  static_assert(sizeof kLatin1 == 65 && sizeof kExtendedA == 129);
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  if (c >= 0xC0 && c <= 0xFF) return static_cast<unsigned char>(kLatin1[c - 0xC0]);
  if (c >= 0x100 && c <= 0x17F) return static_cast<char16_t>(kExtendedA[c - 0x100]);
  return c;
}

// Whether a text's first character is a letter, for the keypad's 0 and 1:
// Latin letters, and the letters of other scripts (outside the blocks of
// punctuation, symbols and private use). Characters past U+FFFF, emoji
// first among them, count as no letter.
bool StartsWithLetter(std::u16string_view s) {
  if (s.empty()) return false;
  const char16_t c = Fold(s[0]);
  if (c >= u'a' && c <= u'z') return true;
  if (c < 0x180 || (c >= 0x2B0 && c < 0x370)) return false;
  if ((c >= 0x2000 && c < 0x2C00) || (c >= 0x3000 && c < 0x3040) || (c >= 0xD800 && c < 0xF900)) return false;
  return !(c >= 0xFE30 && c < 0xFE70) && !(c >= 0xFF00 && c < 0xFF21) && c < 0xFFF0;
}

// Whether the keypad's digit key finds a text: 2 to 9 by the first letter
// of their group or the digit itself, 0 and 1 anything but a letter.
bool KeypadFinds(UINT digit, std::u16string_view s) {
  static const char* const kGroups[10] = {"", "", "abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};
  if (digit < '2') return !s.empty() && !StartsWithLetter(s);
  if (s.empty()) return false;
  const char16_t c = Fold(s[0]);
  if (c == digit) return true;
  for (const char* p = kGroups[digit - '0']; *p; ++p)
    if (c == static_cast<char16_t>(*p)) return true;
  return false;
}

// Whether `s` starts with `prefix`, letters compared folded.
bool StartsWithFolded(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Fold(s[i]) != Fold(prefix[i])) return false;
  return true;
}

std::u16string_view TextOf(const WCHAR* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// Copies a text into a caller's buffer of `max` units, cut at a character
// boundary and terminated. Returns the units copied.
int CopyOut(std::u16string_view s, WCHAR* buf, int max) {
  if (!buf || max <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(max) - 1);
  if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;  // keep a pair whole
  std::copy_n(s.data(), n, buf);
  buf[n] = 0;
  return static_cast<int>(n);
}

// Every text of the rows, terminated, in one array. Equal texts that recur
// (the folder of neighbouring entries, small sizes) are stored once: a
// direct-mapped table remembers the last text of each hash slot. A full
// table of every text would cost a random memory access per row and more
// memory than it saves on names, which rarely repeat.
class TextPool {
 public:
  TextPool() { clear(); }

  void clear() {
    units_.release();
    units_.push_back(0);
    recent_.fill(Recent{});
    last_.fill(Last{});
  }

  // The reference of `s`, adding it when it is not a recent text; false
  // when the pool is full. The text last given for the same subitem is
  // tried first: a folder or a size recurs in the next row far more often
  // than anywhere else. A name (subitem 0) is added at once: names rarely
  // recur, and hashing each would cost more than the few it would spare.
  bool intern(std::u16string_view s, TextRef* ref, size_t subItem = kLasts) {
    if (s.empty()) {
      *ref = 0;
      return true;
    }
    Last* last = subItem < kLasts ? &last_[subItem] : nullptr;
    if (last && last->ref != 0 && last->length == s.size() &&
        std::equal(s.begin(), s.end(), units_.data() + last->ref)) {
      *ref = last->ref;
      return true;
    }
    if (!(subItem == 0 ? add(s, ref) : internRecent(s, ref))) return false;
    if (last) *last = Last{*ref, s.size()};
    return true;
  }

  bool add(std::u16string_view s, TextRef* ref) {
    if (s.size() + 1 > UINT32_MAX - units_.size()) return false;
    const auto at = static_cast<TextRef>(units_.size());
    if (!units_.reserve(units_.size() + s.size() + 1)) return false;
    units_.append(s.data(), s.size());
    units_.push_back(0);
    *ref = at;
    return true;
  }

  bool internRecent(std::u16string_view s, TextRef* ref) {
    const size_t hash = Hash(s);
    Recent& slot = recent_[hash % kRecent];
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // The tag spares reading an old text, likely out of the cache, that
    // cannot be equal.
    if (slot.ref != 0 && slot.tag == tag && view(slot.ref) == s) {
      *ref = slot.ref;
      return true;
    }
    if (!add(s, ref)) return false;
    slot.ref = *ref;
    slot.tag = tag;
    return true;
  }

  std::u16string_view view(TextRef r) const { return std::u16string_view(units_.data() + r); }

  size_t bytes() const { return units_.residentBytes() + sizeof(recent_); }

 private:
  static constexpr size_t kRecent = 4096;
  static constexpr size_t kLasts = 8;

  struct Last {
    TextRef ref = 0;
    size_t length = 0;
  };

  struct Recent {
    TextRef ref = 0;
    std::uint32_t tag = 0;
  };

  static std::uint64_t Hash(std::u16string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (char16_t c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }

  MappedArray<char16_t> units_;
  std::array<Recent, kRecent> recent_;
  std::array<Last, kLasts> last_;
};

struct Column {
  int fmt = LVCFMT_LEFT;
  int width = 0;
  int subItem = 0;
  std::u16string text;
};

class ListView : public core::WindowData {
 public:
  explicit ListView(HWND hwnd) : hwnd_(hwnd) {}

  // Columns.
  int insertColumn(int index, const LVCOLUMNW* col);
  bool getColumn(int index, LVCOLUMNW* col) const;
  bool setColumn(int index, const LVCOLUMNW* col);
  int columnWidth(int index) const;
  bool setColumnWidth(int index, int width);

  // Rows: `rows()` are stored, in the order they were inserted; the
  // messages' indexes are those shown (`count()`), through the view when
  // it is sorted or filtered.
  int rows() const { return static_cast<int>(selected_.size()); }
  int count() const { return viewOn_ ? static_cast<int>(view_.size()) : rows(); }
  size_t stored(int index) const { return viewOn_ ? view_[static_cast<size_t>(index)] : static_cast<size_t>(index); }
  int insertItem(const LVITEMW* item);
  int insertRows(const LVROWW* rows, size_t n);
  // Room for `rows` rows in all, ahead of a long fill.
  bool reserveRows(size_t rows) {
    return cells_.reserve(rows * stride_) && selected_.reserve(rows) && params_.reserve(rows);
  }
  bool setItem(const LVITEMW* item);
  bool setKeys(int index, const DWORD* keys);
  bool sortView(UINT by);
  int filterView(UINT subItems, const WCHAR* text);
  int findItem(int start, const LVFINDINFOW* info) const;
  bool getItem(LVITEMW* item) const;
  bool setItemText(int index, const LVITEMW* item);
  int getItemText(int index, LVITEMW* item) const;
  bool deleteItem(int index);
  bool deleteAllItems();

  // Selection, focus and scrolling.
  int nextItem(int start, UINT flags) const;
  bool setItemState(int index, const LVITEMW* item);
  UINT itemState(int index, UINT mask) const;
  bool ensureVisible(int index);
  int topIndex() const { return top_; }
  int countPerPage() const;
  void onKeyDown(UINT vk);
  void onChar(char16_t c);
  void onClick(int y);

  DWORD extendedStyle() const { return exStyle_; }
  DWORD setExtendedStyle(DWORD mask, DWORD style);

  void paint(display::Canvas* canvas);
  void invalidate() const { core::Invalidate(hwnd_); }
  void clampTop();
  void relayout() { shownRows_ = countPerPage() + 1; }
  void fontChanged() {
    font_ = nullptr;
    widestKnown_ = false;
  }
  size_t rowBytes() const {
    return cells_.residentBytes() + selected_.residentBytes() + params_.residentBytes() + pool_.bytes();
  }

 private:
  core::Window* window() const { return core::Find(hwnd_); }
  core::CellSize cell() const;
  int headerHeight() const;
  // The list's font, as the pixels show it, and widths in it.
  const display::Font& listFont() const {
    if (!font_) {
      core::Window* w = window();
      font_ = &display::Font::Get(core::FontRequestOf(w ? w->font : HFONT()));
    }
    return *font_;
  }
  // How wide LVSCW_AUTOSIZE makes a column for a text, before its space:
  // its width in the list's font, or in cells where those are wider (the
  // terminal).
  long long autoWidth(std::u16string_view s) const {
    return std::max<long long>(listFont().measure(s), display::Canvas::TextWidth(s));
  }
  void widen(size_t subItem, TextRef ref);
  void measureWidest();
  int textWidth(std::u16string_view s) const { return listFont().measure(s); }
  // A stored row's text.
  std::u16string_view text(size_t row, int subItem) const {
    return pool_.view(cells_[row * stride_ + static_cast<size_t>(subItem)]);
  }
  bool isSelected(size_t row) const { return (selected_[row] & kSelectedBit) != 0; }
  UINT stateImage(size_t row) const { return selected_[row] >> 4; }
  void dropView();
  void changeView(const std::function<void()>& change);
  void applyFilter(UINT subItems, const std::u16string& folded, bool narrow);
  // Whether rows show their checks: with LVS_EX_CHECKBOXES, while a row is
  // checked (the Name's first cell then holds the mark, on every row).
  bool checkboxes() const { return (exStyle_ & LVS_EX_CHECKBOXES) != 0 && checkedRows_ > 0; }
  void notifyKey(UINT vk);
  bool validCell(int row, int subItem) const {
    return row >= 0 && row < count() && subItem >= 0 && static_cast<size_t>(subItem) < stride_;
  }
  // Whether a row may be on screen, by the layout as last measured.
  bool rowShown(int row) const { return row >= top_ && row <= top_ + shownRows_; }
  bool setText(int row, int subItem, const WCHAR* s);
  void setState(int row, UINT state, UINT mask);
  void clearSelection();
  void moveTo(int row);
  int keypadSearch(UINT digit) const;
  void scrollSideways(bool right);
  int totalWidth() const;
  int clientWidth() const;
  int mostScroll() const;
  void clampScroll();
  void widenRows(size_t stride);
  void compactIfWasteful();
  void drawCell(display::Canvas* canvas, int x, int y, const Column& col, std::u16string_view s,
                Style style) const;

  HWND hwnd_;
  std::vector<Column> columns_;
  size_t stride_ = 1;                   // subitem slots per row
  MappedArray<TextRef> cells_;          // row after row, stride_ slots each
  MappedArray<std::uint8_t> selected_;  // one per stored row: kSelectedBit, the state image above; gives the row count
  MappedArray<LPARAM> params_;          // one per row: the row's lParam
  std::array<MappedArray<DWORD>, kKeys> keys_;  // per stored row, once a row has keys: what sortView orders by
  bool viewOn_ = false;                 // view_ gives the rows shown and their order
  MappedArray<std::uint32_t> view_;     // the stored rows shown, in their order
  MappedArray<std::uint32_t> sorted_;   // every stored row in the sort's order (empty: as inserted)
  UINT sortedBy_ = LVSV_INSERTED;
  std::u16string filter_;               // folded; empty: no filter
  UINT filterSubItems_ = 0;
  // LVFI_PARAM's index, made when first asked: (lParam, stored row) in
  // order, and each stored row's index shown (-1 hidden).
  mutable std::vector<std::pair<LPARAM, std::uint32_t>> paramIndex_;
  mutable std::vector<std::int32_t> shownAt_;
  mutable bool indexed_ = false;
  TextPool pool_;
  size_t abandoned_ = 0;  // texts replaced or deleted since the pool was last rebuilt
  size_t selectedCount_ = 0;
  size_t checkedRows_ = 0;  // stored rows whose state image is 2
  int focused_ = -1;
  int top_ = 0;
  int shownRows_ = 0;        // rows that fit, a partly shown one included
  int scrollX_ = 0;          // pixels of the columns scrolled off at the left
  std::u16string typed_;     // the type-ahead prefix
  DWORD typedAt_ = 0;        // when its last character came
  char16_t keypadChar_ = 0;  // the digit just handled as a key, whose WM_CHAR is not typed
  DWORD exStyle_ = 0;
  mutable const display::Font* font_ = nullptr;  // the list's font, once looked up
  // The widest text of each subitem, kept while rows are filled so that
  // LVSCW_AUTOSIZE needs no pass over them; measured again from the rows
  // only after a text was replaced or removed, or the font changed.
  std::vector<long long> widest_;
  std::vector<TextRef> lastMeasured_;  // per subitem: neighbours' recurring texts are measured once
  bool widestKnown_ = true;
};

void ListView::widen(size_t subItem, TextRef ref) {
  if (!widestKnown_) return;
  if (widest_.size() <= subItem) {
    widest_.resize(subItem + 1, 0);
    lastMeasured_.resize(subItem + 1, 0);
  }
  if (lastMeasured_[subItem] == ref) return;
  lastMeasured_[subItem] = ref;
  widest_[subItem] = std::max(widest_[subItem], autoWidth(pool_.view(ref)));
}

void ListView::measureWidest() {
  widest_.assign(stride_, 0);
  lastMeasured_.assign(stride_, 0);
  for (size_t row = 0; row < static_cast<size_t>(rows()); ++row)
    for (size_t sub = 0; sub < stride_; ++sub)
      widest_[sub] = std::max(widest_[sub], autoWidth(text(row, static_cast<int>(sub))));
  widestKnown_ = true;
}

core::CellSize ListView::cell() const {
  core::Window* w = window();
  core::CellSize c = core::FontCellSize(w ? w->font : HFONT());
  return core::CellSize{std::max(c.width, 1), std::max(c.height, 1)};
}

int ListView::headerHeight() const {
  core::Window* w = window();
  return (w && (w->style & LVS_NOCOLUMNHEADER)) ? 0 : cell().height;
}

int ListView::countPerPage() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return std::max(0, static_cast<int>(r.bottom - r.top - headerHeight()) / cell().height);
}

int ListView::insertColumn(int index, const LVCOLUMNW* col) {
  if (!col || index < 0) return -1;
  index = std::min(index, static_cast<int>(columns_.size()));
  Column c;
  if (col->mask & LVCF_FMT) c.fmt = col->fmt;
  if (col->mask & LVCF_WIDTH) c.width = std::max(col->cx, 0);
  if (col->mask & LVCF_TEXT) c.text = TextOf(col->pszText);
  c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : index;
  if (c.subItem < 0 || c.subItem > 255) return -1;
  columns_.insert(columns_.begin() + index, std::move(c));
  widenRows(std::max({stride_, columns_.size(), static_cast<size_t>(columns_[index].subItem) + 1}));
  invalidate();
  return index;
}

bool ListView::getColumn(int index, LVCOLUMNW* col) const {
  if (!col || index < 0 || index >= static_cast<int>(columns_.size())) return false;
  const Column& c = columns_[index];
  if (col->mask & LVCF_FMT) col->fmt = c.fmt;
  if (col->mask & LVCF_WIDTH) col->cx = c.width;
  if (col->mask & LVCF_TEXT) CopyOut(c.text, col->pszText, col->cchTextMax);
  if (col->mask & LVCF_SUBITEM) col->iSubItem = c.subItem;
  return true;
}

bool ListView::setColumn(int index, const LVCOLUMNW* col) {
  if (!col || index < 0 || index >= static_cast<int>(columns_.size())) return false;
  Column& c = columns_[index];
  if ((col->mask & LVCF_SUBITEM) && (col->iSubItem < 0 || col->iSubItem > 255)) return false;
  if (col->mask & LVCF_FMT) c.fmt = col->fmt;
  if (col->mask & LVCF_WIDTH) c.width = std::max(col->cx, 0);
  if (col->mask & LVCF_TEXT) c.text = TextOf(col->pszText);
  if (col->mask & LVCF_SUBITEM) {
    c.subItem = col->iSubItem;
    widenRows(std::max(stride_, static_cast<size_t>(c.subItem) + 1));
  }
  invalidate();
  return true;
}

int ListView::columnWidth(int index) const {
  if (index < 0 || index >= static_cast<int>(columns_.size())) return 0;
  return columns_[index].width;
}

bool ListView::setColumnWidth(int index, int width) {
  if (index < 0 || index >= static_cast<int>(columns_.size())) return false;
  Column& c = columns_[index];
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    const bool useHeader = width == LVSCW_AUTOSIZE_USEHEADER;
    // The widest text and one character of space.
    if (!widestKnown_) measureWidest();
    long long widest = useHeader ? autoWidth(c.text) : 0;
    if (static_cast<size_t>(c.subItem) < widest_.size()) widest = std::max(widest, widest_[c.subItem]);
    c.width = static_cast<int>(std::min<long long>(widest + cell().width, INT_MAX));
    if (useHeader && index + 1 == static_cast<int>(columns_.size())) {
      // The last column also takes what is left of the client area.
      RECT r{};
      GetClientRect(hwnd_, &r);
      int others = 0;
      for (int i = 0; i < index; ++i) others += columns_[i].width;
      c.width = std::max(c.width, static_cast<int>(r.right) - others);
    }
  } else {
    c.width = std::max(width, 0);
  }
  invalidate();
  return true;
}

void ListView::widenRows(size_t stride) {
  if (stride <= stride_) return;
  MappedArray<TextRef> wider;
  wider.insert(0, static_cast<size_t>(rows()) * stride, 0);
  for (size_t row = 0; row < static_cast<size_t>(rows()); ++row)
    std::copy_n(cells_.begin() + row * stride_, stride_, wider.begin() + row * stride);
  cells_.swap(wider);
  stride_ = stride;
}

int ListView::insertItem(const LVITEMW* item) {
  if (!item || item->iSubItem != 0 || item->iItem < 0 || rows() >= INT_MAX - 1) return -1;
  dropView();  // a row comes in where it is inserted, among every row
  indexed_ = false;
  TextRef ref = 0;
  if ((item->mask & LVIF_TEXT) && !pool_.intern(TextOf(item->pszText), &ref, 0)) return -1;
  const int at = std::min(item->iItem, count());
  const bool shown = at <= top_ + shownRows_;
  const size_t rows = static_cast<size_t>(count()) + 1;
  if (!cells_.reserve(rows * stride_) || !selected_.reserve(rows) || !params_.reserve(rows)) return -1;
  cells_.insert(static_cast<size_t>(at) * stride_, stride_, 0);
  cells_[static_cast<size_t>(at) * stride_] = ref;
  selected_.insert(static_cast<size_t>(at), 1, 0);
  params_.insert(static_cast<size_t>(at), 1, (item->mask & LVIF_PARAM) ? item->lParam : 0);
  for (MappedArray<DWORD>& keys : keys_)
    if (keys.size() >= static_cast<size_t>(at) && !keys.empty()) keys.insert(static_cast<size_t>(at), 1, 0);
  if (ref != 0) widen(0, ref);
  if (focused_ >= at) ++focused_;
  if (item->mask & LVIF_STATE) setState(at, item->state, item->stateMask);
  if (shown) invalidate();
  return at;
}

// The rows after the last in one go: the same texts, lParams and keys as
// a row inserted and set message by message, with room made once.
int ListView::insertRows(const LVROWW* rows, size_t n) {
  const size_t first = static_cast<size_t>(this->rows());
  if (!rows || n == 0 || n >= static_cast<size_t>(INT_MAX - 1) - first) return 0;
  dropView();
  indexed_ = false;
  const size_t total = first + n;
  if (!cells_.reserve(total * stride_) || !selected_.reserve(total) || !params_.reserve(total)) return 0;
  const size_t texts = std::min<size_t>(LVROWTEXTS, stride_);
  size_t added = 0;
  for (; added < n; ++added) {
    const LVROWW& row = rows[added];
    TextRef refs[LVROWTEXTS] = {};
    bool ok = true;
    for (size_t sub = 0; sub < texts && ok; ++sub)
      if (row.pszText[sub]) ok = pool_.intern(TextOf(row.pszText[sub]), &refs[sub], sub);
    if (!ok) break;
    cells_.insert(cells_.size(), stride_, 0);
    std::copy_n(refs, texts, cells_.end() - stride_);
    for (size_t sub = 0; sub < texts; ++sub)
      if (refs[sub] != 0) widen(sub, refs[sub]);
    params_.push_back(row.lParam);
  }
  selected_.insert(first, added, 0);
  for (size_t k = 0; k < kKeys; ++k) {
    MappedArray<DWORD>& column = keys_[k];
    // A key column is made once some row has that key; rows past its end read 0.
    bool keyed = !column.empty();
    for (size_t i = 0; i < added && !keyed; ++i) keyed = rows[i].dwKey[k] != 0;
    if (!keyed) continue;
    if (!column.insert(column.size(), first - column.size(), 0) || !column.reserve(first + added)) break;
    for (size_t i = 0; i < added; ++i) column.push_back(rows[i].dwKey[k]);
  }
  if (first <= static_cast<size_t>(top_ + shownRows_)) invalidate();
  return static_cast<int>(added);
}

bool ListView::setText(int row, int subItem, const WCHAR* s) {
  if (!validCell(row, subItem)) return false;
  TextRef ref = 0;
  if (!pool_.intern(TextOf(s), &ref, static_cast<size_t>(subItem))) return false;
  TextRef& slot = cells_[stored(row) * stride_ + static_cast<size_t>(subItem)];
  if (slot == ref) return true;
  if (slot != 0) {
    ++abandoned_;
    widestKnown_ = false;  // the widest text may have gone
  }
  slot = ref;
  if (ref != 0) widen(static_cast<size_t>(subItem), ref);
  if (rowShown(row)) invalidate();
  compactIfWasteful();
  return true;
}

// Texts that no row uses any more stay in the pool until it is rebuilt from
// the rows, which happens once the replaced texts outnumber the cells.
void ListView::compactIfWasteful() {
  if (abandoned_ <= cells_.size() + 4096) return;
  TextPool fresh;
  for (TextRef& r : cells_)
    if (r != 0) fresh.intern(pool_.view(r), &r);
  std::swap(pool_, fresh);
  abandoned_ = 0;
}

bool ListView::setItem(const LVITEMW* item) {
  if (!item || !validCell(item->iItem, item->iSubItem)) return false;
  if ((item->mask & LVIF_TEXT) && !setText(item->iItem, item->iSubItem, item->pszText)) return false;
  if ((item->mask & LVIF_STATE) && item->iSubItem == 0) {
    setState(item->iItem, item->state, item->stateMask);
    invalidate();
  }
  if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) {
    params_[stored(item->iItem)] = item->lParam;
    indexed_ = false;
  }
  return true;
}

bool ListView::getItem(LVITEMW* item) const {
  if (!item || !validCell(item->iItem, item->iSubItem)) return false;
  if (item->mask & LVIF_TEXT)
    CopyOut(text(stored(item->iItem), item->iSubItem), item->pszText, item->cchTextMax);
  if (item->mask & LVIF_STATE) item->state = itemState(item->iItem, item->stateMask);
  if (item->mask & LVIF_PARAM) item->lParam = params_[stored(item->iItem)];
  return true;
}

bool ListView::setItemText(int index, const LVITEMW* item) {
  return item && setText(index, item->iSubItem, item->pszText);
}

int ListView::getItemText(int index, LVITEMW* item) const {
  if (!item) return 0;
  if (!validCell(index, item->iSubItem)) return CopyOut(u"", item->pszText, item->cchTextMax);
  return CopyOut(text(stored(index), item->iSubItem), item->pszText, item->cchTextMax);
}

bool ListView::deleteItem(int index) {
  if (index < 0 || index >= count()) return false;
  index = static_cast<int>(stored(index));
  dropView();
  indexed_ = false;
  const TextRef* first = cells_.begin() + static_cast<size_t>(index) * stride_;
  abandoned_ += static_cast<size_t>(std::count_if(first, first + stride_, [](TextRef r) { return r != 0; }));
  widestKnown_ = false;  // the widest text may have gone
  cells_.erase(static_cast<size_t>(index) * stride_, stride_);
  if (isSelected(static_cast<size_t>(index))) --selectedCount_;
  if (stateImage(static_cast<size_t>(index)) == 2) --checkedRows_;
  selected_.erase(static_cast<size_t>(index), 1);
  params_.erase(static_cast<size_t>(index), 1);
  for (MappedArray<DWORD>& keys : keys_)
    if (keys.size() > static_cast<size_t>(index)) keys.erase(static_cast<size_t>(index), 1);
  if (focused_ == index) {
    focused_ = -1;
  } else if (focused_ > index) {
    --focused_;
  }
  clampTop();
  compactIfWasteful();
  invalidate();
  return true;
}

bool ListView::deleteAllItems() {
  cells_.release();
  selected_.release();
  params_.release();
  for (MappedArray<DWORD>& keys : keys_) keys.release();
  indexed_ = false;
  paramIndex_.clear();
  shownAt_.clear();
  viewOn_ = false;
  view_.release();
  sorted_.release();
  sortedBy_ = LVSV_INSERTED;
  filter_.clear();
  pool_.clear();
  widest_.clear();
  lastMeasured_.clear();
  widestKnown_ = true;
  abandoned_ = 0;
  selectedCount_ = 0;
  checkedRows_ = 0;
  focused_ = -1;
  top_ = 0;
  scrollX_ = 0;
  typed_.clear();
  invalidate();
  return true;
}

int ListView::nextItem(int start, UINT flags) const {
  const int from = start < 0 ? 0 : start + 1;
  if (from >= count()) return -1;
  if (flags & LVNI_FOCUSED) {
    const bool ok = focused_ >= from && (!(flags & LVNI_SELECTED) || isSelected(stored(focused_)));
    return ok ? focused_ : -1;
  }
  if (flags & LVNI_SELECTED) {
    if (selectedCount_ == 0) return -1;
    for (int i = from; i < count(); ++i)
      if (isSelected(stored(i))) return i;
    return -1;
  }
  return from;
}

void ListView::setState(int row, UINT state, UINT mask) {
  std::uint8_t& bits = selected_[stored(row)];
  if (mask & LVIS_STATEIMAGEMASK) {
    if ((bits >> 4) == 2) --checkedRows_;
    bits = static_cast<std::uint8_t>((bits & 0x0F) | ((state & LVIS_STATEIMAGEMASK) >> 8));
    if ((bits >> 4) == 2) ++checkedRows_;
  }
  if (mask & LVIS_SELECTED) {
    const std::uint8_t want = (state & LVIS_SELECTED) ? kSelectedBit : 0;
    if ((bits & kSelectedBit) != want) {
      bits = static_cast<std::uint8_t>((bits & ~kSelectedBit) | want);
      if (want) {
        ++selectedCount_;
      } else {
        --selectedCount_;
      }
    }
  }
  if (mask & LVIS_FOCUSED) {
    if (state & LVIS_FOCUSED) {
      focused_ = row;
    } else if (focused_ == row) {
      focused_ = -1;
    }
  }
}

bool ListView::setItemState(int index, const LVITEMW* item) {
  if (!item) return false;
  if (index == -1) {
    // Every row shown: selection and state image; a single row has the
    // focus.
    if (item->stateMask & (LVIS_SELECTED | LVIS_STATEIMAGEMASK)) {
      for (int i = 0; i < count(); ++i) setState(i, item->state, item->stateMask & (LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    }
    if ((item->stateMask & LVIS_FOCUSED) && !(item->state & LVIS_FOCUSED)) focused_ = -1;
    invalidate();
    return true;
  }
  if (index < 0 || index >= count()) return false;
  setState(index, item->state, item->stateMask);
  invalidate();
  return true;
}

UINT ListView::itemState(int index, UINT mask) const {
  if (index < 0 || index >= count()) return 0;
  const size_t row = stored(index);
  UINT state = (isSelected(row) ? LVIS_SELECTED : 0) | (focused_ == index ? LVIS_FOCUSED : 0) |
               (stateImage(row) << 12);
  return state & mask;
}

void ListView::clampTop() {
  const int maxTop = std::max(0, count() - std::max(countPerPage(), 1));
  top_ = std::clamp(top_, 0, maxTop);
}

bool ListView::ensureVisible(int index) {
  if (index < 0 || index >= count()) return false;
  const int page = countPerPage();
  if (index < top_) {
    top_ = index;
  } else if (index >= top_ + std::max(page, 1)) {
    top_ = index - std::max(page, 1) + 1;
  } else {
    return true;
  }
  clampTop();
  invalidate();
  return true;
}

void ListView::clearSelection() {
  if (selectedCount_ == 0) return;
  if (selectedCount_ == 1 && focused_ >= 0 && isSelected(stored(focused_))) {
    selected_[stored(focused_)] &= static_cast<std::uint8_t>(~kSelectedBit);
  } else {
    for (std::uint8_t& bits : selected_) bits &= static_cast<std::uint8_t>(~kSelectedBit);
  }
  selectedCount_ = 0;
}

// moveTo makes `row` the one selected and focused row, and shows it.
void ListView::moveTo(int row) {
  clearSelection();
  setState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ensureVisible(row);
  invalidate();
}

// The next row after the focused one, wrapping round, that the keypad's
// digit key finds; -1 when none does.
int ListView::keypadSearch(UINT digit) const {
  const int n = count();
  const int start = focused_ >= 0 ? focused_ + 1 : 0;
  for (int i = 0; i < n; ++i) {
    const int row = (start + i) % n;
    if (KeypadFinds(digit, text(stored(row), 0))) return row;
  }
  return -1;
}

int ListView::totalWidth() const {
  long long total = 0;
  for (const Column& c : columns_) total += c.width;
  return static_cast<int>(std::min<long long>(total, INT_MAX));
}

int ListView::clientWidth() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return static_cast<int>(r.right - r.left);
}

// The furthest the columns scroll: their right end in the window, in whole
// cells so that the text stays on the cells.
int ListView::mostScroll() const {
  const int over = std::max(0, totalWidth() - clientWidth());
  return (over + cell().width - 1) / cell().width * cell().width;
}

void ListView::clampScroll() {
  scrollX_ = std::clamp(scrollX_, 0, mostScroll());
}

// Columns wider than the window scroll sideways: to the next column's edge,
// or by half the window when that edge is further, in whole cells.
void ListView::scrollSideways(bool right) {
  const int most = mostScroll();
  if (most == 0) return;
  const int half = std::max(clientWidth() / 2 / cell().width, 1) * cell().width;
  int target = right ? scrollX_ + half : scrollX_ - half;
  int edge = 0;
  for (const Column& c : columns_) {
    if (right && edge > scrollX_) {
      target = std::min(target, edge);
      break;
    }
    if (!right && edge < scrollX_) target = std::max(target, edge);
    edge += c.width;
  }
  const int old = scrollX_;
  scrollX_ = std::clamp(target, 0, most);
  if (scrollX_ != old) invalidate();
}

void ListView::onKeyDown(UINT vk) {
  notifyKey(vk);
  if (!core::Find(hwnd_)) return;  // the parent took the list away
  keypadChar_ = 0;
  if (vk == VK_RETURN) {
    NMHDR hdr{hwnd_, static_cast<UINT_PTR>(window()->id), NM_RETURN};
    SendMessageW(GetParent(hwnd_), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    return;
  }
  if (vk == VK_LEFT || vk == VK_RIGHT) return scrollSideways(vk == VK_RIGHT);
  if (count() == 0) return;
  const int page = std::max(countPerPage(), 1);
  const int last = count() - 1;
  const int from = std::max(focused_, 0);
  int target = -1;
  switch (vk) {
    case VK_UP:
      target = focused_ >= 0 ? std::max(focused_ - 1, 0) : 0;
      break;
    case VK_DOWN:
      target = focused_ >= 0 ? std::min(focused_ + 1, last) : 0;
      break;
    case VK_PRIOR:  // to the page's first row, then a page up
      target = from > top_ ? top_ : std::max(from - page, 0);
      break;
    case VK_NEXT:  // to the page's last row, then a page down
      target = from < top_ + page - 1 ? std::min(top_ + page - 1, last) : std::min(from + page, last);
      break;
    case VK_HOME:
    case VK_TSTAR:
      target = 0;
      break;
    case VK_END:
    case VK_TPOUND:
      target = last;
      break;
    default:
      if (vk >= '0' && vk <= '9') {
        target = keypadSearch(vk);
        // The character that TranslateMessage makes of the digit comes
        // next; it is not typed text.
        keypadChar_ = static_cast<char16_t>(vk);
      }
      break;
  }
  // The character that TranslateMessage makes of * and # is no typed text.
  if (vk == VK_TSTAR || vk == VK_TPOUND) keypadChar_ = vk == VK_TSTAR ? u'*' : u'#';
  if (target >= 0) moveTo(target);
}

// A click on a row selects it, as the keys would move there; the list
// takes the focus.
void ListView::onClick(int y) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  if (y < headerHeight() || cell().height <= 0) return;
  const int row = top_ + (y - headerHeight()) / cell().height;
  if (row < count()) moveTo(row);
}

// Type-ahead: the first row whose Name starts with what was typed within
// the last second; a pause starts a new prefix.
void ListView::onChar(char16_t c) {
  const char16_t keypad = keypadChar_;
  keypadChar_ = 0;
  if (c == keypad || c < 0x20 || c == 0x7F) return;
  const DWORD now = GetTickCount();
  if (typed_.empty() || now - typedAt_ > 1000 || typed_.size() >= 256) typed_.clear();
  typed_ += c;
  typedAt_ = now;
  for (int row = 0; row < count(); ++row) {
    if (StartsWithFolded(text(stored(row), 0), typed_)) {
      moveTo(row);
      return;
    }
  }
}

DWORD ListView::setExtendedStyle(DWORD mask, DWORD style) {
  const DWORD old = exStyle_;
  if (mask == 0) mask = 0xFFFFFFFFu;
  exStyle_ = (exStyle_ & ~mask) | (style & mask);
  if (exStyle_ != old) invalidate();
  return old;
}

// One cell of text: aligned as the column says, one character of space
// kept at the right; a text too wide for the column ends in "...".
void ListView::drawCell(display::Canvas* canvas, int x, int y, const Column& col, std::u16string_view s,
                        Style style) const {
  const int room = col.width - cell().width;
  if (room <= 0 || s.empty()) return;
  display::Align align = display::Align::Left;
  if ((col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = display::Align::Right;
  if ((col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = display::Align::Center;
  canvas->text(RECT{x, y, x + room, y + cell().height}, s, style, align, display::Overflow::Ellipsis);
}

void ListView::paint(display::Canvas* canvas) {
  if (!canvas) return;
  relayout();  // a style change comes with no message
  RECT client{};
  GetClientRect(hwnd_, &client);
  canvas->fill(client, kNormalStyle);
  const int rowHeight = cell().height;
  clampScroll();
  const int left = -scrollX_;  // the header and the rows scroll together
  const int total = totalWidth() - scrollX_;

  int y = 0;
  if (headerHeight() > 0) {
    canvas->fill(RECT{0, 0, std::max<LONG>(client.right, total), rowHeight}, kHeaderStyle);
    int x = left;
    for (const Column& c : columns_) {
      drawCell(canvas, x, 0, c, c.text, kHeaderStyle);
      x += c.width;
    }
    y = rowHeight;
  }

  core::Window* w = window();
  const bool focused = GetFocus() == hwnd_;
  const bool showSelection = focused || (w && (w->style & LVS_SHOWSELALWAYS));
  const Style highlight = focused ? kSelectedStyle : kInactiveSelectedStyle;
  const bool fullRow = exStyle_ & LVS_EX_FULLROWSELECT;
  for (int row = top_; row < count() && y < client.bottom; ++row, y += rowHeight) {
    const size_t at = stored(row);
    const bool lit = showSelection && isSelected(at);
    if (lit && fullRow) canvas->fill(RECT{0, y, total, y + rowHeight}, highlight);
    int x = left;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      const bool cellLit = lit && (fullRow || i == 0);
      if (cellLit && !fullRow) canvas->fill(RECT{x, y, x + c.width, y + rowHeight}, highlight);
      const Style style = cellLit ? highlight : kNormalStyle;
      if (static_cast<size_t>(c.subItem) < stride_) {
        if (checkboxes() && c.subItem == 0) {
          // A checked row's mark takes the Name's first cell.
          if (stateImage(at) == 2) canvas->text(x, y, u"\u2713", style, cell().width);
          Column shifted = c;
          shifted.width -= cell().width;
          drawCell(canvas, x + cell().width, y, shifted, text(at, 0), style);
        } else {
          drawCell(canvas, x, y, c, text(at, c.subItem), style);
        }
      }
      x += c.width;
    }
  }
}


// A folded text's place in `s`, letters compared folded, or whether there
// is one.
bool ContainsFolded(std::u16string_view s, std::u16string_view folded) {
  if (folded.empty()) return true;
  if (s.size() < folded.size()) return false;
  const char16_t first = folded[0];
  for (size_t i = 0; i + folded.size() <= s.size(); ++i) {
    if (Fold(s[i]) != first) continue;
    size_t j = 1;
    while (j < folded.size() && Fold(s[i + j]) == folded[j]) ++j;
    if (j == folded.size()) return true;
  }
  return false;
}

// Texts compared as a search folds them, unit by unit, from `from` on.
int CompareFolded(std::u16string_view a, std::u16string_view b, size_t from) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = from; i < n; ++i) {
    const char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The first four folded units of a text, the first highest: texts compare
// as these do until they tie.
std::uint64_t FoldedPrefix(std::u16string_view s) {
  std::uint64_t key = 0;
  for (size_t i = 0; i < 4; ++i) key = key << 16 | (i < s.size() ? Fold(s[i]) : 0);
  return key;
}


// One task of a sort: a run sorted, or two neighbouring runs merged.
template <class T, class Less>
struct SortTask {
  T* first;
  T* middle;  // merging: where the second run starts; null: sort
  T* last;
  T* out;     // merging: where the merged run goes
  const Less* less;
};

template <class T, class Less>
void RunSortTask(void* context) {
  auto* t = static_cast<SortTask<T, Less>*>(context);
  if (!t->middle)
    std::sort(t->first, t->last, *t->less);
  else
    std::merge(t->first, t->middle, t->middle, t->last, t->out, *t->less);
}

// Sorts `v` on the pool: runs sorted a task each, then merged in pairs,
// each pair a task, until one run is left. `less` must order every two
// elements (ties broken), so that the result is the same on any pool.
template <class T, class Less>
void ParallelSort(std::vector<T>& v, Less less) {
  const size_t n = v.size();
  size_t runs = std::min<size_t>(GetPoolThreadCount(), n / 32768);
  if (runs < 2) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> bounds;
  for (size_t i = 0; i <= runs; ++i) bounds.push_back(n * i / runs);
  std::vector<T> other(n);
  T* from = v.data();
  T* to = other.data();
  std::vector<SortTask<T, Less>> tasks;
  for (size_t i = 0; i < runs; ++i)
    tasks.push_back(SortTask<T, Less>{from + bounds[i], nullptr, from + bounds[i + 1], nullptr, &less});
  for (;;) {
    HTASKGROUP group = CreateTaskGroup();
    for (auto& t : tasks)
      if (!group || !SubmitTask(group, RunSortTask<T, Less>, &t)) RunSortTask<T, Less>(&t);
    if (group) {
      WaitForTaskGroup(group, INFINITE);
      CloseTaskGroup(group);
    }
    if (bounds.size() == 2) break;
    // Pairs of runs merged from `from` into `to`; an odd run out is copied.
    std::vector<size_t> merged;
    tasks.clear();
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
      merged.push_back(bounds[i]);
      if (i + 2 < bounds.size())
        tasks.push_back(SortTask<T, Less>{from + bounds[i], from + bounds[i + 1], from + bounds[i + 2],
                                          to + bounds[i], &less});
      else
        std::copy(from + bounds[i], from + bounds[i + 1], to + bounds[i]);
    }
    merged.push_back(n);
    bounds.swap(merged);
    std::swap(from, to);
    if (tasks.empty()) break;
  }
  if (from != v.data()) std::copy(from, from + n, v.data());
}

// One task of a filter: which of its candidate rows match.
struct MatchTask {
  std::function<bool(size_t)> matches;
  const std::uint32_t* candidates;  // null: the stored rows from `first` on
  size_t first;
  size_t n;
  std::uint8_t* hits;  // one per candidate
};

void RunMatchTask(void* context) {
  auto* t = static_cast<MatchTask*>(context);
  for (size_t i = 0; i < t->n; ++i) {
    const size_t row = t->candidates ? t->candidates[t->first + i] : t->first + i;
    t->hits[i] = t->matches(row) ? 1 : 0;
  }
}


void ListView::notifyKey(UINT vk) {
  core::Window* w = window();
  if (!w) return;
  NMLVKEYDOWN nm{};
  nm.hdr = NMHDR{hwnd_, static_cast<UINT_PTR>(w->id), LVN_KEYDOWN};
  nm.wVKey = static_cast<WORD>(vk);
  SendMessageW(GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// The view goes: every row shown again, in the order inserted; the focus
// stays on its row.
void ListView::dropView() {
  if (!viewOn_ && sorted_.empty()) return;
  if (focused_ >= 0) focused_ = static_cast<int>(stored(focused_));
  viewOn_ = false;
  view_.release();
  sorted_.release();
  sortedBy_ = LVSV_INSERTED;
  filter_.clear();
  filterSubItems_ = 0;
  indexed_ = false;
  clampTop();
  invalidate();
}

// Runs `change` on the view, then keeps the focused row focused and
// selected where it is still shown; else the first row shown is.
void ListView::changeView(const std::function<void()>& change) {
  const long long focusedRow = focused_ >= 0 ? static_cast<long long>(stored(focused_)) : -1;
  clearSelection();
  change();
  indexed_ = false;
  viewOn_ = !sorted_.empty() || !filter_.empty();
  focused_ = -1;
  if (focusedRow >= 0) {
    for (int i = 0; i < count(); ++i)
      if (static_cast<long long>(stored(i)) == focusedRow) {
        focused_ = i;
        break;
      }
  }
  if (focused_ < 0 && count() > 0) focused_ = 0;
  top_ = 0;
  if (focused_ >= 0) {
    setState(focused_, LVIS_SELECTED, LVIS_SELECTED);
    // The focused row goes to the middle of the page where it can.
    top_ = std::max(0, focused_ - countPerPage() / 2);
  }
  clampTop();
  invalidate();
}

bool ListView::setKeys(int index, const DWORD* keys) {
  if (!keys || index < 0 || index >= count()) return false;
  const size_t row = stored(index);
  for (size_t k = 0; k < kKeys; ++k) {
    MappedArray<DWORD>& column = keys_[k];
    if (column.size() <= row && keys[k] == 0) continue;  // rows past the end read 0
    if (column.size() < static_cast<size_t>(rows()) &&
        !column.insert(column.size(), static_cast<size_t>(rows()) - column.size(), 0))
      return false;
    column[row] = keys[k];
  }
  return true;
}

bool ListView::sortView(UINT by) {
  const UINT kind = by & 0xFF00;
  const UINT which = by & 0xFF;
  if (kind == LVSV_TEXT ? which >= stride_ : kind == LVSV_KEY ? which >= kKeys : by != LVSV_INSERTED) return false;
  const size_t n = static_cast<size_t>(rows());
  MappedArray<std::uint32_t> order;
  if (by != LVSV_INSERTED && !order.reserve(n)) return false;
  if (kind == LVSV_KEY) {
    // Each row's key above its index: equal keys keep the order inserted.
    const MappedArray<DWORD>& keys = keys_[which];
    std::vector<std::uint64_t> sorted(n);
    for (size_t row = 0; row < n; ++row)
      sorted[row] = (row < keys.size() ? std::uint64_t{keys[row]} : 0) << 32 | row;
    ParallelSort(sorted, std::less<std::uint64_t>());
    for (std::uint64_t v : sorted) order.push_back(static_cast<std::uint32_t>(v));
  } else if (kind == LVSV_TEXT) {
    // Texts compare by eight folded units past the part every row's text
    // shares; only ties read the texts, and the same text (one reference
    // in the pool) never.
    const int sub = static_cast<int>(which);
    size_t common = SIZE_MAX;
    std::u16string_view first = n > 0 ? text(0, sub) : std::u16string_view();
    for (size_t row = 1; row < n && common > 0; ++row) {
      std::u16string_view t = text(row, sub);
      size_t k = 0;
      const size_t most = std::min({common, t.size(), first.size()});
      while (k < most && Fold(t[k]) == Fold(first[k])) ++k;
      common = k;
    }
    if (common == SIZE_MAX) common = 0;
    struct Entry {
      std::uint64_t high, low;  // folded units common..common+3, then +4..+7
      TextRef ref;
      std::uint32_t row;
    };
    std::vector<Entry> sorted(n);
    for (size_t row = 0; row < n; ++row) {
      std::u16string_view t = text(row, sub);
      std::u16string_view rest = t.substr(std::min(common, t.size()));
      sorted[row] = Entry{FoldedPrefix(rest), FoldedPrefix(rest.substr(std::min<size_t>(4, rest.size()))),
                          cells_[row * stride_ + static_cast<size_t>(sub)], static_cast<std::uint32_t>(row)};
    }
    const size_t from = common + 8;
    ParallelSort(sorted, [&](const Entry& a, const Entry& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      if (a.ref != b.ref) {
        const int c = CompareFolded(pool_.view(a.ref), pool_.view(b.ref), from);
        if (c != 0) return c < 0;
      }
      return a.row < b.row;
    });
    for (const Entry& e : sorted) order.push_back(e.row);
  }
  const std::u16string filter = filter_;
  const UINT subItems = filterSubItems_;
  changeView([&] {
    sorted_.swap(order);
    sortedBy_ = by;
    filter_.clear();
    view_.release();
    if (!sorted_.empty()) view_.append(sorted_.data(), sorted_.size());
    if (!filter.empty()) applyFilter(subItems, filter, false);
  });
  return true;
}

// Keeps in view_ the rows whose subitems in the mask hold `folded`: among
// those shown when `narrow` (the text grew), else among every row in the
// sort's order. The rows are looked at on the pool, a chunk a task.
void ListView::applyFilter(UINT subItems, const std::u16string& folded, bool narrow) {
  const std::uint32_t* candidates = nullptr;
  size_t n = static_cast<size_t>(rows());
  if (narrow && viewOn_) {
    candidates = view_.data();
    n = view_.size();
  } else if (!sorted_.empty()) {
    candidates = sorted_.data();
  }
  std::vector<std::uint8_t> hits(n);
  auto matches = [this, subItems, &folded](size_t row) {
    for (size_t sub = 0; sub < stride_ && sub < 32; ++sub)
      if ((subItems & (1u << sub)) && ContainsFolded(text(row, static_cast<int>(sub)), folded)) return true;
    return false;
  };
  std::vector<MatchTask> tasks;
  for (size_t first = 0; first < n; first += kFilterChunk)
    tasks.push_back(MatchTask{matches, candidates, first, std::min(kFilterChunk, n - first), hits.data() + first});
  HTASKGROUP group = tasks.size() > 1 ? CreateTaskGroup() : HTASKGROUP();
  for (MatchTask& t : tasks)
    if (!group || !SubmitTask(group, RunMatchTask, &t)) RunMatchTask(&t);
  if (group) {
    WaitForTaskGroup(group, INFINITE);
    CloseTaskGroup(group);
  }
  MappedArray<std::uint32_t> shown;
  size_t count = static_cast<size_t>(std::count(hits.begin(), hits.end(), 1));
  if (shown.reserve(count))
    for (size_t i = 0; i < n; ++i)
      if (hits[i]) shown.push_back(candidates ? candidates[i] : static_cast<std::uint32_t>(i));
  view_.swap(shown);
  filter_ = folded;
  filterSubItems_ = subItems;
}

int ListView::filterView(UINT subItems, const WCHAR* text) {
  std::u16string folded;
  for (char16_t c : TextOf(text)) folded += Fold(c);
  if (folded == filter_ && subItems == filterSubItems_) return count();
  const bool narrow = !filter_.empty() && subItems == filterSubItems_ && folded.find(filter_) != std::u16string::npos;
  changeView([&] {
    if (folded.empty()) {
      filter_.clear();
      filterSubItems_ = 0;
      view_.release();
      if (!sorted_.empty()) view_.append(sorted_.data(), sorted_.size());
      return;
    }
    applyFilter(subItems, folded, narrow);
  });
  return count();
}

int ListView::findItem(int start, const LVFINDINFOW* info) const {
  if (!info || !(info->flags & LVFI_PARAM)) return -1;
  const int from = start < 0 ? 0 : start + 1;
  if (from > 0 || count() < 256) {
    for (int i = from; i < count(); ++i)
      if (params_[stored(i)] == info->lParam) return i;
    return -1;
  }
  // A search from the top in a long list (one for each entry of a large
  // extraction) goes through the index.
  if (!indexed_) {
    paramIndex_.resize(static_cast<size_t>(rows()));
    for (size_t row = 0; row < paramIndex_.size(); ++row)
      paramIndex_[row] = {params_[row], static_cast<std::uint32_t>(row)};
    std::sort(paramIndex_.begin(), paramIndex_.end());
    shownAt_.assign(static_cast<size_t>(rows()), -1);
    for (int i = 0; i < count(); ++i) shownAt_[stored(i)] = i;
    indexed_ = true;
  }
  int found = -1;
  auto it = std::lower_bound(paramIndex_.begin(), paramIndex_.end(), std::pair<LPARAM, std::uint32_t>{info->lParam, 0});
  for (; it != paramIndex_.end() && it->first == info->lParam; ++it) {
    const int at = shownAt_[it->second];
    if (at >= 0 && (found < 0 || at < found)) found = at;
  }
  return found;
}


LVITEMW* Item(LPARAM lParam) {
  return reinterpret_cast<LVITEMW*>(lParam);
}
LVCOLUMNW* ColumnArg(LPARAM lParam) {
  return reinterpret_cast<LVCOLUMNW*>(lParam);
}
int Index(WPARAM wParam) {
  return static_cast<int>(static_cast<INT_PTR>(wParam));
}

}  // namespace

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    core::Window* w = core::Find(hwnd);
    if (!w) return -1;
    auto lv = std::make_unique<ListView>(hwnd);
    ListView* created = lv.get();
    w->data = std::move(lv);
    created->relayout();
    return 0;
  }
  ListView* lv = core::DataOf<ListView>(hwnd);
  if (!lv) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case LVM_INSERTCOLUMNW:
      return lv->insertColumn(Index(wParam), ColumnArg(lParam));
    case LVM_GETCOLUMNW:
      return lv->getColumn(Index(wParam), ColumnArg(lParam));
    case LVM_SETCOLUMNW:
      return lv->setColumn(Index(wParam), ColumnArg(lParam));
    case LVM_GETCOLUMNWIDTH:
      return lv->columnWidth(Index(wParam));
    case LVM_SETCOLUMNWIDTH:
      // The width is the low 16 bits of lParam, sign-extended.
      return lv->setColumnWidth(Index(wParam), static_cast<SHORT>(LOWORD(lParam)));
    case LVM_GETITEMCOUNT:
      return lv->count();
    case LVM_SETITEMCOUNT:
      return lv->reserveRows(static_cast<size_t>(wParam));
    case LVM_INSERTITEMW:
      return lv->insertItem(Item(lParam));
    case LVM_INSERTROWSW:
      return lv->insertRows(reinterpret_cast<const LVROWW*>(lParam), static_cast<size_t>(wParam));
    case LVM_SETITEMW:
      return lv->setItem(Item(lParam));
    case LVM_GETITEMW:
      return lv->getItem(Item(lParam));
    case LVM_SETITEMTEXTW:
      return lv->setItemText(Index(wParam), Item(lParam));
    case LVM_GETITEMTEXTW:
      return lv->getItemText(Index(wParam), Item(lParam));
    case LVM_DELETEITEM:
      return lv->deleteItem(Index(wParam));
    case LVM_DELETEALLITEMS:
      return lv->deleteAllItems();
    case LVM_GETNEXTITEM:
      return lv->nextItem(Index(wParam), static_cast<UINT>(LOWORD(lParam)));
    case LVM_SETITEMSTATE:
      return lv->setItemState(Index(wParam), Item(lParam));
    case LVM_GETITEMSTATE:
      return lv->itemState(Index(wParam), static_cast<UINT>(lParam));
    case LVM_FINDITEMW:
      return lv->findItem(Index(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_SETITEMKEYS:
      return lv->setKeys(Index(wParam), reinterpret_cast<const DWORD*>(lParam));
    case LVM_SORTVIEW:
      return lv->sortView(static_cast<UINT>(wParam));
    case LVM_FILTERVIEWW:
      return lv->filterView(static_cast<UINT>(wParam), reinterpret_cast<const WCHAR*>(lParam));
    case LVM_GETSTOREDCOUNT:
      return lv->rows();
    case LVM_ENSUREVISIBLE:
      return lv->ensureVisible(Index(wParam));
    case LVM_GETTOPINDEX:
      return lv->topIndex();
    case LVM_GETCOUNTPERPAGE:
      return lv->countPerPage();
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return lv->extendedStyle();
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return lv->setExtendedStyle(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
    case WM_KEYDOWN:
      lv->onKeyDown(static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR:
      lv->onChar(static_cast<char16_t>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      lv->onClick(GET_Y_LPARAM(lParam));
      return 0;
    case WM_PAINT:
      lv->paint(reinterpret_cast<display::Canvas*>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // WM_PAINT fills the whole client area
    case WM_SIZE:
    case WM_SETFONT:
      DefWindowProcW(hwnd, msg, wParam, lParam);
      if (msg == WM_SETFONT) lv->fontChanged();
      lv->relayout();
      lv->clampTop();
      lv->invalidate();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      lv->invalidate();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

size_t ListViewRowBytes(HWND hwnd) {
  ListView* lv = core::DataOf<ListView>(hwnd);
  return lv ? lv->rowBytes() : 0;
}

}  // namespace ce::controls
