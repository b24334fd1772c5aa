// The fixture archives kept in tests/archive/fixtures/ (see its README.md),
// and far.bin, the Deflate64 fixture's content, made again.
#pragma once

#include <cstdint>
#include <string>

#include "tests/archive/zip_fixture.h"

namespace vl::testing {

// The path of a fixture file; VL_FIXTURE_DIR is set by the build.
inline std::string FixturePath(const std::string& name) {
  return std::string(VL_FIXTURE_DIR) + "/" + name;
}

inline std::string ReadFixture(const std::string& name) {
  return ReadBytes(FixturePath(name));
}

// Bytes of the generator the fixtures' README describes.
inline std::string GeneratorBytes(unsigned seed, size_t size) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

// The first entry of a fixture archive, read plainly from its central
// record and local header (the fixtures are well formed).
struct FixtureEntry {
  unsigned method = 0;
  unsigned flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosTime = 0;  // time in the low half, date in the high
  std::string name;
  std::string data;    // the compressed (and encrypted) bytes
  int aesVersion = 0;  // from extra field 0x9901: 1 or 2, 0 without it
  int aesStrength = 0;
  unsigned aesMethod = 0;
  std::uint64_t size = 0;
};

inline unsigned Get16(const std::string& s, size_t i) {
  return static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8;
}
inline std::uint32_t Get32(const std::string& s, size_t i) {
  return Get16(s, i) | Get16(s, i + 2) << 16;
}

inline FixtureEntry ReadFixtureEntry(const std::string& name) {
  const std::string zip = ReadFixture(name);
  FixtureEntry e;
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return e;
  const size_t c = Get32(zip, end + 16);
  e.flags = Get16(zip, c + 8);
  e.method = Get16(zip, c + 10);
  e.dosTime = Get32(zip, c + 12);
  e.crc = Get32(zip, c + 16);
  const std::uint32_t csize = Get32(zip, c + 20);
  e.size = Get32(zip, c + 24);
  const unsigned nameLen = Get16(zip, c + 28), extraLen = Get16(zip, c + 30);
  e.name = zip.substr(c + 46, nameLen);
  for (size_t x = c + 46 + nameLen; x + 4 <= c + 46 + nameLen + extraLen;) {
    const unsigned id = Get16(zip, x), len = Get16(zip, x + 2);
    if (id == 0x9901 && len >= 7) {
      e.aesVersion = static_cast<int>(Get16(zip, x + 4));
      e.aesStrength = static_cast<unsigned char>(zip[x + 8]);
      e.aesMethod = Get16(zip, x + 9);
    }
    x += 4 + len;
  }
  const size_t local = Get32(zip, c + 42);
  const size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
  e.data = zip.substr(data, csize);
  return e;
}

inline std::string FarData() {
  const std::string r = GeneratorBytes(1, 20000), s = GeneratorBytes(2, 30000);
  const std::string t = GeneratorBytes(3, 10000), u = GeneratorBytes(4, 25000);
  return r + s + r + std::string(100000, '\0') + t + u + t;
}

}  // namespace vl::testing
