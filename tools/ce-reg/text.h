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

// Whether `text` is UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
bool IsUtf8(std::string_view text);
// UTF-8 to UTF-16; a byte that is not part of a sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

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
