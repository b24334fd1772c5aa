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

}  // namespace ce::text
