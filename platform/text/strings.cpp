// The C runtime's UTF-16 string functions (wcslen, wcscpy, ...). Case folding
// in _wcsicmp covers ASCII letters only, as the program compares only
// ASCII names with it.
#include "platform/text/crt.h"

// Plain loops over 16-bit units that run to the zero unit, without locale or surrogate handling,
// so comparisons order text by unit value. Apart from wcsncpy, the copying functions take no size:
// the caller must provide room for the text and its terminator.
size_t wcslen(const WCHAR* s) {
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // Gives exactly -1, 0 or 1.
  return (*a > *b) - (*a < *b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return (*a > *b) - (*a < *b);
    if (*a == 0) break;
  }
  return 0;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Fills the rest with zeros; a source of n or more units leaves no terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 finds the terminator.
    if (*s == c) return const_cast<WCHAR*>(s);
    if (*s == 0) return nullptr;
  }
}

WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<WCHAR*>(found);
  }
}

namespace {

WCHAR FoldAscii(WCHAR c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
}

}  // namespace

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  // Testing only a is enough: if b ends first, its 0 differs from a's unit.
  while (*a && FoldAscii(*a) == FoldAscii(*b)) {
    ++a;
    ++b;
  }
  WCHAR x = FoldAscii(*a), y = FoldAscii(*b);
  return (x > y) - (x < y);
}
