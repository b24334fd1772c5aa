// Text between the command line, files and the registry for ce-reg: the
// platform's code page for arguments and messages, UTF-8 for REGEDIT4
// files whatever the locale, and key paths with their roots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/text/convert.h"

namespace ce::tools {

// In the process locale's code page (Narrow up to the first 0 unit).
using text::Narrow;
using text::Widen;

// UTF-8 whatever the locale: well formed (no overlong forms, surrogates or
// code points past U+10FFFF), a malformed byte read as U+FFFD, an unpaired
// surrogate written as U+FFFD.
using text::FromUtf8;
using text::IsUtf8;
using text::ToUtf8;

struct KeyPath {
  HKEY root;
  std::u16string subKey;  // without the root, "" for the root itself
  std::string text;       // the path with the root's full name, for messages
};

// "HKEY_CLASSES_ROOT\zipfile\shell" or "HKCR\zipfile\shell" (root names in
// any case), trailing backslashes dropped. Nothing for another root.
std::optional<KeyPath> ParseKeyPath(std::u16string_view path);
// The same from a command-line argument, in the code page.
std::optional<KeyPath> ParseKeyPath(const std::string& path);

// The full name of a root.
const char* RootName(HKEY root);

}  // namespace ce::tools
