// A bounded little-endian reader over a resource's bytes, shared by the
// resource parsers. A read past the end yields zero and makes the reader
// fail for good, so a parser checks ok() once per step instead of after
// every field, and can never touch a byte outside its span.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/types.h"

namespace ce::res {

class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes, size_t offset = 0) : bytes_(bytes), offset_(offset) {
    if (offset_ > bytes_.size()) Fail();
  }

  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }
  size_t remaining() const { return ok_ ? bytes_.size() - offset_ : 0; }
  void Fail() {
    ok_ = false;
    offset_ = bytes_.size();
  }

  BYTE Byte() {
    if (remaining() < 1) {
      Fail();
      return 0;
    }
    return static_cast<BYTE>(bytes_[offset_++]);
  }
  WORD Word() {
    if (remaining() < 2) {
      Fail();
      return 0;
    }
    WORD v = static_cast<WORD>(static_cast<unsigned>(bytes_[offset_]) |
                               static_cast<unsigned>(bytes_[offset_ + 1]) << 8);
    offset_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD low = Word();
    DWORD high = Word();
    return ok_ ? low | high << 16 : 0;
  }
  SHORT Short() { return static_cast<SHORT>(Word()); }

  // The next `count` bytes; an empty span (and failure) if fewer are left.
  std::span<const std::byte> Bytes(size_t count) {
    if (remaining() < count) {
      Fail();
      return std::span<const std::byte>{};
    }
    std::span<const std::byte> out = bytes_.subspan(offset_, count);
    offset_ += count;
    return out;
  }
  void Skip(size_t count) { Bytes(count); }

  // Moves to the next multiple of `unit` (counted from the span's start).
  void Align(size_t unit) {
    size_t misfit = offset_ % unit;
    if (misfit != 0) Skip(unit - misfit);
  }

  // A NUL-terminated UTF-16 string; fails when the terminator is missing.
  std::u16string String() {
    std::u16string out;
    while (ok_) {
      WORD unit = Word();
      if (!ok_ || unit == 0) break;
      out.push_back(static_cast<char16_t>(unit));
    }
    return ok_ ? out : std::u16string{};
  }

  // A string of `count` UTF-16 units with no terminator.
  std::u16string Units(size_t count) {
    if (remaining() / 2 < count) {
      Fail();
      return std::u16string{};
    }
    std::u16string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(Word()));
    return out;
  }

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace ce::res
