// ce-reg: reads and changes the registry of the device named by CE_HOME.
//   ce-reg query KEY [VALUE]        prints the value (the default one without VALUE)
//   ce-reg set KEY [VALUE] DATA     sets a REG_SZ value, creating the key
//   ce-reg delete KEY [VALUE]       deletes the key with all below it, or one value
//   ce-reg export [KEY]             writes the tree or a branch as REGEDIT4
//   ce-reg import FILE              applies a REGEDIT4 file ("-": standard input)
// Exit status: 0 done, 1 the key or value is missing, 2 any other failure.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/store.h"
#include "tools/ce-reg/regedit4.h"
#include "tools/ce-reg/text.h"

namespace {

using namespace ce::tools;

// 1 is returned only where a lookup came back with "not found", so a script can tell an absent key
// or value from a database that could not be read.
constexpr int kMissing = 1;
constexpr int kFailed = 2;

const char kUsage[] =
    "usage: ce-reg query KEY [VALUE]\n"
    "       ce-reg set KEY [VALUE] DATA\n"
    "       ce-reg delete KEY [VALUE]\n"
    "       ce-reg export [KEY]\n"
    "       ce-reg import FILE\n"
    "KEY is written like HKEY_CLASSES_ROOT\\zipfile\\shell\\Open\\command (HKCR, HKCU and HKLM\n"
    "may stand for the roots); VALUE \"\" or left out names the default value.\n";

// Prints the message and hands the status back, so that a caller can report and leave in one
// statement, as in return Fail(...). Without a status it counts as kFailed; a missing key or value
// has to pass kMissing.
int Fail(const std::string& message, int status = kFailed) {
  std::fprintf(stderr, "ce-reg: %s\n", message.c_str());
  return status;
}

// Completes the sentence "KEY has ...", which is why the empty name, standing for the default
// value, gets wording of its own instead of a pair of empty quotes.
std::string ValueText(const std::u16string& name) {
  return name.empty() ? "no default value" : "no value \"" + Narrow(name) + "\"";
}

std::string ErrorText(LONG status) {
  switch (status) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_BADDB:
      return "the registry database cannot be used";
    case ERROR_INVALID_PARAMETER:
      return "invalid name";
    default:
      return "error " + std::to_string(status);
  }
}

// The database must be usable, and writable for a change.
bool CheckStore(bool forChange, int& status) {
  // A store that is usable but not writable still serves query and export. `status` is touched
  // only when the result is false, after the message has been printed, so callers return it as it
  // is.
  ce::registry::StoreStatus store = ce::registry::Status();
  if (store.usable && (store.writable || !forChange)) return true;
  status = Fail("the registry database " + store.path.string() + " cannot be " +
                (store.usable ? "changed" : "used") + ": " + store.problem);
  return false;
}

// Works like CheckStore: on false the message is already out and `status` holds the exit code; on
// true only `key` has changed.
bool ParseKey(const std::string& text, KeyPath& key, int& status) {
  std::optional<KeyPath> parsed = ParseKeyPath(text);
  if (!parsed) {
    status = Fail("unknown root in \"" + text +
                  "\"; use HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE (HKCR, HKCU, HKLM)");
    return false;
  }
  key = *parsed;
  return true;
}

std::string Hex(const std::vector<std::uint8_t>& data) {
  std::string out;
  // The comma goes before every byte except the first, so 0a ff gives "0a,ff" with none left at
  // the end. The four chars hold a comma, two digits and the terminator, which is the longest
  // piece a byte can make.
  for (size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", data[i]);
    out += byte;
  }
  return out;
}

// Checks the store before opening the key, so that a database that cannot be used is not reported
// as a missing key. A missing key and a missing value both end with kMissing but have different
// messages.
int Query(const KeyPath& key, const std::u16string& name) {
  int status = 0;
  if (!CheckStore(false, status)) return status;
  HKEY open;
  LONG result = RegOpenKeyExW(key.root, key.subKey.c_str(), 0, KEY_QUERY_VALUE, &open);
  if (result == ERROR_FILE_NOT_FOUND) return Fail(key.text + ": no such key", kMissing);
  if (result != ERROR_SUCCESS) return Fail("cannot open " + key.text + ": " + ErrorText(result));
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  for (;;) {
    // The first call asks for the size only and the second fetches the data. Another process may
    // enlarge the value in between; ERROR_MORE_DATA then starts over with a fresh size. `size` has
    // to be reset on each turn because the calls write to it.
    DWORD size = 0;
    result = RegQueryValueExW(open, name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) break;
    data.assign(size, 0);
    result = RegQueryValueExW(open, name.c_str(), nullptr, &type, data.data(), &size);
    if (result == ERROR_MORE_DATA) continue;
    // The value may also have become shorter between the two calls, so the buffer is cut to what
    // the second call delivered.
    data.resize(size);
    break;
  }
  // Closed before the result is looked at, so that the error returns below cannot leave the key
  // open.
  RegCloseKey(open);
  if (result == ERROR_FILE_NOT_FOUND) return Fail(key.text + " has " + ValueText(name), kMissing);
  if (result != ERROR_SUCCESS) return Fail("cannot read " + key.text + ": " + ErrorText(result));
  std::string text;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Halving the size drops an odd last byte, which cannot form a UTF-16 unit. A terminating 0
    // that was stored stays in `wide`; the printf below stops at the first 0.
    std::u16string wide(data.size() / 2, u'\0');
    std::memcpy(wide.data(), data.data(), wide.size() * 2);
    text = Narrow(wide);
  } else if (type == REG_DWORD && data.size() == 4) {
    DWORD value = 0;
    std::memcpy(&value, data.data(), 4);
    text = std::to_string(value);
  } else {
    text = Hex(data);
  }
  std::printf("%s\n", text.c_str());
  return 0;
}

