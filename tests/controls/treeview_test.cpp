// The tree view control, through its messages: insertion in every position,
// item fields, deletion and where the selection goes, expansion, the
// TVGN_ walks, selection with its notification, the keyboard and
// scrolling, and the empty tree.
#include "platform/controls/treeview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"
#include "tests/display/scripted_display.h"

namespace {

using U16 = std::u16string;

// What is kept of one WM_NOTIFY. The items stay null and the action 0 for codes whose record
// HostProc does not read, such as NM_RETURN.
struct Notice {
  UINT code;
  HTREEITEM oldItem;
  HTREEITEM newItem;
  UINT action;
};
// Collected over a whole case. Cases clear it just before the step they examine, so that the
// counts leave out what their preparation sent.
std::vector<Notice> g_notices;
// What the host does when an item is about to expand: nothing, refuse, or
// fill the item with one child.
enum class OnExpanding { Allow, Refuse, Fill } g_onExpanding = OnExpanding::Allow;

// Stands in for a program's window: it records each notification and answers the question before
// expansion as g_onExpanding says. Its answer of nonzero there refuses the change, and for other
// notifications it answers 0.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    // Every notification record begins with an NMHDR, so the code can be read first and the longer
    // record chosen by it.
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    Notice n{hdr->code, nullptr, nullptr, 0};
    if (hdr->code == TVN_ITEMEXPANDINGW) {
      const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lParam);
      n.newItem = tv->itemNew.hItem;
      n.action = tv->action;
      g_notices.push_back(n);
      // The question is also asked before a collapse, and then nothing may be added. The insertion
      // is sent while the tree is still waiting for the answer, so the new child exists when the
      // expansion goes on.
      if (g_onExpanding == OnExpanding::Fill && tv->action == TVE_EXPAND) {
        WCHAR text[] = u"filled";
        TVINSERTSTRUCTW ins{};
        ins.hParent = tv->itemNew.hItem;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT;
        ins.item.pszText = text;
        SendMessageW(hdr->hwndFrom, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
      }
      return g_onExpanding == OnExpanding::Refuse;
    }
    if (hdr->code == TVN_SELCHANGEDW) {
      const auto* tv = reinterpret_cast<const ce::controls::TreeViewNotify*>(lParam);
      n.oldItem = tv->itemOld.hItem;
      n.newItem = tv->itemNew.hItem;
      n.action = tv->action;
    }
    g_notices.push_back(n);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    g_notices.clear();
    // A case that sets Refuse or Fill would otherwise change how the next one expands its items.
    g_onExpanding = OnExpanding::Allow;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"TreeHost";
    ASSERT_NE(RegisterClassW(&wc), 0);
    host_ = CreateWindowExW(0, u"TreeHost", u"host", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    // The height matters: ScrollingKeepsTheSelectionShown derives its number of rows from these
    // 140 pixels and the border.
    tree_ = MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER, 140);
    ASSERT_TRUE(tree_);
  }
  void TearDown() override {
    ce::core::ResetPlatform();
    EXPECT_TRUE(ce::core::TopLevelWindows().empty());
  }

  // Adds the given style to what all the trees here share. For a child window the menu argument
  // holds its identifier, 1000. The cases that make a second tree destroy the fixture's first, as
  // both would lie at the same place.
  HWND MakeTree(DWORD style, int height) {
    return CreateWindowExW(0, WC_TREEVIEWW, u"Tree1", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 2, 174,
                           height, host_, HMENU(1000), nullptr, nullptr);
  }

  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(tree_, msg, w, l); }

  // pszText is not const, so the text is copied into a string that can be written to. The copy
  // dies on return, which is enough because the tree keeps its own text. A refused insertion gives
  // a null handle.
  HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, const char16_t* text, LPARAM param = 0) {
    U16 copy = text;
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = copy.data();
    ins.item.lParam = param;
    return HTREEITEM(static_cast<std::uint32_t>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins))));
  }
  HTREEITEM Add(HTREEITEM parent, const char16_t* text) { return Insert(parent, TVI_LAST, text); }

  // The item may be left out for codes that start from the tree itself, such as TVGN_ROOT,
  // TVGN_CARET and TVGN_FIRSTVISIBLE.
  HTREEITEM Next(UINT code, HTREEITEM item = nullptr) {
    return HTREEITEM(
        static_cast<std::uint32_t>(Send(TVM_GETNEXTITEM, code, static_cast<LPARAM>(item.value()))));
  }
  HTREEITEM Selected() { return Next(TVGN_CARET); }

  U16 Text(HTREEITEM item) {
    WCHAR buffer[64] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 64;
    if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return u"<none>";
    return buffer;
  }
  // Asks for all state bits. The answer to the message is not looked at: for an unknown item the
  // zeroed record remains and the item counts as not expanded.
  UINT State(HTREEITEM item) {
    TVITEMW tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = 0xFFFFFFFFu;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return tv.state;
  }
  bool Expanded(HTREEITEM item) { return State(item) & TVIS_EXPANDED; }

  // The texts of the children of `parent` in order, walked with TVGN_CHILD
  // and TVGN_NEXT.
  std::vector<U16> Children(HTREEITEM parent = nullptr) {
    std::vector<U16> out;
    for (HTREEITEM i = Next(TVGN_CHILD, parent); i; i = Next(TVGN_NEXT, i)) out.push_back(Text(i));
    return out;
  }
  // Every row of the expanded tree, from the first item on with
  // TVGN_NEXTVISIBLE.
  std::vector<U16> Visible() {
    // Descends into expanded items only, unlike Children, which lists a parent's children whether
    // or not they are shown.
    std::vector<U16> out;
    for (HTREEITEM i = Next(TVGN_ROOT); i; i = Next(TVGN_NEXTVISIBLE, i)) out.push_back(Text(i));
    return out;
  }
  // True means that the item is now the selection, not that something changed: selecting the same
  // item twice succeeds both times.
  bool Select(HTREEITEM item) { return Send(TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(item.value())); }
  bool Expand(HTREEITEM item, UINT code) { return Send(TVM_EXPAND, code, static_cast<LPARAM>(item.value())); }
  // Hands the key straight to the tree, past the platform's routing and the focus. That is why
  // cases using it pass VK_DOWN, while RoutedKeys presses VK_TDOWN.
  void Key(UINT vk) { Send(WM_KEYDOWN, vk, 0); }

  HWND host_;
  HWND tree_;
};

