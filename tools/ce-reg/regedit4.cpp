// Writing and reading the REGEDIT4 form. Strings are written as "text"
// only when that gives back the exact bytes (terminated once, no line
// break, no other 0); every other value is written as hex so that an
// import restores its type and bytes.
#include "tools/ce-reg/regedit4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/registry/names.h"

namespace ce::tools {
namespace {

// One unit more than the longest name, for the terminating 0.
constexpr DWORD kValueNameRoom = ce::registry::kMaxValueName + 1;

// Puts a backslash before each backslash and quote, so C:\a becomes "C:\\a"; ReadQuoted undoes it.
// Line breaks pass through as they are, so whatever goes into the file must be checked with
// HasLineBreak first.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The format is read line by line and has no escape for a line break inside quotes. Names that
// hold one are refused, and string data that holds one is written as hex.
bool HasLineBreak(std::u16string_view text) {
  return text.find(u'\n') != std::u16string_view::npos || text.find(u'\r') != std::u16string_view::npos;
}

// The text of a REG_SZ whose bytes are exactly that text and one 0 unit.
bool PlainString(const std::vector<std::uint8_t>& data, std::u16string& text) {
  // Empty or odd-sized data cannot be text with a terminator and goes out as hex. The smallest
  // data accepted is two zero bytes, which gives the empty string and is written as "".
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  text.resize(data.size() / 2);
  std::memcpy(text.data(), data.data(), data.size());
  if (text.back() != 0) return false;
  text.pop_back();
  // With the terminator removed, another 0 would end the text early for a reader, and ill-formed
  // UTF-16 would not survive the way through UTF-8. Each of these cases falls back to hex.
  return text.find(u'\0') == std::u16string::npos && !HasLineBreak(text) && ce::registry::IsWellFormed(text);
}

// Writes the bytes after `prefix`, which already holds the value's name, and breaks long lines
// with a backslash. ParseRegedit4 joins such lines again.
std::string HexData(const std::string& prefix, const std::vector<std::uint8_t>& data) {
  std::string out = prefix;
  // The name and type count towards the first line's length, so a long name leaves room for fewer
  // bytes.
  size_t lineLength = out.size();
  for (size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
    lineLength += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++lineLength;
      // Lines break only after a comma, and only when another byte follows, so the data never ends
      // in a backslash. A continuation line begins with 2 blanks and gains 3 characters a byte:
      // after 25 bytes it stands at 77 and is broken.
      if (lineLength > 76) {
        out += "\\\n  ";
        lineLength = 2;
      }
    }
  }
  return out;
}

// Picks the most readable form that still restores type and bytes. The default value is written as
// @, never as "", which the parser refuses.
std::string ValueLine(const std::u16string& name, DWORD type, const std::vector<std::uint8_t>& data) {
  std::string line = name.empty() ? "@=" : Quote(ToUtf8(name)) + "=";
  std::u16string text;
  if (type == REG_SZ && PlainString(data, text)) return line + Quote(ToUtf8(text));
  // A REG_DWORD of any other length cannot be expressed as dword: and goes out as hex(4): with the
  // bytes it has.
  if (type == REG_DWORD && data.size() == 4) {
    DWORD value = 0;
    std::memcpy(&value, data.data(), 4);
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x", value);
    return line + number;
  }
  if (type == REG_BINARY) return HexData(line + "hex:", data);
  char prefix[24];
  // The type number is written in hex and read back in hex by ParseData. It has at most 8 digits,
  // so the prefix fits with room to spare.
  std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
  return HexData(line + prefix, data);
}

// One value by index; false at the end, with `status` set on a failure.
bool NextValue(HKEY key, DWORD index, std::u16string& name, DWORD& type, std::vector<std::uint8_t>& data,
               LONG& status) {
  for (;;) {
    std::vector<WCHAR> nameBuffer(kValueNameRoom);
    // The call replaces the room given in `nameSize` with the length of the name it found, so it
    // must be set again before the second call below.
    DWORD nameSize = static_cast<DWORD>(nameBuffer.size());
    DWORD dataSize = 0;
    // Asks for the data size only; the second call fetches the data. A failure here includes the
    // normal end of the list, ERROR_NO_MORE_ITEMS, which the caller has to tell from a real error
    // by `status`.
    status = RegEnumValueW(key, index, nameBuffer.data(), &nameSize, nullptr, &type, nullptr, &dataSize);
    if (status != ERROR_SUCCESS) return false;
    data.assign(dataSize, 0);
    nameSize = static_cast<DWORD>(nameBuffer.size());
    status = RegEnumValueW(key, index, nameBuffer.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS) return false;
    data.resize(dataSize);
    // The length is passed along so that the name is taken at the length reported rather than up
    // to a 0.
    name.assign(nameBuffer.data(), nameSize);
    return true;
  }
}

// The names of the subkeys, in order; false with `status` on a failure.
bool SubkeyNames(HKEY key, std::vector<std::u16string>& names, LONG& status) {
  names.clear();
  for (DWORD i = 0;; ++i) {
    WCHAR child[256];
    // Reset on every turn, because the call overwrites it with the length of the name.
    DWORD size = 256;
    status = RegEnumKeyExW(key, i, child, &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(child, size);
  }
  // The loop can end only by a status other than success; running out of items is the one that
  // means the list is complete.
  return status == ERROR_NO_MORE_ITEMS;
}

// Compares names unit by unit while walking the list, without a lookup by name. ExportOneKey uses
// it to tell a name that is listed but cannot be looked up from a value that has gone.
bool ValueListed(HKEY key, const std::u16string& wanted) {
  std::u16string name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  LONG status = ERROR_SUCCESS;
  for (DWORD i = 0; NextValue(key, i, name, type, data, status); ++i)
    if (name == wanted) return true;
  return false;
}

std::string ErrorCode(LONG status) {
  return " (error " + std::to_string(status) + ")";
}

const char kUnreadable[] = " cannot be read back by its stored name (it is not valid text)";

// Owns an open key but has no destructor: whoever takes it off the list must close it, exactly
// once. Copying or moving the struct does not duplicate the handle.
struct PendingKey {
  HKEY key;
  std::u16string path;  // with the root's full name
};

// Writes one key and its values, and opens its subkeys for the caller.
bool ExportOneKey(const PendingKey& current, std::vector<PendingKey>& children, std::string& out,
                  std::string& error) {
  // Messages go through Narrow, while the text of the file goes through ToUtf8, because the parser
  // accepts nothing but UTF-8.
  const std::string shown = Narrow(current.path);
  out += "[" + ToUtf8(current.path) + "]\n";
  std::u16string name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  LONG status = ERROR_SUCCESS;
  for (DWORD i = 0; NextValue(current.key, i, name, type, data, status); ++i) {
    if (HasLineBreak(name)) {
      error = "the value name " + Quote(Narrow(name)) + " of " + shown + " holds a line break";
      return false;
    }
    // An import finds a value by its name: make sure this one does.
    DWORD size = 0;
    // Only the status matters here; the data is already in hand. If the name is not found, the
    // list is walked again: a value still listed cannot be reached by its name, and one no longer
    // listed was removed in the meantime and is written with the data read before.
    LONG found = RegQueryValueExW(current.key, name.c_str(), nullptr, nullptr, nullptr, &size);
    if (found == ERROR_FILE_NOT_FOUND && ValueListed(current.key, name)) {
      error = "the value " + Quote(Narrow(name)) + " of " + shown + kUnreadable;
      return false;
    }
    if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) {
      error = "cannot read the values of " + shown + ErrorCode(found);
      return false;
    }
    out += ValueLine(name, type, data) + "\n";
  }
  // The loop above ends in the same way for the end of the list and for an error; without this
  // check an error would pass for a complete key.
  if (status != ERROR_NO_MORE_ITEMS) {
    error = "cannot read the values of " + shown + ErrorCode(status);
    return false;
  }
  out += "\n";

  std::vector<std::u16string> names;
  // All names are collected before any subkey is opened.
  if (!SubkeyNames(current.key, names, status)) {
    error = "cannot read the keys below " + shown + ErrorCode(status);
    return false;
  }
  for (const std::u16string& child : names) {
    const std::u16string path = current.path + u"\\" + child;
    if (HasLineBreak(child)) {
      error = "the key name " + Quote(Narrow(child)) + " below " + shown + " cannot be written in REGEDIT4";
      return false;
    }
    HKEY sub;
    status = RegOpenKeyExW(current.key, child.c_str(), 0, KEY_READ, &sub);
    // The same question as with the values: a key still in a fresh list cannot be opened by its
    // own name and stops the export, while one that has gone is skipped.
    if (status == ERROR_FILE_NOT_FOUND) {
      std::vector<std::u16string> again;
      LONG listed = ERROR_SUCCESS;
      if (SubkeyNames(current.key, again, listed) &&
          std::find(again.begin(), again.end(), child) == again.end())
        continue;  // deleted meanwhile
      error = "the key " + Narrow(path) + kUnreadable;
      return false;
    }
    if (status != ERROR_SUCCESS) {
      error = "cannot open " + Narrow(path) + ErrorCode(status);
      return false;
    }
    // The handle now belongs to the caller. This holds on failure too: subkeys opened before an
    // error stay in `children`, and ExportTree closes them.
    children.push_back({sub, path});
  }
  return true;
}

// --- Reading -------------------------------------------------------------

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// A quoted string at `pos` (at its opening quote); `pos` ends after the
// closing one.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& text) {
  // On true, `pos` is where the caller goes on, to the '=' or to check that nothing follows. On
  // false, `pos` and `text` may have been changed and must not be used.
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
    }
    text += c;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "0a, ff" as the bytes 10 and 255; one digit is enough, and blanks around an item are
