// The REGEDIT4 reader of ce-reg on any bytes. What it accepts must be
// exactly what it promises the registry will take: every key path and
// value name it hands on passes the registry's own checks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/names.h"
#include "tools/ce-reg/regedit4.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ce::tools::ImportStep> steps;
  std::string error;
  if (!ce::tools::ParseRegedit4(text, steps, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const ce::tools::ImportStep& step : steps) {
    if (step.key.subKey.find(u'\0') != std::u16string::npos || step.name.find(u'\0') != std::u16string::npos)
      std::abort();
    if (!ce::registry::SplitKeyPath(step.key.subKey.c_str())) std::abort();
    if (step.name.size() > ce::registry::kMaxValueName || !ce::registry::IsWellFormed(step.name))
      std::abort();
  }
  return 0;
}