TEST_F(TreeViewTest, EmptyTree) {
  EXPECT_EQ(Send(TVM_GETCOUNT), 0);
  EXPECT_FALSE(Next(TVGN_ROOT));
  EXPECT_FALSE(Next(TVGN_FIRSTVISIBLE));
  EXPECT_FALSE(Selected());
  // With no item, none of these may select or notify. That includes Return, which sends NM_RETURN
  // when a tree has a selection.
  for (UINT vk : {VK_DOWN, VK_UP, VK_LEFT, VK_RIGHT, VK_RETURN}) Key(vk);
  EXPECT_FALSE(Selected());
  ce::core::RenderScreen();  // an empty tree paints its frame and nothing else
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(TreeViewTest, InsertPositions) {
  // The order grows from b to a b, then a b d, and the last insertion puts c directly after b, not
  // at the end.
  HTREEITEM b = Add(TVI_ROOT, u"b");
  Insert(TVI_ROOT, TVI_FIRST, u"a");
  Add(nullptr, u"d");  // a null parent is the root too
  Insert(TVI_ROOT, b, u"c");
  EXPECT_EQ(Children(), (std::vector<U16>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(Send(TVM_GETCOUNT), 4);
  EXPECT_FALSE(Next(TVGN_PARENT, b)) << "top-level items have no parent";
}

TEST_F(TreeViewTest, SortedInsertionIgnoresCaseAndKeepsEqualTextsInOrder) {
  // The mix of cases is the point: by plain character codes Zucchini would come before apple.
  // Apple was inserted before apple, and as the two compare equal the later one goes behind it.
  for (const char16_t* text : {u"pear", u"Apple", u"fig", u"apple", u"Zucchini", u"banana"})
    ASSERT_TRUE(Insert(TVI_ROOT, TVI_SORT, text));
  EXPECT_EQ(Children(), (std::vector<U16>{u"Apple", u"apple", u"banana", u"fig", u"pear", u"Zucchini"}));
}

TEST_F(TreeViewTest, InsertionsThatCannotBeMade) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  HTREEITEM child = Add(a, u"child");
  // The made-up handle is even, as real ones are, so it has to be refused because no such item
  // exists and not for its form.
  EXPECT_FALSE(Add(HTREEITEM(0x12344u), u"x")) << "unknown parent";
  EXPECT_FALSE(Insert(TVI_ROOT, child, u"x")) << "after an item that is not a sibling";
  EXPECT_FALSE(Insert(TVI_ROOT, HTREEITEM(0x12344u), u"x")) << "after an unknown item";
  EXPECT_EQ(Send(TVM_INSERTITEMW, 0, 0), 0) << "no record";
  // Only a and child remain, so none of the refused insertions left a half-linked item behind.
  EXPECT_EQ(Send(TVM_GETCOUNT), 2);
}

TEST_F(TreeViewTest, HandlesAreDistinctWithBitZeroClear) {
  std::vector<HTREEITEM> seen;
  HTREEITEM parent = TVI_ROOT;
  for (int i = 0; i < 50; ++i) {
    HTREEITEM h = Add(parent, u"x");
    ASSERT_TRUE(h);
    EXPECT_EQ(h.value() & 1u, 0u);
    EXPECT_NE(h, TVI_ROOT);
    for (HTREEITEM s : seen) EXPECT_NE(s, h);
    seen.push_back(h);
    // Goes one level deeper after the items 0, 5, 10 and so on up to 45, so the handles are
    // compared across ten levels of parents and not just among siblings.
    if (i % 5 == 0) parent = h;
  }
}

TEST_F(TreeViewTest, ItemFields) {
  HTREEITEM a = Insert(TVI_ROOT, TVI_LAST, u"Archive", 77);
  TVITEMW tv{};
  // Filled without a terminator, so the one found afterwards must have been written by the tree.
  // Four places hold three characters and the terminator: "Archive" becomes "Arc".
  WCHAR small[4] = {u'#', u'#', u'#', u'#'};
  tv.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  tv.hItem = a;
  tv.pszText = small;
  tv.cchTextMax = 4;
  ASSERT_TRUE(Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)));
  EXPECT_EQ(U16(small), u"Arc") << "cut to the buffer, terminated";
  EXPECT_EQ(tv.lParam, 77);
  EXPECT_EQ(tv.cChildren, 0);

  U16 renamed = u"Renamed";
  TVITEMW set{};
  set.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  set.hItem = a;
  set.pszText = renamed.data();
  set.lParam = 5;
  set.cChildren = 1;
  ASSERT_TRUE(Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set)));
  renamed[0] = u'X';  // the control keeps its own copy
  EXPECT_EQ(Text(a), u"Renamed");
  // A fresh record, so that the values checked next come from the tree and are not left over from
  // the first read.
  tv = TVITEMW{};
  tv.mask = TVIF_PARAM | TVIF_CHILDREN;
  tv.hItem = a;
  Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  EXPECT_EQ(tv.lParam, 5);
  EXPECT_EQ(tv.cChildren, 1);
  EXPECT_TRUE(Expand(a, TVE_EXPAND)) << "cChildren promises children, so it can expand";

  tv.hItem = HTREEITEM(0x55554u);
  EXPECT_FALSE(Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)));
  EXPECT_FALSE(Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv)));
}

