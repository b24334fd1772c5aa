// The edit and static controls, through their messages: typing, backspace
// and the caret, the length limit, digits-only and read-only fields, a
// password drawn as stars and given back whole, EN_CHANGE to the parent;
// static texts wrapped, cut and aligned as drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/core/window.h"

namespace {

using U16 = std::u16string;

// Holds the wParam of each WM_COMMAND the host window receives, in order of arrival. It is a
// global because HostProc, a plain callback, has no fixture to reach.
std::vector<WPARAM> g_commands;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_commands.push_back(wParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class EditStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a CE_HOME already set in the environment.
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    g_commands.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"EditHost";
    ASSERT_NE(RegisterClassW(&wc), 0);
    host_ = CreateWindowExW(0, u"EditHost", u"host", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    // The reset also takes down the host and whatever controls a test left open, so tests need not
    // destroy their last control.
    ce::core::ResetPlatform();
    EXPECT_TRUE(ce::core::TopLevelWindows().empty());
  }

  // Puts the control at the host's top-left corner with id 1101. Sizes are in pixels and a cell is
  // 5 by 12, so the default 150 by 12 is one row of 30 cells.
  HWND Make(const char16_t* cls, DWORD style, const char16_t* text = u"", int width = 150, int height = 12) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, host_,
                           HMENU(1101), nullptr, nullptr);
  }
  // Sends WM_CHAR straight to the control, past focus and the input queue. Arrow keys make no
  // character, so tests send those as WM_KEYDOWN.
  static void Type(HWND edit, const U16& chars) {
    for (char16_t c : chars) SendMessageW(edit, WM_CHAR, c, 1);
  }
  // Reads at most 63 characters, as the buffer's last place is for the terminator.
  static U16 Text(HWND hwnd) {
    WCHAR buffer[64] = {};
    GetWindowTextW(hwnd, buffer, 64);
    return buffer;
  }
  // The screen's work-area rows as drawn (the host fills the work area).
  static std::vector<std::string> Rows() {
    ce::core::RenderScreen();
    const auto& frame = ce::core::LastFrame();
    std::vector<std::string> rows;
    // Leaves out the screen's first and last rows, so element 0 is screen row 1, where a control
    // made by Make begins.
    for (int r = 1; r < frame.rows() - 1; ++r) rows.push_back(frame.row_text(r));
    return rows;
  }

  HWND host_;
};

TEST_F(EditStaticTest, TypedCharactersBackspaceAndTheCaret) {
  HWND edit = Make(WC_EDITW, WS_TABSTOP);
  ASSERT_TRUE(edit);
  Type(edit, u"ac");
  SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
  Type(edit, u"b");
  EXPECT_EQ(Text(edit), u"abc");
  // Moves the caret from behind "b" to behind "c", so the two backspaces take "c" and "b". Without
  // this step they would take "b" and "a" and leave "c".
  SendMessageW(edit, WM_KEYDOWN, VK_RIGHT, 0);
  Type(edit, u"\b\b");
  EXPECT_EQ(Text(edit), u"a");
  Type(edit, u"\r\x1b\t");  // control characters are no text of one line
  EXPECT_EQ(Text(edit), u"a");
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 1);

  // EM_GETLINE copies without a terminator, sized by its first WORD.
  WCHAR line[8] = {2, 0, 0, 0};
  SetWindowTextW(edit, u"wxyz");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 2);
  EXPECT_EQ(U16(line, 2), u"wx");
  // A set text puts the caret at its end.
  Type(edit, u"!");
  EXPECT_EQ(Text(edit), u"wxyz!");
  // Starting from 9 shows that the call really wrote both values; equal ends mean a bare caret
  // with nothing selected.
  DWORD start = 9, end = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 5u);
  SendMessageW(edit, EM_SETSEL, 0, 0);
  Type(edit, u"<");
  EXPECT_EQ(Text(edit), u"<wxyz!");
}

TEST_F(EditStaticTest, FieldsByStyleAndLimit) {
  struct Case {
    const char* what;
    DWORD style;
    int limit;  // 0: none set
    const char16_t* typed;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"plain", 0, 0, u"Ab 1*#", u"Ab 1*#"},
      {"limited", 0, 3, u"abcdef", u"abc"},
      {"digits only", ES_NUMBER, 0, u"1a2*3", u"123"},
      {"read-only", ES_READONLY, 0, u"abc", u""},
      {"password", ES_PASSWORD, 4, u"s3cr3t", u"s3cr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Make(WC_EDITW, c.style);
    if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
    Type(edit, c.typed);
    EXPECT_EQ(Text(edit), c.expected);
    if (c.limit) {
      EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), c.limit);
    }
    // Every control is made at the same spot with the same id, so each goes before the next is
    // made.
    DestroyWindow(edit);
  }
  HWND edit = Make(WC_EDITW, 0);
  SendMessageW(edit, EM_LIMITTEXT, 2, 0);
  SetWindowTextW(edit, u"longer");  // a set text is cut to the limit too
  EXPECT_EQ(Text(edit), u"lo");
}

