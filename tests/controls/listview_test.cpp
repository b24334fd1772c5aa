// The list view control, through its messages: columns and their widths
// (fixed, auto-sized with the list's font, sign-extended), items and
// subitems, the extended styles, selection and focus, the arrow keys and
// scrolling, full-row highlight, and the memory its rows take.
#include "platform/controls/listview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/core/canvas.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/window.h"

namespace {

using U16 = std::u16string;

// At 5 pixels a cell this is 35 whole cells with one pixel over, so the grids the painting tests
// build from kWidth / 5 are 35 cells wide.
constexpr int kWidth = 176;
constexpr int kHeight = 180;  // a 12-pixel header and 14 rows of 12 pixels

// The helpers below go through list_, so a test that points list_ at another list redirects them
// all. A list replaced without DestroyWindow lives on until TearDown.
class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 leaves a CE_HOME that is already in the environment as it is; the
    // temporary directory is only the fallback.
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListHost";
    ASSERT_NE(RegisterClassW(&wc), 0);
    host_ =
        CreateWindowExW(0, u"ListHost", u"host", 0, 0, 0, kWidth, 200, nullptr, nullptr, nullptr, nullptr);
    list_ = MakeList(LVS_REPORT);
    ASSERT_TRUE(list_);
  }
  // Tests need not destroy their windows: the reset has to do it, and the check afterwards fails
  // if a top-level window outlives it.
  void TearDown() override {
    ce::core::ResetPlatform();
    EXPECT_TRUE(ce::core::TopLevelWindows().empty());
  }

  // The list becomes a child of whatever host_ holds at the time, so a test that wants another
  // parent must set host_ first. The id 2000 is the one NotedHostProc expects in notifications.
  // The default 5 by 12 font gives the row height and cell width that the numbers in these tests
  // rest on.
  HWND MakeList(DWORD style, int cellWidth = 5, int cellHeight = 12) {
    HWND list = CreateWindowExW(0, u"SysListView32", nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, kWidth,
                                kHeight, host_, (HMENU)2000, nullptr, nullptr);
    LOGFONTW lf{};
    lf.lfHeight = cellHeight;
    lf.lfWidth = cellWidth;
    lf.lfWeight = FW_NORMAL;
    SendMessageW(list, WM_SETFONT, (WPARAM)CreateFontIndirectW(&lf).value(), TRUE);
    return list;
  }

  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(list_, msg, w, l); }

  // pszText points to writable characters, hence the copy. It dies on return, so the control has
  // to have taken the text by the time the message is answered. The result is the index the
  // control chose, which can differ from the one asked for.
  int AddColumn(int index, const char16_t* text, int width, int fmt = LVCFMT_LEFT) {
    U16 copy = text;
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = fmt;
    col.cx = width;
    col.pszText = copy.data();
    col.iSubItem = index;
    return static_cast<int>(Send(LVM_INSERTCOLUMNW, index, (LPARAM)&col));
  }
  // The widths add up to kWidth (64 + 36 + 76 = 176), so nothing scrolls sideways. Size starts at
  // pixel 64 and Path at 100, which is cell 20 in the painted grids.
  void ThreeColumns() {
    AddColumn(0, u"Name", 64);
    AddColumn(1, u"Size", 36, LVCFMT_RIGHT);
    AddColumn(2, u"Path", 76);
  }

  // Only LVIF_TEXT is set, so the row gets no lParam from here. Returns the index the row landed
  // on, or -1 when the control refuses it.
  int Insert(int index, const char16_t* text) {
    U16 copy = text;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = copy.data();
    return static_cast<int>(Send(LVM_INSERTITEMW, 0, (LPARAM)&item));
  }
  BOOL SetSub(int index, int sub, const char16_t* text) {
    U16 copy = text;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.iSubItem = sub;
    item.pszText = copy.data();
    return static_cast<BOOL>(Send(LVM_SETITEMW, 0, (LPARAM)&item));
  }
  // The buffer is one character longer than the control is told and filled with # signs. The last
  // one must survive the call, which catches a terminator written at index max.
  U16 Text(int index, int sub, int max = 260) {
    std::vector<WCHAR> buf(static_cast<size_t>(max) + 1, u'#');
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = buf.data();
    item.cchTextMax = max;
    Send(LVM_GETITEMTEXTW, index, (LPARAM)&item);
    EXPECT_EQ(buf[static_cast<size_t>(max)], u'#') << "wrote past cchTextMax";
    return U16(buf.data());
  }
  // Reads the rows as the list shows them at the moment, so under a sort or a filter this is the
  // view's order and not the stored one.
  std::vector<U16> Column(int sub) {
    std::vector<U16> out;
    for (int i = 0; i < Send(LVM_GETITEMCOUNT); ++i) out.push_back(Text(i, sub));
    return out;
  }
  // The digit is i % 10, so names repeat from the eleventh row on: rows 0 and 10 are both "row0".
  // Tests with more rows go by index, not by text.
  void Rows(int n) {
    for (int i = 0; i < n; ++i) Insert(i, (u"row" + U16(1, static_cast<char16_t>(u'0' + i % 10))).c_str());
  }
  // Only the bits in mask change; the others on the row keep their value. An index of -1 addresses
  // all the rows shown.
  void Select(int index, UINT state, UINT mask = LVIS_SELECTED | LVIS_FOCUSED) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    Send(LVM_SETITEMSTATE, static_cast<WPARAM>(index), (LPARAM)&item);
  }
  std::vector<int> Selected() {
    std::vector<int> out;
    // The search begins after the index given, so -1 starts before the first row and each hit is
    // fed back as the next start until -1 comes back.
    for (int i = -1;
         (i = static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) != -1;)
      out.push_back(i);
    return out;
  }
  int Focused() { return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); }
  // Sent straight to the list, past the queue and TranslateMessage, so no WM_CHAR follows the key.
  // Tests that need the character as well use ce::core::PushKey.
  void Key(UINT vk) { Send(WM_KEYDOWN, vk, 0); }
  int Width(int col) { return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, col)); }

  HWND host_;
  HWND list_;
};