TEST_F(TreeViewTest, StateThroughSetItemExpandsButDoesNotSelect) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  Add(a, u"a1");
  TVITEMW tv{};
  tv.mask = TVIF_STATE;
  tv.hItem = a;
  // Both bits are asked for and the message succeeds, but only the expansion takes effect. The
  // selection moves through TVM_SELECTITEM, which also keeps it to one item.
  tv.state = TVIS_EXPANDED | TVIS_SELECTED;
  tv.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
  ASSERT_TRUE(Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv)));
  EXPECT_TRUE(Expanded(a));
  EXPECT_FALSE(Selected());
  EXPECT_EQ(State(a) & TVIS_SELECTED, 0u);
  Select(a);
  EXPECT_EQ(State(a) & TVIS_SELECTED, UINT{TVIS_SELECTED});
}

TEST_F(TreeViewTest, ExpandCollapseToggle) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  // Grandchildren are needed here: they show that opening a parent reveals a single level, and
  // that reopening it brings back a1 expanded as it was left.
  HTREEITEM a1 = Add(a, u"a1");
  Add(a1, u"a1x");
  Add(TVI_ROOT, u"b");
  EXPECT_EQ(Visible(), (std::vector<U16>{u"a", u"b"})) << "new items start collapsed";
  EXPECT_FALSE(Expand(a1, TVE_COLLAPSE)) << "already collapsed";
  EXPECT_TRUE(Expand(a, TVE_EXPAND));
  EXPECT_TRUE(Expanded(a));
  EXPECT_EQ(Visible(), (std::vector<U16>{u"a", u"a1", u"b"}));
  EXPECT_TRUE(Expand(a1, TVE_TOGGLE));
  EXPECT_EQ(Visible(), (std::vector<U16>{u"a", u"a1", u"a1x", u"b"}));
  EXPECT_TRUE(Expand(a, TVE_COLLAPSE));
  EXPECT_EQ(Visible(), (std::vector<U16>{u"a", u"b"}));
  EXPECT_TRUE(Expanded(a1)) << "a collapsed parent keeps its children's state";
  EXPECT_TRUE(Expand(a, TVE_TOGGLE));
  EXPECT_EQ(Visible(), (std::vector<U16>{u"a", u"a1", u"a1x", u"b"}));
  EXPECT_FALSE(Expand(Next(TVGN_NEXT, a), TVE_EXPAND)) << "an item without children does not expand";
  EXPECT_FALSE(Expand(HTREEITEM(0x33332u), TVE_EXPAND));
}

