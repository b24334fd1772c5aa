// The REGEDIT4 text form of the registry, written by `ce-reg export` and
// read by `ce-reg import`: [key] headers with full root names, @ for the
// default value, "strings", dword:, hex: and hex(N): data, ",\" line
// continuations, [-key] and "name"=- for deletions, ';' comments. The text
// is UTF-8 whatever the locale, so that a file means the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ce-reg/text.h"

namespace ce::tools {

// Appends the key, its values and everything below it. False, with the
// reason, when the registry could not be read, a name cannot be written in
// this form (a line break in it), or a stored name does not lead back to
// its key or value (a name that is not valid text): never a silent gap.
bool ExportTree(const KeyPath& key, std::string& out, std::string& error);

// Whether the registry takes the key path (without its root) or the value
// name, and export can write it back; the reason when not. ce-reg set and
// import both check with these.
bool CheckKeyPath(const std::u16string& subKey, std::string& why);
bool CheckValueName(const std::u16string& name, std::string& why);

struct ImportStep {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  KeyPath key;
  std::u16string name;  // of the value
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Reads a whole file and checks every name in it as the registry will:
// false, with "line N: reason", at the first fault (a NUL byte, text that
// is not UTF-8, a name too long or with a line break, bad syntax); then
// nothing is to be applied.
bool ParseRegedit4(const std::string& text, std::vector<ImportStep>& steps, std::string& error);

}  // namespace ce::tools