TEST_F(ListViewTest, ColumnsInsertAtTheirIndexAndReadBack) {
  EXPECT_EQ(AddColumn(0, u"Name", 64), 0);
  EXPECT_EQ(AddColumn(5, u"Path", 76), 1);  // past the end: appended
  EXPECT_EQ(AddColumn(1, u"Size", 36, LVCFMT_RIGHT), 1);
  // A null column pointer is refused with -1 and adds nothing, as the check of column 3 further
  // down confirms.
  EXPECT_EQ(Send(LVM_INSERTCOLUMNW, 0, 0), -1);

  WCHAR text[3];
  LVCOLUMNW col{};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  col.pszText = text;
  col.cchTextMax = 3;
  ASSERT_TRUE(Send(LVM_GETCOLUMNW, 1, (LPARAM)&col));
  EXPECT_EQ(col.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(col.cx, 36);
  EXPECT_EQ(U16(text), u"Si");  // cut to cchTextMax, terminated
  EXPECT_EQ(col.iSubItem, 1);
  EXPECT_FALSE(Send(LVM_GETCOLUMNW, 3, (LPARAM)&col));
  // The widths move with their columns: Path went in at index 1 and was pushed to 2 when Size was
  // inserted there.
  EXPECT_EQ(Width(0), 64);
  EXPECT_EQ(Width(2), 76);
}

TEST_F(ListViewTest, ColumnWidthIsTheSignExtendedLow16BitsOfLParam) {
  ThreeColumns();
  Insert(0, u"abcdefgh");  // 8 characters
  SetSub(0, 1, u"12");
  // The high word is noise on purpose. Only the low word, 50, may count; the whole value taken as
  // a width would be 0x12340032.
  EXPECT_TRUE(Send(LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(50, 0x1234)));
  EXPECT_EQ(Width(2), 50);
  // Auto-sized: the text's width in the list's font and a character's
  // space (its average width, 5).
  const ce::display::Font& font = ce::display::Font::Get(ce::display::FontRequest{12, 5, false});
  Send(LVM_SETCOLUMNWIDTH, 0, 0xFFFF);  // LVSCW_AUTOSIZE as the 16-bit value
  EXPECT_EQ(Width(0), font.measure(U"abcdefgh") + 5);
  // The low word FFFF sign-extends to -1, LVSCW_AUTOSIZE, whatever the high word holds. Without
  // the sign extension it would ask for a width of 65535 pixels.
  Send(LVM_SETCOLUMNWIDTH, 1, (LPARAM)0x7777FFFF);
  EXPECT_EQ(Width(1), font.measure(U"12") + 5);
  // Size is not the last column, so this takes the wider of the header and the texts. On the last
  // column the same value fills the remaining width instead.
  Send(LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  EXPECT_EQ(Width(1), font.measure(U"Size") + 5);  // "Size" is wider than "12"
  EXPECT_FALSE(Send(LVM_SETCOLUMNWIDTH, 3, 10));
}

TEST_F(ListViewTest, AutosizeMeasuresWithTheListFont) {
  // The fixture's list has the 5 by 12 font; it is replaced by one with an 8 by 16 font, so that a
  // width measured in the wrong font gives another number.
  DestroyWindow(list_);
  list_ = MakeList(LVS_REPORT, 8, 16);
  ThreeColumns();
  Insert(0, u"a\U0001F600b");  // four cells: the surrogate pair is one wide character
  Insert(1, u"xy");
  Send(LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  // Measured in the list's own font (16 pixels high, 8 wide on average),
  // the surrogate pair as the one character it is.
  const ce::display::Font& font = ce::display::Font::Get(ce::display::FontRequest{16, 8, false});
  EXPECT_EQ(Width(0), font.measure(U"a\U0001F600b") + 8);
  // Guards the test itself: if both fonts measured this text alike, the width check above could
  // not tell which of them the list had used.
  EXPECT_GT(font.measure(U"a\U0001F600b"),
            ce::display::Font::Get(ce::display::FontRequest{12, 5, false}).measure(U"a\U0001F600b"));
  // An empty column keeps just its spacing.
  Send(LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  // Column 1 has no texts here, so nothing is left but the average character width of this font,
  // 8.
  EXPECT_EQ(Width(1), 8);
}

// The widest text is kept while rows come in; whatever removes or replaces
// it, or changes the font, is measured anew.
TEST_F(ListViewTest, AutosizeFollowsEveryChangeOfTheRows) {
  ThreeColumns();
  const ce::display::Font& font = ce::display::Font::Get(ce::display::FontRequest{12, 5, false});
  // Asks for the automatic width and reads it back, so each call shows what the list believes the
  // widest text to be at that point.
  auto autosize = [&](int col) {
    Send(LVM_SETCOLUMNWIDTH, col, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    return Width(col);
  };
  Insert(0, u"mm");
  Insert(1, u"a much longer name");
  Insert(2, u"mid name");
  SetSub(0, 2, u"p");
  SetSub(1, 2, u"p");
  SetSub(2, 2, u"a/longer/path");
  EXPECT_EQ(autosize(0), font.measure(U"a much longer name") + 5);
  EXPECT_EQ(autosize(2), font.measure(U"a/longer/path") + 5);
  // Takes out "a much longer name". The old row 2 moves up to index 1, which is why the next
  // SetSub goes to row 1 to replace "a/longer/path".
  Send(LVM_DELETEITEM, 1);
  EXPECT_EQ(autosize(0), font.measure(U"mid name") + 5) << "the widest row deleted";
  SetSub(1, 2, u"q");
  EXPECT_EQ(autosize(2), font.measure(U"p") + 5) << "the widest text replaced";
  // Column 1 was empty until now, so a width kept from the inserts alone would miss this text.
  SetSub(0, 1, u"12345");
  EXPECT_EQ(autosize(1), font.measure(U"12345") + 5) << "a subitem set after the insert";
  Send(LVM_DELETEALLITEMS);
  Insert(0, u"x");
  EXPECT_EQ(autosize(0), font.measure(U"x") + 5) << "a new fill starts from nothing";
  LOGFONTW lf{};
  lf.lfHeight = 16;
  lf.lfWidth = 8;
  // No text changes here, only the font. A width kept from the old font would be stale, and the
  // spacing goes from 5 to 8 with it.
  Send(WM_SETFONT, (WPARAM)CreateFontIndirectW(&lf).value(), TRUE);
  EXPECT_EQ(autosize(0), ce::display::Font::Get(ce::display::FontRequest{16, 8, false}).measure(U"x") + 8)
      << "another font";
}

TEST_F(ListViewTest, SetItemCountMakesRoomWithoutRows) {
  ThreeColumns();
  EXPECT_TRUE(Send(LVM_SETITEMCOUNT, 100000, 0));
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), 0);
  // 64 KiB is 65536 bytes for 100000 announced rows, less than one byte each, so even a pointer
  // reserved per row would fail.
  EXPECT_LT(ce::controls::ListViewRowBytes(list_), 64u * 1024) << "room ahead costs no memory until filled";
  Rows(3);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), 3);
  EXPECT_EQ(Text(2, 0), u"row2");
}

TEST_F(ListViewTest, AutosizeWithHeaderFillsTheRestOnTheLastColumn) {
  ThreeColumns();
  Insert(0, u"a");
  Send(LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  // The last column takes what the others leave, 176 - 64 - 36 = 76, and not the width of its
  // header or texts.
  EXPECT_EQ(Width(2), kWidth - 64 - 36);
}

TEST_F(ListViewTest, ItemsInsertAtTheirIndexAndAppendPastTheEnd) {
  ThreeColumns();
  EXPECT_EQ(Insert(0, u"b"), 0);
  EXPECT_EQ(Insert(0, u"a"), 0);
  // There are two rows, so 99 is past the end and the row is appended at 2. The next insert at 2
  // then pushes it on to 3.
  EXPECT_EQ(Insert(99, u"d"), 2);
  EXPECT_EQ(Insert(2, u"c"), 2);
  EXPECT_EQ(Column(0), (std::vector<U16>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), 4);

  LVITEMW bad{};
  bad.mask = LVIF_TEXT;
  bad.iSubItem = 1;
  bad.pszText = const_cast<WCHAR*>(u"x");
  EXPECT_EQ(Send(LVM_INSERTITEMW, 0, (LPARAM)&bad), -1);  // iSubItem must be 0
  bad.iSubItem = 0;
  bad.iItem = -1;
  // A negative index is refused, unlike one past the end, which appends.
  EXPECT_EQ(Send(LVM_INSERTITEMW, 0, (LPARAM)&bad), -1);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), 4);
}

