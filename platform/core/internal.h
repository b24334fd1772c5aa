// What the window, message, focus and input files of the window core share
// with each other and nobody else: the calls that tie a window's life to
// focus, the queue's keys to the message loop, and a reset to each part.
// Only files of platform/core/ include it (the build's layer check holds
// to that).
#pragma once

#include "platform/types.h"

namespace ce::core {

// focus.cpp: a window is gone, or a top-level window was shown (it comes
// to the front and becomes the foreground unless it is a popup menu).
void OnWindowDestroyed(HWND hwnd);
void OnWindowShown(HWND hwnd);
// focus.cpp: another process of the device asked for one of our windows.
void ActivateFromOtherProcess(HWND hwnd);
// input.cpp: the next key that tests or scripts queued, if any.
bool TakeQueuedKey(UINT* vk);

// window.cpp: the windows of running modal loops (modal.cpp), which stay
// on top of every window brought forward; the innermost one that is not a
// popup menu, or null.
void BeginModal(HWND hwnd);
void EndModal(HWND hwnd);
HWND ModalWindow();
// The window of the innermost running modal loop, popup menus included, or
// null.
HWND InnermostModal();

// message.cpp: drops the posted messages `msg` with this wParam to hwnd.
void DiscardPosted(HWND hwnd, UINT msg, WPARAM wParam);

// timer.cpp: posts WM_TIMER for every timer that is due (true when one
// was); how long until the next one is (-1: no timer).
bool PostDueTimers();
int MsUntilNextTimer();

// The parts of ResetPlatform.
void DiscardQueue();  // message.cpp
void ResetFocus();    // focus.cpp
void ResetTimers();   // timer.cpp

}  // namespace ce::core
