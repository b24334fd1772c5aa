// Widen and Narrow over the C runtime's conversions; UTF-8 by its own rules.
#include "platform/text/convert.h"

#include <vector>

#include "platform/text/crt.h"

namespace ce::text {

// Converts in two separate ways. The locale pair, Widen and Narrow, runs each C runtime conversion
// twice: with a null destination to measure, then into a buffer with room for the terminator. The
// UTF-8 functions ignore the locale and share one strict decoder that reports malformed input
// without advancing, so its callers decide whether to replace or refuse. On the way back, ToUtf8
// takes characters from NextChar and hands them to AppendUtf8.
std::u16string Widen(std::string_view text) {
  const std::string terminated(text.substr(0, text.find('\0')));
  const size_t length = mbstowcs(static_cast<WCHAR*>(nullptr), terminated.c_str(), 0);
  std::vector<WCHAR> out(length + 1);
  mbstowcs(out.data(), terminated.c_str(), out.size());
  return std::u16string(out.data(), length);
}

std::string Narrow(std::u16string_view text) {
  const std::u16string terminated(text.substr(0, text.find(u'\0')));
  const size_t length = wcstombs(static_cast<char*>(nullptr), terminated.c_str(), 0);
  std::string out(length + 1, '\0');
  wcstombs(out.data(), terminated.c_str(), out.size());
  // Drops the terminator that wcstombs wrote into the extra char.
  out.resize(length);
  return out;
}

namespace {

// The code point of the well-formed UTF-8 sequence at `at`, advancing past
// it; -1, without advancing, when none begins there.
long DecodeOne(std::string_view s, size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // Leads C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they
  // get length 0 like stray continuation bytes.
  size_t n = b < 0x80                 ? 1
             : b >= 0xC2 && b <= 0xDF ? 2
             : b >= 0xE0 && b <= 0xEF ? 3
             : b >= 0xF0 && b <= 0xF4 ? 4
                                      : 0;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  bool ok = n > 0 && at + n <= s.size();
  for (size_t k = 1; ok && k < n; ++k) {
    const auto cont = static_cast<unsigned char>(s[at + k]);
    ok = (cont & 0xC0) == 0x80;
    c = (c << 6) | (cont & 0x3F);
  }
  // The lead byte alone can't rule these out: E0 80 80 has the right shape but decodes to 0, and
  // ED A0 80 decodes to the surrogate D800.
  ok = ok && !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
       !(c >= 0xD800 && c <= 0xDFFF);
  if (!ok) return -1;
  at += n;
  return static_cast<long>(c);
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const long c = DecodeOne(s, i);
    if (c < 0) {
      out += U'\uFFFD';
      // Resuming at the very next byte gives one U+FFFD per bad byte: a cut-off E2 82 yields two.
      ++i;
    } else {
      out += static_cast<char32_t>(c);
    }
  }
  return out;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (DecodeOne(s, i) < 0) return false;
  return true;
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  // Enough without regrowth, since no sequence yields more units than it has bytes.
  out.reserve(s.size());
  for (char32_t c : DecodeUtf8(s)) {
    if (c >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction, giving the pair D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Does not check c; callers pass a code point that is no surrogate, as NextChar returns. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t NextChar(std::u16string_view s, size_t& at) {
  char32_t c = s[at++];
  // The index has already moved past the first unit, so it is tested again before the second is
  // read.
  if (c >= 0xD800 && c < 0xDC00 && at < s.size() && s[at] >= 0xDC00 && s[at] < 0xE000)
    return 0x10000 + ((c - 0xD800) << 10) + (s[at++] - 0xDC00);
  return c >= 0xD800 && c < 0xE000 ? U'\uFFFD' : c;
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, NextChar(s, i));
  return out;
}

}  // namespace ce::text
