// Temporaries that an extraction ended from outside left behind
// (archive/stale.cpp).
#pragma once

// RemoveStaleTemporaries removes from the folder fdFolder the files named
// as this program names its temporaries, .vandrelisk-PID-N.tmp, whose
// process PID no longer runs.
void RemoveStaleTemporaries(int fdFolder);