TEST_F(ListViewTest, SubitemTextsAreCopiedAndReadBackCut) {
  ThreeColumns();
  Insert(0, u"a.txt");
  {
    U16 temp = u"docs";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = 2;
    item.pszText = temp.data();
    EXPECT_TRUE(Send(LVM_SETITEMW, 0, (LPARAM)&item));
    temp = u"XXXX";  // the control keeps its own copy
  }
  EXPECT_TRUE(SetSub(0, 1, u"2"));
  EXPECT_EQ(Text(0, 2), u"docs");
  EXPECT_EQ(Text(0, 1), u"2");
  // cchTextMax counts the terminator, so room for 3 gives two characters and room for 1 gives an
  // empty string.
  EXPECT_EQ(Text(0, 2, 3), u"do");
  EXPECT_EQ(Text(0, 0, 1), u"");
  // A surrogate pair is never split by the cut.
  SetSub(0, 2, u"a\U0001F600");
  // The text is three UTF-16 units with room for two. A plain cut would leave "a" and half of the
  // emoji, so the whole pair goes.
  EXPECT_EQ(Text(0, 2, 3), u"a");
  // Out of range: refused, nothing changes.
  EXPECT_FALSE(SetSub(1, 1, u"x"));
  EXPECT_FALSE(SetSub(0, 3, u"x"));
  // Reading a row that does not exist still has to leave an empty, terminated string: the buffer
  // starts out as # signs and would not compare equal if left untouched.
  EXPECT_EQ(Text(5, 0), u"");

  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = const_cast<WCHAR*>(u"7");
  // LVM_SETITEMTEXTW takes the row from wParam and needs no mask, whereas LVM_SETITEMW takes the
  // row from iItem and the fields from mask.
  EXPECT_TRUE(Send(LVM_SETITEMTEXTW, 0, (LPARAM)&item));
  EXPECT_EQ(Text(0, 1), u"7");
}

TEST_F(ListViewTest, DeletingRowsShiftsTheRestAndKeepsSelectionWithItsRow) {
  ThreeColumns();
  Rows(5);
  Select(3, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_TRUE(Send(LVM_DELETEITEM, 1));
  EXPECT_FALSE(Send(LVM_DELETEITEM, 9));
  EXPECT_EQ(Column(0), (std::vector<U16>{u"row0", u"row2", u"row3", u"row4"}));
  // The states belong to the row and not to the index: "row3" was at 3 and is at 2 once row 1 is
  // gone.
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(Focused(), 2);
  EXPECT_EQ(Send(LVM_DELETEALLITEMS), TRUE);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), 0);
  EXPECT_EQ(Selected(), std::vector<int>{});
  EXPECT_EQ(Focused(), -1);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
}

TEST_F(ListViewTest, ExtendedStylesFollowTheMask) {
  EXPECT_EQ(Send(LVM_GETEXTENDEDLISTVIEWSTYLE), 0);
  EXPECT_EQ(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT), 0);
  EXPECT_EQ(Send(LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_FULLROWSELECT);
  // Only the bits in the mask change.
  EXPECT_EQ(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES), LVS_EX_FULLROWSELECT);
  EXPECT_EQ(Send(LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // A bit in the mask with a zero in the value is cleared; the grid lines, outside the mask, stay.
  Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, 0);
  EXPECT_EQ(Send(LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_GRIDLINES);
  // Mask 0 applies every bit of the style.
  Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  EXPECT_EQ(Send(LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_FULLROWSELECT);
}

TEST_F(ListViewTest, SelectionAndFocusThroughItemStates) {
  ThreeColumns();
  Rows(6);
  EXPECT_EQ(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
  // The focus bit is left out of the mask, so this row is selected without being focused.
  // Selecting row 4 next adds to the selection and does not replace it.
  Select(1, LVIS_SELECTED, LVIS_SELECTED);
  Select(4, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
  EXPECT_EQ(Focused(), 4);
  // The last argument is a mask on the answer: bits not asked for are left out even when the row
  // has them.
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 4, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 4, LVIS_FOCUSED), LVIS_FOCUSED);
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED);
  // Focus moves: only one row has it.
  Select(2, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(Focused(), 2);
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 4, LVIS_FOCUSED), 0);
  // -1 applies to every row.
  Select(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(Selected().size(), 6u);
  Select(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(Selected(), std::vector<int>{});
  // With LVNI_ALL no state is required, so the next row is simply the index plus one, and -1 after
  // the last.
  EXPECT_EQ(Send(LVM_GETNEXTITEM, 2, LVNI_ALL), 3);
  EXPECT_EQ(Send(LVM_GETNEXTITEM, 5, LVNI_ALL), -1);
}

TEST_F(ListViewTest, ArrowKeysMoveASingleSelectionAndStopAtTheEnds) {
  ThreeColumns();
  Rows(3);
  Key(VK_DOWN);  // nothing focused yet: the first row
  EXPECT_EQ(Selected(), std::vector<int>{0});
  Select(2, LVIS_SELECTED, LVIS_SELECTED);  // a second selected row goes with the next key
  Key(VK_DOWN);
  EXPECT_EQ(Selected(), std::vector<int>{1});
  EXPECT_EQ(Focused(), 1);
  // From row 1 the first key reaches row 2, the last, and the second has to stay there. The three
  // Up keys below likewise go 1, 0, 0.
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  Key(VK_UP);
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  EXPECT_EQ(Focused(), 0);
}

TEST_F(ListViewTest, KeysFromTheInputQueueReachTheFocusedList) {
  ThreeColumns();
  Rows(3);
  SetFocus(list_);
  ce::core::PushKey(VK_DOWN);
  ce::core::PushKey(VK_DOWN);
  MSG msg;
  // GetMessageW waits when there is nothing to fetch, so the loop goes on only while a key is
  // pending or a message can be seen. PM_NOREMOVE leaves that message for GetMessageW.
  while (ce::core::KeysPending() || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    GetMessageW(&msg, nullptr, 0, 0);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // With nothing focused the first key goes to row 0 and the second to row 1.
  EXPECT_EQ(Selected(), std::vector<int>{1});
}

TEST_F(ListViewTest, ScrollingKeepsTheSelectionVisible) {
  ThreeColumns();
  Rows(100);
  // The header takes 12 of the 180 pixels and the remaining 168 hold 14 rows of 12.
  EXPECT_EQ(Send(LVM_GETCOUNTPERPAGE), 14);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
  // The first key only focuses row 0, so twenty of them end on row 19. The view scrolls just
  // enough to show it as the bottom row, which puts row 6 on top.
  for (int i = 0; i < 20; ++i) Key(VK_DOWN);
  EXPECT_EQ(Focused(), 19);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 19 - 14 + 1);
  for (int i = 0; i < 10; ++i) Key(VK_UP);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 6);  // row 9 is still shown
  // These go from row 9 up to row 4, above the top row 6, so the row reached becomes the new top.
  for (int i = 0; i < 5; ++i) Key(VK_UP);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 4);
  EXPECT_TRUE(Send(LVM_ENSUREVISIBLE, 50, FALSE));
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 50 - 14 + 1);
  EXPECT_TRUE(Send(LVM_ENSUREVISIBLE, 40, FALSE));  // already shown: no scroll
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 37);
  // A row above the view becomes the top row, while one below it becomes the bottom row, as with
  // row 50 above.
  EXPECT_TRUE(Send(LVM_ENSUREVISIBLE, 3, FALSE));
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 3);
  EXPECT_FALSE(Send(LVM_ENSUREVISIBLE, 100, FALSE));
  // Deleting rows never leaves the view past the end.
  Send(LVM_ENSUREVISIBLE, 99, FALSE);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 86);
  // Ten rows are left and they fit on one page. The old top index of 86 would show nothing, so the
  // list must bring it back to 0.
  for (int i = 0; i < 90; ++i) Send(LVM_DELETEITEM, 0);
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 0);
}

TEST_F(ListViewTest, WithoutAHeaderOneMoreRowFits) {
  DestroyWindow(list_);
  list_ = MakeList(LVS_REPORT | LVS_NOCOLUMNHEADER);
  // Without the header the full 180 pixels go to rows: 180 / 12 = 15.
  EXPECT_EQ(Send(LVM_GETCOUNTPERPAGE), 15);
}

