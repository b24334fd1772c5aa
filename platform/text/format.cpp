// Bounded wide formatting: _snwprintf, _vsnwprintf and wsprintfW. Supports
// %d %i %u %x %X %s %hs %ls %c %% with a width and the '-' and '0' flags;
// 'l' is accepted and means the device's 32-bit LONG, 'll' and 'I64' take
// 64-bit integers. No precision, no floating point: the program formats
// neither. An unknown conversion is copied as written.
#include <climits>

#include "platform/text/crt.h"

namespace {

// Writes units into a buffer of `count`, keeping room for the terminator
// and never splitting a surrogate pair. Once something did not fit, nothing
// more is written, so that cut text is always a prefix of the whole.
class Sink {
 public:
  Sink(WCHAR* buf, size_t count) : buf_(buf), count_(count) {}

  void put(WCHAR c) {
    if (cut_) return;
    if (pos_ + 1 < count_) {
      buf_[pos_++] = c;
    } else {
      cut_ = true;
    }
  }
  void put_pair(WCHAR high, WCHAR low) {
    if (cut_) return;
    if (pos_ + 2 < count_) {
      buf_[pos_++] = high;
      buf_[pos_++] = low;
    } else {
      cut_ = true;
    }
  }
  void pad(size_t n, WCHAR c) {
    for (; n > 0 && !cut_; --n) put(c);
  }
  // Copies UTF-16 text, keeping pairs whole.
  void text(const WCHAR* s, size_t len) {
    for (size_t i = 0; i < len && !cut_; ++i) {
      if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        put_pair(s[i], s[i + 1]);
        ++i;
      } else {
        put(s[i]);
      }
    }
  }
  // Converts 8-bit text straight into the rest of the buffer.
  void narrow(const char* s) {
    if (cut_ || count_ == 0) return;
    size_t room = count_ - pos_;
    size_t n = mbstowcs(buf_ + pos_, s, room);
    if (n >= room) {
      pos_ += wcslen(buf_ + pos_);
      cut_ = true;
    } else {
      pos_ += n;
    }
  }
  // With no room even for the terminator, everything counts as cut.
  int finish() {
    if (count_ == 0) return -1;
    buf_[pos_] = 0;
    return cut_ ? -1 : static_cast<int>(pos_);
  }

 private:
  WCHAR* buf_;
  size_t count_;
  size_t pos_ = 0;
  bool cut_ = false;
};

struct Conversion {
  bool left = false;
  bool zero = false;
  size_t width = 0;
};

// Writes the digits of `magnitude` in `base` with an optional '-'.
void PutNumber(Sink& out, const Conversion& conv, bool negative, unsigned long long magnitude, unsigned base,
               bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  WCHAR tmp[sizeof(magnitude) * CHAR_BIT + 1];
  size_t n = 0;
  do {
    tmp[n++] = static_cast<WCHAR>(digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  const size_t len = n + (negative ? 1 : 0);
  const size_t fill = conv.width > len ? conv.width - len : 0;
  if (!conv.left && !conv.zero) out.pad(fill, u' ');
  if (negative) out.put(u'-');
  if (!conv.left && conv.zero) out.pad(fill, u'0');
  while (n > 0) out.put(tmp[--n]);
  if (conv.left) out.pad(fill, u' ');
}

void PutText(Sink& out, const Conversion& conv, const WCHAR* s, size_t len) {
  const size_t fill = conv.width > len ? conv.width - len : 0;
  if (!conv.left) out.pad(fill, u' ');
  out.text(s, len);
  if (conv.left) out.pad(fill, u' ');
}

void PutNarrow(Sink& out, const Conversion& conv, const char* s) {
  const size_t len = mbstowcs(static_cast<WCHAR*>(nullptr), s, 0);
  const size_t fill = conv.width > len ? conv.width - len : 0;
  if (!conv.left) out.pad(fill, u' ');
  out.narrow(s);
  if (conv.left) out.pad(fill, u' ');
}

}  // namespace

int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
  Sink out(buf, count);
  for (const WCHAR* p = fmt; *p;) {
    if (*p != u'%') {
      out.put(*p++);
      continue;
    }
    const WCHAR* start = p++;
    Conversion conv;
    for (;; ++p) {
      if (*p == u'-') {
        conv.left = true;
      } else if (*p == u'0') {
        conv.zero = true;
      } else {
        break;
      }
    }
    while (*p >= u'0' && *p <= u'9') {
      if (conv.width < 4096) conv.width = conv.width * 10 + (*p - u'0');
      ++p;
    }
    bool narrow = false;
    bool wide64 = false;
    if (*p == u'h') {
      narrow = true;
      ++p;
    } else if (p[0] == u'l' && p[1] == u'l') {
      wide64 = true;
      p += 2;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      wide64 = true;
      p += 3;
    } else if (*p == u'l') {
      ++p;
    }
    switch (*p) {
      case u'd':
      case u'i': {
        const long long v = wide64 ? va_arg(args, long long) : va_arg(args, int);
        const unsigned long long magnitude =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        PutNumber(out, conv, v < 0, magnitude, 10, false);
        break;
      }
      case u'u':
        PutNumber(out, conv, false, wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned), 10,
                  false);
        break;
      case u'x':
      case u'X':
        PutNumber(out, conv, false, wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned), 16,
                  *p == u'X');
        break;
      case u'c': {
        const WCHAR c = static_cast<WCHAR>(va_arg(args, int));
        PutText(out, conv, &c, 1);
        break;
      }
      case u's':
        if (narrow) {
          const char* s = va_arg(args, const char*);
          PutNarrow(out, conv, s ? s : "(null)");
        } else {
          const WCHAR* s = va_arg(args, const WCHAR*);
          if (!s) s = u"(null)";
          PutText(out, conv, s, wcslen(s));
        }
        break;
      case u'%':
        out.put(u'%');
        break;
      default:
        // Not a conversion we know: copy it as written.
        if (*p == 0) {
          out.text(start, static_cast<size_t>(p - start));
          return out.finish();
        }
        out.text(start, static_cast<size_t>(p - start + 1));
        break;
    }
    ++p;
  }
  return out.finish();
}

int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int r = _vsnwprintf(buf, count, fmt, args);
  va_end(args);
  return r;
}

int wsprintfW(WCHAR* buf, const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int r = _vsnwprintf(buf, 1024, fmt, args);
  va_end(args);
  return r;
}
