// Whole strings between 8-bit text in the process locale's code page and
// UTF-16, through mbstowcs and wcstombs (so bytes that are not text survive
// the round trip). For code that holds std::string: the tools, the
// start-up, the file functions.
// Also UTF-8 as code points, whatever the locale, for text that is UTF-8 by
// its protocol (the driver's typed text, a window system's text input).
#pragma once

#include <string>
#include <string_view>

namespace ce::text {

// Up to the first 0 byte.
std::u16string Widen(std::string_view text);
// Up to the first 0 unit.
std::string Narrow(std::u16string_view text);
// UTF-8 as code points, one U+FFFD for each byte of a sequence that is not
// well formed (overlong forms, surrogates and code points past U+10FFFF
// are not).
std::u32string DecodeUtf8(std::string_view text);
// Whether all of `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);
// UTF-8 to UTF-16, malformed bytes as DecodeUtf8 takes them.
std::u16string FromUtf8(std::string_view text);
// Appends one character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// The character that starts at `at` (below text.size()), a surrogate pair
// taken whole and an unpaired surrogate as U+FFFD; `at` moves past it.
char32_t NextChar(std::u16string_view text, size_t& at);

}  // namespace ce::text
