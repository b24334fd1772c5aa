// Text from a phone's keypad by multi-tap: the letters each key gives in
// turn in each entry mode, and the modes that the # key cycles through.
// Only the tables; the edit control keeps the letter being composed.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace ce::controls {

enum class TextMode { Lower, Upper, Digits };

// The characters a key gives, one more each time it is pressed again
// (2: a b c 2, ..., 9: w x y z 9, 0: blank 0, 1: punctuation, *: symbols);
// in 123 mode a digit gives itself alone. Empty for a key that composes
// nothing (# and every other key).
std::u16string_view TapLetters(UINT vk, TextMode mode);
// The mode after this one (abc, ABC, 123, and round again).
TextMode NextMode(TextMode mode);
// How the mode is shown: "abc", "ABC" or "123".
const char16_t* ModeName(TextMode mode);

}  // namespace ce::controls
