// File, Recover Entries...: the entries of an archive that does not open
// (a download cut short), found from their local headers, each checked to
// its end, listed as the archive.
#pragma once

#include "app/vandrelisk.h"

// The command: scans, checks, lists what was found and says how many.
void RecoverEntries(HWND hwnd);
// Joins it to the File popup.
void AddRecoverCommand(void);