TEST_F(TreeViewTest, CollapsingMovesAHiddenSelectionToTheCollapsedItem) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  HTREEITEM a1 = Add(a, u"a1");
  Select(a1);
  ASSERT_TRUE(Expanded(a)) << "selecting an item shows it";
  // Drops the selection notice that Select has just caused, so that the two counted below come
  // from the collapse.
  g_notices.clear();
  Expand(a, TVE_COLLAPSE);
  EXPECT_EQ(Selected(), a);
  // The order is part of the check. The host is asked about the collapse first, and the selection
  // leaves the hidden a1 after that, so a refusal would come before anything has moved.
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0].code, TVN_ITEMEXPANDINGW);
  EXPECT_EQ(g_notices[0].action, static_cast<UINT>(TVE_COLLAPSE));
  EXPECT_EQ(g_notices[1].code, TVN_SELCHANGEDW);
  EXPECT_EQ(g_notices[1].oldItem, a1);
  EXPECT_EQ(g_notices[1].newItem, a);
}

TEST_F(TreeViewTest, TheParentIsAskedBeforeAnItemExpandsAndMayFillOrRefuseIt) {
  TVINSERTSTRUCTW ins{};
  WCHAR text[] = u"folder";
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  ins.item.pszText = text;
  ins.item.cChildren = 1;  // a button before any child exists
  auto folder =
      HTREEITEM(static_cast<std::uint32_t>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins))));
  // VK_RIGHT acts on the selected item, so the folder has to be selected before the keys are sent.
  Select(folder);
  g_notices.clear();

  g_onExpanding = OnExpanding::Refuse;
  Key(VK_RIGHT);
  // The refusal leaves the folder as it was, so the same key can ask again below and this time
  // meet a host that fills it.
  EXPECT_FALSE(Expanded(folder));
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].newItem, folder);
  EXPECT_EQ(g_notices[0].action, static_cast<UINT>(TVE_EXPAND));

  g_onExpanding = OnExpanding::Fill;
  Key(VK_RIGHT);
  EXPECT_TRUE(Expanded(folder));
  // The child was added while the question was being answered, and one key press was enough to
  // show it.
  EXPECT_EQ(Visible(), (std::vector<U16>{u"folder", u"filled"}));

  // Asked only when the state changes.
  g_notices.clear();
  // The folder is expanded already, so the host is not asked; in Fill mode a second question would
  // add another child.
  Expand(folder, TVE_EXPAND);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(TreeViewTest, SortsByTextThenByCallbackKeepingEqualItemsInOrder) {
  HTREEITEM p = Add(TVI_ROOT, u"p");
  // lParam 1 marks a group that goes first.
  for (auto [text, group] :
       std::vector<std::pair<const char16_t*, LPARAM>>{{u"b", 0}, {u"D", 1}, {u"a", 0}, {u"c", 1}, {u"B", 0}})
    Insert(p, TVI_LAST, text, group);
  EXPECT_TRUE(Send(TVM_SORTCHILDREN, 0, static_cast<LPARAM>(p.value())));
  EXPECT_EQ(Children(p), (std::vector<U16>{u"a", u"b", u"B", u"c", u"D"}))
      << "case aside; b before B as inserted";
  TVSORTCB sort{};
  sort.hParent = p;
  // A negative result puts the first argument in front: groups 1 and 0 give 0 - 1 = -1, so group 1
  // leads. Equal groups give 0 and keep the order of the sort before, c before D and a, b, B.
  sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); };
  EXPECT_TRUE(Send(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
  EXPECT_EQ(Children(p), (std::vector<U16>{u"c", u"D", u"a", u"b", u"B"}));
}

TEST_F(TreeViewTest, Walks) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  HTREEITEM a1 = Add(a, u"a1");
  HTREEITEM a2 = Add(a, u"a2");
  HTREEITEM b = Add(TVI_ROOT, u"b");
  EXPECT_EQ(Next(TVGN_ROOT), a);
  // As a starting point TVI_ROOT stands for the invisible parent of the top-level items, so its
  // first child is the same item as TVGN_ROOT gives.
  EXPECT_EQ(Next(TVGN_CHILD, TVI_ROOT), a);
  EXPECT_EQ(Next(TVGN_CHILD, a), a1);
  EXPECT_EQ(Next(TVGN_NEXT, a1), a2);
  EXPECT_FALSE(Next(TVGN_NEXT, a2));
  EXPECT_EQ(Next(TVGN_PREVIOUS, a2), a1);
  EXPECT_FALSE(Next(TVGN_PREVIOUS, a));
  EXPECT_EQ(Next(TVGN_PARENT, a2), a);
  EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), b) << "a is collapsed";
  EXPECT_FALSE(Next(TVGN_NEXTVISIBLE, a1)) << "a hidden item has no visible neighbour";
  Expand(a, TVE_EXPAND);
  EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), a1);
  // The row above b is the last shown descendant of a, not a itself, although a is the sibling
  // before b.
  EXPECT_EQ(Next(TVGN_PREVIOUSVISIBLE, b), a2);
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), a);
  EXPECT_FALSE(Next(TVGN_NEXT, HTREEITEM(0x77776u)));
  EXPECT_FALSE(Next(0x7777, a)) << "an unknown code";
}

