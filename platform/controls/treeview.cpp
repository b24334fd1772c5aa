// The tree view control, class "SysTreeView32". Items live in a table keyed
// by their handle; each keeps its children in order. The rows shown are the
// items whose ancestors are all expanded, one per cell row, scrolled so that
// the selection stays in view. Left out: images (stored, not drawn), label
// editing, drag and drop, check boxes, and the notifications other than
// TVN_SELCHANGEDW, TVN_ITEMEXPANDINGW and NM_RETURN.
#include "platform/controls/treeview.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/canvas.h"
#include "platform/core/window.h"
#include "platform/text/crt.h"

namespace ce::controls {
namespace {

using display::Canvas;
using display::Color;
using display::kCellHeight;
using display::kCellWidth;
using display::Style;

constexpr UINT kSelectedImage = 0x0020;            // TVIF_SELECTEDIMAGE
// Goes out as the action of TVN_SELCHANGEDW, so the parent can tell the cause; a change made by
// message, by a collapse or by a deletion carries 0.
constexpr UINT kByKeyboard = 2;                    // TVC_BYKEYBOARD
constexpr UINT kByMouse = 1;                       // TVC_BYMOUSE
constexpr UINT kDropHilite = 0x0008;               // TVGN_DROPHILITE: accepted, not drawn
constexpr std::uint32_t kLastHandle = 0x7FFF0000;  // handles stay clear of TVI_ROOT and its kin

constexpr Style kNormal{Color::Black, Color::White};
constexpr Style kLines{Color::Grey, Color::White};
constexpr Style kSelectedFocused{Color::White, Color::Navy};
constexpr Style kSelectedUnfocused{Color::Black, Color::Silver};

// Owned by TreeView::items. The parent and children pointers stay good while the table grows,
// because each item has an allocation of its own. The parent is null only for the root, so code
// holding an item from the table follows it unchecked.
struct Item {
  std::uint32_t handle = 0;
  Item* parent = nullptr;
  std::vector<Item*> children;
  std::u16string text;
  LPARAM param = 0;
  UINT state = 0;  // TVIS_ bits; TVIS_SELECTED is derived from the tree's selection
  int image = 0;
  int selectedImage = 0;
  int childrenHint = 0;  // cChildren: nonzero shows a button before any child exists
};

// Between operations each item in the table stands in exactly one children list, its parent's or
// the root's, and selected is null or an item whose ancestors are all expanded.
struct TreeView : core::WindowData {
  Item root;  // not an item itself: its children are the top-level items
  std::unordered_map<std::uint32_t, std::unique_ptr<Item>> items;
  Item* selected = nullptr;
  size_t top = 0;  // the first row shown, an index into the expanded items
  std::uint32_t nextHandle = 1;
};

// Null for a zero handle, since no item is given 0, and for a handle whose item has been deleted.
Item* Lookup(TreeView& t, HTREEITEM h) {
  auto it = t.items.find(h.value());
  return it == t.items.end() ? nullptr : it->second.get();
}

HTREEITEM ItemParam(LPARAM lParam) {
  return HTREEITEM(static_cast<std::uint32_t>(lParam));
}
LRESULT HandleResult(const Item* item) {
  return item ? static_cast<LRESULT>(item->handle) : 0;
}

// A null handle names the root just as TVI_ROOT does, so TVM_DELETEITEM with lParam 0 empties the
// tree.
bool IsRootParam(HTREEITEM h) {
  return !h || h == TVI_ROOT;
}
// The hint lets a parent fill an item late: the item can be expanded, and TVN_ITEMEXPANDINGW sent
// for it, while its list is still empty.
bool HasChildren(const Item* item) {
  return !item->children.empty() || item->childrenHint != 0;
}
bool Expanded(const Item* item) {
  return (item->state & TVIS_EXPANDED) != 0;
}

// Linear in the number of siblings. The item must have a parent, so it must not be the root.
size_t IndexInParent(const Item* item) {
  const auto& siblings = item->parent->children;
  return static_cast<size_t>(std::find(siblings.begin(), siblings.end(), item) - siblings.begin());
}

// Only the sign of step counts: above 0 gives the next sibling, anything else the previous one.
// Null at either end of the list.
Item* Sibling(const Item* item, int step) {
  const auto& siblings = item->parent->children;
  size_t i = IndexInParent(item);
  if (step > 0) return i + 1 < siblings.size() ? siblings[i + 1] : nullptr;
  return i > 0 ? siblings[i - 1] : nullptr;
}

// An item counts as its own descendant; callers that mean strictly below must rule that out
// themselves.
bool IsDescendant(const Item* item, const Item* ancestor) {
  for (const Item* p = item; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Depth first with a stack of its own: the file browser can meet folders
// nested deeper than the call stack would take.
void CollectVisible(const Item* parent, std::vector<Item*>& out) {
  // Children are pushed in reverse so that they pop in order. With A (expanded, holding A1) and B
  // at the top, the stack takes B, A; A pops and pushes A1, then A1 and B pop, which gives A, A1,
  // B.
  std::vector<const Item*> pending{parent};
  while (!pending.empty()) {
    const Item* item = pending.back();
    pending.pop_back();
    if (item != parent) out.push_back(const_cast<Item*>(item));
    // The starting item is opened whatever its state says, because the root never carries
    // TVIS_EXPANDED.
    if (item == parent || Expanded(item))
      for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) pending.push_back(*it);
  }
}

// Built afresh on each call and not cached, so a list taken before an expansion, insertion or
// deletion no longer matches the tree.
std::vector<Item*> VisibleItems(const TreeView& t) {
  std::vector<Item*> out;
  CollectVisible(&t.root, out);
  return out;
}

// Where a visible item is among the rows, or -1.
long RowOf(const std::vector<Item*>& rows, const Item* item) {
  auto it = std::find(rows.begin(), rows.end(), item);
  return it == rows.end() ? -1 : static_cast<long>(it - rows.begin());
}

// The part of the client area that holds rows: inside the border, if any.
RECT ContentRect(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  core::Window* w = core::Find(hwnd);
  // The border takes one whole cell on each side, which keeps the rows on the cell grid.
  if (w && (w->style & WS_BORDER)) {
    r.left += kCellWidth;
    r.right -= kCellWidth;
    r.top += kCellHeight;
    r.bottom -= kCellHeight;
  }
  return r;
}

// Counts whole rows only, and at least 1 even when the control is too small for any, so that the
// scroll arithmetic always has a page to work with.
size_t PageRows(HWND hwnd) {
  RECT r = ContentRect(hwnd);
  return static_cast<size_t>(std::max<LONG>(1, (r.bottom - r.top) / kCellHeight));
}

// Pulls the scroll position back after rows have gone or the page has grown: with 10 rows and a
// page of 4, top is at most 6. The comparison comes before the subtraction because size_t would
// wrap when everything fits.
void ClampTop(HWND hwnd, TreeView& t, size_t rowCount) {
  size_t page = PageRows(hwnd);
  size_t maxTop = rowCount > page ? rowCount - page : 0;
  t.top = std::min(t.top, maxTop);
}

// Expands every ancestor of the item and scrolls it into the rows shown.
void EnsureVisible(HWND hwnd, TreeView& t, Item* item) {
  // Sets the state bits directly, so the parent gets no TVN_ITEMEXPANDINGW for these ancestors and
  // cannot refuse.
  for (Item* p = item->parent; p && p != &t.root; p = p->parent) p->state |= TVIS_EXPANDED;
  std::vector<Item*> rows = VisibleItems(t);
  long row = RowOf(rows, item);
  if (row < 0) return;
  auto index = static_cast<size_t>(row);
  size_t page = PageRows(hwnd);
  // Scrolls no further than needed. With top 0 and a page of 5, row 7 gives top 7 + 1 - 5 = 3,
  // which shows rows 3 to 7; a row already in view leaves top alone.
  if (index < t.top)
    t.top = index;
  else if (index >= t.top + page)
    t.top = index + 1 - page;
  ClampTop(hwnd, t, rows.size());
  core::Invalidate(hwnd);
}

// The tree part of a notification: handle, state and param, without the text. A null item gives an
// all-zero structure, which is how "no selection" is reported.
TVITEMW Describe(const TreeView& t, const Item* item) {
  TVITEMW d{};
  if (!item) return d;
  d.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  d.hItem = HTREEITEM(item->handle);
  d.state = item->state | (item == t.selected ? TVIS_SELECTED : 0);
  d.stateMask = 0xFFFFFFFFu;
  d.lParam = item->param;
  return d;
}

// Callers pass the header inside their own structure on the stack, which is enough because
// SendMessageW returns only after the parent has handled it. The parent may call back into the
// tree meanwhile, so item pointers held across this call can dangle. Without a parent the result
// is 0, which Expand takes as consent.
LRESULT Notify(HWND hwnd, NMHDR& hdr, UINT code) {
  core::Window* w = core::Find(hwnd);
  if (!w || !w->parent) return 0;
  hdr.hwndFrom = hwnd;
  hdr.idFrom = w->id;
  hdr.code = code;
  return SendMessageW(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&hdr));
}

// A null item clears the selection. Selecting the current item again still scrolls it into view
// but sends no notification.
void Select(HWND hwnd, TreeView& t, Item* item, UINT action) {
  if (item) EnsureVisible(hwnd, t, item);
  if (item == t.selected) return;
  TreeViewNotify nm{};
  nm.action = action;
  // Described before the change and the new item after it, so both carry TVIS_SELECTED, which
  // Describe takes from t.selected.
  nm.itemOld = Describe(t, t.selected);
  t.selected = item;
  nm.itemNew = Describe(t, item);
  core::Invalidate(hwnd);
  // Comes last: the parent then sees the new selection if it asks, and nothing here touches the
  // item after a handler that may delete it.
  Notify(hwnd, nm.hdr, TVN_SELCHANGEDW);
}

// TRUE when the item ends in the state asked for. Expanding an expanded item is TRUE without a
// notification; collapsing a collapsed one is FALSE.
BOOL Expand(HWND hwnd, TreeView& t, Item* item, UINT code) {
  if (!item || !HasChildren(item)) return FALSE;
  bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !Expanded(item));
  if (!expand && code != TVE_COLLAPSE && code != TVE_TOGGLE) return FALSE;
  if (expand != Expanded(item)) {
    // The parent may fill the item's children now, or refuse.
    const std::uint32_t handle = item->handle;
    TreeViewNotify nm{};
    nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew = Describe(t, item);
    if (Notify(hwnd, nm.hdr, TVN_ITEMEXPANDINGW)) return FALSE;
    // The handler may have deleted the item, so it is looked up again by handle. It may also have
    // set the children hint to 0 after finding nothing to add, and then there is nothing to
    // expand.
    item = Lookup(t, HTREEITEM(handle));
    if (!item || !HasChildren(item)) return FALSE;
  }
  if (expand) {
    item->state |= TVIS_EXPANDED;
  } else {
    // Reached when the item was collapsed from the start or the handler collapsed it itself.
    if (!Expanded(item)) return FALSE;
    item->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    // A selection that the collapse hides moves to the collapsed item.
    if (t.selected && t.selected != item && IsDescendant(t.selected, item)) Select(hwnd, t, item, 0);
  }
  ClampTop(hwnd, t, VisibleItems(t).size());
  core::Invalidate(hwnd);
  return TRUE;
}

// Drops an item and everything under it from the table, without recursion.
void Forget(TreeView& t, Item* item) {
  std::vector<Item*> pending{item};
  while (!pending.empty()) {
    Item* next = pending.back();
    pending.pop_back();
    // The children are copied out first, because the erase below frees the item together with its
    // list.
    pending.insert(pending.end(), next->children.begin(), next->children.end());
    t.items.erase(next->handle);
  }
}

BOOL DeleteItem(HWND hwnd, TreeView& t, HTREEITEM h) {
  if (IsRootParam(h)) {
    bool hadSelection = t.selected != nullptr;
    // Cleared before the table, so that no pointer to a freed item is left when the parent is
    // notified.
    t.selected = nullptr;
    t.root.children.clear();
    t.items.clear();
    t.top = 0;
    core::Invalidate(hwnd);
    if (hadSelection) {
      TreeViewNotify nm{};
      Notify(hwnd, nm.hdr, TVN_SELCHANGEDW);
    }
    return TRUE;
  }
  Item* item = Lookup(t, h);
  if (!item) return FALSE;
  // If the selection lies in the doomed branch, it passes to the next sibling of the deleted item,
  // else the previous one, else the parent. Of A, B, C, deleting B selects C; deleting C selects
  // B.
  Item* newSelection = t.selected;
  if (t.selected && IsDescendant(t.selected, item)) {
    newSelection = Sibling(item, +1);
    if (!newSelection) newSelection = Sibling(item, -1);
    if (!newSelection && item->parent != &t.root) newSelection = item->parent;
    // The old selection is going: report it as gone rather than as a live item.
    t.selected = nullptr;
  }
  // The order matters: the parent is read through the item, and Forget frees the item. The new
  // selection is never inside the branch, so it outlives both steps.
  std::erase(item->parent->children, item);
  Forget(t, item);
  if (newSelection != t.selected) Select(hwnd, t, newSelection, 0);
  ClampTop(hwnd, t, VisibleItems(t).size());
  core::Invalidate(hwnd);
  return TRUE;
}

// Returns the new handle, or 0 if the parent or the item to insert after is unknown. All refusals
// come before the first change to the tree.
LRESULT InsertItem(HWND hwnd, TreeView& t, const TVINSERTSTRUCTW* ins) {
  if (!ins) return 0;
  Item* parent = IsRootParam(ins->hParent) ? &t.root : Lookup(t, ins->hParent);
  if (!parent) return 0;
  const TVITEMW& src = ins->item;
  std::u16string text =
      (src.mask & TVIF_TEXT) && src.pszText ? std::u16string(src.pszText) : std::u16string();

  auto& siblings = parent->children;
  size_t pos = siblings.size();
  HTREEITEM after = ins->hInsertAfter;
  if (after == TVI_FIRST) {
    pos = 0;
  } else if (after == TVI_SORT) {
    // After every sibling that does not sort above the new text, so equal
    // texts keep their order of insertion.
    pos = 0;
    while (pos < siblings.size() && _wcsicmp(siblings[pos]->text.c_str(), text.c_str()) <= 0) ++pos;
  } else if (after && after != TVI_LAST) {
    // The item named must be a child of this same parent; a handle from another branch fails the
    // insertion.
    Item* previous = Lookup(t, after);
    if (!previous || previous->parent != parent) return 0;
    pos = IndexInParent(previous) + 1;
  }

  // Handles are the even numbers from 2 to kLastHandle, so there are kLastHandle / 2 of them.
  // Stopping at that count guarantees that the search below finds a free one.
  if (t.items.size() >= kLastHandle / 2) return 0;
  std::uint32_t handle = 0;
  // The counter 1, 2, 3 gives handles 2, 4, 6. After kLastHandle it starts again at 1, and from
  // then on handles of living items are skipped.
  do {
    handle = t.nextHandle << 1;
    t.nextHandle = handle >= kLastHandle ? 1 : t.nextHandle + 1;
  } while (t.items.count(handle));

  auto item = std::make_unique<Item>();
  item->handle = handle;
  item->parent = parent;
  item->text = std::move(text);
  if (src.mask & TVIF_PARAM) item->param = src.lParam;
  // TVIS_SELECTED is dropped because selection is kept in the tree, not the item. TVIS_EXPANDED is
  // taken as given, without a notification.
  if (src.mask & TVIF_STATE) item->state = src.state & src.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
  if (src.mask & TVIF_IMAGE) item->image = src.iImage;
  if (src.mask & kSelectedImage) item->selectedImage = src.iSelectedImage;
  if (src.mask & TVIF_CHILDREN) item->childrenHint = src.cChildren;
  // Kept because the move into the table empties the unique_ptr; the sibling list holds only this
  // plain pointer.
  Item* raw = item.get();
  t.items.emplace(handle, std::move(item));
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(pos), raw);
  core::Invalidate(hwnd);
  return static_cast<LRESULT>(handle);
}