// allowed. An empty list is valid and gives no bytes, which matches what HexData writes for empty
// data.
bool ParseHexBytes(const std::string& list, std::vector<std::uint8_t>& data) {
  data.clear();
  std::string rest = Trim(list);
  if (rest.empty()) return true;
  size_t pos = 0;
  for (;;) {
    size_t comma = rest.find(',', pos);
    std::string item = Trim(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    // Two digits at most keep the value within a byte. An empty item comes from a doubled or
    // trailing comma and makes the whole list invalid.
    if (item.empty() || item.size() > 2) return false;
    int value = 0;
    for (char c : item) {
      int d = HexDigit(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    data.push_back(static_cast<std::uint8_t>(value));
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// Turns the part after '=' into the kind, type and bytes of `step`. The key and name are the
// caller's business; `why` is set only on false.
bool ParseData(const std::string& text, ImportStep& step, std::string& why) {
  if (text == "-") {
    step.kind = ImportStep::Kind::DeleteValue;
    return true;
  }
  step.kind = ImportStep::Kind::SetValue;
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string value;
    // Only blanks may follow the closing quote, so "a"b is an error rather than being read as a.
    if (!ReadQuoted(text, pos, value) || !Trim(text.substr(pos)).empty()) {
      why = "a string must be one quoted text";
      return false;
    }
    std::u16string wide = FromUtf8(value);
    // Adds the terminator that PlainString took off, so "ab" becomes 3 units, 6 bytes, as it was
    // stored.
    wide.push_back(0);
    step.type = REG_SZ;
    step.data.resize(wide.size() * 2);
    std::memcpy(step.data.data(), wide.data(), step.data.size());
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = Trim(text.substr(6));
    // Eight hex digits are exactly 32 bits, so the sum below cannot overflow. Fewer are fine:
    // dword:1f is 31.
    if (digits.empty() || digits.size() > 8) {
      why = "dword: wants 1 to 8 hex digits";
      return false;
    }
    DWORD value = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) {
        why = "dword: wants hex digits";
        return false;
      }
      value = value * 16 + static_cast<DWORD>(d);
    }
    step.type = REG_DWORD;
    step.data.resize(4);
    std::memcpy(step.data.data(), &value, 4);
    return true;
  }
  if (text.rfind("hex", 0) == 0) {
    size_t colon = text.find(':');
    // What stands between "hex" and the colon: nothing for plain binary data, or a type in
    // brackets such as (7).
    std::string kind = text.substr(3, colon == std::string::npos ? std::string::npos : colon - 3);
    if (colon == std::string::npos) {
      why = "hex data wants a ':'";
      return false;
    }
    step.type = REG_BINARY;
    if (!kind.empty()) {
      // Two brackets and 1 to 8 digits make 3 to 10 characters; the upper limit keeps the type
      // within 32 bits.
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' || kind.size() > 10) {
        why = "the type in hex(N) must be hex digits";
        return false;
      }
      DWORD type = 0;
      for (size_t i = 1; i + 1 < kind.size(); ++i) {
        int d = HexDigit(kind[i]);
        if (d < 0) {
          why = "the type in hex(N) must be hex digits";
          return false;
        }
        type = type * 16 + static_cast<DWORD>(d);
      }
      // The bytes are stored under this type just as listed, with no terminator added. That is how
      // a REG_SZ without a terminator, written as hex(1):, comes back unchanged.
      step.type = type;
    }
    if (!ParseHexBytes(text.substr(colon + 1), step.data)) {
      why = "hex data must be bytes like 0a,ff separated by commas";
      return false;
    }
    return true;
  }
  why = "the data must be \"text\", dword:, hex: or hex(N):, or - to delete";
  return false;
}

}  // namespace

