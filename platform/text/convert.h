// Whole strings between 8-bit text in the process locale's code page and
// UTF-16, through mbstowcs and wcstombs (so bytes that are not text survive
// the round trip). For the tools and the start-up, which hold std::string.
#pragma once

#include <string>
#include <string_view>

namespace ce::text {

// Up to the first 0 byte.
std::u16string Widen(std::string_view text);
// Up to the first 0 unit.
std::string Narrow(std::u16string_view text);

}  // namespace ce::text
