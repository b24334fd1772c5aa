// The headless display's protocol. Input is read only while the platform
// waits, so every answer reflects all effects of the commands before it.
// Blank lines are skipped without an answer; anything else that is not a
// command is answered with an error line and the closing ".".
#include "platform/display/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/input.h"
#include "platform/display/poll.h"
#include "platform/pixels/png.h"
#include "platform/text/convert.h"

namespace ce::display {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool HeadlessDisplay::TakeLine(std::string* line) {
  size_t end = input_.find('\n');
  if (end == std::string::npos) {
    // A last line without its line end still counts once the input is over.
    if (!eof_ || input_.empty()) return false;
    end = input_.size();
  }
  line->assign(input_, 0, end);
  input_.erase(0, end < input_.size() ? end + 1 : end);
  return true;
}

std::optional<Event> HeadlessDisplay::Command(std::string_view line) {
  line = Trim(line);
  if (line.empty()) return std::nullopt;
  size_t space = line.find_first_of(" \t");
  std::string_view verb = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));

  if (verb == "key") {
    std::string name(rest);
    UINT vk = name.empty() ? 0 : core::KeyFromName(name.c_str());
    if (!vk) {
      Write(name.empty() ? "error: usage: key NAME\n.\n" : "error: unknown key: " + name + "\n.\n");
      return std::nullopt;
    }
    keyOwed_ = true;
    return Event{Event::Kind::Key, vk};
  }
  if (verb == "click" || verb == "dclick") {
    // Device pixels, as the window's mouse gives them.
    int x = 0, y = 0;
    char extra = 0;
    if (std::sscanf(std::string(rest).c_str(), "%d %d %c", &x, &y, &extra) != 2) {
      Write("error: usage: " + std::string(verb) + " X Y\n.\n");
      return std::nullopt;
    }
    keyOwed_ = true;
    return Event{Event::Kind::Click, verb == "dclick" ? 2u : 1u, x, y};
  }
  if (verb == "wheel") {
    int notches = 0;
    char extra = 0;
    if (std::sscanf(std::string(rest).c_str(), "%d %c", &notches, &extra) != 1) {
      Write("error: usage: wheel N\n.\n");
      return std::nullopt;
    }
    keyOwed_ = true;
    return Event{Event::Kind::Wheel, static_cast<UINT>(notches)};
  }
  if (verb == "type") {
    // The text as typed, character by character; bytes that are not
    // UTF-8 come as U+FFFD.
    std::u32string chars = text::DecodeUtf8(rest);
    if (chars.empty()) {
      Write("error: usage: type TEXT\n.\n");
      return std::nullopt;
    }
    for (char32_t c : chars) core::PushChar(c);
    keyOwed_ = true;
    return Event{Event::Kind::Wake, 0};
  }
  if (verb == "screen" && rest.empty()) {
    std::string text;
    for (int row = 0; row < last_.rows(); ++row) text += last_.row_text(row) + "\n";
    Write(text + ".\n");
    return std::nullopt;
  }
  if (verb == "shot") {
    std::string error;
    if (rest.empty())
      Write("error: usage: shot PATH\n.\n");
    else if (!WritePng(pixels_, std::string(rest), &error))
      Write("error: " + error + "\n.\n");
    else
      Write(".\n");
    return std::nullopt;
  }
  if (verb == "state" && rest.empty()) {
    stateOwed_ = true;
    return Event{Event::Kind::StateQuery, 0};
  }
  Write("error: unknown command: " + std::string(line) + "\n.\n");
  return std::nullopt;
}

void HeadlessDisplay::ReadInput() {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(in_, chunk, sizeof chunk);
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    eof_ = true;  // end of file, or an input that cannot be read any more
    return;
  }
}

Event HeadlessDisplay::wait(int timeoutMs, std::span<const int> wakeFds) {
  // Being idle again means the last key's effects are done, unless the key
  // waits for a window that takes it: then its answer, and the commands
  // after it, wait with it.
  const bool held = core::KeysHeld();
  if (!held) finish();
  // A key still owed its answer (keys wait while the listing walks) holds
  // the commands after it too, so answers come in the order asked; the end
  // of the input still ends the program at once.
  const bool owed = keyOwed_;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    std::string line;
    while (!held && !owed && TakeLine(&line))
      if (std::optional<Event> e = Command(line)) return *e;
    if (eof_ && !held) EndOfInput();

    PollResult r = PollInput(held ? -1 : in_, wakeFds, deadline, timeoutMs >= 0);
    if (r.ready < 0) {
      if (errno == EINTR) continue;
      EndOfInput();
    }
    if (r.ready == 0) return Event{Event::Kind::Timeout, 0};
    if (r.inputEvents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      if (r.inputEvents & POLLNVAL)
        eof_ = true;
      else
        ReadInput();
    }
    if (r.woken) return Event{Event::Kind::Wake, 0};
  }
}

void HeadlessDisplay::reply(const std::string& text) {
  if (!stateOwed_) return;
  stateOwed_ = false;
  Write(text + "\n.\n");
}

void HeadlessDisplay::finish() {
  // A key held for later (keys wait while the listing walks) is not done.
  if (keyOwed_ && !core::KeysPending()) {
    keyOwed_ = false;
    Write(".\n");
  }
  if (stateOwed_) {
    stateOwed_ = false;
    Write("error: no state available\n.\n");
  }
}

void HeadlessDisplay::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(out_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone; nothing left to tell it
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void HeadlessDisplay::EndOfInput() {
  finish();
  std::fflush(nullptr);
  std::quick_exit(3);  // the program's at_quick_exit handlers run, destructors do not
}

}  // namespace ce::display
