// The REGEDIT4 text form of the registry, written by `ce-reg export` and
// read by `ce-reg import`: [key] headers with full root names, @ for the
// default value, "strings", dword:, hex: and hex(N): data, ",\" line
// continuations, [-key] and "name"=- for deletions, ';' comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ce-reg/text.h"

namespace ce::tools {

// Appends the key, its values and everything below it. False, with the
// reason, when the registry could not be read or a name cannot be written
// in this form (a line break in it).
bool ExportTree(const KeyPath& key, std::string& out, std::string& error);

struct ImportStep {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  KeyPath key;
  std::u16string name;  // of the value
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Reads a whole file. False, with "line N: reason", at the first fault;
// then nothing is to be applied.
bool ParseRegedit4(const std::string& text, std::vector<ImportStep>& steps, std::string& error);

}  // namespace ce::tools