// Stable, so that equal items keep their order.
BOOL SortChildren(HWND hwnd, TreeView& t, HTREEITEM parent, PFNTVCOMPARE compare, LPARAM lParam) {
  // Only the direct children are reordered, not their own children. Just pointers move, so handles
  // and the selection stay valid.
  Item* item = IsRootParam(parent) ? &t.root : Lookup(t, parent);
  if (!item) return FALSE;
  if (compare)
    std::stable_sort(item->children.begin(), item->children.end(),
                     [&](const Item* a, const Item* b) { return compare(a->param, b->param, lParam) < 0; });
  else
    std::stable_sort(item->children.begin(), item->children.end(), [](const Item* a, const Item* b) {
      return _wcsicmp(a->text.c_str(), b->text.c_str()) < 0;
    });
  core::Invalidate(hwnd);
  return TRUE;
}

// Fills only the fields named in the caller's mask. TRUE means that the item exists, even if no
// text could be copied for want of a buffer.
BOOL GetItem(const TreeView& t, TVITEMW* out) {
  if (!out) return FALSE;
  auto it = t.items.find(out->hItem.value());
  if (it == t.items.end()) return FALSE;
  const Item* item = it->second.get();
  if (out->mask & TVIF_TEXT) {
    if (out->pszText && out->cchTextMax > 0) {
      // cchTextMax counts the terminator: with 4, "Folder" is returned as "Fol" and a zero.
      size_t n = std::min(item->text.size(), static_cast<size_t>(out->cchTextMax) - 1);
      std::copy_n(item->text.data(), n, out->pszText);
      out->pszText[n] = 0;
    }
  }
  if (out->mask & TVIF_STATE)
    out->state = (item->state | (item == t.selected ? TVIS_SELECTED : 0)) & out->stateMask;
  if (out->mask & TVIF_PARAM) out->lParam = item->param;
  if (out->mask & TVIF_IMAGE) out->iImage = item->image;
  if (out->mask & kSelectedImage) out->iSelectedImage = item->selectedImage;
  // Real children outrank the hint: an item that has any reports 1, even if its hint is 0.
  if (out->mask & TVIF_CHILDREN) out->cChildren = item->children.empty() ? item->childrenHint : 1;
  return TRUE;
}

