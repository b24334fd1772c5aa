// The desktop window display under SDL's offscreen video driver, with the
// real main window: the window's keys as device keys, File, Exit typed on
// the window's keyboard, and the close button ending the program as Exit
// does.
#include "platform/display/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/vandrelisk.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"
#include "platform/res/module.h"
#include "res/embedded.h"

namespace {

using ce::display::DecodeWindowKey;
using ce::display::WindowDisplay;

// Feeds made-up SDL events into SDL's own queue and checks what comes out the other end: an event
// from the display's wait, or a main window that is gone once the message loop has quit. A test
// queues its whole script first and then runs the loop or waits, so the order of the pushes is the
// order of the input. The display, g_hInst and g_hwndList are shared by the process, so the
// fixture sets up a fresh display and main window for each test. The key table test calls the
// decoder directly and needs none of that.
void PushKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

// One ASCII character only: the zeroed event supplies the terminating NUL, and a lone byte above
// 0x7F would not be valid UTF-8.
void PushTyped(char c) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.text[0] = c;
  SDL_PushEvent(&e);
}

TEST(WindowKeys, AreTheTerminalsKeys) {
  struct Case {
    bool typed;
    std::uint32_t key;
    UINT vk;
  };
  for (const Case& c : {Case{false, SDLK_F1, VK_TSOFT1},
                        Case{false, SDLK_F2, VK_TSOFT2},
                        Case{true, '[', VK_TSOFT1},
                        Case{true, ']', VK_TSOFT2},
                        Case{false, SDLK_UP, VK_TUP},
                        Case{false, SDLK_DOWN, VK_TDOWN},
                        Case{false, SDLK_LEFT, VK_TLEFT},
                        Case{false, SDLK_RIGHT, VK_TRIGHT},
                        Case{false, SDLK_RETURN, VK_TACTION},
                        Case{false, SDLK_KP_ENTER, VK_TACTION},
                        Case{false, SDLK_ESCAPE, VK_TBACK},
                        Case{false, SDLK_BACKSPACE, VK_TBACK},
                        Case{false, SDLK_HOME, VK_THOME},
                        Case{false, SDLK_INSERT, VK_TTALK},
                        Case{false, SDLK_PAGEUP, VK_PRIOR},
                        Case{false, SDLK_PAGEDOWN, VK_NEXT},
                        Case{false, SDLK_END, VK_END},
                        Case{true, '0', '0'},
                        Case{true, '9', '9'},
                        Case{true, '*', VK_TSTAR},
                        Case{true, '#', VK_TPOUND},
                        Case{true, 'a', 0},
                        Case{false, SDLK_a, 0},
                        Case{false, SDLK_F3, 0}})
    EXPECT_EQ(DecodeWindowKey(c.typed, c.key), c.vk) << c.typed << " " << c.key;
}

class WindowTest : public ::testing::Test {
 protected:
  static std::string& Home() {
    // The process id keeps test runs side by side out of each other's directory; being static, the
    // path is the same at setup and at removal.
    static std::string home = ::testing::TempDir() + "vandrelisk-window-test-" + std::to_string(getpid());
    return home;
  }
  static void SetUpTestSuite() {
    setenv("CE_HOME", Home().c_str(), 1);
    // Must be set before the first Open, since SDL picks its video driver when video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto instance = ce::res::LoadModule(EmbeddedResources());
    ASSERT_TRUE(instance);
    g_hInst = *instance;
  }
  void SetUp() override {
    ce::core::ResetPlatform();
    std::string error;
    auto display = WindowDisplay::Open(ce::display::ScreenSize{}, 3, &error);
    ASSERT_TRUE(display) << error;
    ce::display::SetCurrent(std::move(display));
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = g_hInst;
    wc.lpszClassName = TEXT("Vandrelisk");
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, TEXT("Vandrelisk"), TEXT("Vandrelisk 1.0"), WS_CLIPCHILDREN, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, g_hInst, NULL);
    ASSERT_TRUE(main_);
    ShowWindow(main_, SW_SHOW);
    // Key messages go to the window with the focus, so the list gets it before a test pushes keys.
    SetFocus(g_hwndList);
  }
  void TearDown() override {
    ce::core::ResetPlatform();
    ce::display::SetCurrent(nullptr);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Home()); }

  // Runs the program's loop until it quits; its exit code.
  static int RunLoop() {
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // GetMessageW returned 0 for WM_QUIT, whose wParam carries the exit code.
    return static_cast<int>(msg.wParam);
  }

  HWND main_;
};