// Adds the rule of the file format to those of the registry, whose function of the same name is
// called with its namespace. Both the set command and the parser come through here, so they refuse
// the same names.
bool CheckKeyPath(const std::u16string& subKey, std::string& why) {
  if (HasLineBreak(subKey)) {
    why = "a key name must not hold a line break";
    return false;
  }
  switch (ce::registry::CheckKeyPath(subKey.c_str())) {
    case ce::registry::NameFault::None:
      return true;
    case ce::registry::NameFault::TooLong:
      why = "a key name is longer than " + std::to_string(ce::registry::kMaxKeyName) + " characters";
      return false;
    // Leaves the switch for the general message below, which shows the path; a line break has
    // already been ruled out, so the message stays on one line.
    case ce::registry::NameFault::IllFormed:
      break;
  }
  why = "the key path \"" + Narrow(subKey) + "\" is not valid after its root";
  return false;
}

// The counterpart of CheckKeyPath for value names, with the same contract: `why` is set only when
// the result is false.
bool CheckValueName(const std::u16string& name, std::string& why) {
  if (HasLineBreak(name)) {
    why = "a value name must not hold a line break";
    return false;
  }
  switch (ce::registry::CheckValueName(name)) {
    case ce::registry::NameFault::None:
      return true;
    case ce::registry::NameFault::TooLong:
      why = "a value name is longer than " + std::to_string(ce::registry::kMaxValueName) + " characters";
      return false;
    case ce::registry::NameFault::IllFormed:
      break;
  }
  why = "the value name \"" + Narrow(name) + "\" is not valid text";
  return false;
}

