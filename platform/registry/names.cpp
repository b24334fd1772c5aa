// Name folding and key path splitting for the registry.
#include "platform/registry/names.h"

#include <clocale>
#include <cwctype>

namespace ce::registry {
namespace {

// Gives names the form used for lookups and rejects those the registry cannot keep. Fold decodes
// UTF-16 to code points, lowers each through Lower and encodes it again, while the checks look
// only at length and surrogate pairing. SplitKeyPath runs CheckKeyPath first, so its own loop cuts
// at backslashes without checking again. The locale is created once, at first use, and kept for
// the process.
locale_t FoldingLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t Lower(char32_t c) {
  // ASCII is lowered without the locale, so it still folds when newlocale fails; other characters
  // then stay as they are.
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  locale_t locale = FoldingLocale();
  if (!locale) return c;
  const char32_t lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  // Stay clear of the surrogate range and of anything UTF-16 cannot hold.
  return (lower >= 0xD800 && lower <= 0xDFFF) || lower > 0x10FFFF ? c : lower;
}

bool IsHigh(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::u16string Fold(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (IsHigh(name[i]) && i + 1 < name.size() && IsLow(name[i + 1])) {
      // U+10400 arrives as D801 DC00: 0x10000 + (1 << 10) + 0. Its lower case U+10428 leaves as
      // D801 DC28.
      c = 0x10000 + ((static_cast<char32_t>(name[i]) - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    }
    c = Lower(c);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool IsWellFormed(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i])) {
      if (i + 1 >= text.size() || !IsLow(text[i + 1])) return false;
      ++i;
    } else if (IsLow(text[i])) {
      return false;
    }
  }
  return true;
}

NameFault CheckKeyPath(const char16_t* path) {
  if (!path) return NameFault::None;
  // Only recorded here: the loop must still look for a name that is too long, which takes
  // precedence.
  NameFault fault = *path == u'\\' ? NameFault::IllFormed : NameFault::None;
  std::u16string_view rest(path);
  while (!rest.empty()) {
    size_t end = rest.find(u'\\');
    std::u16string_view name = rest.substr(0, end);
    if (name.size() > kMaxKeyName) return NameFault::TooLong;
    if (!IsWellFormed(name)) fault = NameFault::IllFormed;
    // Without the npos case, end + 1 would wrap to 0 and the loop would read the last name
    // forever.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  }
  return fault;
}

NameFault CheckValueName(std::u16string_view name) {
  if (name.size() > kMaxValueName) return NameFault::TooLong;
  return IsWellFormed(name) ? NameFault::None : NameFault::IllFormed;
}

std::optional<std::vector<std::u16string>> SplitKeyPath(const char16_t* path) {
  std::vector<std::u16string> names;
  if (CheckKeyPath(path) != NameFault::None) return std::nullopt;
  if (!path) return names;
  std::u16string_view rest(path);
  while (!rest.empty()) {
    size_t end = rest.find(u'\\');
    std::u16string_view name = rest.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  }
  return names;
}

}  // namespace ce::registry
