// CE_FAIL, a test facility: a comma-separated list of platform operations
// that must fail (for example CE_FAIL=SHCreateMenuBar,RegCreateKeyExW), so
// that tests can drive the program's failure paths through the real
// executable. Read once, on first use.
#pragma once

#include <string_view>

namespace ce::kernel {

bool ShouldFail(std::string_view operation);
// Tests of the platform itself may set the list directly.
void SetFailures(std::string_view commaSeparated);

}  // namespace ce::kernel