// The highlight as painted: which cells of the selected row carry the
// selection colours, with and without LVS_EX_FULLROWSELECT.
class ListViewHighlightTest : public ListViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListViewHighlightTest, FullRowSelectHighlightsEveryColumn) {
  const bool fullRow = GetParam();
  ThreeColumns();
  Insert(0, u"a.txt");
  SetSub(0, 1, u"2");
  SetSub(0, 2, u"docs");
  Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, fullRow ? LVS_EX_FULLROWSELECT : 0);
  SetFocus(list_);
  Select(0, LVIS_SELECTED | LVIS_FOCUSED);

  ce::display::CellGrid grid(kWidth / 5, kHeight / 12);
  ce::display::Canvas canvas(grid, POINT{0, 0}, RECT{0, 0, kWidth, kHeight});
  // The list draws on the canvas passed in wParam, so the test can read the cells without a
  // screen. The canvas writes into grid, which therefore has to outlive it.
  SendMessageW(list_, WM_PAINT, (WPARAM)&canvas, 0);
  const ce::display::Cell& name = grid.at(0, 1);   // row 0 sits under the header
  const ce::display::Cell& path = grid.at(20, 1);  // column 2 starts at 100 pixels
  EXPECT_EQ(name.ch, U'a');
  EXPECT_EQ(path.ch, U'd');
  EXPECT_NE(name.style, grid.at(0, 2).style) << "the selected row stands out";
  // One check serves both runs: Path must look like Name when full-row select is on, and must
  // differ from it when it is off.
  EXPECT_EQ(path.style == name.style, fullRow);
}

INSTANTIATE_TEST_SUITE_P(FullRow, ListViewHighlightTest, ::testing::Bool());

TEST_F(ListViewTest, ManyRowsWithSharedTextsStayCompact) {
  ThreeColumns();
  const int kRows = 200000;
  for (int i = 0; i < kRows; ++i) {
    const std::string digits = std::to_string(i);
    U16 name = u"file" + U16(digits.begin(), digits.end()) + u".txt";
    Insert(i, name.c_str());
    // Two sizes and ten paths are shared by 200000 rows, while each name is different. The limit
    // of 100 bytes a row below has to cover the name and the row's own data.
    SetSub(i, 1, i % 3 == 0 ? u"0" : u"12");
    SetSub(i, 2, (u"src/mod" + U16(1, static_cast<char16_t>(u'0' + (i / 1000) % 10))).c_str());
  }
  const size_t bytes = ce::controls::ListViewRowBytes(list_);
  EXPECT_LE(bytes / kRows, 100u);
  EXPECT_EQ(Text(123456, 0), u"file123456.txt");
  // Row 123456 gives 123456 / 1000 = 123, and 123 % 10 = 3, hence mod3.
  EXPECT_EQ(Text(123456, 2), u"src/mod3");
  Send(LVM_DELETEALLITEMS);
  EXPECT_LT(ce::controls::ListViewRowBytes(list_), 64u * 1024) << "emptying the list frees its rows";
}

// A batch of rows (LVM_INSERTROWSW) is stored as the same rows inserted
// and set one message at a time: texts, lParams, keys (a key column made
// only once a row has that key), widths and the memory they take.
TEST_F(ListViewTest, ABatchOfRowsIsTheRowsInsertedOneByOne) {
  struct Row {
    const char16_t* name;
    const char16_t* size;
    const char16_t* path;
    DWORD sizeKey, timeKey;
  };
  // The rows are picked for their edges: repeated texts, an empty name, a null path, accents. The
  // first two have both keys at 0, the third brings the first time key and the fifth the first
  // size key, so key columns have to be made with rows already stored.
  const Row rows[] = {
      {u"a.txt", u"0", u"", 0, 0},         {u"b.txt", u"0", u"docs", 0, 0},
      {u"c.txt", u"12", u"docs", 0, 7},    {u"", u"", nullptr, 0, 3},
      {u"dd.c", u"12", u"src/lib", 5, 1},  {u"\u00e9p\u00e9e", u"3", u"src/lib", 2, 9},
      {u"wide-name.txt", u"0", u"docs", 1, 2},
  };
  const int n = static_cast<int>(std::size(rows));
  // Both lists must exist at once for the comparison, so the fixture's list is kept here while
  // list_ goes on to the second one.
  HWND single = list_;
  ThreeColumns();
  // One by one, after one row that is already there.
  Insert(0, u"first");
  for (int i = 0; i < n; ++i) {
    Insert(i + 1, rows[i].name);
    SetSub(i + 1, 1, rows[i].size);
    // A null path means the subitem is not set at all here; the batch hands over the same null in
    // its row.
    if (rows[i].path) SetSub(i + 1, 2, rows[i].path);
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i + 1;
    item.lParam = 1000 + i;
    Send(LVM_SETITEMW, 0, (LPARAM)&item);
    DWORD keys[LVKEYS] = {rows[i].sizeKey, rows[i].timeKey};
    Send(LVM_SETITEMKEYS, static_cast<WPARAM>(i + 1), (LPARAM)keys);
  }
  // In batches: the first two rows, then the rest, while a sorted view is on.
  list_ = MakeList(LVS_REPORT);
  ThreeColumns();
  Insert(0, u"first");
  std::vector<LVROWW> batch(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    batch[static_cast<size_t>(i)] = LVROWW{{rows[i].name, rows[i].size, rows[i].path}, 1000 + i,
                                           {rows[i].sizeKey, rows[i].timeKey}};
  // The answer is the number of rows taken. These two have no keys, so the later rows are the
  // first to need key columns.
  EXPECT_EQ(Send(LVM_INSERTROWSW, 2, (LPARAM)batch.data()), 2);
  // The second batch arrives with the view sorted. It must drop the sort as a single insert does,
  // or the columns read back by state would come in another order.
  EXPECT_TRUE(Send(LVM_SORTVIEW, LVSV_TEXT | 0));
  EXPECT_EQ(Send(LVM_INSERTROWSW, static_cast<WPARAM>(n - 2), (LPARAM)(batch.data() + 2)), n - 2);
  // A count of zero and a null pointer both add nothing and answer 0; the row count checked at the
  // end would show a stray row.
  EXPECT_EQ(Send(LVM_INSERTROWSW, 0, (LPARAM)batch.data()), 0);
  EXPECT_EQ(Send(LVM_INSERTROWSW, 1, 0), 0);
  HWND batched = list_;

  // Flattens what can be seen of a list into one vector of strings, so that a single comparison
  // covers it. It leaves list_ pointing at the list it was given, and the checks after the
  // comparison rely on that.
  auto state = [&](HWND list) {
    list_ = list;
    std::vector<U16> out;
    for (int sub = 0; sub < 3; ++sub)
      for (const U16& t : Column(sub)) out.push_back(t);
    for (int i = 0; i < Send(LVM_GETITEMCOUNT); ++i) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      Send(LVM_GETITEMW, 0, (LPARAM)&item);
      out.push_back(U16(1, static_cast<char16_t>(item.lParam)));
    }
    // The keys are not read back directly; the order of the names sorted by each key stands for
    // them.
    for (UINT by : {LVSV_KEY | 0u, LVSV_KEY | 1u}) {
      EXPECT_TRUE(Send(LVM_SORTVIEW, by));
      for (const U16& t : Column(0)) out.push_back(t);
    }
    // Sorting changed the view, so the inserted order is restored before the widths are taken.
    Send(LVM_SORTVIEW, LVSV_INSERTED);
    for (int col = 0; col < 3; ++col) {
      Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(LVSCW_AUTOSIZE, 0));
      out.push_back(U16(1, static_cast<char16_t>(Width(col))));
    }
    // Row memory is compared in steps of 64 bytes, so small differences within a step do not
    // count.
    out.push_back(U16(1, static_cast<char16_t>(ce::controls::ListViewRowBytes(list) / 64)));
    return out;
  };
  const std::vector<U16> want = state(single);
  EXPECT_EQ(state(batched), want);
  EXPECT_EQ(Send(LVM_GETITEMCOUNT), n + 1);
  // Row 0 is "first", so rows[i] sits at index i + 1: index 4 is the row with the empty name.
  EXPECT_EQ(Text(4, 0), u"");
  EXPECT_EQ(Text(5, 2), u"src/lib");
  DestroyWindow(batched);
  list_ = single;
}

