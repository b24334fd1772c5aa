// The device's table of top-level windows: each process writes its own list
// to CE_HOME/proc/N.windows under the table lock; readers skip the lists of
// slots whose owner is gone. FindWindowW (in the window core) searches it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/slots.h"

namespace ce::kernel {
namespace {

// Keeps this process's top-level windows in a list in memory and mirrors it to a file for its
// slot, so that other processes can search it. Publishing and unpublishing both go through Store,
// which changes the list and rewrites the whole file. A search tries the process's own list first,
// then the files of the other live slots in ascending order. The list has its own mutex, and the
// table lock is taken around writing and searching the files.
struct Entry {
  std::uint32_t hwnd = 0;
  std::u16string className;
  std::u16string title;
};

// The file is a magic word, then per window: handle, class length, class
// units, title length, title units; all native 32-bit or 16-bit words.
constexpr std::uint32_t kMagic = 0x31574C56;  // "VLW1"
// ReadFile gives up on anything larger, and ReadList then returns no entries at all.
constexpr size_t kMaxFileSize = 4 << 20;

struct OwnWindows {
  std::mutex mutex;
  std::vector<Entry> entries;
};

OwnWindows& Own() {
  static OwnWindows own;
  return own;
}

void PutWord(std::string& out, std::uint32_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The length counts UTF-16 units, not bytes: u"AB" takes 4 bytes of length and 4 of text.
void PutText(std::string& out, const std::u16string& text) {
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// pos_ never passes the end, so the subtractions below cannot wrap. The string is held by
// reference and must outlive the reader unchanged.
class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool Word(std::uint32_t& v) {
    if (data_.size() - pos_ < sizeof v) return false;
    std::memcpy(&v, data_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return true;
  }
  bool Text(std::u16string& text) {
    std::uint32_t n = 0;
    // The count comes from the file, so it is checked before resize. Dividing the bytes left
    // avoids a product that could overflow: with 6 bytes left, at most 3 units pass.
    if (!Word(n) || (data_.size() - pos_) / sizeof(char16_t) < n) return false;
    text.resize(n);
    std::memcpy(text.data(), data_.data() + pos_, n * sizeof(char16_t));
    pos_ += n * sizeof(char16_t);
    return true;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

bool ReadFile(const std::filesystem::path& path, std::string& data) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  data.clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > kMaxFileSize) return false;
  }
}

// A damaged list (its writer killed halfway) yields the entries before the
// damage.
std::vector<Entry> ReadList(UINT slot) {
  std::vector<Entry> entries;
  std::string data;
  if (!ReadFile(SlotFile(slot, ".windows"), data)) return entries;
  Reader in(data);
  std::uint32_t magic = 0;
  if (!in.Word(magic) || magic != kMagic) return entries;
  while (!in.AtEnd()) {
    Entry e;
    if (!in.Word(e.hwnd) || !in.Text(e.className) || !in.Text(e.title)) break;
    // Reached only when all three parts were read, so a cut-off record is never returned half
    // filled.
    entries.push_back(std::move(e));
  }
  return entries;
}

// Call with the table lock held exclusively.
void WriteOwnList(UINT slot, const std::vector<Entry>& entries) {
  // An empty list still writes the magic word, which reads back as no entries.
  std::string out;
  PutWord(out, kMagic);
  for (const Entry& e : entries) {
    PutWord(out, e.hwnd);
    PutText(out, e.className);
    PutText(out, e.title);
  }
  UniqueFd fd(::open(SlotFile(slot, ".windows").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A null pointer matches anything, an empty string only an empty text.
bool Matches(const Entry& e, const char16_t* className, const char16_t* title) {
  return (!className || e.className == className) && (!title || e.title == title);
}

// A null className means removal, and title is then not read. A listed window is changed in place
// and a new one goes to the end, so searches meet windows in the order they were first published.
void Store(HWND hwnd, const std::u16string* className, const std::u16string* title) {
  const UINT slot = ProcessSlot();
  // The table lock first, then the list: the order every caller keeps.
  std::optional<TableLock> table;
  // Without a slot there is no file, and only the list in memory changes.
  if (slot != 0) table.emplace(true);
  OwnWindows& own = Own();
  std::lock_guard guard(own.mutex);
  // Bit 0 is cleared for storing and removing alike: 0x1235 and 0x1234 name one entry.
  const std::uint32_t value = hwnd.value() & ~1u;
  auto it = own.entries.begin();
  while (it != own.entries.end() && it->hwnd != value) ++it;
  if (className) {
    if (it == own.entries.end()) it = own.entries.insert(it, Entry{value, {}, {}});
    it->className = *className;
    it->title = *title;
  } else if (it != own.entries.end()) {
    own.entries.erase(it);
  } else {
    return;
  }
  if (table && table->held()) WriteOwnList(slot, own.entries);
}

}  // namespace

void PublishWindow(HWND hwnd, const std::u16string& className, const std::u16string& title) {
  Store(hwnd, &className, &title);
}

void UnpublishWindow(HWND hwnd) {
  Store(hwnd, nullptr, nullptr);
}

std::optional<HWND> FindDeviceWindow(const char16_t* className, const char16_t* title) {
  const UINT ownSlot = ProcessSlot();
  {
    // This mutex is released before the table lock is taken below; holding both in this order
    // would reverse Store's and could deadlock.
    OwnWindows& own = Own();
    std::lock_guard guard(own.mutex);
    for (const Entry& e : own.entries)
      if (Matches(e, className, title)) return HWND(e.hwnd);
  }
  TableLock table(false);
  if (!table.held()) return std::nullopt;
  std::error_code ec;
  std::vector<UINT> slots;
  for (const auto& item : std::filesystem::directory_iterator(SlotFolder(), ec)) {
    const std::string name = item.path().filename().native();
    UINT slot = 0;
    // For 12.windows this parses 12 and leaves end at the suffix, which must match exactly.
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), slot);
    if (err != std::errc() || std::string_view(end) != ".windows") continue;
    if (slot != ownSlot) slots.push_back(slot);
  }
  // Directory order is unspecified; sorting lets the lowest slot win when several match.
  std::sort(slots.begin(), slots.end());
  for (UINT slot : slots) {
    if (!SlotIsLive(slot)) continue;
    for (const Entry& e : ReadList(slot))
      if (Matches(e, className, title)) return HWND(e.hwnd);
  }
  return std::nullopt;
}

bool SlotListsWindow(UINT slot, std::uint32_t hwnd) {
  if (slot == ProcessSlot()) {
    OwnWindows& own = Own();
    std::lock_guard guard(own.mutex);
    for (const Entry& e : own.entries)
      if (e.hwnd == hwnd) return true;
    return false;
  }
  for (const Entry& e : ReadList(slot))
    if (e.hwnd == hwnd) return true;
  return false;
}

}  // namespace ce::kernel