TEST_F(EditStaticTest, PasswordIsDrawnAsStarsAndChangesAreTold) {
  HWND edit = Make(WC_EDITW, ES_PASSWORD | WS_TABSTOP);
  SetFocus(edit);
  // Drops whatever taking the focus sent to the parent, so that the count below is of typing
  // alone: four characters, four messages.
  g_commands.clear();
  Type(edit, u"1234");
  EXPECT_EQ(Text(edit), u"1234");
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
  ASSERT_EQ(g_commands.size(), 4u);
  EXPECT_EQ(g_commands[0], MAKEWPARAM(1101, EN_CHANGE));
  auto rows = Rows();
  // The blank fifth cell proves that there are exactly four stars.
  EXPECT_EQ(rows[0].substr(0, 5), "**** ");
  for (const auto& row : rows) EXPECT_EQ(row.find("1234"), std::string::npos);

  SendMessageW(edit, EM_SETPASSWORDCHAR, 0, 0);  // 0 shows the text itself
  EXPECT_EQ(Rows()[0].substr(0, 4), "1234");
}

TEST_F(EditStaticTest, LongTextScrollsToKeepTheCaretInView) {
  HWND edit = Make(WC_EDITW, 0, u"", 50);  // ten cells
  SetFocus(edit);
  Type(edit, u"abcdefghijklmno");
  // Of 15 characters the last nine show, "g" to "o", and the tenth cell is left for the caret; the
  // first six have scrolled off.
  EXPECT_EQ(Rows()[0].substr(0, 10), "ghijklmno ");
}

// Keys pressed on the keypad, through the queue and the message loop as the
// program's loop takes them (TranslateMessage included); a pause is a
// second and a bit without a key; a character is typed.
constexpr UINT kPause = 0x10000;
constexpr UINT kTyped = 0x20000;
void PressAll(const std::vector<UINT>& keys) {
  auto pump = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  for (UINT k : keys) {
    if (k == kPause)
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    else if (k & kTyped)
      ce::core::PushChar(static_cast<char32_t>(k & 0xFFFF));
    else
      ce::core::PushKey(k);
    pump();
  }
}

// Multi-tap: each key's letters in turn, its digit last, wrapping round;
// another key, a pause, a typed character or a move commits the letter;
// # cycles abc, ABC, 123; a digits-only field takes digits alone; the
// limit holds for a new letter, not for the next one in its place.
TEST_F(EditStaticTest, TheKeypadComposesTextByMultiTap) {
  const UINT R = VK_TRIGHT, L = VK_TLEFT, B = VK_TBACK, S = VK_TSTAR, P = VK_TPOUND;
  struct Case {
    const char* what;
    DWORD style;
    int limit;
    std::vector<UINT> keys;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"hunter2", 0, 0, {'4', '4', '8', '8', '6', '6', '8', '3', '3', '7', '7', '7', '2', '2', '2', '2'},
       u"hunter2"},
      {"round again", 0, 0, {'7', '7', '7', '7', '7', '7'}, u"p"},
      {"the same key after another", 0, 0, {'2', '3', '2'}, u"ada"},
      {"the same key after Right", 0, 0, {'2', R, '2', '2'}, u"ab"},
      {"the same key after a pause", 0, 0, {'2', kPause, '2'}, u"aa"},
      {"the same key after a typed one", 0, 0, {'2', kTyped | 'x', '2'}, u"axa"},
      {"blank, punctuation, symbols", 0, 0, {'0', '3', '1', '1', '4', S, S}, u" d,g+"},
      {"Back takes the letter being composed", 0, 0, {'2', '3', '3', B}, u"a"},
      {"a letter before the caret", 0, 0, {'2', '2', L, '3'}, u"db"},
      {"ABC", 0, 0, {P, '2', '2', '5'}, u"BJ"},
      {"123", 0, 0, {P, P, '2', '2', '0', S}, u"220*"},
      {"round to abc", 0, 0, {P, P, P, '2'}, u"a"},
      {"a password", ES_PASSWORD, 0, {'7', '7', '7', '7'}, u"s"},
      {"digits only", ES_NUMBER, 0, {'2', '2', P, '3', S, '1'}, u"2231"},
      {"at the limit", 0, 2, {'2', '3', '3', '4', '4'}, u"ae"},
      {"read-only", ES_READONLY, 0, {'2', '3'}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Make(WC_EDITW, c.style | WS_TABSTOP);
    if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
    SetFocus(edit);
    PressAll(c.keys);
    EXPECT_EQ(Text(edit), c.expected);
    DestroyWindow(edit);
  }
}

