#include "platform/crtfile/splitset.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/crtfile/dirwrite.h"

namespace ce::crtfile {
namespace {

constexpr unsigned kMostParts = 65535;

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A 7-Zip volume's name: a dot, then three digits or more, at the end.
bool VolumeNumber(const std::string& path, std::string* prefix, unsigned long* number) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.size() - dot - 1 < 3 || path.size() - dot - 1 > 6) return false;
  if (path.find('/', dot) != std::string::npos) return false;
  unsigned long n = 0;
  for (std::size_t i = dot + 1; i < path.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return false;
    n = n * 10 + static_cast<unsigned long>(path[i] - '0');
  }
  if (n == 0) return false;
  *prefix = path.substr(0, dot + 1);
  *number = n;
  return true;
}

std::string VolumeName(const std::string& prefix, unsigned long n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03lu", n);
  return prefix + digits;
}

// The last end record in the final kEndReach bytes of a view of `size`
// bytes: its place, or false.
bool FindEnd(const ArchiveView& view, std::uint64_t size, std::vector<unsigned char>* tail,
             std::uint64_t* tailStart, std::size_t* at) {
  *tailStart = size > kEndReach ? size - kEndReach : 0;
  tail->resize(static_cast<std::size_t>(size - *tailStart));
  if (!ReadExactly(view, tail->data(), tail->size(), *tailStart)) return false;
  for (std::size_t i = tail->size() >= kEndFixed ? tail->size() - kEndFixed + 1 : 0; i-- > 0;) {
    if (Le(tail->data() + i, 4) == kSigEnd) {
      *at = i;
      return true;
    }
  }
  return false;
}

SplitSet FindVolumes(const std::string& prefix, unsigned long number) {
  SplitSet set;
  set.isSet = true;
  for (unsigned long n = 1; n <= kMostParts; ++n) {
    std::string name = VolumeName(prefix, n);
    FileId id;
    if (!StatFileId(name, &id)) {
      // Parts stop at the first one missing after the one opened.
      if (n <= number) set.missing = BaseName(name);
      break;
    }
    set.parts.push_back(std::move(name));
  }
  return set;
}

// Info-ZIP's parts of the set whose last part is `path` (its end record
// names its disk: the parts before it are .z01 to .zNN).
SplitSet FindZipParts(const std::string& path) {
  SplitSet set;
  OwnedFd fd = OpenRegularFile(path);
  if (fd.get() < 0) return set;
  ArchiveView view(std::move(fd));
  std::uint64_t size = 0;
  std::vector<unsigned char> tail;
  std::uint64_t tailStart = 0;
  std::size_t at = 0;
  if (!view.size(&size) || !FindEnd(view, size, &tail, &tailStart, &at)) return set;
  std::uint64_t disk = Le(tail.data() + at + 4, 2);
  const std::uint64_t cdDisk = Le(tail.data() + at + 6, 2);
  if (disk == 0xFFFF && at >= 20 && Le(tail.data() + at - 20, 4) == kSigZip64Locator) {
    const std::uint64_t disks = Le(tail.data() + at - 20 + 16, 4);
    disk = disks > 0 ? disks - 1 : 0;
  }
  if ((disk == 0 && cdDisk == 0) || disk == 0xFFFF || disk > kMostParts) return set;
  set.isSet = true;
  const std::string stem = path.substr(0, path.size() - 3);  // up to the dot and the z
  const char z = path[path.size() - 3];
  for (std::uint64_t n = 1; n <= disk; ++n) {
    char ext[16];
    std::snprintf(ext, sizeof ext, "%c%02u", z, static_cast<unsigned>(n));
    std::string name = stem + ext;
    FileId id;
    if (!StatFileId(name, &id)) {
      set.missing = BaseName(name);
      return set;
    }
    set.parts.push_back(std::move(name));
  }
  set.parts.push_back(path);
  return set;
}

bool EndsWithZip(const std::string& path) {
  if (path.size() < 5) return false;
  const char* ext = path.c_str() + path.size() - 4;
  return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'z' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'i' &&
         std::tolower(static_cast<unsigned char>(ext[3])) == 'p';
}

