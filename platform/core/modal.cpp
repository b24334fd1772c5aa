// The modal loop: GetMessageW, TranslateMessageW and DispatchMessageW until
// the element ends, as every other loop of the platform.
#include "platform/core/modal.h"

#include "platform/core/internal.h"

namespace ce::core {

INT_PTR RunModalLoop(ModalLoop& loop) {
  bool disabled = false;
  BeginModal(loop.window);  // before it is shown, so that it comes to the top
  if (!loop.ended && IsWindow(loop.window)) {
    if (loop.disable && IsWindowEnabled(loop.disable)) {
      EnableWindow(loop.disable, FALSE);
      disabled = true;
    }
    ShowWindow(loop.window, SW_SHOW);
  }
  int handler = loop.keys ? AddKeyHandler(loop.keys) : 0;
  for (;;) {
    if (loop.step && !loop.ended) loop.step();
    if (loop.ended || !IsWindow(loop.window)) break;
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the quit belongs to the loop outside
      loop.result = loop.quitResult;
      break;
    }
    if (loop.filter && loop.filter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (handler) RemoveKeyHandler(handler);
  EndModal(loop.window);
  if (disabled && IsWindow(loop.disable)) EnableWindow(loop.disable, TRUE);
  if (IsWindow(loop.window)) DestroyWindow(loop.window);
  return loop.result;
}

}  // namespace ce::core