// The window shows the screen's pixels, each as a square of the scale.
TEST_F(WindowTest, TheWindowShowsTheScreensPixelsScaled) {
  ce::core::RenderScreen();
  const ce::display::PixelFrame& screen = ce::core::LastPixels();
  auto* window = dynamic_cast<WindowDisplay*>(ce::display::Current());
  ASSERT_NE(window, nullptr);
  ce::display::PixelFrame shown = window->readBack();
  ASSERT_EQ(shown.width(), 176 * 3);
  ASSERT_EQ(shown.height(), 220 * 3);
  int differ = 0;
  // Division maps each 3 by 3 block to one screen pixel: x of 3, 4 and 5 all read column 1.
  // Counting gives one failure, not one for each bad pixel.
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) differ += shown.at(x, y) != screen.at(x / 3, y / 3);
  EXPECT_EQ(differ, 0);
  // Guards against two frames that match only because both are blank; this is screen pixel (100,
  // 5).
  EXPECT_EQ(shown.at(3 * 100, 3 * 5), 0x000080u) << "the title bar";
}

TEST_F(WindowTest, FileExitTypedOnTheWindowEndsTheProgram) {
  PushKey(SDLK_DOWN);  // keys before the menu go where they always go
  PushKey(SDLK_F1);
  PushTyped('2');  // Exit, the second item of File
  // RunLoop returns only on a quit message, so a broken Exit shows up as a hang, not as a failed
  // check.
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_FALSE(IsWindow(main_));
}

void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the buffer, so the zeroed last byte still ends the text;
  // longer text is cut.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  SDL_PushEvent(&e);
}

// Text typed on the window is typed characters, but a device key typed
// alone stays that key.
TEST_F(WindowTest, TypedTextBecomesCharactersAndADigitStaysAKey) {
  ce::display::Display* display = ce::display::Current();
  using Kind = ce::display::Event::Kind;
  // The two UTF-8 bytes of U+00E9: the low bits 0x03 and 0x29 join as 0xC0 + 0x29 = 0xE9.
  PushText("\xc3\xa9");
  ce::display::Event e = display->wait(1000, {});
  EXPECT_EQ(e.kind, Kind::Char);
  EXPECT_EQ(e.key, 0xE9u);
  PushText("5");
  e = display->wait(1000, {});
  EXPECT_EQ(e.kind, Kind::Key);
  EXPECT_EQ(e.key, static_cast<UINT>('5'));
  PushText("ab");  // from an input method, at once: queued in order
  e = display->wait(1000, {});
  // One wait returns one event, so two characters come back as a Wake, with the keys left pending
  // in the core.
  EXPECT_EQ(e.kind, Kind::Wake);
  EXPECT_TRUE(ce::core::KeysPending());
}

// The mouse in device pixels, whatever the window's scale: the left
// button's clicks and double clicks, the wheel's notches; other buttons
// are nothing. The title names the keys.
TEST_F(WindowTest, TheMouseGivesClicksAndTheWheelInDevicePixels) {
  ce::display::Display* display = ce::display::Current();
  using Kind = ce::display::Event::Kind;
  // The window's own events, which SDL's renderer maps to its logical size.
  Uint32 window = 0;
  for (Uint32 id = 1; id < 64 && !window; ++id)
    if (SDL_GetWindowFromID(id)) window = id;
  ASSERT_NE(window, 0u);
  EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(window)), ce::display::kWindowTitle)
      << "the title names the keys";
  auto button = [window](Uint8 which, Uint8 clicks, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window;
    e.button.button = which;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  };
  button(SDL_BUTTON_RIGHT, 1, 30, 30);
  button(SDL_BUTTON_LEFT, 1, 3 * 20 + 1, 3 * 100 + 2);
  ce::display::Event e = display->wait(1000, {});
  EXPECT_EQ(e.kind, Kind::Click);
  EXPECT_EQ(e.key, 1u);
  EXPECT_EQ(e.x, 20);
  EXPECT_EQ(e.y, 100);
  button(SDL_BUTTON_LEFT, 2, 3 * 175, 3 * 219);
  e = display->wait(1000, {});
  EXPECT_EQ(e.kind, Kind::Click);
  EXPECT_EQ(e.key, 2u);
  EXPECT_EQ(e.x, 175);
  EXPECT_EQ(e.y, 219);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = window;
  wheel.wheel.y = -2;
  SDL_PushEvent(&wheel);
  e = display->wait(1000, {});
  EXPECT_EQ(e.kind, Kind::Wheel);
  EXPECT_EQ(static_cast<int>(e.key), -2);
}

TEST_F(WindowTest, TheCloseButtonEndsTheProgramAsExitDoes) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_FALSE(IsWindow(main_));
}

TEST_F(WindowTest, TheCloseButtonAlsoEndsTheProgramWhileTheOpenDialogIsUp) {
  PushKey(SDLK_F1);
  PushTyped('1');  // Open...
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  // Queued after the keys, so the dialog is opened before the close is read; the quit must still
  // reach RunLoop.
  SDL_PushEvent(&close);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_FALSE(IsWindow(main_));
}

}  // namespace