// Appends the key and everything below it to `out`. On failure `out` may hold part of the tree, so
// the caller has to throw it away.
bool ExportTree(const KeyPath& key, std::string& out, std::string& error) {
  HKEY open;
  LONG status = RegOpenKeyExW(key.root, key.subKey.c_str(), 0, KEY_READ, &open);
  if (status != ERROR_SUCCESS) {
    error = status == ERROR_FILE_NOT_FOUND ? key.text + ": no such key"
                                           : "cannot open " + key.text + ErrorCode(status);
    return false;
  }
  const char* root = RootName(key.root);
  // Headings carry the root's full name, whichever short form the user typed.
  std::u16string path(root, root + std::strlen(root));
  if (!key.subKey.empty()) path += u"\\" + key.subKey;
  // Depth first, each key before its subkeys, in name order; a list of
  // keys still to write rather than recursion, so that no depth of the
  // tree can exhaust the stack.
  std::vector<PendingKey> pending{{open, path}};
  std::vector<PendingKey> children;
  bool ok = true;
  while (!pending.empty()) {
    PendingKey current = std::move(pending.back());
    pending.pop_back();
    children.clear();
    // After a failure the loop goes on without writing, just to close the keys that are still
    // waiting; leaving at once would leak their handles.
    if (ok) ok = ExportOneKey(current, children, out, error);
    RegCloseKey(current.key);
    // The list is taken from its end, so the children go in backwards: a, b, c are added as c, b,
    // a and a comes out next. Its own subkeys then land on top of b, which keeps each branch
    // together.
    pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                   std::make_move_iterator(children.rend()));
  }
  return ok;
}

