// Puts the window system back as it was at start: no windows, classes,
// queued messages or keys, focus, message boxes; the arrow cursor. For test
// fixtures.
#pragma once

namespace ce::core {

void ResetPlatform();
// A layer above the window core that keeps state of its own adds its part
// of the reset here (before main).
void AddResetStep(void (*step)());

}  // namespace ce::core
