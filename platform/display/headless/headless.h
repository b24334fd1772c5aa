// The headless display: a cell grid and a scripted input queue. Commands
// come one per line on an input descriptor (`key NAME`, `type TEXT`,
// `click X Y`, `dclick X Y` and `wheel N` as a desktop window's mouse,
// `screen`, `state`, `shot PATH` for a PNG picture of the screen's pixels)
// and answers go to an output descriptor, each ending with a line holding a
// single ".". A command is taken only inside wait(), that is when the
// platform is idle. A key that no window takes yet (work runs between two
// windows) is answered once one has taken it, and a key that waits for the
// listing's end once it acted; the commands after either wait until then. End of input ends the process at once with status 3.
// No colours are reported: `screen` gives the characters only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/display.h"

namespace ce::display {

class HeadlessDisplay : public Display {
 public:
  explicit HeadlessDisplay(int input = 0, int output = 1) : in_(input), out_(output) {}

  void start() override {}
  void stop() override { finish(); }
  Event wait(int timeoutMs, std::span<const int> wakeFds) override;
  void present(const CellGrid& screen) override { last_ = screen; }
  void presentPixels(const PixelFrame& frame) override { pixels_ = frame; }
  void reply(const std::string& text) override;
  void finish() override;

 private:
  // The next whole line of input, without its line end.
  bool TakeLine(std::string* line);
  // Carries out one command; an event when the platform has work to do.
  std::optional<Event> Command(std::string_view line);
  void ReadInput();
  void Write(std::string_view text);
  [[noreturn]] void EndOfInput();

  int in_;
  int out_;
  std::string input_;
  bool eof_ = false;
  bool keyOwed_ = false;    // the "." of a key, written once the key's effects are done
  bool stateOwed_ = false;  // a state query that reply() has not answered yet
  CellGrid last_;
  PixelFrame pixels_;
};

}  // namespace ce::display
