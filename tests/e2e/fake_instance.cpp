// A stand-in for a first instance that is still starting: it takes the
// single-instance name at once and creates its window only after a delay
// (in milliseconds; a negative delay never creates it), then answers the
// headless protocol like the program. Its first answer, "named", comes
// once the name is taken.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/ce.h"
#include "platform/display/backend.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  int delay = argc > 1 ? std::atoi(argv[1]) : 0;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Vandrelisk");
  if (!mutex) return 2;
  // Said as an answer, so that a test waits for the name taken instead of
  // guessing how long a start takes.
  std::fputs("named\n.\n", stdout);
  std::fflush(stdout);
  if (delay < 0)
    for (;;) Sleep(1000);
  Sleep(static_cast<DWORD>(delay));
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Vandrelisk";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"Vandrelisk", u"Vandrelisk 1.0", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  ce::display::SetCurrent(ce::display::CreateFromEnvironment());
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  return 0;
}