TEST_F(TreeViewTest, SelectionShowsTheItemAndTellsTheParent) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  HTREEITEM a1 = Add(a, u"a1");
  HTREEITEM deep = Add(a1, u"deep");
  ASSERT_TRUE(Select(deep));
  EXPECT_EQ(Selected(), deep);
  EXPECT_TRUE(Expanded(a));
  EXPECT_TRUE(Expanded(a1));
  ASSERT_TRUE(Select(a));
  EXPECT_TRUE(Select(a)) << "selecting the selection again is no change";
  ASSERT_TRUE(Select(nullptr));
  EXPECT_FALSE(Selected());
  EXPECT_FALSE(Select(HTREEITEM(0x44444u)));
  // Three for six calls. The second Select(a) and the unknown handle send nothing, and a and a1,
  // opened to show deep, are expanded without a TVN_ITEMEXPANDINGW.
  ASSERT_EQ(g_notices.size(), 3u);
  EXPECT_EQ(g_notices[0].code, TVN_SELCHANGEDW);
  EXPECT_FALSE(g_notices[0].oldItem);
  EXPECT_EQ(g_notices[0].newItem, deep);
  EXPECT_EQ(g_notices[1].oldItem, deep);
  EXPECT_EQ(g_notices[1].newItem, a);
  EXPECT_EQ(g_notices[2].oldItem, a);
  EXPECT_FALSE(g_notices[2].newItem);
}

// Where the selection goes when the selected item, or an ancestor of it,
// is deleted: the next sibling, else the previous one, else the parent.
struct DeleteCase {
  const char* name;
  const char16_t* selected;
  const char16_t* deleted;
  const char16_t* after;
  // Counts the items at every level. The tree starts with six; deleting p1 takes p1a along and
  // leaves 4, and deleting p leaves just q.
  int countAfter;
};

// Names the case in a failure message, where the pointers of the record would say nothing.
void PrintTo(const DeleteCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeDeleteTest : public TreeViewTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(TreeDeleteTest, SelectionMoves) {
  // p: p1 (p1a), p2, p3; q
  HTREEITEM p = Add(TVI_ROOT, u"p");
  HTREEITEM p1 = Add(p, u"p1");
  Add(p1, u"p1a");
  Add(p, u"p2");
  Add(p, u"p3");
  Add(TVI_ROOT, u"q");
  // Searches the whole tree, collapsed branches included, with a stack of its own. The child is
  // pushed after the sibling and so is visited first. The null handles at the ends of branches are
  // pushed too and skipped when taken off.
  auto find = [&](const char16_t* text) -> HTREEITEM {
    std::vector<HTREEITEM> stack{Next(TVGN_ROOT)};
    while (!stack.empty()) {
      HTREEITEM h = stack.back();
      stack.pop_back();
      if (!h) continue;
      if (Text(h) == text) return h;
      stack.push_back(Next(TVGN_NEXT, h));
      stack.push_back(Next(TVGN_CHILD, h));
    }
    return nullptr;
  };
  ASSERT_TRUE(Select(find(GetParam().selected)));
  ASSERT_TRUE(Send(TVM_DELETEITEM, 0, static_cast<LPARAM>(find(GetParam().deleted).value())));
  EXPECT_EQ(Send(TVM_GETCOUNT), GetParam().countAfter);
  EXPECT_EQ(Text(Selected()), GetParam().after);
}

// In AncestorDeleted the selection is p1a, but it goes to p2, the next sibling of the deleted p1.
// In OtherBranchKeepsIt the selection is outside the deleted branch and stays where it is.
INSTANTIATE_TEST_SUITE_P(Cases, TreeDeleteTest,
                         ::testing::Values(DeleteCase{"ToNextSibling", u"p1", u"p1", u"p2", 4},
                                           DeleteCase{"ToPreviousSibling", u"p3", u"p3", u"p2", 5},
                                           DeleteCase{"AncestorDeleted", u"p1a", u"p1", u"p2", 4},
                                           DeleteCase{"TopLevelToNext", u"p2", u"p", u"q", 1},
                                           DeleteCase{"TopLevelToPrevious", u"q", u"q", u"p", 5},
                                           DeleteCase{"OtherBranchKeepsIt", u"q", u"p1", u"q", 4}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.name; });

TEST_F(TreeViewTest, DeleteEverything) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  Add(a, u"a1");
  Select(a);
  // An unknown handle is refused and must not be taken for the root, which would empty the tree.
  // The next line deletes everything on purpose, by TVI_ROOT.
  EXPECT_FALSE(Send(TVM_DELETEITEM, 0, 0x99998)) << "an unknown item";
  EXPECT_TRUE(Send(TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT.value())));
  EXPECT_EQ(Send(TVM_GETCOUNT), 0);
  EXPECT_FALSE(Selected());
  EXPECT_FALSE(Next(TVGN_ROOT));
  EXPECT_TRUE(Add(TVI_ROOT, u"again")) << "the tree fills again";
  EXPECT_EQ(Send(TVM_GETCOUNT), 1);
}

