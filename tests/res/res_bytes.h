// Test helpers: resource bodies and whole .res files written byte by byte,
// and the compiled module of the program loaded once.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/res/module.h"
#include "res/embedded.h"

namespace restest {

// Little-endian bytes, appended field by field.
class Bytes {
 public:
  Bytes& Byte(unsigned v) {
    bytes_.push_back(static_cast<std::byte>(v));
    return *this;
  }
  Bytes& Word(unsigned v) { return Byte(v & 0xFF).Byte((v >> 8) & 0xFF); }
  Bytes& Dword(std::uint32_t v) { return Word(v & 0xFFFF).Word(v >> 16); }
  // UTF-16 text, with its terminator unless told otherwise.
  Bytes& Text(std::u16string_view text, bool terminate = true) {
    for (char16_t c : text) Word(c);
    return terminate ? Word(0) : *this;
  }
  Bytes& Append(std::span<const std::byte> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& AlignTo(size_t unit) {
    while (bytes_.size() % unit != 0) Byte(0);
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  const std::vector<std::byte>& vector() const { return bytes_; }
  operator std::span<const std::byte>() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

struct Entry {
  std::u16string typeName;  // used when typeOrdinal is 0
  unsigned typeOrdinal;
  std::u16string name;  // used when nameOrdinal is 0
  unsigned nameOrdinal;
  std::vector<std::byte> data;
  unsigned language = 0x040C;
};

inline void PutId(Bytes& out, unsigned ordinal, const std::u16string& name) {
  if (ordinal != 0) {
    out.Word(0xFFFF).Word(ordinal);
  } else {
    out.Text(name);
  }
}

// A 32-bit .res file: the empty marker entry, then the entries.
inline std::vector<std::byte> ResFile(const std::vector<Entry>& entries) {
  Bytes out;
  out.Dword(0).Dword(32).Word(0xFFFF).Word(0).Word(0xFFFF).Word(0);
  for (int i = 0; i < 4; ++i) out.Dword(0);
  for (const Entry& e : entries) {
    Bytes header;
    PutId(header, e.typeOrdinal, e.typeName);
    PutId(header, e.nameOrdinal, e.name);
    header.AlignTo(4);
    header.Dword(0).Word(0x1030).Word(e.language).Dword(0).Dword(0);
    out.Dword(static_cast<std::uint32_t>(e.data.size())).Dword(static_cast<std::uint32_t>(header.size() + 8));
    out.Append(header).Append(e.data).AlignTo(4);
  }
  return out.vector();
}

// A copy on the heap of exactly the given bytes, so that the sanitizer
// catches any read past them.
inline std::vector<std::byte> Copy(std::span<const std::byte> bytes, size_t count) {
  return std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The program's module, loaded from the embedded .res.
inline HINSTANCE Program() {
  std::optional<HINSTANCE> instance = ce::res::LoadModule(EmbeddedResources());
  EXPECT_TRUE(instance.has_value());
  return instance.value_or(HINSTANCE{});
}

// The bytes of one resource of the program's module.
inline std::span<const std::byte> ProgramResource(int type, int id) {
  const ce::res::Module* module = ce::res::ModuleFor(Program());
  std::optional<std::span<const std::byte>> bytes = module ? module->Find(type, id) : std::nullopt;
  EXPECT_TRUE(bytes.has_value()) << "type " << type << " id " << id;
  return bytes.value_or(std::span<const std::byte>{});
}

}  // namespace restest