int Set(const KeyPath& key, const std::u16string& name, const std::u16string& data) {
  int status = 0;
  // Nothing goes in that export could not write back.
  std::string why;
  // Both names are checked before the store is touched, so a refused name leaves no half-made key
  // behind.
  if (!CheckKeyPath(key.subKey, why)) return Fail("cannot create " + key.text + ": " + why);
  if (!CheckValueName(name, why)) return Fail("cannot set the value in " + key.text + ": " + why);
  if (!CheckStore(true, status)) return status;
  HKEY open;
  // Opens the key when it exists and creates it otherwise, so set works the same for new and old
  // keys.
  LONG result = RegCreateKeyExW(key.root, key.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &open, nullptr);
  if (result != ERROR_SUCCESS) return Fail("cannot create " + key.text + ": " + ErrorText(result));
  // The size is in bytes and counts the terminating 0: "ab" is stored as 3 units, 6 bytes.
  // PlainString in the export looks for exactly this shape before it writes a value as quoted
  // text.
  result = RegSetValueExW(open, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  RegCloseKey(open);
  if (result != ERROR_SUCCESS) return Fail("cannot set the value in " + key.text + ": " + ErrorText(result));
  return 0;
}

int DeleteKey(const KeyPath& key) {
  int status = 0;
  if (!CheckStore(true, status)) return status;
  // An empty subKey means that KEY named just a root; it is refused here, before the call that
  // deletes.
  if (key.subKey.empty()) return Fail("a root key cannot be deleted");
  LONG result = RegDeleteKeyW(key.root, key.subKey.c_str());
  if (result == ERROR_FILE_NOT_FOUND) return Fail(key.text + ": no such key", kMissing);
  if (result != ERROR_SUCCESS) return Fail("cannot delete " + key.text + ": " + ErrorText(result));
  return 0;
}

// Unlike Set, this opens the key without creating it: deleting from a missing key reports kMissing
// and leaves the registry as it was.
int DeleteValue(const KeyPath& key, const std::u16string& name) {
  int status = 0;
  if (!CheckStore(true, status)) return status;
  HKEY open;
  LONG result = RegOpenKeyExW(key.root, key.subKey.c_str(), 0, KEY_SET_VALUE, &open);
  if (result == ERROR_FILE_NOT_FOUND) return Fail(key.text + ": no such key", kMissing);
  if (result != ERROR_SUCCESS) return Fail("cannot open " + key.text + ": " + ErrorText(result));
  result = RegDeleteValueW(open, name.c_str());
  RegCloseKey(open);
  if (result == ERROR_FILE_NOT_FOUND) return Fail(key.text + " has " + ValueText(name), kMissing);
  if (result != ERROR_SUCCESS)
    return Fail("cannot delete the value in " + key.text + ": " + ErrorText(result));
  return 0;
}

// Collects the whole text in memory and prints it only after every tree has been written without
// error, so a failed export puts nothing on standard output. The header appears once, however many
// trees follow it.
int Export(const std::vector<KeyPath>& keys) {
  int status = 0;
  if (!CheckStore(false, status)) return status;
  std::string out = "REGEDIT4\n\n";
  for (const KeyPath& key : keys) {
    std::string error;
    // The exit status is read from the wording of the message: ExportTree's ": no such key" must
    // stay as it is, or a missing key would end with 2 instead of 1.
    if (!ExportTree(key, out, error))
      return Fail(error, error.find(": no such key") != std::string::npos ? kMissing : kFailed);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Standard output is buffered, so a full disk or a closed pipe may show only at the flush.
  if (std::fflush(stdout) != 0) return Fail("cannot write the export");
  return 0;
}

// Carries out one parsed step and returns 0 or the exit status of a failure it has already
// printed. Steps must run in file order: the parser puts the CreateKey of a section before the
// values of that section, so the value steps only open their key.
int Apply(const ImportStep& step) {
  const std::string& path = step.key.text;
  switch (step.kind) {
    case ImportStep::Kind::CreateKey: {
      HKEY open;
      LONG result = RegCreateKeyExW(step.key.root, step.key.subKey.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &open, nullptr);
      if (result != ERROR_SUCCESS) return Fail("cannot create " + path + ": " + ErrorText(result));
      // Only the key's existence matters here. Each value step opens the key again for itself, so
      // no handle is carried from one step to the next.
      RegCloseKey(open);
      return 0;
    }
    case ImportStep::Kind::DeleteKey: {
      LONG result = RegDeleteKeyW(step.key.root, step.key.subKey.c_str());
      // A key that is already absent is what the step wanted, so importing the same file twice
      // succeeds. The delete command, in contrast, reports a missing key.
      if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return Fail("cannot delete " + path + ": " + ErrorText(result));
      return 0;
    }
    case ImportStep::Kind::SetValue:
    case ImportStep::Kind::DeleteValue: {
      HKEY open;
      LONG result = RegOpenKeyExW(step.key.root, step.key.subKey.c_str(), 0, KEY_SET_VALUE, &open);
      if (result != ERROR_SUCCESS) return Fail("cannot open " + path + ": " + ErrorText(result));
      if (step.kind == ImportStep::Kind::SetValue)
        result = RegSetValueExW(open, step.name.c_str(), 0, step.type, step.data.data(),
                                static_cast<DWORD>(step.data.size()));
      else
        result = RegDeleteValueW(open, step.name.c_str());
      RegCloseKey(open);
      // Not finding the value is accepted only for a deletion, for the same reason as with
      // DeleteKey; for SetValue any error counts.
      if (result != ERROR_SUCCESS &&
          !(step.kind == ImportStep::Kind::DeleteValue && result == ERROR_FILE_NOT_FOUND))
        return Fail("cannot change a value of " + path + ": " + ErrorText(result));
      return 0;
    }
  }
  return 0;
}

// Reads and parses the complete input before it looks at the store, so a syntax error on the last
// line is found before the first change is made.
int Import(const std::string& file) {
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Binary mode passes the bytes on unchanged; ParseRegedit4 itself deals with a byte order mark
    // and with carriage returns.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("cannot read " + file + ": " + std::strerror(errno));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + file);
  }
  std::vector<ImportStep> steps;
  std::string error;
  if (!ParseRegedit4(text, steps, error)) return Fail(file + ": " + error + "; nothing was imported");
  int status = 0;
  if (!CheckStore(true, status)) return status;
  // The whole file or nothing: a step that fails undoes every one before it.
  ce::registry::Batch batch;
  // The batch reports through rc() whether it could begin; no step may run before that has been
  // checked, or it would not be covered by the batch.
  if (batch.rc() != SQLITE_OK)
    return Fail("cannot change the registry: " + std::string(sqlite3_errstr(batch.rc())) +
                "; nothing was imported");
  for (const ImportStep& step : steps)
    if (int failed = Apply(step)) {
      // Apply has already printed the reason; this adds what became of the file as a whole. The
      // return leaves without calling Commit.
      std::fprintf(stderr, "ce-reg: %s: nothing was imported\n", file.c_str());
      return failed;
    }
  // The changes count only once Commit succeeds, so its failure is reported as an import that did
  // nothing.
  if (int rc = batch.Commit(); rc != SQLITE_OK)
    return Fail("cannot change the registry: " + std::string(sqlite3_errstr(rc)) + "; nothing was imported");
  return 0;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the locale from the environment before any argument is converted or any message printed.
  std::setlocale(LC_ALL, "");
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int status = 0;
  KeyPath key;
  // Each command is matched together with its number of arguments, so a known command with too few
  // or too many falls through to Usage at the end.
  if (command == "query" && (args.size() == 1 || args.size() == 2)) {
    if (!ParseKey(args[0], key, status)) return status;
    return Query(key, args.size() == 2 ? Widen(args[1]) : std::u16string());
  }
  if (command == "set" && (args.size() == 2 || args.size() == 3)) {
    if (!ParseKey(args[0], key, status)) return status;
    // DATA is the last argument in both forms. "set KEY x" stores x as the default value; "set KEY
    // v x" stores x under the name v.
    return Set(key, args.size() == 3 ? Widen(args[1]) : std::u16string(), Widen(args.back()));
  }
  if (command == "delete" && (args.size() == 1 || args.size() == 2)) {
    if (!ParseKey(args[0], key, status)) return status;
    // The number of arguments decides, not whether VALUE is empty: "delete KEY" removes the key
    // with its subkeys, while "delete KEY \"\"" removes just its default value.
    return args.size() == 2 ? DeleteValue(key, Widen(args[1])) : DeleteKey(key);
  }
  if (command == "export" && args.size() <= 1) {
    std::vector<KeyPath> keys;
    if (args.empty()) {
      // These are full root names that ParseKeyPath must know, because its result is used without
      // a check. Their order is the order of the trees in the output.
      for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"})
        keys.push_back(*ParseKeyPath(root));
    } else {
      if (!ParseKey(args[0], key, status)) return status;
      keys.push_back(key);
    }
    return Export(keys);
  }
  if (command == "import" && args.size() == 1) return Import(args[0]);
  return Usage();
}