TEST_F(ListViewTest, ReplacedTextsDoNotPileUp) {
  ThreeColumns();
  Rows(10);
  // The ten cells are overwritten 200000 times. The numbers come to 1,088,890 digits in all, more
  // than the 1,048,576 bytes allowed below, so keeping the replaced texts would fail.
  for (int i = 0; i < 200000; ++i) {
    std::string s = std::to_string(i);
    SetSub(i % 10, 1, U16(s.begin(), s.end()).c_str());
  }
  EXPECT_LT(ce::controls::ListViewRowBytes(list_), 1u << 20);
  EXPECT_EQ(Text(9, 1), u"199999");
  EXPECT_EQ(Text(0, 0), u"row0");
}

}  // namespace

namespace {

// A row's lParam is kept with its row through inserts and deletes.
TEST_F(ListViewTest, EachRowKeepsItsLParam) {
  ThreeColumns();
  for (int i = 0; i < 3; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = const_cast<WCHAR*>(u"x");
    item.lParam = 100 + i;
    ASSERT_EQ(Send(LVM_INSERTITEMW, 0, (LPARAM)&item), i);
  }
  // Rows 101 and 102 move up, and the new row put in front of them must not inherit the 100 of the
  // deleted one.
  Send(LVM_DELETEITEM, 0);
  Insert(0, u"plain");  // no LVIF_PARAM: 0
  std::vector<LPARAM> params;
  for (int i = 0; i < 3; ++i) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    ASSERT_TRUE(Send(LVM_GETITEMW, 0, (LPARAM)&item));
    params.push_back(item.lParam);
  }
  EXPECT_EQ(params, (std::vector<LPARAM>{0, 101, 102}));
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = 0;
  item.lParam = -7;
  ASSERT_TRUE(Send(LVM_SETITEMW, 0, (LPARAM)&item));
  // Cleared first, so that the -7 read back can only come from the list and not from the struct
  // left over from the call above.
  item.lParam = 0;
  ASSERT_TRUE(Send(LVM_GETITEMW, 0, (LPARAM)&item));
  EXPECT_EQ(item.lParam, -7);
}

TEST_F(ListViewTest, PageKeysHomeEndStarAndPoundMoveByAScreenful) {
  ThreeColumns();
  Rows(100);  // 14 rows a page
  // The steps are one sequence, each starting where the one before ended. From 99 with top 86,
  // VK_PRIOR first goes to the top row 86, and only the next one moves a page of 14, to 72.
  const struct {
    UINT vk;
    int focused;
    int top;
  } steps[] = {
      {VK_NEXT, 13, 0},                                            // to the page's last row
      {VK_NEXT, 27, 14},                                           // then a page further
      {VK_END, 99, 86},    {VK_NEXT, 99, 86}, {VK_PRIOR, 86, 86},  // to the page's first row
      {VK_PRIOR, 72, 72},  {VK_HOME, 0, 0},   {VK_PRIOR, 0, 0},
      {VK_TPOUND, 99, 86}, {VK_TSTAR, 0, 0},  // the device's # and *, as in the viewer
  };
  for (const auto& s : steps) {
    Key(s.vk);
    EXPECT_EQ(Selected(), std::vector<int>{s.focused}) << s.vk;
    EXPECT_EQ(Focused(), s.focused) << s.vk;
    EXPECT_EQ(Send(LVM_GETTOPINDEX), s.top) << s.vk;
  }
}

// The keypad's digits, one press after another: each finds the next row
// after the selected one, wrapping round.
TEST_F(ListViewTest, KeypadDigitsFindTheNextRowByItsFirstLetter) {
  ThreeColumns();
  const char16_t* names[] = {u"Apple",      u"banana", u"\u00c9clair", u"cherry", u"2020.txt", u"_x",
                             u"z\u00e8bre", u"date",   u"\u03a9mega",  u"9lives", u""};
  for (int i = 0; i < 11; ++i) Insert(i, names[i]);
  // The presses also form one sequence. After Éclair at 2, another 3 finds "date" at 7; a 9 finds
  // "9lives" at 9 by its digit, and the next 9 passes the empty name, wraps and finds "zèbre" at
  // 6.
  const struct {
    UINT digit;
    int row;
  } presses[] = {
      {'2', 0}, {'2', 1}, {'2', 3}, {'2', 4},  // abc, and the digit itself
      {'2', 0},                                // wraps round
      {'3', 2},                                // É is e
      {'3', 7}, {'9', 9}, {'9', 6},            // the digit, then wxyz (è)
      {'0', 9}, {'0', 4}, {'0', 5},            // anything but a letter: not Ω, not the empty name
      {'1', 9}, {'5', 9},                      // jkl: none, nothing moves
  };
  for (const auto& p : presses) {
    Key(p.digit);
    EXPECT_EQ(Selected(), std::vector<int>{p.row}) << static_cast<char>(p.digit);
  }
}

TEST_F(ListViewTest, AKeypadFindIsMadeVisibleAndItsCharacterIsNotTyped) {
  ThreeColumns();
  Insert(0, u"apple");
  // A decoy: if the digit also counted as a typed character, this row would be found by its text
  // instead of "apple" by its letter.
  Insert(1, u"2x");
  for (int i = 2; i < 60; ++i) Insert(i, u"x");
  // The only name starting with j, k or l, far below the first page, so finding it has to scroll.
  Insert(60, u"kiwi");
  SetFocus(list_);
  // Through the queue and TranslateMessage, as a program's loop runs it:
  // the WM_CHAR made of the digit must not start a type-ahead to "2x".
  ce::core::PushKey('2');
  ce::core::PushKey('5');
  MSG msg;
  std::vector<int> after;
  while (ce::core::KeysPending() || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    GetMessageW(&msg, nullptr, 0, 0);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // The focus is noted at each key's release, so the result of the first digit is checked too
    // and not only where the last one ends.
    if (msg.message == WM_KEYUP) after.push_back(Focused());
  }
  EXPECT_EQ(after, (std::vector<int>{0, 60}));
  // Row 60 ends up as the bottom row of the 14 shown, so the top is 47.
  EXPECT_EQ(Send(LVM_GETTOPINDEX), 60 - 14 + 1);
}

TEST_F(ListViewTest, TypedCharactersFindTheFirstRowStartingWithThem) {
  ThreeColumns();
  const char16_t* names[] = {u"alpha", u"beta", u"Bravo", u"brick", u"\u00c9lan", u"echo"};
  for (int i = 0; i < 6; ++i) Insert(i, names[i]);
  // The characters add up to one prefix, case folded: "b" finds beta, "br" Bravo, "bri" brick. The
  // z and the é match nothing further, and the selection stays on row 3.
  const struct {
    char16_t c;
    int row;
  } typed[] = {{u'b', 1}, {u'R', 2}, {u'i', 3}, {u'z', 3}, {u'\u00e9', 3}};
  for (const auto& t : typed) {
    Send(WM_CHAR, t.c, 1);
    EXPECT_EQ(Selected(), std::vector<int>{t.row}) << static_cast<int>(t.c);
  }
  // A pause starts a new prefix: "e" finds Élan, accents folded.
  Sleep(1100);
  Send(WM_CHAR, u'e', 1);
  EXPECT_EQ(Selected(), std::vector<int>{4});
  // This comes within the pause, so the prefix is "ec". Élan no longer fits and echo does.
  Send(WM_CHAR, u'c', 1);
  EXPECT_EQ(Selected(), std::vector<int>{5});
}

