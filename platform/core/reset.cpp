// The test fixtures' reset of the window system.
#include "platform/core/reset.h"

#include "platform/controls/messagebox.h"
#include "platform/core/gdi.h"
#include "platform/core/input.h"
#include "platform/core/window.h"

namespace ce::core {

void DiscardQueue();  // message.cpp
void ResetFocus();    // focus.cpp

void ResetPlatform() {
  ClearKeys();
  DestroyAllWindows();
  DiscardQueue();
  ResetFocus();
  ResetCursor();
  controls::ResetMessageBoxes();
}

}  // namespace ce::core
