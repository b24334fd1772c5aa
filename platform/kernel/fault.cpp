// The CE_FAIL test switch.
#include "platform/kernel/fault.h"

#include <cstdlib>
#include <set>
#include <string>

namespace ce::kernel {
namespace {

using FailureSet = std::set<std::string, std::less<>>;

// Replaces the set's content. Empty items are skipped, so "A,,B," gives A and B; spaces stay part
// of a name.
void Parse(std::string_view list, FailureSet& set) {
  set.clear();
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    if (!item.empty()) set.emplace(item);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
}

FailureSet& Failures() {
  static FailureSet failures = [] {
    FailureSet set;
    const char* env = std::getenv("CE_FAIL");
    Parse(env ? env : "", set);
    return set;
  }();
  return failures;
}

}  // namespace

// The match is exact, case included.
bool ShouldFail(std::string_view operation) {
  return Failures().count(operation) != 0;
}

// Failures() has read CE_FAIL before Parse clears the set, so the environment cannot replace this
// list later.
void SetFailures(std::string_view commaSeparated) {
  Parse(commaSeparated, Failures());
}

}  // namespace ce::kernel
