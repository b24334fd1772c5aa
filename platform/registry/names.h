// Key and value names of the registry: checking, folding for lookups and
// splitting key paths. Internal to the registry and its tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ce::registry {

inline constexpr size_t kMaxKeyName = 255;
inline constexpr size_t kMaxValueName = 16383;

// The lookup form of a name. Names compare without regard to case: each
// code point is mapped to its simple lower case by the C.UTF-8 tables
// (towlower), so "ÄRGER" and "ärger" are one key. No multi-character
// folding (ß stays ß) and no normalization (a precomposed and a decomposed
// é are different names). The stored name keeps its own case.
std::u16string Fold(std::u16string_view name);

// Whether every surrogate in `text` is part of a pair, as text kept in the
// database must be.
bool IsWellFormed(std::u16string_view text);

// What keeps a name or a key path out of the registry, if anything. The
// one check of names: the registry's calls and ce-reg's messages use it.
enum class NameFault {
  None,
  TooLong,    // a key name over 255 units, or a value name over 16383
  IllFormed,  // an unpaired surrogate, or a key path that starts with a backslash
};
// A key path like "zipfile\shell\Open" ("" or null: fine). TooLong wins
// when both apply.
NameFault CheckKeyPath(const char16_t* path);
NameFault CheckValueName(std::u16string_view name);

// The names in a path like "zipfile\shell\Open" ("" or null: none). Empty
// pieces from doubled or trailing backslashes are skipped. Nothing for a
// path that CheckKeyPath faults.
std::optional<std::vector<std::u16string>> SplitKeyPath(const char16_t* path);

}  // namespace ce::registry