TEST_F(TreeViewTest, Keyboard) {
  HTREEITEM a = Add(TVI_ROOT, u"a");
  HTREEITEM a1 = Add(a, u"a1");
  HTREEITEM a2 = Add(a, u"a2");
  HTREEITEM b = Add(TVI_ROOT, u"b");
  struct Step {
    UINT vk;
    HTREEITEM selected;
    bool aExpanded;
  };
  // One continuous walk: each step starts from the selection and expansion that the step before
  // left, so a line cannot be moved or removed without changing those after it.
  const Step steps[] = {
      {VK_DOWN, a, false},   // nothing selected: the first item
      {VK_DOWN, b, false},   // a is collapsed: its children are skipped
      {VK_DOWN, b, false},   // the last item stays
      {VK_UP, a, false},     //
      {VK_UP, a, false},     // the first item stays
      {VK_RIGHT, a, true},   // expands
      {VK_RIGHT, a1, true},  // then moves to the first child
      {VK_RIGHT, a1, true},  // no children: nothing
      {VK_DOWN, a2, true},   //
      {VK_DOWN, b, true},    //
      {VK_UP, a2, true},     //
      {VK_LEFT, a, true},    // a child moves to its parent
      {VK_LEFT, a, false},   // an expanded item collapses
      {VK_LEFT, a, false},   // a collapsed top-level item stays
  };
  for (const Step& s : steps) {
    Key(s.vk);
    // The four texts differ, so comparing them is as strict as comparing the handles, and a
    // failure shows names.
    EXPECT_EQ(Text(Selected()), Text(s.selected)) << "after key " << s.vk;
    EXPECT_EQ(Expanded(a), s.aExpanded) << "after key " << s.vk;
  }
  // Covers all the moves made above, including VK_LEFT and VK_RIGHT where they change the
  // selection. Steps that leave the selection in place add no such notice.
  for (const Notice& n : g_notices) {
    if (n.code == TVN_SELCHANGEDW) {
      EXPECT_EQ(n.action, 2u) << "by keyboard";
    }
  }
  g_notices.clear();
  Key(VK_RETURN);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].code, NM_RETURN);
}

// Keys reach a focused tree through the platform's routing, as the user's do.
TEST_F(TreeViewTest, RoutedKeys) {
  auto& script = testing_display::InstallScript();
  HTREEITEM a = Add(TVI_ROOT, u"a");
  Add(a, u"a1");
  // The script's keys go to the focused window; without this the tree would not see them.
  SetFocus(tree_);
  // Down selects a, the first right expands it and the second moves to a1. The result checked
  // therefore needs all three keys to arrive in order.
  script.Key(VK_TDOWN)
      .Key(VK_TRIGHT)
      .Key(VK_TRIGHT)
      .Check([&] { EXPECT_EQ(Text(Selected()), u"a1"); })
      .Quit();
  testing_display::RunMessageLoop();
  EXPECT_TRUE(script.done());
  // This fixture's TearDown does not detach a display, so the case that installed one does it,
  // after its last use of the script.
  ce::display::SetCurrent(nullptr);
}

