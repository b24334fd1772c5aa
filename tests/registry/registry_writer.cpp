// A process that writes to the registry for the kill and concurrency tests:
//   registry_writer ID [COUNT]
// sets the values v0, v1, ... under HKEY_CURRENT_USER\Stress\wID, making
// and deleting a subkey now and then, and prints each number once its write
// has returned; "error STATUS" ends it. Without COUNT it runs until killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ce.h"
#include "tests/registry/stress.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int id = std::atoi(argv[1]);
  const int count = argc > 2 ? std::atoi(argv[2]) : -1;
  HKEY key;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, vl::test::StressKey(id).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  for (int i = 0; status == ERROR_SUCCESS && i != count; ++i) {
    const std::vector<std::uint8_t> data = vl::test::StressData(id, i);
    status = RegSetValueExW(key, vl::test::StressValueName(i).c_str(), 0, REG_BINARY, data.data(),
                            static_cast<DWORD>(data.size()));
    if (status == ERROR_SUCCESS && i % 5 == 0) {
      HKEY sub;
      status = RegCreateKeyExW(key, (u"k" + vl::test::StressValueName(i)).c_str(), 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &sub, nullptr);
      if (status == ERROR_SUCCESS) RegCloseKey(sub);
      if (status == ERROR_SUCCESS && i >= 5)
        status = RegDeleteKeyW(key, (u"k" + vl::test::StressValueName(i - 5)).c_str());
    }
    if (status == ERROR_SUCCESS) {
      std::printf("%d\n", i);
      std::fflush(stdout);
    }
  }
  if (status != ERROR_SUCCESS) {
    std::printf("error %ld\n", static_cast<long>(status));
    return 1;
  }
  return 0;
}