// The hint is stored before the state is handled, so one call can announce children and expand the
// item.
BOOL SetItem(HWND hwnd, TreeView& t, const TVITEMW* in) {
  if (!in) return FALSE;
  Item* item = Lookup(t, in->hItem);
  if (!item) return FALSE;
  if (in->mask & TVIF_TEXT) item->text = in->pszText ? std::u16string(in->pszText) : std::u16string();
  if (in->mask & TVIF_PARAM) item->param = in->lParam;
  if (in->mask & TVIF_IMAGE) item->image = in->iImage;
  if (in->mask & kSelectedImage) item->selectedImage = in->iSelectedImage;
  if (in->mask & TVIF_CHILDREN) item->childrenHint = in->cChildren;
  if (in->mask & TVIF_STATE) {
    // Selection changes only through TVM_SELECTITEM; expansion takes effect
    // as if through TVM_EXPAND.
    UINT mask = in->stateMask & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED);
    item->state = (item->state & ~mask) | (in->state & mask);
    if (in->stateMask & TVIS_EXPANDED) {
      bool want = (in->state & TVIS_EXPANDED) != 0;
      // Expand notifies the parent, which may refuse; the result here is TRUE all the same. An
      // item without children would be turned down by Expand, so its bit is flipped directly.
      if (want != Expanded(item)) {
        if (HasChildren(item))
          Expand(hwnd, t, item, want ? TVE_EXPAND : TVE_COLLAPSE);
        else
          item->state ^= TVIS_EXPANDED;
      }
    }
  }
  core::Invalidate(hwnd);
  return TRUE;
}

