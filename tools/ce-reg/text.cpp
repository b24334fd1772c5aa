// Key paths for ce-reg, with their roots.
#include "tools/ce-reg/text.h"

#include <vector>

#include "platform/text/crt.h"

namespace ce::tools {

namespace {

// Turns a typed registry path into a root handle plus subkey, and a root handle back into its
// name. The narrow ParseKeyPath widens its argument and hands over to the wide one, which looks up
// the part before the first backslash in kRoots. RootName compares handles itself, so a new root
// must be added there as well as in the table.
struct Root {
  HKEY key;
  const char16_t* name;
  const char16_t* shortName;
};

const Root kRoots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER", u"HKCU"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE", u"HKLM"},
};

// Folds only a to z, so the result does not depend on the locale.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= u'a' - u'A';
    if (y >= u'a' && y <= u'z') y -= u'a' - u'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyPath> ParseKeyPath(std::u16string_view path) {
  const size_t slash = path.find(u'\\');
  const std::u16string_view first = path.substr(0, slash);
  // Without a backslash, slash + 1 would wrap to 0 and repeat the root name as the subkey.
  std::u16string_view rest =
      slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
  while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  for (const Root& root : kRoots) {
    if (!SameIgnoringAsciiCase(first, root.name) && !SameIgnoringAsciiCase(first, root.shortName)) continue;
    // The text takes the full root name even for a short one: "hkcr\zipfile\" gives subKey
    // "zipfile" and text "HKEY_CLASSES_ROOT\zipfile".
    KeyPath key{root.key, std::u16string(rest), Narrow(root.name)};
    if (!rest.empty()) key.text += "\\" + Narrow(rest);
    return key;
  }
  return std::nullopt;
}

std::optional<KeyPath> ParseKeyPath(const std::string& path) {
  return ParseKeyPath(Widen(path));
}

const char* RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return "?";
}

}  // namespace ce::tools
