// Text between the command line, files and the registry for ce-reg: the
// platform's code page one way and the other, and key paths with their
// roots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace ce::tools {

std::u16string Widen(const std::string& text);
// Up to the first 0 unit.
std::string Narrow(std::u16string_view text);

struct KeyPath {
  HKEY root;
  std::u16string subKey;  // without the root, "" for the root itself
  std::string text;       // the path with the root's full name, for messages and export
};

// "HKEY_CLASSES_ROOT\zipfile\shell" or "HKCR\zipfile\shell" (root names in
// any case). Nothing for another root.
std::optional<KeyPath> ParseKeyPath(const std::string& path);

// The full name of a root.
const char* RootName(HKEY root);

}  // namespace ce::tools
