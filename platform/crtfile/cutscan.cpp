#include "platform/crtfile/cutscan.h"

#include <algorithm>

namespace ce::crtfile {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kOverlap = 32;  // a descriptor and the next signature, read with each chunk
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// Where the next local header starts at or after `from`, or false.
bool FindLocal(const ArchiveView& file, std::uint64_t from, std::uint64_t size, std::uint64_t* at) {
  std::vector<unsigned char> buf(kChunk + 4);
  for (std::uint64_t q = from; q + 4 <= size; q += kChunk) {
    const ssize_t got = file.pread(buf.data(), buf.size(), q);
    if (got < 4) return false;
    for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(got) && i < kChunk; ++i) {
      if (Le(buf.data() + i, 4) == kSigLocal) {
        *at = q + i;
        return true;
      }
    }
  }
  return false;
}

struct Descriptor {
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t end = 0;  // where the descriptor ends
};

bool IsHeaderSig(std::uint64_t sig) {
  return sig == kSigLocal || sig == kSigCentral || sig == kSigEnd;
}

// A descriptor at p (avail bytes there) for data of `distance` bytes: with
// its signature (its compressed size then says the distance), or without
// one (then a header's signature must follow it, as nothing else tells it
// from data).
bool DescriptorAt(const unsigned char* p, std::size_t avail, std::uint64_t distance, bool zip64, std::uint64_t at,
                  Descriptor* d) {
  const std::size_t wide = zip64 ? 8 : 4;
  const std::size_t body = 4 + 2 * wide;
  if (avail >= 4 + body && Le(p, 4) == kSigDescriptor && Le(p + 8, static_cast<int>(wide)) == distance) {
    d->crc = static_cast<std::uint32_t>(Le(p + 4, 4));
    d->compressed = distance;
    d->size = Le(p + 8 + wide, static_cast<int>(wide));
    d->end = at + 4 + body;
    return true;
  }
  if (avail >= body + 4 && Le(p + 4, static_cast<int>(wide)) == distance && IsHeaderSig(Le(p + body, 4))) {
    d->crc = static_cast<std::uint32_t>(Le(p, 4));
    d->compressed = distance;
    d->size = Le(p + 4 + wide, static_cast<int>(wide));
    d->end = at + body;
    return true;
  }
  return false;
}

// The data descriptor of data starting at `data`: first where the local
// header's compressed size puts it, when it gives one, else the first
// place after the data whose descriptor counts the bytes before it.
bool FindDescriptor(const ArchiveView& file, std::uint64_t data, std::uint64_t size, std::uint64_t hinted,
                    bool zip64, Descriptor* d) {
  std::vector<unsigned char> buf(kChunk + kOverlap);
  if (hinted > 0 && hinted <= size - data) {
    const ssize_t got = file.pread(buf.data(), kOverlap, data + hinted);
    if (got > 0 && DescriptorAt(buf.data(), static_cast<std::size_t>(got), hinted, zip64, data + hinted, d))
      return true;
  }
  for (std::uint64_t q = data; q < size; q += kChunk) {
    const ssize_t got = file.pread(buf.data(), buf.size(), q);
    if (got <= 0) return false;
    const std::size_t n = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < n && i < kChunk; ++i)
      if (DescriptorAt(buf.data() + i, n - i, q + i - data, zip64, q + i, d)) return true;
  }
  return false;
}

// The entry whose local header is at `at`, when it is whole; *next is
// where the one after it would start.
bool ReadEntry(const ArchiveView& file, std::uint64_t at, std::uint64_t size, FoundEntry* e, std::uint64_t* next) {
  unsigned char h[kLocalFixed];
  if (size - at < kLocalFixed || !ReadExactly(file, h, sizeof h, at) || Le(h, 4) != kSigLocal) return false;
  const std::size_t nameLen = static_cast<std::size_t>(Le(h + 26, 2));
  const std::size_t extraLen = static_cast<std::size_t>(Le(h + 28, 2));
  const std::uint64_t data = at + kLocalFixed + nameLen + extraLen;
  if (data > size) return false;
  e->name.resize(nameLen);
  e->extra.resize(extraLen);
  if (!ReadExactly(file, e->name.data(), nameLen, at + kLocalFixed) ||
      !ReadExactly(file, e->extra.data(), extraLen, at + kLocalFixed + nameLen))
    return false;
  CentralValues& v = e->values;
  v = CentralValues();
  v.needed = static_cast<unsigned>(Le(h + 4, 2));
  v.flags = static_cast<unsigned>(Le(h + 6, 2));
  v.method = static_cast<unsigned>(Le(h + 8, 2));
  v.time = static_cast<unsigned>(Le(h + 10, 2));
  v.date = static_cast<unsigned>(Le(h + 12, 2));
  v.crc = static_cast<std::uint32_t>(Le(h + 14, 4));
  v.compressed = Le(h + 18, 4);
  v.size = Le(h + 22, 4);
  const bool zip64 = v.compressed == kMax32 || v.size == kMax32;
  if (zip64) ApplyZip64(e->extra.data(), extraLen, true, &v.size, &v.compressed, nullptr, nullptr);
  v.local = at;
  v.name = e->name.data();
  v.nameLen = nameLen;
  v.extra = e->extra.data();
  v.extraLen = extraLen;
  // A folder, by its name's last character ('/' or '\').
  if (nameLen > 0 && (e->name.back() == '/' || e->name.back() == '\\')) v.externalAttr = 0x10;
  if (v.flags & 0x0008) {
    Descriptor d;
    if (!FindDescriptor(file, data, size, v.compressed == kMax32 ? 0 : v.compressed, zip64, &d)) return false;
    v.crc = d.crc;
    v.compressed = d.compressed;
    v.size = d.size;
    *next = d.end;
    return true;
  }
  if (v.compressed > size - data) return false;
  *next = data + v.compressed;
  return true;
}

}  // namespace

std::vector<FoundEntry> ScanLocalHeaders(const ArchiveView& file) {
  std::vector<FoundEntry> found;
  std::uint64_t size = 0;
  std::uint64_t at = 0;
  if (!file.size(&size) || !FindLocal(file, 0, size, &at)) return found;
  std::vector<unsigned char> scratch;
  for (;;) {
    FoundEntry e;
    std::uint64_t next = 0;
    if (!ReadEntry(file, at, size, &e, &next)) break;
    at = next;
    // One whose record would not fit (an extra field at its limit, and a
    // Zip64 field to add) is passed over, so that every entry found has its
    // record, in the same order.
    scratch.clear();
    if (!AppendCentral(&scratch, e.values)) continue;
    found.push_back(std::move(e));
    // Pointers into the entry's own buffers move with them.
    FoundEntry& last = found.back();
    last.values.name = last.name.data();
    last.values.extra = last.extra.data();
  }
  return found;
}

std::shared_ptr<ArchiveView> ViewWithDirectory(OwnedFd fd, std::uint64_t size,
                                               const std::vector<FoundEntry>& entries,
                                               const std::vector<bool>& keep) {
  std::vector<unsigned char> directory;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!keep.empty() && (i >= keep.size() || !keep[i])) continue;
    if (AppendCentral(&directory, entries[i].values)) count++;  // always, as the scan checked
  }
  const std::uint64_t length = directory.size();
  AppendEnd(&directory, count, size, length, nullptr, 0);
  std::vector<OwnedFd> parts;
  parts.push_back(std::move(fd));
  return std::make_shared<ArchiveView>(std::move(parts), std::vector<std::uint64_t>{size}, size,
                                       std::move(directory));
}

}  // namespace ce::crtfile
