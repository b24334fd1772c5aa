// The terminal display on ncursesw: start-up and restoration of the
// terminal, key reading and decoding, and the drawing of the composed
// picture. The terminal is given back on stop(), at exit and on the signals
// that end a process (those that the platform takes as a request to end
// go through stop()); the signal path uses only async-signal-safe calls
// (write, tcsetattr) with the reset strings captured at start.
#define NCURSES_NOMACROS
#include "platform/display/tty/tty.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/winuser.h"
#include "platform/display/poll.h"
#include "platform/kernel/termination.h"

namespace ce::display {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What the signal handlers need, kept where they can reach it.
struct Restore {
  volatile std::sig_atomic_t active = 0;
  bool haveTermios = false;
  termios saved{};
  char reset[512] = {};
  size_t resetLength = 0;
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed[std::size(kSignals)] = {};
  bool atExitRegistered = false;
};

Restore g_restore;

// Puts the terminal back with what a signal handler may call.
void RestoreNow() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  if (g_restore.resetLength) {
    ssize_t ignored = ::write(STDOUT_FILENO, g_restore.reset, g_restore.resetLength);
    (void)ignored;
  }
  if (g_restore.haveTermios) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_restore.saved);
}

void OnSignal(int sig) {
  RestoreNow();
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == sig && g_restore.installed[i]) {
      ::sigaction(sig, &g_restore.previous[i], nullptr);
      g_restore.installed[i] = false;
    }
  // Delivered again, with the earlier action, once this handler returns.
  ::raise(sig);
}

void InstallHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_restore.installed[i]) continue;
    // Taken as a request to end by the loop, which stops this display.
    if (kernel::CatchesTermination(kSignals[i])) continue;
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    if (::sigaction(kSignals[i], &action, &g_restore.previous[i]) == 0) g_restore.installed[i] = true;
  }
}

void RemoveHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (g_restore.installed[i]) {
      ::sigaction(kSignals[i], &g_restore.previous[i], nullptr);
      g_restore.installed[i] = false;
    }
}

void AppendCapability(const char* name) {
  char* s = tigetstr(name);
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (g_restore.resetLength + n >= sizeof g_restore.reset) return;
  std::memcpy(g_restore.reset + g_restore.resetLength, s, n);
  g_restore.resetLength += n;
}

// The palette is in the terminal's own order: 0-7 normal, 8-15 bright.
short CursesColor(Color c, int colors) {
  int index = static_cast<int>(c);
  return static_cast<short>(colors >= 16 ? index : index & 7);
}

bool IsDark(Color c) {
  switch (c) {
    case Color::White:
    case Color::Silver:
    case Color::Yellow:
    case Color::Lime:
    case Color::Aqua:
      return false;
    default:
      return true;
  }
}

// Box-drawing characters for a terminal that cannot show them.
wchar_t AsciiFallback(char32_t c) {
  switch (c) {
    case U'─':
      return L'-';
    case U'│':
      return L'|';
    case U'┌':
    case U'┐':
    case U'└':
    case U'┘':
    case U'├':
    case U'┤':
    case U'╭':
    case U'╮':
    case U'╰':
    case U'╯':
      return L'+';
    default:
      return c < 0x80 ? static_cast<wchar_t>(c) : L'?';
  }
}

// Whether the terminal on standard input is gone: hung up, in error, or
// readable with nothing to read (a read would return 0 bytes). ncurses has
// taken every byte that was there before the poll.
bool TerminalGone(short events) {
  if (events & (POLLHUP | POLLERR | POLLNVAL)) return true;
  if (!(events & POLLIN)) return false;
  int waiting = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0;
}

}  // namespace

UINT DecodeTerminalKey(bool function, std::uint32_t key) {
  if (function) {
    switch (key) {
      case KEY_F(1):
        return VK_TSOFT1;
      case KEY_F(2):
        return VK_TSOFT2;
      case KEY_UP:
        return VK_TUP;
      case KEY_DOWN:
        return VK_TDOWN;
      case KEY_LEFT:
        return VK_TLEFT;
      case KEY_RIGHT:
        return VK_TRIGHT;
      case KEY_ENTER:
        return VK_TACTION;
      case KEY_B2:
        return VK_TACTION;  // the keypad's centre key
      case KEY_BACKSPACE:
        return VK_TBACK;
      case KEY_HOME:
        return VK_THOME;
      case KEY_IC:  // Insert stands for the device's Talk key
        return VK_TTALK;
      case KEY_PPAGE:
        return VK_PRIOR;
      case KEY_NPAGE:
        return VK_NEXT;
      case KEY_END:
        return VK_END;
      default:
        return 0;
    }
  }
  switch (key) {
    case '\r':
    case '\n':
      return VK_TACTION;
    case 0x1B:  // Escape
    case 0x7F:  // Backspace as most terminals send it
    case 0x08:
      return VK_TBACK;
    default:
      return core::KeyForTypedChar(key);
  }
}

char32_t TerminalTypedChar(bool function, std::uint32_t key) {
  if (function || DecodeTerminalKey(false, key) != 0) return 0;
  if (key < 0x20 || key == 0x7F || (key >= 0x80 && key < 0xA0)) return 0;  // controls
  if ((key >= 0xD800 && key <= 0xDFFF) || key > 0x10FFFF) return 0;
  return static_cast<char32_t>(key);
}

