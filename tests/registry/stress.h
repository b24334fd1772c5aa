// What registry_writer writes, so that the tests can check every change it
// confirmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::test {

// The key of writer `id` under HKEY_CURRENT_USER.
inline std::u16string StressKey(int id) {
  std::u16string key = u"Stress\\w";
  for (char c : std::to_string(id)) key += static_cast<char16_t>(c);
  return key;
}

inline std::u16string StressValueName(int i) {
  std::u16string name = u"v";
  for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
  return name;
}

// Large enough that a kill often lands inside a write.
inline std::vector<std::uint8_t> StressData(int id, int i) {
  std::vector<std::uint8_t> data(48 * 1024 + static_cast<size_t>(i % 7) * 1000);
  for (size_t k = 0; k < data.size(); ++k)
    data[k] = static_cast<std::uint8_t>(k * 31 + static_cast<size_t>(i) * 7 + static_cast<size_t>(id));
  return data;
}

}  // namespace vl::test