// Painted cells of one row, as text.
std::u32string RowText(const ce::display::CellGrid& grid, int row, int from = 0, int to = kWidth / 5) {
  std::u32string s;
  // Takes the cells from from up to but not including to, one character a cell. A wide character
  // contributes itself and then kWideTail for its second cell.
  for (int col = from; col < to; ++col) s += grid.at(col, row).ch;
  return s;
}

TEST_F(ListViewTest, TextsTooWideForTheirColumnEndInThreeDots) {
  ThreeColumns();  // Name 64: 11 characters and the spacing; Path 76: 14
  // Sixteen characters for a column that holds eleven: eight are kept and the three dots fill the
  // rest.
  Insert(0, u"abcdefghijklmnop");
  SetSub(0, 2, u"docs/some/deep/folder");
  Insert(1, u"abcdefghijk");  // fits exactly
  // Fifteen emoji need 30 cells where 14 are free. The dots take 3, and of the 11 left only 10 can
  // be used, since half an emoji cannot be drawn: five emoji, the dots and two blanks.
  SetSub(1, 2,
         u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
         u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600");
  ce::display::CellGrid grid(kWidth / 5, kHeight / 12);
  ce::display::Canvas canvas(grid, POINT{0, 0}, RECT{0, 0, kWidth, kHeight});
  SendMessageW(list_, WM_PAINT, (WPARAM)&canvas, 0);
  EXPECT_EQ(RowText(grid, 1, 0, 13), U"abcdefgh...  ");
  EXPECT_EQ(RowText(grid, 1, 20, 35), U"docs/some/d... ");
  EXPECT_EQ(RowText(grid, 2, 0, 13), U"abcdefghijk  ");
  // Each emoji is wide: two cells, the right one its tail.
  std::u32string wide;
  for (int i = 0; i < 5; ++i) wide += std::u32string{U'\U0001F600', ce::display::kWideTail};
  EXPECT_EQ(RowText(grid, 2, 20, 35), wide + U"...  ");
}

TEST_F(ListViewTest, LeftAndRightScrollWideColumnsWithTheirHeader) {
  AddColumn(0, u"Name", 300);
  AddColumn(1, u"Size", 35, LVCFMT_RIGHT);
  AddColumn(2, u"Path", 75);
  Insert(0, u"n");
  SetSub(0, 1, u"12");
  SetSub(0, 2, u"docs");
  // Each call paints on a new grid, so nothing from an earlier scroll position can remain in the
  // cells compared.
  auto paint = [&] {
    ce::display::CellGrid grid(kWidth / 5, kHeight / 12);
    ce::display::Canvas canvas(grid, POINT{0, 0}, RECT{0, 0, kWidth, kHeight});
    SendMessageW(list_, WM_PAINT, (WPARAM)&canvas, 0);
    return grid;
  };
  EXPECT_EQ(RowText(paint(), 0, 0, 4), U"Name");
  Key(VK_LEFT);  // already at the left end
  EXPECT_EQ(RowText(paint(), 0, 0, 4), U"Name");
  // 410 pixels in 176: half a window a press, up to the right end (235,
  // in whole cells).
  for (int i = 0; i < 3; ++i) Key(VK_RIGHT);
  // Half the window is 88 pixels, 85 in whole cells, so three presses would reach 255 and are held
  // at 235. Size then starts at 300 - 235 = 65, cell 13, and its right-aligned text at cell 15.
  auto grid = paint();
  EXPECT_EQ(RowText(grid, 0, 15, 24), U"Size Path");  // Size at 65, right-aligned; Path at 100
  EXPECT_EQ(RowText(grid, 1, 17, 24), U"12 docs");
  EXPECT_EQ(RowText(grid, 0, 0, 4), U"    ");
  Key(VK_RIGHT);  // at the right end: no further
  EXPECT_EQ(RowText(paint(), 0, 15, 24), U"Size Path");
  Key(VK_LEFT);
  // One press back is 235 - 85 = 150. The text starts at cell 32 and the grid ends after cell 34,
  // so only three letters show.
  EXPECT_EQ(RowText(paint(), 0, 32, 35), U"Siz");  // 150 scrolled: Size at 150, its text at 160
  // From 150 these go to 65 and then to 0, where the left end stops the last step short.
  Key(VK_LEFT);
  Key(VK_LEFT);
  EXPECT_EQ(RowText(paint(), 0, 0, 4), U"Name");

  // Columns that fit do not scroll.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, 60);
  // The columns are now 60 + 35 + 75 = 170 pixels, less than the 176 of the window, so the key has
  // nowhere to scroll to.
  Key(VK_RIGHT);
  EXPECT_EQ(RowText(paint(), 0, 0, 4), U"Name");
}


// The view: rows sorted and filtered in the control, the other messages'
// indexes those of the rows shown.
class ListViewViewTest : public ListViewTest {
 protected:
  // The base SetUp must come first, since it makes the list the rows go into. The Size texts stay
  // empty, and the lParams run from 100 to 104 in the order inserted, so a test can tell a stored
  // row from the index it is shown at.
  void SetUp() override {
    ListViewTest::SetUp();
    ThreeColumns();
    // name, path, size key, time key, lParam
    const struct {
      const char16_t* name;
      const char16_t* path;
      DWORD size, time;
    } rows[] = {{u"Alpha.txt", u"", 30, 500},     {u"beta.c", u"src", 10, 100},
                {u"gamma.c", u"src/Lib", 30, 50}, {u"DELTA.md", u"docs", 20, 900},
                {u"\u00e9p\u00e9e", u"lib", 5, 100}};
    int i = 0;
    for (const auto& r : rows) {
      Insert(i, r.name);
      SetSub(i, 2, r.path);
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      item.lParam = 100 + i;
      Send(LVM_SETITEMW, 0, (LPARAM)&item);
      DWORD keys[LVKEYS] = {r.size, r.time};
      EXPECT_TRUE(Send(LVM_SETITEMKEYS, i, (LPARAM)keys));
      ++i;
    }
  }
  // Bit n of mask means column n: 1 is Name, 4 is Path and 5 is both. Returns how many rows are
  // shown.
  int Filter(UINT mask, const char16_t* text) { return static_cast<int>(Send(LVM_FILTERVIEWW, mask, (LPARAM)text)); }
  std::vector<U16> Names() { return Column(0); }
  LPARAM Param(int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    Send(LVM_GETITEMW, 0, (LPARAM)&item);
    return item.lParam;
  }
  // The search begins after start, so the default -1 includes the first row. The result is an
  // index in the view, or -1.
  int FindParam(LPARAM lParam, int start = -1) {
    LVFINDINFOW info{};
    info.flags = LVFI_PARAM;
    info.lParam = lParam;
    return static_cast<int>(Send(LVM_FINDITEMW, static_cast<WPARAM>(start), (LPARAM)&info));
  }
};

struct FilterCase {
  const char* name;
  UINT mask;
  const char16_t* text;
  std::vector<U16> shown;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter as its
// short name.
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

class ListViewFilterTest : public ListViewViewTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ListViewFilterTest, ShowsTheRowsWhoseSubitemsHoldTheText) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(Filter(c.mask, c.text), static_cast<int>(c.shown.size()));
  EXPECT_EQ(Names(), c.shown);
  // A filter only hides rows: the stored count stays at 5 whatever is shown.
  EXPECT_EQ(Send(LVM_GETSTOREDCOUNT), 5);
}