struct TtyDisplay::Terminal {
  SCREEN* screen = nullptr;
  int colors = 0;  // 0 when the terminal has none
  bool utf8 = false;
};

TtyDisplay::TtyDisplay() = default;

TtyDisplay::~TtyDisplay() {
  stop();
}

void TtyDisplay::start() {
  if (term_) return;
  InstallHandlers();  // before ncurses, which then leaves these signals to us
  g_restore.haveTermios = ::tcgetattr(STDIN_FILENO, &g_restore.saved) == 0;
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    RemoveHandlers();
    std::fprintf(stderr, "ce: cannot use this terminal (TERM=%s)\n",
                 std::getenv("TERM") ? std::getenv("TERM") : "");
    std::exit(3);
  }
  term_ = std::make_unique<Terminal>();
  term_->screen = screen;
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  if (has_colors() && start_color() == OK) {
    use_default_colors();
    term_->colors = COLORS;
  }
  const char* codeset = nl_langinfo(CODESET);
  term_->utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;

  g_restore.resetLength = 0;
  AppendCapability("sgr0");
  AppendCapability("rmkx");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  g_restore.active = 1;
  kernel::RestoreOnSecondSignal(RestoreNow);
  if (!g_restore.atExitRegistered) {
    g_restore.atExitRegistered = true;
    std::atexit([] {
      if (g_restore.active) {
        g_restore.active = 0;
        endwin();
      }
    });
  }
  Draw();
}

void TtyDisplay::stop() {
  if (!term_) return;
  if (g_restore.active) {
    g_restore.active = 0;
    endwin();
  }
  delscreen(term_->screen);
  term_.reset();
  RemoveHandlers();
  kernel::RestoreOnSecondSignal(nullptr);
}

void TtyDisplay::present(const CellGrid& screen) {
  last_ = screen;
  Draw();
}

void TtyDisplay::Draw() {
  if (!term_) return;
  int rows = getmaxy(stdscr);
  int columns = getmaxx(stdscr);
  CellGrid picture = ComposeTerminal(last_, columns, rows);
  for (int r = 0; r < picture.rows(); ++r) {
    for (int c = 0; c < picture.columns(); ++c) {
      const Cell& cell = picture.at(c, r);
      attr_t attr = cell.style.bold ? A_BOLD : A_NORMAL;
      int pair = 0;
      if (term_->colors) {
        if (term_->colors < 16 && static_cast<int>(cell.style.fg) >= 8) attr |= A_BOLD;
        pair =
            alloc_pair(CursesColor(cell.style.fg, term_->colors), CursesColor(cell.style.bg, term_->colors));
        if (pair < 0) pair = 0;
      } else if (IsDark(cell.style.bg)) {
        attr |= A_REVERSE;
      }
      // The right half of a wide character: drawn with its left half, or as
      // a blank where the terminal has no wide characters.
      if (cell.ch == kWideTail && term_->utf8) continue;
      wchar_t text[kMaxMarks + 2] = {};
      char32_t ch = cell.ch == kWideTail ? U' ' : Drawable(cell.ch);
      text[0] = term_->utf8 ? static_cast<wchar_t>(ch) : AsciiFallback(ch);
      for (size_t m = 0, n = 1; term_->utf8 && m < kMaxMarks && cell.marks[m]; ++m)
        if (CharCells(Drawable(cell.marks[m])) == 0) text[n++] = static_cast<wchar_t>(cell.marks[m]);
      cchar_t cc{};
      setcchar(&cc, text, attr, static_cast<short>(pair), nullptr);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
}

Event TtyDisplay::wait(int timeoutMs, std::span<const int> wakeFds) {
  if (!term_) return Event{};
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Keys that ncurses has read already come first.
    wint_t key = 0;
    int status;
    while ((status = wget_wch(stdscr, &key)) != ERR) {
      bool function = status == KEY_CODE_YES;
      if (function && key == KEY_RESIZE) {
        Draw();
        return Event{Event::Kind::Resize, 0};
      }
      if (!ScreenFits(last_, getmaxx(stdscr), getmaxy(stdscr))) continue;  // not seen: dropped
      if (UINT vk = DecodeTerminalKey(function, static_cast<std::uint32_t>(key)))
        return Event{Event::Kind::Key, vk};
      if (char32_t c = TerminalTypedChar(function, static_cast<std::uint32_t>(key)))
        return Event{Event::Kind::Char, static_cast<UINT>(c)};
    }
    PollResult r = PollInput(STDIN_FILENO, wakeFds, deadline, timeoutMs >= 0);
    if (r.ready < 0 && errno == EINTR) continue;  // a resize: ncurses reports it as a key
    if (r.ready == 0) return Event{Event::Kind::Timeout, 0};
    if (r.ready < 0 || TerminalGone(r.inputEvents)) {
      // The terminal is gone: nobody can drive the program any more. A
      // hung-up terminal stays readable, so waiting again would spin.
      // The program's at_quick_exit handlers still run (a file half
      // written is removed), destructors do not.
      stop();
      std::fflush(nullptr);
      std::quick_exit(3);
    }
    if (r.woken) return Event{Event::Kind::Wake, 0};
  }
}

}  // namespace ce::display
