// The terminal display (ncursesw): the device screen drawn as a framed
// device in the middle of the terminal, redrawn on resize, in colour where
// the terminal has it. The terminal is restored on every way out: stop(),
// normal exit, and the signals that end a process. No mouse.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/display.h"

namespace ce::display {

// The terminal's picture: `screen` in a one-cell frame, centred in a
// terminal of `columns` x `rows`, with a line of key hints below it when
// there is room. Without room for the frame the screen is drawn bare; a
// terminal too small even for that gets a line saying how much is needed.
CellGrid ComposeTerminal(const CellGrid& screen, int columns, int rows);
// Whether the terminal shows the screen at all. While it does not, keys are
// dropped: nothing may happen that the user cannot see.
bool ScreenFits(const CellGrid& screen, int columns, int rows);

// A key as ncurses reports it (a character, or a KEY_* code when
// `function` is set), as a device key; 0 for keys the device has not got.
UINT DecodeTerminalKey(bool function, std::uint32_t key);

// A printable key that is no device key (a letter, a blank, punctuation),
// as the character typed; 0 for any other key.
char32_t TerminalTypedChar(bool function, std::uint32_t key);

class TtyDisplay : public Display {
 public:
  TtyDisplay();
  ~TtyDisplay() override;

  void start() override;
  void stop() override;
  Event wait(int timeoutMs, std::span<const int> wakeFds) override;
  void present(const CellGrid& screen) override;
  void reply(const std::string&) override {}

 private:
  struct Terminal;
  void Draw();

  std::unique_ptr<Terminal> term_;
  CellGrid last_;
};

}  // namespace ce::display
