// Numbers in words for the screens and the details: counts and sizes with
// a comma between each group of three digits ("4,560,000").
#include "archive/info/words.h"

// FormatCount writes n with its thousands separated into pszText (cchText
// units, 27 hold any 64-bit number); returns pszText.
LPWSTR FormatCount(unsigned long long n, LPWSTR pszText, int cchText) {
  WCHAR szDigits[24];
  int cDigits = _snwprintf(szDigits, 24, TEXT("%llu"), n);
  int ich = 0;
  int i;

  if (cchText <= 0) return pszText;
  for (i = 0; i < cDigits && ich < cchText - 1; i++) {
    if (i > 0 && (cDigits - i) % 3 == 0) {
      pszText[ich++] = TEXT(',');
      if (ich == cchText - 1) break;
    }
    pszText[ich++] = szDigits[i];
  }
  pszText[ich] = 0;
  return pszText;
}