// Returns a handle, or 0 for none. The root, caret and first-visible codes ignore h.
LRESULT GetNextItem(HWND hwnd, TreeView& t, UINT code, HTREEITEM h) {
  Item* item = Lookup(t, h);
  switch (code) {
    case TVGN_ROOT:
      return HandleResult(t.root.children.empty() ? nullptr : t.root.children.front());
    case TVGN_CARET:
      return HandleResult(t.selected);
    case TVGN_CHILD: {
      // A null handle or TVI_ROOT asks for the first top-level item; an unknown handle gives 0.
      const Item* parent = IsRootParam(h) ? &t.root : item;
      return HandleResult(parent && !parent->children.empty() ? parent->children.front() : nullptr);
    }
    case TVGN_NEXT:
      return HandleResult(item ? Sibling(item, +1) : nullptr);
    case TVGN_PREVIOUS:
      return HandleResult(item ? Sibling(item, -1) : nullptr);
    case TVGN_PARENT:
      // The root has no handle, so a top-level item has no parent to report.
      return HandleResult(item && item->parent != &t.root ? item->parent : nullptr);
    case TVGN_FIRSTVISIBLE: {
      std::vector<Item*> rows = VisibleItems(t);
      ClampTop(hwnd, t, rows.size());
      return HandleResult(t.top < rows.size() ? rows[t.top] : nullptr);
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      if (!item) return 0;
      // Visible here means that all ancestors are expanded, not that the row is scrolled into
      // view; the neighbour may lie outside the page.
      std::vector<Item*> rows = VisibleItems(t);
      long row = RowOf(rows, item);
      if (row < 0) return 0;
      long next = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
      return HandleResult(next >= 0 && next < static_cast<long>(rows.size()) ? rows[static_cast<size_t>(next)]
                                                                             : nullptr);
    }
    default:
      return 0;
  }
}

