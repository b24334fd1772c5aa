// The termination signals as a request: the handler only notes the signal
// and writes a byte to a pipe that the loop's wait watches, both safe in a
// signal handler and on any thread. Handlers restart the calls they
// interrupt, so that no read or write elsewhere sees EINTR for them.
#include "platform/kernel/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace ce::kernel {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGINT};

volatile std::sig_atomic_t g_requested = 0;
volatile std::sig_atomic_t g_caught[std::size(kSignals)] = {};
int g_pipe[2] = {-1, -1};
void (*volatile g_restore)() = nullptr;

void OnTermination(int sig) {
  if (g_requested != 0) {
    // Asked twice: the loop has not come round (or cannot), so the
    // process ends now, as the signal would have ended it. The signals
    // take their own actions first, so that a third one still ends a
    // process whose restoring blocks (a terminal that takes no output).
    sigset_t all;
    sigemptyset(&all);
    for (int other : kSignals) {
      ::signal(other, SIG_DFL);
      sigaddset(&all, other);
    }
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    if (void (*restore)() = g_restore) restore();
    ::raise(sig);
    return;
  }
  g_requested = sig;
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

void CatchTerminationSignals() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
    struct sigaction action {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    if (::sigaction(kSignals[i], &action, nullptr) == 0) g_caught[i] = 1;
  }
}

int TerminationRequested() {
  return g_requested;
}

int TerminationFd() {
  return g_pipe[0];
}

void RestoreOnSecondSignal(void (*restore)()) {
  g_restore = restore;
}

bool CatchesTermination(int sig) {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == sig) return g_caught[i] != 0;
  return false;
}

}  // namespace ce::kernel