TEST_F(TreeViewTest, ScrollingKeepsTheSelectionShown) {
  // 140 pixels with a border: 140 / 12 = 11 rows, less two for the frame.
  const int rows = 140 / 12 - 2;
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 30; ++i) items.push_back(Add(TVI_ROOT, u"item"));
  Key(VK_DOWN);
  // The key before this loop selected items[0]. Eight more reach items[8], the last of the nine
  // rows, and nothing has scrolled yet.
  for (int i = 0; i < rows - 1; ++i) Key(VK_DOWN);
  EXPECT_EQ(Selected(), items[rows - 1]);
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[0]) << "the last row shown";
  Key(VK_DOWN);
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[1]) << "one row further";
  EXPECT_TRUE(Send(TVM_ENSUREVISIBLE, 0, static_cast<LPARAM>(items[29].value())));
  // 30 - 9 = 21: the rows 21 to 29 are shown, with the wanted item in the last of them.
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[30 - rows]);
  EXPECT_EQ(Selected(), items[rows]) << "ensuring an item is visible does not select it";
  // TVM_SELECTITEM with TVGN_FIRSTVISIBLE scrolls the item to the top instead of selecting it.
  // Asked for items[29], it stops at 21 again, because scrolling further would leave empty rows
  // below.
  EXPECT_TRUE(Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, static_cast<LPARAM>(items[3].value())));
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[3]);
  EXPECT_TRUE(Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, static_cast<LPARAM>(items[29].value())));
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[30 - rows]) << "the rows never scroll past the last item";
  Send(TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT.value()));
  EXPECT_FALSE(Next(TVGN_FIRSTVISIBLE));
  // The handle is from before the deletion, so it now names no item.
  EXPECT_FALSE(Send(TVM_ENSUREVISIBLE, 0, static_cast<LPARAM>(items[0].value())));
}

// A chain of folders far deeper than the call stack could follow: showing
// the deepest one walks every row, deleting the top forgets every item.
TEST_F(TreeViewTest, DeepTreesNeedNoDeepStack) {
  // Work that called itself once a level would need a million nested calls here, both when the
  // ancestors are expanded and when the items are deleted.
  constexpr int kDepth = 1'000'000;
  HTREEITEM top = Add(TVI_ROOT, u"top");
  HTREEITEM parent = top;
  HTREEITEM deepest = top;
  // Starts at 1 because top is already the first of the kDepth items. At the end parent is the
  // item just above deepest.
  for (int i = 1; i < kDepth; ++i) {
    parent = deepest;
    deepest = Add(deepest, u"d");
  }
  ASSERT_TRUE(deepest);
  EXPECT_TRUE(Select(deepest)) << "expands every ancestor and scrolls to the last row";
  // In a chain without siblings the row above an item is its parent, so this holds only if all the
  // levels were really opened.
  EXPECT_EQ(Next(TVGN_PREVIOUSVISIBLE, deepest), parent);
  EXPECT_TRUE(Send(TVM_DELETEITEM, 0, static_cast<LPARAM>(top.value())));
  EXPECT_EQ(Send(TVM_GETCOUNT), 0);
  EXPECT_FALSE(Selected());
}

// The screen row that starts with `start`, or -1.
int RowStartingWith(const ce::display::CellGrid& grid, const std::string& start) {
  for (int row = 0; row < grid.rows(); ++row)
    if (grid.row_text(row).rfind(start, 0) == 0) return row;
  return -1;
}

// Turns connector cells into the bytes in which a row's text is given. A line character takes one
// cell but three bytes, so columns are counted before this conversion and offsets into a row's
// text after it.
std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) ce::display::AppendUtf8(out, c);
  return out;
}

