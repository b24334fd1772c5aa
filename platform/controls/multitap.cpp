// The multi-tap tables, as a phone's keypad prints them, each key's digit
// last.
#include "platform/controls/multitap.h"

#include "platform/core/winuser.h"

namespace ce::controls {
namespace {

// Looks up the characters a key cycles through in a given mode, and steps the mode round a ring of
// three. Nothing here keeps state, and the views and pointers returned refer to static storage, so
// they stay valid between key presses.
constexpr std::u16string_view kLower[10] = {u" 0",   u".,?!'\"-():;@/1", u"abc2", u"def3", u"ghi4",
                                            u"jkl5", u"mno6",              u"pqrs7", u"tuv8", u"wxyz9"};
// Each row is as long as its kLower row, so a position in one fits the other.
constexpr std::u16string_view kUpper[10] = {u" 0",   u".,?!'\"-():;@/1", u"ABC2", u"DEF3", u"GHI4",
                                            u"JKL5", u"MNO6",              u"PQRS7", u"TUV8", u"WXYZ9"};
constexpr std::u16string_view kDigits = u"0123456789";
constexpr std::u16string_view kSymbols = u"*+=#%&$_<>[]{}\\|~^";

}  // namespace

std::u16string_view TapLetters(UINT vk, TextMode mode) {
  // Tested before the mode, so * gives the same symbols even in 123 mode.
  if (vk == VK_TSTAR) return kSymbols;
  // Keeps digit within 0 to 9, the bounds of the tables.
  if (vk < '0' || vk > '9') return {};
  const unsigned digit = vk - '0';
  switch (mode) {
    case TextMode::Lower:
      return kLower[digit];
    case TextMode::Upper:
      return kUpper[digit];
    case TextMode::Digits:
      // A view of one character: '7' gives substr(7, 1), which is "7".
      return kDigits.substr(digit, 1);
  }
  return {};
}

TextMode NextMode(TextMode mode) {
  switch (mode) {
    case TextMode::Lower:
      return TextMode::Upper;
    case TextMode::Upper:
      return TextMode::Digits;
    case TextMode::Digits:
      return TextMode::Lower;
  }
  // Reached only by a value that is none of the enumerators.
  return TextMode::Lower;
}

const char16_t* ModeName(TextMode mode) {
  switch (mode) {
    case TextMode::Lower:
      return u"abc";
    case TextMode::Upper:
      return u"ABC";
    case TextMode::Digits:
      return u"123";
  }
  return u"abc";
}

}  // namespace ce::controls