// The set's directory written again: from the end record of the whole
// (the last part's), the directory is found at its disk's start plus its
// offset, and each record's local offset moved by its own disk's start.
bool RewriteDirectory(const ArchiveView& joined, const std::vector<std::uint64_t>& bases, std::uint64_t size,
                      std::uint64_t* dataEnd, std::vector<unsigned char>* out) {
  std::vector<unsigned char> tail;
  std::uint64_t tailStart = 0;
  std::size_t at = 0;
  if (!FindEnd(joined, size, &tail, &tailStart, &at)) return false;
  const unsigned char* end = tail.data() + at;
  std::uint64_t cdDisk = Le(end + 6, 2);
  std::uint64_t entries = Le(end + 10, 2);
  std::uint64_t cdLength = Le(end + 12, 4);
  std::uint64_t cdOffset = Le(end + 16, 4);
  const std::size_t commentLen = std::min<std::size_t>(static_cast<std::size_t>(Le(end + 20, 2)),
                                                       tail.size() - at - kEndFixed);
  const unsigned char* comment = end + kEndFixed;
  if (at >= 20 && Le(end - 20, 4) == kSigZip64Locator) {
    const std::uint64_t locDisk = Le(end - 20 + 4, 4);
    const std::uint64_t locAt = Le(end - 20 + 8, 8);
    unsigned char z64[56];
    if (locDisk < bases.size() - 1 && ReadExactly(joined, z64, sizeof z64, bases[locDisk] + locAt) &&
        Le(z64, 4) == kSigZip64End) {
      cdDisk = Le(z64 + 20, 4);
      entries = Le(z64 + 32, 8);
      cdLength = Le(z64 + 40, 8);
      cdOffset = Le(z64 + 48, 8);
    }
  }
  if (cdDisk >= bases.size() - 1) return false;
  const std::uint64_t cdStart = bases[cdDisk] + cdOffset;
  if (cdStart > size || cdLength > size - cdStart) return false;
  std::vector<unsigned char> cd(static_cast<std::size_t>(cdLength));
  if (!ReadExactly(joined, cd.data(), cd.size(), cdStart)) return false;
  std::size_t pos = 0;
  CentralValues v;
  std::size_t length = 0;
  // Records up to the first that cannot be read: the end record's count,
  // kept as it is, then tells the listing the rest is damaged.
  while (ParseCentral(cd.data() + pos, cd.size() - pos, &v, &length)) {
    if (v.disk >= bases.size() - 1) break;
    v.local += bases[v.disk];
    if (!AppendCentral(out, v)) break;
    pos += length;
  }
  const std::uint64_t written = out->size();
  AppendEnd(out, entries, cdStart, written, comment, commentLen);
  *dataEnd = cdStart;
  return true;
}

}  // namespace

SplitSet FindSplitSet(const std::string& path) {
  std::string prefix;
  unsigned long number = 0;
  if (VolumeNumber(path, &prefix, &number)) return FindVolumes(prefix, number);
  if (EndsWithZip(path)) return FindZipParts(path);
  return SplitSet();
}

std::shared_ptr<ArchiveView> OpenSplitView(const SplitSet& set, std::string* missing) {
  missing->clear();
  if (!set.missing.empty()) {
    *missing = set.missing;
    return nullptr;
  }
  std::vector<OwnedFd> fds;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint64_t> bases;
  std::uint64_t total = 0;
  for (const std::string& part : set.parts) {
    OwnedFd fd = OpenRegularFile(part);
    FileId id;
    if (fd.get() < 0 || !StatFileId(fd.get(), &id)) {
      *missing = BaseName(part);
      return nullptr;
    }
    bases.push_back(total);
    total += id.size;
    sizes.push_back(id.size);
    fds.push_back(std::move(fd));
  }
  bases.push_back(total);
  const bool zipSet = EndsWithZip(set.parts.back());
  auto joined = std::make_shared<ArchiveView>(std::move(fds), sizes, total, std::vector<unsigned char>());
  std::vector<unsigned char> tail;
  std::uint64_t tailStart = 0;
  std::size_t at = 0;
  if (!zipSet) {
    // Volumes that end without an end record lack their last part.
    if (!FindEnd(*joined, total, &tail, &tailStart, &at)) {
      std::string prefix;
      unsigned long number = 0;
      if (VolumeNumber(set.parts.back(), &prefix, &number)) *missing = BaseName(VolumeName(prefix, number + 1));
      return nullptr;
    }
    return joined;
  }
  std::vector<unsigned char> directory;
  std::uint64_t dataEnd = 0;
  if (!RewriteDirectory(*joined, bases, total, &dataEnd, &directory)) return nullptr;
  joined->cut(dataEnd, std::move(directory));
  return joined;
}

}  // namespace ce::crtfile
