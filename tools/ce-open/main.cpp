// ce-open FILE: the device shell opening a document. Looks up the class of
// FILE's extension under HKEY_CLASSES_ROOT and its shell\Open\command,
// takes the program from the front of the command (quoted or not) and
// replaces this process with it (execv, no shell), handing over the rest of
// the command, %1 replaced by FILE, as its one argument: its command line.
// The environment, CE_HOME included, passes on unchanged.
// Exit status: 1 when nothing is associated, 2 on any other failure; after
// the start, the program's own.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/store.h"
#include "platform/text/convert.h"
#include "platform/text/crt.h"

namespace {

using ce::text::Narrow;
using ce::text::Widen;

constexpr int kNotAssociated = 1;
constexpr int kFailed = 2;

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "ce-open: %s\n", message.c_str());
  return status;
}

// The default value of HKEY_CLASSES_ROOT\subKey as text (REG_SZ or
// REG_EXPAND_SZ, up to its first 0); nothing when missing, empty or of
// another type.
std::optional<std::u16string> ReadDefault(const std::u16string& subKey) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  std::vector<BYTE> data;
  LONG status;
  for (;;) {
    DWORD size = 0;
    status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) break;
    data.assign(size, 0);
    status = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    data.resize(size);
    break;
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
  if (text.empty()) return std::nullopt;
  return text;
}

// From the last component of the path only, whichever separator ends the
// folder part: "x.zip\\evil" has no extension, not ".zip\\evil".
std::string Extension(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc != 2 || !argv[1][0]) {
    std::fputs("usage: ce-open FILE\n", stderr);
    return kFailed;
  }
  const std::string file = argv[1];
  ce::registry::StoreStatus store = ce::registry::Status();
  if (!store.usable)
    return Fail("the registry database " + store.path.string() + " cannot be used: " + store.problem,
                kFailed);

  const std::string extension = Extension(file);
  if (extension.empty())
    return Fail(file + " has no extension, so no program is associated with it", kNotAssociated);
  std::optional<std::u16string> typeClass = ReadDefault(Widen(extension));
  if (!typeClass)
    return Fail("no program is associated with " + extension + " files (HKEY_CLASSES_ROOT\\" + extension +
                    " names no class)",
                kNotAssociated);
  const std::string commandKey = Narrow(*typeClass) + "\\shell\\Open\\command";
  std::optional<std::u16string> command = ReadDefault(*typeClass + u"\\shell\\Open\\command");
  if (!command)
    return Fail("the class \"" + Narrow(*typeClass) + "\" of " + extension +
                    " files has no open command (HKEY_CLASSES_ROOT\\" + commandKey + ")",
                kNotAssociated);

  // The program is taken from the command as stored, before FILE goes in,
  // so that no file name can change which program starts.
  const std::string line = Narrow(*command);
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  // Only a command that parses one way is run: a quoted program name ends
  // at its closing quote followed by a blank or the end, and an unquoted
  // one holds no quote. Anything else (a quote inside the program's path,
  // say) could start a program other than the one meant.
  std::string program;
  const std::string where = "the open command \"" + line + "\" (HKEY_CLASSES_ROOT\\" + commandKey + ")";
  if (pos < line.size() && line[pos] == '"') {
    const size_t close = line.find('"', pos + 1);
    if (close == std::string::npos) return Fail(where + " has no closing quote", kFailed);
    program = line.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (pos < line.size() && !IsBlank(line[pos]))
      return Fail(where + " does not parse cleanly: the quoted program is not followed by a blank", kFailed);
  } else {
    const size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    program = line.substr(start, pos - start);
    if (program.find('"') != std::string::npos)
      return Fail(where + " does not parse cleanly: a quote inside the program's name", kFailed);
  }
  if (program.empty())
    return Fail("the open command of " + extension + " files (HKEY_CLASSES_ROOT\\" + commandKey +
                    ") names no program",
                kFailed);
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  std::string rest;
  for (; pos < line.size(); ++pos) {
    if (line.compare(pos, 2, "%1") == 0) {
      rest += file;
      ++pos;
    } else {
      rest += line[pos];
    }
  }

  std::vector<char*> args{program.data()};
  if (!rest.empty()) args.push_back(rest.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  execv(program.c_str(), args.data());
  return Fail("cannot start " + program + ": " + std::strerror(errno), kFailed);
}