// The letter being composed is shown under the caret, a password's in the
// clear until it is committed; the bar shows the mode of the focused field.
TEST_F(EditStaticTest, TheLetterBeingComposedAndTheModeAreShown) {
  HWND edit = Make(WC_EDITW, ES_PASSWORD | WS_TABSTOP);
  SetFocus(edit);
  PressAll({'2', '2'});
  EXPECT_EQ(Rows()[0].substr(0, 2), "b ");
  PressAll({'3'});
  EXPECT_EQ(Rows()[0].substr(0, 3), "*d ");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                SendMessageW(edit, ce::core::kMsgTextMode, 0, 0))),
            u"abc");
  PressAll({VK_TPOUND});
  EXPECT_EQ(Rows()[0].substr(0, 3), "** ") << "# commits";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                SendMessageW(edit, ce::core::kMsgTextMode, 0, 0))),
            u"ABC");
  HWND plain = Make(WC_EDITW, ES_READONLY);
  EXPECT_EQ(SendMessageW(plain, ce::core::kMsgTextMode, 0, 0), 0) << "no text to take";
}

// A bordered field of one line shows where it is, empty or not: a frame
// on the pixels, brackets at its ends on the cells, the text inside them.
TEST_F(EditStaticTest, ABorderedFieldShowsItsFrameEvenWhenEmpty) {
  struct Case {
    const char* what;
    DWORD style;
    int height;
    const char16_t* text;
    const char* cells;  // the field's 30 cells
    bool framed;
  };
  const Case cases[] = {
      {"empty", WS_BORDER, 14, u"", "[                            ]", true},
      {"with text", WS_BORDER, 14, u"ab", "[ab                          ]", true},
      {"a password", WS_BORDER | ES_PASSWORD, 14, u"ab", "[**                          ]", true},
      {"one cell tall", WS_BORDER, 12, u"ab", "[ab                          ]", true},
      {"no border", 0, 14, u"ab", "ab                            ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Make(WC_EDITW, c.style, u"", 150, c.height);
    SetWindowTextW(edit, c.text);
    EXPECT_EQ(Rows()[0].substr(0, 30), c.cells);
    RECT r{};
    GetWindowRect(edit, &r);
    const ce::display::PixelFrame& pixels = ce::core::LastPixels();
    // The frame's line is black; without one the edges are the field's
    // white (or a glyph's light edge).
    auto black = [&](int x, int y) { return pixels.at(x, y) == 0x000000; };
    EXPECT_EQ(black(r.left, r.top + c.height / 2), c.framed) << "left";
    EXPECT_EQ(black(r.right - 1, r.top + c.height / 2), c.framed) << "right";
    EXPECT_EQ(black(r.left + 100, r.top), c.framed) << "top";
    EXPECT_EQ(black(r.left + 100, r.bottom - 1), c.framed) << "bottom";
    DestroyWindow(edit);
  }
}

TEST_F(EditStaticTest, StaticTextsAsDrawn) {
  struct Case {
    const char* what;
    DWORD style;
    const char16_t* text;
    int width;
    int height;
    std::vector<std::string> rows;  // the first rows of the work area, cut to the width
  };
  // Widths divide by 5 and heights by 12: 75 by 36 is 15 cells by three rows, so the first text
  // breaks after "for". In "cut to its height" the second row lies below the control and must stay
  // blank. Centring "ab" in six cells leaves (6 - 2) / 2 = 2 blanks on each side.
  const Case cases[] = {
      {"wrapped at blanks",
       SS_LEFT,
       u"Password for notes.txt:",
       75,
       36,
       {"Password for   ", "notes.txt:     ", "               "}},
      {"cut to its height", SS_LEFT, u"one two three", 25, 12, {"one  ", "     "}},
      {"one line, cut", SS_LEFTNOWORDWRAP, u"a long line of text", 30, 24, {"a long", "      "}},
      {"centred", SS_CENTER, u"ab", 30, 12, {"  ab  "}},
      {"right", SS_RIGHT, u"ab", 30, 12, {"    ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND stat = Make(WC_STATICW, c.style, c.text, c.width, c.height);
    ASSERT_TRUE(stat);
    auto rows = Rows();
    // Compares only the start of each row, since a screen row runs on past the control's width.
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[i].substr(0, c.rows[i].size()), c.rows[i]) << i;
    // Cutting affects the drawing alone: the control still gives back its whole text.
    EXPECT_EQ(Text(stat), c.text);
    DestroyWindow(stat);
  }
  HWND stat = Make(WC_STATICW, SS_LEFT, u"old", 50);
  SetWindowTextW(stat, u"new text");
  EXPECT_EQ(Rows()[0].substr(0, 8), "new text");
}

}  // namespace
