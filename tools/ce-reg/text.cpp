// Code-page conversions and key paths for ce-reg.
#include "tools/ce-reg/text.h"

#include <strings.h>

#include <vector>

#include "platform/text/crt.h"

namespace ce::tools {

std::u16string Widen(const std::string& text) {
  const size_t length = mbstowcs(static_cast<WCHAR*>(nullptr), text.c_str(), 0);
  std::vector<WCHAR> out(length + 1);
  mbstowcs(out.data(), text.c_str(), out.size());
  return std::u16string(out.data(), length);
}

std::string Narrow(std::u16string_view text) {
  std::u16string terminated(text.substr(0, text.find(u'\0')));
  const size_t length = wcstombs(static_cast<char*>(nullptr), terminated.c_str(), 0);
  std::string out(length + 1, '\0');
  wcstombs(out.data(), terminated.c_str(), out.size());
  out.resize(length);
  return out;
}

namespace {

struct Root {
  HKEY key;
  const char* name;
  const char* shortName;
};

const Root kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
};

}  // namespace

std::optional<KeyPath> ParseKeyPath(const std::string& path) {
  const size_t slash = path.find('\\');
  const std::string first = path.substr(0, slash);
  std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  for (const Root& root : kRoots) {
    if (strcasecmp(first.c_str(), root.name) != 0 && strcasecmp(first.c_str(), root.shortName) != 0) continue;
    KeyPath key{root.key, Widen(rest), root.name};
    if (!rest.empty()) key.text += "\\" + rest;
    return key;
  }
  return std::nullopt;
}

const char* RootName(HKEY root) {
  for (const Root& r : kRoots)
    if (r.key == root) return r.name;
  return "?";
}

}  // namespace ce::tools
