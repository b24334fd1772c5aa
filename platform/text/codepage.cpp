// mbstowcs / wcstombs between 8-bit text in the process locale's encoding
// and UTF-16, through the C library's mbrtowc / wcrtomb. Invalid bytes
// travel as lone surrogates U+DC00+byte so that file names survive a round
// trip. Stateful encodings (ISO-2022) are not supported: glibc offers none
// as a locale encoding, and every one it offers keeps ASCII as is, which
// the fast path below relies on.
#include <climits>
#include <cwchar>

#include "platform/text/crt.h"

namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // lone low surrogate + byte

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

size_t mbstowcs(WCHAR* dst, const char* src, size_t n) {
  const size_t len = std::strlen(src);
  size_t out = 0;
  std::mbstate_t state{};
  for (size_t i = 0; i < len;) {
    if (dst) {
      // A run of ASCII, the usual text, one unit per byte.
      while (i < len && static_cast<unsigned char>(src[i]) < 0x80 && out + 1 < n) dst[out++] = src[i++];
      if (i == len) break;
    }
    const auto byte = static_cast<unsigned char>(src[i]);
    char32_t cp = byte;
    size_t used = 1;
    if (byte >= 0x80) {
      wchar_t wc = 0;
      const size_t r = std::mbrtowc(&wc, src + i, len - i, &state);
      const auto c = static_cast<char32_t>(wc);
      if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0 || IsSurrogate(c) ||
          c > 0x10FFFF) {
        cp = kEscapeBase + byte;
        state = std::mbstate_t{};
      } else {
        cp = c;
        used = r;
      }
    }
    const size_t units = cp >= 0x10000 ? 2 : 1;
    if (dst) {
      if (out + units >= n) {
        if (n > 0) dst[out] = 0;
        return n;
      }
      if (units == 2) {
        dst[out] = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
        dst[out + 1] = static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        dst[out] = static_cast<WCHAR>(cp);
      }
    }
    out += units;
    i += used;
  }
  if (dst) {
    if (n == 0) return 0;
    dst[out] = 0;
  }
  return out;
}

size_t wcstombs(char* dst, const WCHAR* src, size_t n) {
  size_t out = 0;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (size_t i = 0; src[i];) {
    const char16_t u = src[i];
    size_t k = 1;
    if (u < 0x80) {
      bytes[0] = static_cast<char>(u);
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      bytes[0] = static_cast<char>(u - kEscapeBase);  // an escaped byte comes back as it was
      ++i;
    } else {
      char32_t cp = u;
      ++i;
      if (u >= 0xD800 && u <= 0xDBFF && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i] - 0xDC00);
        ++i;
      } else if (IsSurrogate(u)) {
        cp = U'?';  // unpaired, and not an escaped byte
      }
      k = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
      if (k == static_cast<size_t>(-1)) {
        bytes[0] = '?';  // not representable in this code page
        k = 1;
        state = std::mbstate_t{};
      }
    }
    if (dst) {
      if (out + k >= n) {
        if (n > 0) dst[out] = 0;
        return n;
      }
      std::memcpy(dst + out, bytes, k);
    }
    out += k;
  }
  if (dst) {
    if (n == 0) return 0;
    dst[out] = 0;
  }
  return out;
}