// Works in two passes: it splits the text and checks every line's bytes, then turns the lines into
// steps in file order. It changes nothing in the registry. On false, `steps` may hold the part
// read so far and must not be applied.
bool ParseRegedit4(const std::string& text, std::vector<ImportStep>& steps, std::string& error) {
  std::vector<std::string> lines;
  // Skips a UTF-8 byte order mark, which would otherwise stick to the header and make it fail the
  // comparison.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // A newline at the very end closes the last line and does not start another empty one.
    if (end == std::string::npos || end + 1 == text.size()) break;
    start = end + 1;
  }
  // A NUL would cut a name short (and so name another key) on its way into
  // the registry; bytes that are not UTF-8 would change meaning with the
  // locale. Neither is taken anywhere in the file.
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    if (lines[n].find('\0') != std::string::npos) {
      error = where + "a NUL byte; nothing in a REGEDIT4 file may hold one";
      return false;
    }
    if (!IsUtf8(lines[n])) {
      error = where + "the text is not UTF-8";
      return false;
    }
  }

  bool header = false;
  std::optional<KeyPath> current;
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t number = n + 1;
    // Uses the number saved at the top of the loop, so an error in data spread over several lines
    // names the line where the value began, although `n` has moved on.
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == ';') continue;
    // Blank lines and comments may come before the header, but the first other line must be
    // exactly this word.
    if (!header) {
      if (line != "REGEDIT4") return fail("the file must begin with REGEDIT4");
      header = true;
      continue;
    }
    if (line[0] == '[') {
      // Searches from the end because a key name may itself hold a ']': in [HKCU\a]b] the key is
      // a]b.
      size_t close = line.rfind(']');
      if (close == std::string::npos || !Trim(line.substr(close + 1)).empty())
        return fail("a key must be written as [KEY]");
      std::string path = line.substr(1, close - 1);
      const bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      current = ParseKeyPath(FromUtf8(path));
      if (!current)
        return fail("unknown root in \"" + path +
                    "\"; use HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
      if (remove && current->subKey.empty()) return fail("a root key cannot be deleted");
      if (std::string why; !CheckKeyPath(current->subKey, why)) return fail(why);
      // Creating is a step of its own, so a key without values is restored too, and the key exists
      // before its first value is set.
      steps.push_back(ImportStep{
          remove ? ImportStep::Kind::DeleteKey : ImportStep::Kind::CreateKey, *current, {}, 0, {}});
      // Values under a deleted key have nowhere to go.
      if (remove) current.reset();
      continue;
    }
    if (!current) return fail("a value must follow a [KEY] line");
    // Each step carries its own copy of the key, so it can be applied without knowing the section
    // it came from.
    ImportStep step{ImportStep::Kind::SetValue, *current, {}, 0, {}};
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else {
      std::string name;
      if (!ReadQuoted(line, pos, name)) return fail("a value line must begin with @ or a quoted name");
      // Keeps one spelling for the default value, the same one ValueLine writes.
      if (name.empty()) return fail("write the default value as @");
      step.name = FromUtf8(name);
      if (std::string why; !CheckValueName(step.name, why)) return fail(why);
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail("'=' expected after the value name");
    std::string data = Trim(line.substr(pos + 1));
    // Only hex data may go on over several lines. A backslash inside a quoted string belongs to
    // its escapes and must not pull in the next line.
    if (data.rfind("hex", 0) == 0) {
      while (!data.empty() && data.back() == '\\') {
        data.pop_back();
        // Moves the outer loop's index, so the joined lines are not read again as lines of their
        // own. They are taken as they come: a comment or an empty line in between is not skipped.
        if (++n >= lines.size()) return fail("the data goes on past the end of the file");
        data += Trim(lines[n]);
      }
    }
    std::string why;
    if (!ParseData(data, step, why)) return fail(why);
    steps.push_back(std::move(step));
  }
  // Reached when the input held nothing but blank lines and comments, or no bytes at all.
  if (!header) {
    error = "the file is empty; it must begin with REGEDIT4";
    return false;
  }
  return true;
}

}  // namespace ce::tools