BOOL SelectItem(HWND hwnd, TreeView& t, UINT code, HTREEITEM h) {
  Item* item = Lookup(t, h);
  // A null handle passes and clears the selection under TVGN_CARET; a handle without an item is
  // refused.
  if (h && !item) return FALSE;
  switch (code) {
    case TVGN_CARET:
      Select(hwnd, t, item, 0);
      return TRUE;
    case TVGN_FIRSTVISIBLE: {
      if (!item) return FALSE;
      // Expands the ancestors, so that the item has a row for the lookup below. The clamp can
      // still keep it from the top line: with 10 rows and a page of 4, row 8 gives top 6.
      EnsureVisible(hwnd, t, item);
      std::vector<Item*> rows = VisibleItems(t);
      t.top = static_cast<size_t>(std::max(0L, RowOf(rows, item)));
      ClampTop(hwnd, t, rows.size());
      core::Invalidate(hwnd);
      return TRUE;
    }
    case kDropHilite:
      return TRUE;
    default:
      return FALSE;
  }
}

void OnKeyDown(HWND hwnd, TreeView& t, UINT vk) {
  std::vector<Item*> rows = VisibleItems(t);
  // An empty tree ignores every key, so not even NM_RETURN is sent.
  if (rows.empty()) return;
  // -1 stands for no selection; Up and Down then both pick the first row.
  long row = t.selected ? RowOf(rows, t.selected) : -1;
  switch (vk) {
    case VK_UP:
      if (row < 0)
        Select(hwnd, t, rows.front(), kByKeyboard);
      else if (row > 0)
        Select(hwnd, t, rows[static_cast<size_t>(row - 1)], kByKeyboard);
      break;
    case VK_DOWN:
      if (row < 0)
        Select(hwnd, t, rows.front(), kByKeyboard);
      else if (row + 1 < static_cast<long>(rows.size()))
        Select(hwnd, t, rows[static_cast<size_t>(row + 1)], kByKeyboard);
      break;
    case VK_RIGHT:
      // The first press expands the item, the next one goes to its first child. If only the hint
      // promises children, the second press does nothing.
      if (!t.selected || !HasChildren(t.selected)) break;
      if (!Expanded(t.selected))
        Expand(hwnd, t, t.selected, TVE_EXPAND);
      else if (!t.selected->children.empty())
        Select(hwnd, t, t.selected->children.front(), kByKeyboard);
      break;
    case VK_LEFT:
      if (!t.selected) break;
      // The reverse of Right: an open item closes first, and a closed or childless one hands the
      // selection to its parent. A closed top-level item stays selected.
      if (Expanded(t.selected) && HasChildren(t.selected))
        Expand(hwnd, t, t.selected, TVE_COLLAPSE);
      else if (t.selected->parent != &t.root)
        Select(hwnd, t, t.selected->parent, kByKeyboard);
      break;
    case VK_RETURN: {
      NMHDR hdr{};
      Notify(hwnd, hdr, NM_RETURN);
      break;
    }
    default:
      break;
  }
}

