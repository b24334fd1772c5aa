// Whole strings between 8-bit text in the process locale's code page and
// UTF-16, through mbstowcs and wcstombs (so bytes that are not text survive
// the round trip). For the tools and the start-up, which hold std::string.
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
// well formed (overlong forms and surrogates are not).
std::u32string DecodeUtf8(std::string_view text);

}  // namespace ce::text