// Every style the templates use paints its connectors and buttons before
// each label, cuts a label too long for the tree at its edge, and marks the
// selection as the focus and TVS_SHOWSELALWAYS say.
TEST_F(TreeViewTest, StylesPaint) {
  using ce::display::Color;
  using ce::display::Style;
  struct Case {
    DWORD style;
    std::u32string_view parent;  // the connector cells before the parent's label
    std::u32string_view child;   // and before each of its first children
  };
  // In the last style the parent is the only top-level item, hence the corner, and the minus is
  // the button of an expanded item. The children checked all have a sibling below them, hence the
  // tee.
  const Case cases[] = {
      {0, U"", U"   "},
      {TVS_HASBUTTONS, U"", U"   "},
      {TVS_HASLINES, U"", U"├─ "},
      {TVS_LINESATROOT, U"   ", U"     "},
      {TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, U"└- ", U"  ├─ "},
  };
  const std::string label = "folder with a long name that does not fit the width of the tree";
  DestroyWindow(tree_);  // the fixture's tree would show below the short ones
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
    // Without a border 60 pixels give 60 / 12 = 5 rows.
    HWND tree = MakeTree(c.style, 60);
    U16 name(label.begin(), label.end());
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = name.data();
    auto parent =
        static_cast<std::uint32_t>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    ins.hParent = HTREEITEM(parent);
    // Five children for four visible rows: the fifth, whose connector would be that of a last
    // child, stays below the edge.
    for (int i = 0; i < 5; ++i) SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
    // Selecting opens the ancestors of an item and not the item itself, so the parent has to be
    // expanded by a message of its own.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, parent);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, parent);

    // The order matters: the focus is not taken away again, so the pass without it has to come
    // first.
    for (bool focused : {false, true}) {
      SCOPED_TRACE(focused ? "focused" : "not focused");
      if (focused) SetFocus(tree);
      ce::core::RenderScreen();
      const ce::display::CellGrid& grid = ce::core::LastFrame();
      const int top = RowStartingWith(grid, Utf8(c.parent) + "folder with");
      ASSERT_GE(top, 0) << "no row holds the parent";
      // 60 pixels: the parent and its first four children, each on its own
      // row however long the label.
      for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(grid.row_text(top + r).rfind(Utf8(c.child) + "folder with", 0), 0u)
            << "row " << r << ": " << grid.row_text(top + r);
      EXPECT_EQ(RowStartingWith(grid, Utf8(c.child) + "folder with"), top + 1) << "no child above the parent";
      // The label is cut at the tree's edge, its start intact.
      std::string shown = grid.row_text(top).substr(Utf8(c.parent).size());
      // Removes the blanks that fill the row. In an empty row nothing is found, npos + 1 wraps to
      // 0 and the whole text goes, so the length check after it fails.
      shown.erase(shown.find_last_not_of(' ') + 1);
      EXPECT_GT(shown.size(), 10u);
      EXPECT_LT(shown.size(), label.size());
      EXPECT_EQ(label.rfind(shown, 0), 0u) << shown;
      // The selected parent's label is marked while the tree has the focus,
      // and without it only under TVS_SHOWSELALWAYS; the children's are not.
      const int column = static_cast<int>(c.parent.size());
      Style expected{Color::Black, Color::White};
      if (focused)
        expected = Style{Color::White, Color::Navy};
      else if (c.style & TVS_SHOWSELALWAYS)
        expected = Style{Color::Black, Color::Silver};
      EXPECT_EQ(grid.at(column, top).style, expected);
      EXPECT_EQ(grid.at(static_cast<int>(c.child.size()), top + 1).style,
                (Style{Color::Black, Color::White}));
    }
    // Makes room for the next style's tree, which is created at the same position and searched for
    // by the same label.
    DestroyWindow(tree);
  }
}

// A label that is a path keeps its end, after "...", when it is too long
// for the tree; a name is cut at the edge, its start intact; either whole
// when it fits.
TEST_F(TreeViewTest, APathTooLongShowsItsEndAndANameItsStart) {
  DestroyWindow(tree_);
  const struct {
    const char16_t* label;
    const char* shown;  // the row's start; a cut label ends at the tree's edge
    bool cut;
  } cases[] = {
      {u"/home/user/deep/Photographs_from_the_trip_north", "...", true},
      {u"Photographs_from_the_trip_north_and_south_and_back", "Photographs_from", true},
      {u"/home/user", "/home/user", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // With no style bits nothing is painted before a top-level label, so the row itself starts
    // with the text looked for.
    HWND tree = MakeTree(0, 40);
    U16 text = c.label;
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = text.data();
    SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
    ce::core::RenderScreen();
    const int row = RowStartingWith(ce::core::LastFrame(), c.shown);
    ASSERT_GE(row, 0) << "no row starts with it";
    std::string shown = ce::core::LastFrame().row_text(row);
    shown.erase(shown.find_last_not_of(' ') + 1);
    // Narrowed unit by unit, which works because the labels are ASCII.
    const std::string label(text.begin(), text.end());
    if (!c.cut) {
      EXPECT_EQ(shown, label);
    } else if (shown.starts_with("...")) {
      // What follows the three dots must be the very end of the path. The length check after it
      // rules out a row that keeps just a few characters.
      EXPECT_TRUE(label.ends_with(shown.substr(3))) << shown;
      EXPECT_GT(shown.size(), 20u);
    } else {
      EXPECT_TRUE(label.starts_with(shown)) << shown;
      // A prefix as long as the label would be the whole name, so it has to be shorter to count as
      // cut.
      EXPECT_LT(shown.size(), label.size());
    }
    DestroyWindow(tree);
  }
}

}  // namespace