// A click on a row selects its item; the tree takes the focus.
void OnClick(HWND hwnd, TreeView& t, int y) {
  // Only y is looked at, so a click on the button column selects the row and does not expand it.
  if (GetFocus() != hwnd) SetFocus(hwnd);
  RECT content = ContentRect(hwnd);
  if (y < content.top || y >= content.bottom) return;
  std::vector<Item*> rows = VisibleItems(t);
  const size_t row = t.top + static_cast<size_t>((y - content.top) / kCellHeight);
  // The page check rejects the strip below the last whole row, which Paint leaves blank. If cells
  // were 16 high, a content height of 40 would hold 2 rows, and a click at 35 would fall on a
  // third.
  if (row < rows.size() && row - t.top < PageRows(hwnd)) Select(hwnd, t, rows[row], kByMouse);
}

// The connector columns in front of an item's label: one column of two
// cells per level of nesting (a line where an ancestor has more siblings
// below), then the item's own connector and button, then a blank.
std::u32string Prefix(const TreeView& t, const Item* item, DWORD style) {
  bool lines = style & TVS_HASLINES;
  bool buttons = style & TVS_HASBUTTONS;
  bool atRoot = style & TVS_LINESATROOT;
  // Collected from the parent upwards, then reversed, so that the columns run from the outermost
  // level inwards.
  std::vector<const Item*> ancestors;
  for (const Item* p = item->parent; p && p != &t.root; p = p->parent) ancestors.push_back(p);
  std::reverse(ancestors.begin(), ancestors.end());
  std::u32string out;
  // With lines, buttons and lines at the root, a collapsed last child whose parent has a later
  // sibling gets "│ └+ ". Without lines at the root the first column is skipped, leaving "└+ ".
  for (size_t i = 0; i < ancestors.size(); ++i) {
    if (i == 0 && !atRoot) continue;  // top-level items have no column of their own
    out += lines && Sibling(ancestors[i], +1) ? U'│' : U' ';
    out += U' ';
  }
  if (item->parent == &t.root && !atRoot) return out;
  out += lines ? (Sibling(item, +1) ? U'├' : U'└') : U' ';
  if (buttons && HasChildren(item))
    out += Expanded(item) ? U'-' : U'+';
  else
    out += lines ? U'─' : U' ';
  out += U' ';
  return out;
}

