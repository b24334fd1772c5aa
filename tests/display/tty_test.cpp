// The terminal back end's small interface on its own, without a terminal:
// the picture it draws (the device framed and centred, the key hints, the
// fallbacks for small terminals) and the decoding of ncurses keys; and the
// choice of back end from CE_DISPLAY, with the screen size setting.
#define NCURSES_NOMACROS
#include "platform/display/tty/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ce.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/winuser.h"
#include "platform/display/backend.h"
#include "platform/display/headless/headless.h"
#include "platform/display/window/window.h"

namespace {

using ce::display::CellGrid;
using ce::display::Color;
using ce::display::ComposeTerminal;
using ce::display::DecodeTerminalKey;
using ce::display::TerminalTypedChar;

// A device screen whose every cell says where it is.
CellGrid Screen(int columns, int rows) {
  CellGrid grid(columns, rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      grid.at(c, r) =
          ce::display::Cell{static_cast<char32_t>(U'A' + (r + c) % 26), {Color::Navy, Color::White, false}};
  return grid;
}

void ExpectScreenAt(const CellGrid& picture, const CellGrid& screen, int left, int top) {
  for (int r = 0; r < screen.rows(); ++r)
    for (int c = 0; c < screen.columns(); ++c)
      ASSERT_EQ(picture.at(left + c, top + r), screen.at(c, r)) << "cell " << c << "," << r;
}

TEST(TtyPicture, DeviceIsFramedAndCentred) {
  CellGrid screen = Screen(35, 18);
  CellGrid picture = ComposeTerminal(screen, 80, 24);
  ASSERT_EQ(picture.columns(), 80);
  ASSERT_EQ(picture.rows(), 24);
  // 37 x 20 with the frame, and a row of hints below: 21 rows in 24.
  const int left = (80 - 37) / 2, top = (24 - 21) / 2;
  ExpectScreenAt(picture, screen, left + 1, top + 1);
  EXPECT_EQ(picture.at(left, top).ch, U'╭');
  EXPECT_EQ(picture.at(left + 36, top).ch, U'╮');
  EXPECT_EQ(picture.at(left, top + 19).ch, U'╰');
  EXPECT_EQ(picture.at(left + 36, top + 19).ch, U'╯');
  EXPECT_EQ(picture.at(left + 10, top).ch, U'─');
  EXPECT_EQ(picture.at(left, top + 10).ch, U'│');
  std::string hints = picture.row_text(top + 20);
  EXPECT_EQ(hints.find("F1/["), static_cast<size_t>(left)) << "under the left soft key";
  EXPECT_EQ(hints.find("]/F2"), static_cast<size_t>(left + 37 - 4)) << "under the right soft key";
  EXPECT_NE(hints.find("Enter=Action Esc=Back"), std::string::npos);
  EXPECT_EQ(picture.at(0, 0).ch, U' ');
}

TEST(TtyPicture, SmallTerminals) {
  CellGrid screen = Screen(35, 18);
  // Room for the frame but not the hints.
  CellGrid framed = ComposeTerminal(screen, 37, 20);
  ExpectScreenAt(framed, screen, 1, 1);
  EXPECT_EQ(framed.at(0, 0).ch, U'╭');
  // Room for the screen alone: drawn bare.
  CellGrid bare = ComposeTerminal(screen, 36, 18);
  ExpectScreenAt(bare, screen, 0, 0);
  // Too small: says what it needs.
  CellGrid tiny = ComposeTerminal(screen, 34, 30);
  EXPECT_EQ(tiny.row_text(0).rfind("Terminal too small: need 37x20", 0), 0u);
  EXPECT_EQ(ComposeTerminal(screen, 0, 0).columns(), 0) << "a terminal of no size gets nothing";
}

// However small the terminal, its line says the size it needs, in the
// longest form that fits.
TEST(TtyPicture, TooSmallSaysTheSizeNeeded) {
  CellGrid screen = Screen(35, 18);
  struct Case {
    int columns, rows;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {34, 30, {"Terminal too small: need 37x20"}},
      {20, 5, {"Terminal too small:", "need 37x20"}},
      {21, 1, {"Too small: need 37x20"}},
      {20, 1, {"need 37x20"}},
      {10, 1, {"need 37x20"}},
      {9, 3, {"need", "37x20"}},
      {5, 1, {"37x20"}},
      {3, 1, {"37x"}},
  };
  for (const Case& c : cases) {
    CellGrid picture = ComposeTerminal(screen, c.columns, c.rows);
    std::vector<std::string> lines;
    for (int r = 0; r < picture.rows(); ++r) {
      std::string line = picture.row_text(r);
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.columns << "x" << c.rows;
    EXPECT_FALSE(ce::display::ScreenFits(screen, c.columns, c.rows));
  }
  EXPECT_TRUE(ce::display::ScreenFits(screen, 35, 18));
}

TEST(TtyPicture, FollowsTheScreenSize) {
  CellGrid screen = Screen(48, 26);  // CE_SCREEN=240x320
  CellGrid picture = ComposeTerminal(screen, 100, 40);
  ExpectScreenAt(picture, screen, (100 - 50) / 2 + 1, (40 - 29) / 2 + 1);
}

TEST(TtyKeys, Decoding) {
  struct Case {
    bool function;
    std::uint32_t key;
    UINT vk;
    char32_t typed = 0;  // the character it types, for a printable key that is no device key
  };
  const Case cases[] = {
      {true, static_cast<std::uint32_t>(KEY_F(1)), VK_TSOFT1},
      {true, static_cast<std::uint32_t>(KEY_F(2)), VK_TSOFT2},
      {false, '[', VK_TSOFT1},
      {false, ']', VK_TSOFT2},
      {true, KEY_UP, VK_TUP},
      {true, KEY_DOWN, VK_TDOWN},
      {true, KEY_LEFT, VK_TLEFT},
      {true, KEY_RIGHT, VK_TRIGHT},
      {false, '\r', VK_TACTION},
      {false, '\n', VK_TACTION},
      {true, KEY_ENTER, VK_TACTION},
      {false, 0x1B, VK_TBACK},
      {false, 0x7F, VK_TBACK},
      {false, 0x08, VK_TBACK},
      {true, KEY_BACKSPACE, VK_TBACK},
      {true, KEY_HOME, VK_THOME},
      {true, KEY_IC, VK_TTALK},
      // The keyboard's page keys, which the list takes.
      {true, KEY_PPAGE, VK_PRIOR},
      {true, KEY_NPAGE, VK_NEXT},
      {true, KEY_END, VK_END},
      {false, '0', '0'},
      {false, '5', '5'},
      {false, '9', '9'},
      {false, '*', VK_TSTAR},
      {false, '#', VK_TPOUND},
      // Keys the device has not got: printable ones are typed characters.
      {false, 'a', 0, U'a'},
      {false, 'Z', 0, U'Z'},
      {false, ' ', 0, U' '},
      {false, '.', 0, U'.'},
      {false, 0xE9, 0, U'\u00e9'},
      {false, 0x1F600, 0, U'\U0001F600'},
      {false, 0x01, 0},
      {false, 0x9B, 0},  // a C1 control
      {true, static_cast<std::uint32_t>(KEY_F(3)), 0},
      // A function code that happens to equal a character's is still a function key.
      {true, '5', 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTerminalKey(c.function, c.key), c.vk) << (c.function ? "function " : "char ") << c.key;
    EXPECT_EQ(TerminalTypedChar(c.function, c.key), c.typed) << (c.function ? "function " : "char ") << c.key;
  }
}

// `[` and `]`, the digits, `*` and `#` are typed into a field that takes
// characters and has the focus, in the terminal and in the window alike
// (a keyboard's 2 is a 2 there, not the keypad's letters); F1 and F2 stay
// the soft keys there, and elsewhere (a read-only field, another control,
// a menu or message box taking the keys) each is the device key printed
// on it.
TEST(TtyKeys, BracketsDigitsStarAndPoundTypeIntoAFocusedField) {
  setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
  ce::core::ResetPlatform();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BracketHost";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND host = CreateWindowExW(0, u"BracketHost", u"host", WS_VISIBLE, 0, 0, 176, 200, nullptr, nullptr,
                              nullptr, nullptr);
  auto child = [&](const char16_t* cls, DWORD style) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 12, host, nullptr, nullptr,
                           nullptr);
  };
  struct Case {
    const char* what;
    HWND focus;
    bool modal;
    bool typed;
  };
  const HWND edit = child(u"Edit", ES_PASSWORD);
  const Case cases[] = {
      {"a password field", edit, false, true},
      {"a read-only field", child(u"Edit", ES_READONLY), false, false},
      {"a static text", child(u"Static", 0), false, false},
      {"the window itself", host, false, false},
      {"a field under a message box", edit, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(c.focus);
    int handler = c.modal ? ce::core::AddKeyHandler([](UINT) {}) : 0;
    const std::pair<char32_t, UINT> printed[] = {{'[', VK_TSOFT1}, {']', VK_TSOFT2}, {'2', '2'},
                                                 {'0', '0'},      {'*', VK_TSTAR},  {'#', VK_TPOUND}};
    for (auto [ch, vk] : printed) {
      EXPECT_EQ(DecodeTerminalKey(false, ch), c.typed ? 0u : vk) << char(ch);
      EXPECT_EQ(TerminalTypedChar(false, ch), c.typed ? ch : 0) << char(ch);
      EXPECT_EQ(ce::display::DecodeWindowKey(true, ch), c.typed ? 0u : vk) << char(ch);
    }
    EXPECT_EQ(DecodeTerminalKey(true, static_cast<std::uint32_t>(KEY_F(1))), UINT(VK_TSOFT1));
    if (handler) ce::core::RemoveKeyHandler(handler);
  }
  // Typed, they are the password's own characters.
  SetFocus(edit);
  for (char32_t ch : U"a[b]2#*") ce::core::DeliverChar(ch);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"a[b]2#*");
  ce::core::ResetPlatform();
}

