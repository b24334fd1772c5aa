// Widen and Narrow over the C runtime's conversions.
#include "platform/text/convert.h"

#include <vector>

#include "platform/text/crt.h"

namespace ce::text {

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
  out.resize(length);
  return out;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    ok = ok && !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += c;
    i += n;
  }
  return out;
}

}  // namespace ce::text
