// The C runtime's UTF-16 string functions, code-page conversions and wide
// formatting, as the program calls them. glibc's wide functions work on
// 32-bit wchar_t, so these are overloads on WCHAR (char16_t).
//
// Code page: the process locale's multibyte encoding (UTF-8 in practice).
// Bytes that are not valid in it never make a conversion fail: mbstowcs
// turns each such byte B into the lone surrogate U+DC00+B, and wcstombs
// turns U+DC80..U+DCFF back into the byte, so an 8-bit file name comes back
// byte for byte. Any other unpaired surrogate becomes '?'.
#pragma once

#include <cstdarg>
#include <cstring>

#include "platform/types.h"

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
int _wcsicmp(const WCHAR* a, const WCHAR* b);  // ASCII letters fold

// Converts at most n units. Returns the number of units written without the
// terminator. A terminator is always written when n > 0; when the text does
// not fit, the result is n (the buffer holds n - 1 units and the
// terminator), so `result >= n` means "cut". A multibyte sequence or a
// surrogate pair is never split. With dst null, returns the length needed
// without the terminator.
size_t mbstowcs(WCHAR* dst, const char* src, size_t n);
size_t wcstombs(char* dst, const WCHAR* src, size_t n);

// Formats into a buffer of `count` units: %d %i %u %x %X %s (wide) %hs
// (8-bit) %c %% with optional width, '-' and '0' flags; the integer
// conversions take 64-bit values with 'll' or 'I64' (%llu, %I64d). Always
// terminates when count > 0; returns the length written, or -1 when the
// text was cut.
int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);
// The device's unbounded form, bounded here to 1024 units as wsprintf is.
int wsprintfW(WCHAR* buf, const WCHAR* fmt, ...);