INSTANTIATE_TEST_SUITE_P(
    View, ListViewFilterTest,
    ::testing::Values(FilterCase{"NameOnly", 1, u"a.", {u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md"}},
                      FilterCase{"CaseFolded", 1, u"DeLtA", {u"DELTA.md"}},
                      FilterCase{"AccentsFolded", 1, u"EPEE", {u"\u00e9p\u00e9e"}},
                      FilterCase{"PathOnly", 4, u"lib", {u"gamma.c", u"\u00e9p\u00e9e"}},
                      FilterCase{"NameOrPath", 5, u"t", {u"Alpha.txt", u"beta.c", u"DELTA.md"}},
                      FilterCase{"NotInTheSize", 2 | 1, u"zz", {}},
                      FilterCase{"LongerThanEveryText", 5, u"gamma.c and more", {}},
                      FilterCase{"EmptyShowsAll", 5, u"", {u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e"}},
                      FilterCase{"NullShowsAll", 5, nullptr,
                                 {u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// A text that grows looks only at the rows shown; one that does not (a
// character erased, another text, another mask) at every row again.
TEST_F(ListViewViewTest, ANarrowedFilterAndAWiderOne) {
  EXPECT_EQ(Filter(5, u"a"), 4);
  EXPECT_EQ(Filter(5, u"al"), 1);
  EXPECT_EQ(Names(), std::vector<U16>{u"Alpha.txt"});
  // Only Alpha.txt was shown before this, so a search among the shown rows alone would give 1. The
  // four hits need all the stored rows to be looked at again.
  EXPECT_EQ(Filter(5, u"l"), 4) << "erased back to a text that is not the last one grown";
  EXPECT_EQ(Names(), (std::vector<U16>{u"Alpha.txt", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e"}));
  EXPECT_EQ(Filter(1, u"l"), 2) << "another mask";
  // The text is the same as just before but the mask is wider, so gamma.c and épée, found by their
  // paths, have to come back.
  EXPECT_EQ(Filter(5, u"l"), 4);
}

// The other messages see the rows shown: texts, lParams and states go to
// the stored row behind the index, and the focused row stays focused.
TEST_F(ListViewViewTest, MessagesTakeTheIndexesShown) {
  Select(3, LVIS_SELECTED | LVIS_FOCUSED);  // DELTA.md
  Filter(5, u"d");                          // DELTA.md alone
  EXPECT_EQ(Names(), std::vector<U16>{u"DELTA.md"});
  EXPECT_EQ(Focused(), 0);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  // Index 0 is stored row 3, whose lParam is 100 + 3. The subitem set next goes to that same row
  // and is read back at another index under the next filter.
  EXPECT_EQ(Param(0), 103);
  EXPECT_TRUE(SetSub(0, 1, u"7"));
  // Alpha.txt and gamma.c have no e in either column, which moves DELTA.md from index 0 to 1.
  Filter(5, u"e");  // every row but the first
  EXPECT_EQ(Names(), (std::vector<U16>{u"beta.c", u"DELTA.md", u"\u00e9p\u00e9e"}));
  EXPECT_EQ(Focused(), 1) << "the focused row keeps the focus where it moved";
  EXPECT_EQ(Text(1, 1), u"7");
  // With its row hidden, the focus is lost along with the selection, so going back to all the rows
  // does not return it to DELTA.md.
  Filter(5, u"zz");
  EXPECT_EQ(Focused(), -1);
  EXPECT_EQ(Selected(), std::vector<int>{});
  Key(VK_DOWN);  // nothing to move to
  Filter(5, u"");
  EXPECT_EQ(Focused(), 0) << "nothing was focused: the first row is";
  // A row inserted drops the view: every row, as inserted.
  Filter(5, u"c");
  Send(LVM_SORTVIEW, LVSV_TEXT | 0);
  // The insert arrives with the rows both filtered and sorted, and has to undo both.
  Insert(5, u"zeta");
  EXPECT_EQ(Names(), (std::vector<U16>{u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e", u"zeta"}));
}

// The sort value combines a kind (text, key or as inserted) with the number of the column or key
// in its low bits.
struct SortCase {
  const char* name;
  UINT by;
  std::vector<U16> order;
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << c.name;
}

class ListViewSortTest : public ListViewViewTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ListViewSortTest, OrdersEveryRowStably) {
  const SortCase& c = GetParam();
  Select(1, LVIS_SELECTED | LVIS_FOCUSED);  // beta.c
  EXPECT_TRUE(Send(LVM_SORTVIEW, c.by));
  EXPECT_EQ(Names(), c.order);
  // Reads the name at the focused index instead of expecting a fixed index, since beta.c lands in
  // a different place in each case.
  EXPECT_EQ(Text(Focused(), 0), u"beta.c") << "the selection stays on its row";
  EXPECT_EQ(Selected(), std::vector<int>{Focused()});
  // A filter keeps the order, and the order the filter.
  Filter(5, u".c");
  // The expected rows are taken from the case's own order, so this shows that filtering keeps that
  // order for the two .c files.
  std::vector<U16> kept;
  for (const U16& n : c.order)
    if (n == u"beta.c" || n == u"gamma.c") kept.push_back(n);
  EXPECT_EQ(Names(), kept);
  EXPECT_TRUE(Send(LVM_SORTVIEW, LVSV_INSERTED));
  EXPECT_EQ(Names(), (std::vector<U16>{u"beta.c", u"gamma.c"}));
}

// By size key the order is 5, 10, 20, 30, 30, where Alpha.txt and gamma.c tie and keep the order
// inserted. By time key beta.c and épée tie at 100. By name, É sorts as e, between DELTA.md and
// gamma.c.
INSTANTIATE_TEST_SUITE_P(
    View, ListViewSortTest,
    ::testing::Values(
        SortCase{"Name", LVSV_TEXT | 0, {u"Alpha.txt", u"beta.c", u"DELTA.md", u"\u00e9p\u00e9e", u"gamma.c"}},
        SortCase{"PathTiesInTheOrderInserted", LVSV_TEXT | 2,
                 {u"Alpha.txt", u"DELTA.md", u"\u00e9p\u00e9e", u"beta.c", u"gamma.c"}},
        SortCase{"KeyTiesInTheOrderInserted", LVSV_KEY | 0,
                 {u"\u00e9p\u00e9e", u"beta.c", u"DELTA.md", u"Alpha.txt", u"gamma.c"}},
        SortCase{"SecondKey", LVSV_KEY | 1, {u"gamma.c", u"beta.c", u"\u00e9p\u00e9e", u"Alpha.txt", u"DELTA.md"}},
        SortCase{"AsInserted", LVSV_INSERTED, {u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.name; });

TEST_F(ListViewViewTest, ABadSortIsRefusedAndChangesNothing) {
  // The list has columns 0 to 2 and keys 0 to LVKEYS - 1, so the first two values are each one
  // past the end. The last is the inserted order with low bits that have no use there.
  for (UINT by : {UINT{LVSV_TEXT | 3}, UINT{LVSV_KEY | LVKEYS}, UINT{0x0400}, UINT{LVSV_INSERTED | 1}})
    EXPECT_FALSE(Send(LVM_SORTVIEW, by)) << by;
  EXPECT_EQ(Names(), (std::vector<U16>{u"Alpha.txt", u"beta.c", u"gamma.c", u"DELTA.md", u"\u00e9p\u00e9e"}));
  DWORD keys[LVKEYS] = {1, 2};
  // There are five rows, so 5 is the first index out of range; the call below has a good index and
  // no keys.
  EXPECT_FALSE(Send(LVM_SETITEMKEYS, 5, (LPARAM)keys));
  EXPECT_FALSE(Send(LVM_SETITEMKEYS, 0, 0));
}

// Sorts of many rows run on the pool, in runs merged; the order is the
// one a single sort gives, ties broken by the order inserted.
TEST_F(ListViewViewTest, ALongSortIsTheSameAsAShortOne) {
  Send(LVM_DELETEALLITEMS);
  const int n = 200000;
  std::vector<std::pair<U16, int>> expected;
  // The letter repeats every 26 rows and the digits every 10, which makes just 130 different
  // names, each shared by some 1500 rows. The long common prefix makes comparisons go deep, and
  // the ties show whether the sort is stable.
  for (int i = 0; i < n; ++i) {
    U16 name = u"common/prefix/" + U16(1, static_cast<char16_t>(u'a' + (i * 7) % 26)) +
               std::u16string(u"0123456789").substr(static_cast<size_t>((i * 13) % 10));
    Insert(i, name.c_str());
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    item.lParam = i;
    Send(LVM_SETITEMW, 0, (LPARAM)&item);
    DWORD keys[LVKEYS] = {static_cast<DWORD>((i * 31) % 1000), 0};
    Send(LVM_SETITEMKEYS, i, (LPARAM)keys);
    expected.push_back({name, i});
  }
  ASSERT_TRUE(Send(LVM_SORTVIEW, LVSV_TEXT | 0));
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The lParam is the row's number at insertion, so equal names must come in the same order as in
  // the stable sort. Every 97th row is looked at, about 2060 of them.
  for (int i = 0; i < n; i += 97) ASSERT_EQ(Param(i), expected[static_cast<size_t>(i)].second) << i;
  ASSERT_TRUE(Send(LVM_SORTVIEW, LVSV_KEY | 0));
  LPARAM previous = Param(0);
  // The key is worked out again from the lParam. Neighbours must rise by key or, where the keys
  // are equal, by the order inserted, and that for each pair proves the whole order.
  for (int i = 1; i < n; ++i) {
    const LPARAM row = Param(i);
    const int a = static_cast<int>((previous * 31) % 1000), b = static_cast<int>((row * 31) % 1000);
    ASSERT_TRUE(a < b || (a == b && previous < row)) << i;
    previous = row;
  }
}

// Checks are state image 2, apart from the selection; -1 takes the rows
// shown. The mark is drawn before every Name while a row is checked.
TEST_F(ListViewViewTest, ChecksAreTheStateImageAndShowWhileAnyRowIsChecked) {
  Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  auto paint = [&] {
    ce::display::CellGrid grid(kWidth / 5, kHeight / 12);
    ce::display::Canvas canvas(grid, POINT{0, 0}, RECT{0, 0, kWidth, kHeight});
    SendMessageW(list_, WM_PAINT, (WPARAM)&canvas, 0);
    return grid;
  };
  EXPECT_EQ(RowText(paint(), 1, 0, 5), U"Alpha") << "no gutter while nothing is checked";
  Select(1, LVIS_SELECTED | LVIS_FOCUSED);
  // Only the state image bits are in the mask, so the check on row 0 leaves the selection of row 1
  // alone.
  Select(0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), LRESULT{INDEXTOSTATEIMAGEMASK(2)});
  EXPECT_EQ(Send(LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0) << "a check is no selection";
  EXPECT_EQ(Selected(), std::vector<int>{1});
  auto grid = paint();
  EXPECT_EQ(RowText(grid, 1, 0, 6), U"\u2713Alpha");
  // An unchecked row gets a blank in the gutter, so that the names stay in line with those of the
  // checked rows.
  EXPECT_EQ(RowText(grid, 2, 0, 6), U" beta.");
  Filter(5, u".c");  // beta.c and gamma.c
  Select(-1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  Filter(5, u"");
  std::vector<int> checked;
  for (int i = 0; i < 5; ++i)
    if (Send(LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK) == LRESULT{INDEXTOSTATEIMAGEMASK(2)}) checked.push_back(i);
  // Row 0 was checked before the filter and hidden by it, so it keeps its check; rows 1 and 2 were
  // the two shown.
  EXPECT_EQ(checked, (std::vector<int>{0, 1, 2})) << "-1 took the rows shown";
  Select(-1, 0, LVIS_STATEIMAGEMASK);
  EXPECT_EQ(RowText(paint(), 1, 0, 5), U"Alpha") << "the gutter goes with the last check";
  EXPECT_EQ(Selected(), std::vector<int>{1});
}

// LVFI_PARAM finds the first row shown with the lParam, by a walk in a
// short list and through an index in a long one, which follows the view.
TEST_F(ListViewViewTest, FindItemByParamAmongTheRowsShown) {
  // The second pass goes on with the same list, which is why the first has to put back the lParam,
  // the filter and the order before it ends.
  for (int extra : {0, 400}) {
    SCOPED_TRACE(extra);
    for (int i = 0; i < extra; ++i) Insert(5 + i, u"more");  // lParam 0
    EXPECT_EQ(FindParam(103), 3);
    EXPECT_EQ(FindParam(103, 3), -1) << "after the start";
    EXPECT_EQ(FindParam(999), -1);
    // The five rows have lParams from 100 up, so 0 is found only among the added rows, the first
    // of which is at 5.
    EXPECT_EQ(FindParam(0), extra ? 5 : -1);
    Send(LVM_SORTVIEW, LVSV_TEXT | 0);
    EXPECT_EQ(Text(FindParam(102), 0), u"gamma.c");
    Filter(5, u"lib");  // épée, gamma.c
    EXPECT_EQ(FindParam(102), 1);
    EXPECT_EQ(FindParam(100), -1) << "hidden";
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = 1;
    item.lParam = 7;
    // Changes the lParam of gamma.c through its shown index. The searches that follow must find
    // the new value and no longer the old one, also where an index of lParams had been built.
    Send(LVM_SETITEMW, 0, (LPARAM)&item);
    EXPECT_EQ(FindParam(7), 1);
    EXPECT_EQ(FindParam(102), -1);
    item.lParam = 102;
    Send(LVM_SETITEMW, 0, (LPARAM)&item);
    Filter(5, u"");
    Send(LVM_SORTVIEW, LVSV_INSERTED);
  }
}

// The parent hears of every key before the list acts on it, and of Action.
std::vector<std::pair<UINT, WORD>> g_notes;
LRESULT NotedHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    EXPECT_EQ(hdr->idFrom, 2000u);
    EXPECT_EQ(wParam, 2000u);
    // The cast to NMLVKEYDOWN holds only for LVN_KEYDOWN, where NMHDR is the first member of the
    // larger struct. Other codes are noted with key 0.
    g_notes.push_back({hdr->code, hdr->code == LVN_KEYDOWN ? reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey : WORD{0}});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(ListViewTest, TheParentHearsOfKeysAndOfAction) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = NotedHostProc;
  wc.lpszClassName = u"NotedHost";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // host_ is replaced before MakeList runs, so the new list has this window for its parent. The
  // fixture's first host and list stay until TearDown.
  host_ = CreateWindowExW(0, u"NotedHost", u"noted", 0, 0, 0, kWidth, 200, nullptr, nullptr, nullptr, nullptr);
  list_ = MakeList(LVS_REPORT);
  ThreeColumns();
  Rows(3);
  g_notes.clear();
  for (UINT vk : {UINT{VK_DOWN}, UINT{VK_TTALK}, UINT{VK_RETURN}, UINT{'5'}}) Key(vk);
  // Four keys give five notes: the Action key is told as a key first and then as NM_RETURN.
  EXPECT_EQ(g_notes, (std::vector<std::pair<UINT, WORD>>{{LVN_KEYDOWN, VK_DOWN},
                                                           {LVN_KEYDOWN, VK_TTALK},
                                                           {LVN_KEYDOWN, VK_RETURN},
                                                           {NM_RETURN, 0},
                                                           {LVN_KEYDOWN, '5'}}));
  // Down moved the focus to row 0, and it stays there: the names begin with r, so the digit 5
  // finds no row either.
  EXPECT_EQ(Focused(), 0) << "Talk and Action move nothing";
}

}  // namespace