// Standard input replaced by /dev/null for the length of a case, so that
// the choice does not depend on how the tests were started.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NoTerminal() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(DisplayChoice, FromTheEnvironment) {
  NoTerminal noTerminal;
  unsetenv("DISPLAY");  // no desktop either, so no window by default
  unsetenv("WAYLAND_DISPLAY");
  for (const char* value : {"headless", "", "tty", "vga"}) {
    setenv("CE_DISPLAY", value, 1);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<ce::display::Display> display = ce::display::CreateFromEnvironment();
    std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(dynamic_cast<ce::display::HeadlessDisplay*>(display.get()), nullptr) << value;
    if (std::string(value) == "tty")
      EXPECT_NE(warning.find("needs a terminal"), std::string::npos);
    else if (std::string(value) == "vga")
      EXPECT_NE(warning.find("CE_DISPLAY=vga"), std::string::npos);
    else
      EXPECT_EQ(warning, "") << value;
  }
  unsetenv("CE_DISPLAY");
  EXPECT_NE(dynamic_cast<ce::display::HeadlessDisplay*>(ce::display::CreateFromEnvironment().get()), nullptr)
      << "no terminal: headless";
}

// A desktop session without a terminal (a program started from a file
// manager) gets the window; SDL's offscreen driver stands in for the
// desktop. A window that cannot open falls back, saying why when asked.
TEST(DisplayChoice, AWindowOnADesktop) {
  NoTerminal noTerminal;
  // Where SDL's Wayland driver finds no session, quietly.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
  using ce::display::HeadlessDisplay;
  using ce::display::WindowDisplay;
  struct Case {
    const char* display;  // DISPLAY, or null for none
    const char* driver;   // SDL_VIDEODRIVER, or null for SDL's own choice
    const char* asked;    // CE_DISPLAY, or null for none
    bool window;
    const char* warning;  // in the warning, or null for none
  };
  for (const Case& c :
       {Case{":0", "offscreen", nullptr, true, nullptr}, Case{":0", "offscreen", "window", true, nullptr},
        Case{":0", "offscreen", "headless", false, nullptr},
        Case{nullptr, "offscreen", "window", true, nullptr},
        Case{":0", "no-such-driver", "window", false, "no window could be opened"},
        // A DISPLAY whose server is not there: SDL falls back on its offscreen
        // driver by itself, which shows nothing.
        Case{":987", nullptr, nullptr, false, nullptr},
        Case{":987", nullptr, "window", false, "no window system answers"}}) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (c.driver)
      setenv("SDL_VIDEODRIVER", c.driver, 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    if (c.asked)
      setenv("CE_DISPLAY", c.asked, 1);
    else
      unsetenv("CE_DISPLAY");
    ::testing::internal::CaptureStderr();
    std::unique_ptr<ce::display::Display> display = ce::display::CreateFromEnvironment();
    std::string warning = ::testing::internal::GetCapturedStderr();
    const std::string name = std::string(c.display ? c.display : "-") + " " + (c.driver ? c.driver : "-") +
                             " " + (c.asked ? c.asked : "-");
    EXPECT_EQ(dynamic_cast<WindowDisplay*>(display.get()) != nullptr, c.window) << name;
    if (!c.window) {
      EXPECT_NE(dynamic_cast<HeadlessDisplay*>(display.get()), nullptr) << name;
    }
    if (c.warning) {
      EXPECT_NE(warning.find(c.warning), std::string::npos) << name << ": " << warning;
    } else {
      EXPECT_EQ(warning, "") << name;
    }
  }
  unsetenv("DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("CE_DISPLAY");
  if (runtime)
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(DisplayChoice, ScreenSize) {
  struct Case {
    const char* value;
    int width, height;
  };
  for (const Case& c : {Case{"240x320", 240, 320}, Case{"176x220", 176, 220}, Case{"10x10", 176, 220},
                        Case{"240x320x", 176, 220}, Case{"wide", 176, 220}, Case{"", 176, 220},
                        Case{"99999x320", 176, 220}}) {
    setenv("CE_SCREEN", c.value, 1);
    ce::display::ScreenSize size = ce::display::ConfiguredScreenSize();
    EXPECT_EQ(size.width, c.width) << c.value;
    EXPECT_EQ(size.height, c.height) << c.value;
  }
  unsetenv("CE_SCREEN");
}

}  // namespace