void Paint(HWND hwnd, TreeView& t, Canvas* canvas) {
  core::Window* w = core::Find(hwnd);
  if (!canvas || !w) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  canvas->fill(client, kNormal);
  if (w->style & WS_BORDER) canvas->frame(client, kNormal);
  RECT content = ContentRect(hwnd);
  std::vector<Item*> rows = VisibleItems(t);
  // Inserting and sorting leave top alone, so it is brought into range here before it is used as
  // an index.
  ClampTop(hwnd, t, rows.size());
  bool focused = GetFocus() == hwnd;
  bool showSelection = focused || (w->style & TVS_SHOWSELALWAYS);
  size_t page = PageRows(hwnd);
  for (size_t r = 0; r < page && t.top + r < rows.size(); ++r) {
    const Item* item = rows[t.top + r];
    int y = content.top + static_cast<int>(r) * kCellHeight;
    // PageRows reports at least 1, so a control lower than one cell is caught here.
    if (y + kCellHeight > content.bottom) break;
    std::u32string prefix = Prefix(t, item, w->style);
    canvas->tiles(content.left, y, prefix, kLines, std::max<LONG>(0, content.right - content.left));
    // Relies on each character of the prefix taking exactly one cell.
    int x = content.left + static_cast<int>(prefix.size()) * kCellWidth;
    Style label = kNormal;
    if (item == t.selected && showSelection) label = focused ? kSelectedFocused : kSelectedUnfocused;
    // A label that is a path (a top-level folder's) keeps its end, which
    // tells two deep folders apart; a name is cut at the tree's edge.
    if (item->text.find(u'/') != std::u16string::npos)
      canvas->text(RECT{x, y, std::max<LONG>(x, content.right), y + kCellHeight}, item->text, label,
                   display::Align::Left, display::Overflow::Leading);
    else
      canvas->text(x, y, item->text, label, std::max<LONG>(0, content.right - x));
  }
}

}  // namespace

