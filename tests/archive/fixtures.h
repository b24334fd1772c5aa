// The fixture archives kept in tests/archive/fixtures/ (see its README.md),
// and far.bin, the Deflate64 fixture's content, made again.
#pragma once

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

inline std::string FarData() {
  const std::string r = GeneratorBytes(1, 20000), s = GeneratorBytes(2, 30000);
  const std::string t = GeneratorBytes(3, 10000), u = GeneratorBytes(4, 25000);
  return r + s + r + std::string(100000, '\0') + t + u + t;
}

}  // namespace vl::testing
