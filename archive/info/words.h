// Numbers in words, for the screens and the details a user reads.
#pragma once

#include "platform/text/crt.h"
#include "platform/types.h"

#define COUNT_TEXT 27  // units that FormatCount needs for any count

// FormatCount writes n with its thousands separated into pszText (cchText
// units); returns pszText.
LPWSTR FormatCount(unsigned long long n, LPWSTR pszText, int cchText);