// Copies all expanded rows, including those scrolled out of view. A window without tree data gives
// an empty list.
std::vector<TreeRow> VisibleTreeRows(HWND tree) {
  std::vector<TreeRow> rows;
  TreeView* t = core::DataOf<TreeView>(tree);
  if (!t) return rows;
  for (const Item* item : VisibleItems(*t)) {
    TreeRow row;
    row.text = item->text;
    // Counts the ancestors below the root, so a top-level item adds nothing.
    for (const Item* p = item->parent; p && p != &t->root; p = p->parent) ++row.level;
    // An expanded bit on an item without children is not reported, as there is nothing open to
    // show.
    row.expanded = Expanded(item) && HasChildren(item);
    row.selected = item == t->selected;
    rows.push_back(std::move(row));
  }
  return rows;
}

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The state is attached to the window here; until then every other message goes to the default
  // procedure.
  if (msg == WM_CREATE) {
    if (core::Window* w = core::Find(hwnd)) w->data = std::make_unique<TreeView>();
    return 0;
  }
  TreeView* t = core::DataOf<TreeView>(hwnd);
  if (!t) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case TVM_INSERTITEMW:
      return InsertItem(hwnd, *t, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM:
      return DeleteItem(hwnd, *t, ItemParam(lParam));
    case TVM_EXPAND:
      // Keeps just the two bits that hold collapse, expand and toggle; flags in higher bits are
      // ignored.
      return Expand(hwnd, *t, Lookup(*t, ItemParam(lParam)), static_cast<UINT>(wParam) & 0x3);
    case TVM_GETCOUNT:
      // Counts every item, hidden ones under collapsed parents too.
      return static_cast<LRESULT>(t->items.size());
    case TVM_GETNEXTITEM:
      return GetNextItem(hwnd, *t, static_cast<UINT>(wParam), ItemParam(lParam));
    case TVM_SELECTITEM:
      return SelectItem(hwnd, *t, static_cast<UINT>(wParam), ItemParam(lParam));
    case TVM_GETITEMW:
      return GetItem(*t, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SORTCHILDREN:
      return SortChildren(hwnd, *t, ItemParam(lParam), nullptr, 0);
    case TVM_SORTCHILDRENCB: {
      const auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
      if (!sort || !sort->lpfnCompare) return FALSE;
      return SortChildren(hwnd, *t, sort->hParent, sort->lpfnCompare, sort->lParam);
    }
    case TVM_SETITEMW:
      return SetItem(hwnd, *t, reinterpret_cast<const TVITEMW*>(lParam));
    case TVM_ENSUREVISIBLE: {
      Item* item = Lookup(*t, ItemParam(lParam));
      if (!item) return FALSE;
      EnsureVisible(hwnd, *t, item);
      return TRUE;
    }
    case WM_KEYDOWN:
      OnKeyDown(hwnd, *t, static_cast<UINT>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      OnClick(hwnd, *t, GET_Y_LPARAM(lParam));
      return 0;
    case WM_PAINT:
      // wParam carries the canvas to draw on; with a null one, Paint does nothing.
      Paint(hwnd, *t, reinterpret_cast<Canvas*>(wParam));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The colours of the selected row depend on the focus, so gaining or losing it needs a
      // repaint.
      core::Invalidate(hwnd);
      return 0;
    case WM_SIZE:
      // A taller control holds more rows, which lowers the highest allowed top; without this,
      // blank lines would follow the last item.
      ClampTop(hwnd, *t, VisibleItems(*t).size());
      core::Invalidate(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace ce::controls
