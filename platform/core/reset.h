// Puts the window system back as it was at start: no windows, classes,
// queued messages or keys, focus, message boxes; the arrow cursor. For test
// fixtures.
#pragma once

namespace ce::core {

void ResetPlatform();

}  // namespace ce::core
