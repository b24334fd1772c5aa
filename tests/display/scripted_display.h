// A display for in-process tests: each time the platform is idle and waits
// for input, the next step of a script runs and says what happens next (a
// key, or nothing). Steps can look at the platform's state, which is then
// exactly what a headless `state` would see. A wait with no step left is a
// test failure; it ends every loop with WM_QUIT instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/display.h"
#include "platform/core/winuser.h"

namespace testing_display {

class ScriptedDisplay : public ce::display::Display {
 public:
  using Step = std::function<ce::display::Event()>;

  void start() override {}
  void stop() override {}
  ce::display::Event wait(int, std::span<const int>) override {
    ++waits_;
    if (steps_.empty()) {
      ADD_FAILURE() << "the platform waited for input after the script ended";
      PostQuitMessage(99);
      return {};
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    return step();
  }
  void present(const ce::display::CellGrid& screen) override {
    last_ = screen;
    ++frames_;
  }
  void reply(const std::string& text) override { replies_.push_back(text); }

  // A key pressed at the next idle point.
  ScriptedDisplay& Key(UINT vk) {
    steps_.push_back([vk] { return ce::display::Event{ce::display::Event::Kind::Key, vk}; });
    return *this;
  }
  // A look at the state at the next idle point; nothing else happens there.
  ScriptedDisplay& Check(std::function<void()> check) {
    steps_.push_back([check = std::move(check)] {
      check();
      return ce::display::Event{};
    });
    return *this;
  }
  // Ends the loop that waits: the quit message is posted.
  ScriptedDisplay& Quit(int code = 0) {
    steps_.push_back([code] {
      PostQuitMessage(code);
      return ce::display::Event{};
    });
    return *this;
  }

  bool done() const { return steps_.empty(); }
  int waits() const { return waits_; }
  int frames() const { return frames_; }
  const ce::display::CellGrid& last() const { return last_; }
  const std::deque<std::string>& replies() const { return replies_; }

 private:
  std::deque<Step> steps_;
  std::deque<std::string> replies_;
  ce::display::CellGrid last_;
  int waits_ = 0;
  int frames_ = 0;
};

// Installs a fresh scripted display as the platform's display.
inline ScriptedDisplay& InstallScript() {
  auto display = std::make_unique<ScriptedDisplay>();
  ScriptedDisplay& ref = *display;
  ce::display::SetCurrent(std::move(display));
  return ref;
}

// Runs a message loop until WM_QUIT and returns its code.
inline int RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace testing_display
