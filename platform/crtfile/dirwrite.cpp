/*
 * Reads and writes the records of a ZIP central directory as little-endian bytes in memory.
 * ParseCentral turns one record into CentralValues, with Zip64 values put in place by ApplyZip64,
 * and AppendCentral writes such values back with a Zip64 field made afresh. A directory is built
 * by one AppendCentral for each entry and then AppendEnd, which is given the length of the records
 * as measured before it adds its own bytes.
 */
#include "platform/crtfile/dirwrite.h"

namespace ce::crtfile {
namespace {

void Put(std::vector<unsigned char>* out, std::uint64_t value, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBytes(std::vector<unsigned char>* out, const unsigned char* p, std::size_t n) {
  if (n > 0) out->insert(out->end(), p, p + n);
}

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;

}  // namespace

// Starts from the last byte, which is the highest: the bytes 34 12 give 0x1234. n is at most 8.
std::uint64_t Le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  while (n-- > 0) v = (v << 8) | p[n];
  return v;
}

// In a central record the field holds only the values whose own place is all ones, in a fixed
// order, so each one present must be taken to reach the next. With size and offset marked and
// compressed at 500, its 16 bytes are the size and then the offset. For a local header both sizes
// are taken, marked or not.
void ApplyZip64(const unsigned char* extra, std::size_t len, bool local, std::uint64_t* size,
                std::uint64_t* compressed, std::uint64_t* offset, std::uint64_t* disk) {
  std::size_t at = 0;
  while (at + 4 <= len) {
    const unsigned id = static_cast<unsigned>(Le(extra + at, 2));
    const std::size_t n = static_cast<std::size_t>(Le(extra + at + 2, 2));
    // A field said to run past the end stops the walk and leaves the values as they were.
    if (at + 4 + n > len) return;
    if (id == 1) {
      const unsigned char* p = extra + at + 4;
      std::size_t left = n;
      auto take = [&](std::uint64_t* v, int width, bool wanted) {
        if (!wanted || v == nullptr) return;
        if (left < static_cast<std::size_t>(width)) return;
        *v = Le(p, width);
        p += width;
        left -= static_cast<std::size_t>(width);
      };
      take(size, 8, local || *size == kMax32);
      take(compressed, 8, local || *compressed == kMax32);
      if (!local) {
        take(offset, 8, offset && *offset == kMax32);
        take(disk, 4, disk && *disk == kMax16);
      }
      return;
    }
    at += 4 + n;
  }
}

// name, extra and comment point into p's buffer, which must outlive their use through v. On false
// neither v nor length has been changed.
bool ParseCentral(const unsigned char* p, std::size_t avail, CentralValues* v, std::size_t* length) {
  if (avail < kCentralFixed || Le(p, 4) != kSigCentral) return false;
  const std::size_t nameLen = static_cast<std::size_t>(Le(p + 28, 2));
  const std::size_t extraLen = static_cast<std::size_t>(Le(p + 30, 2));
  const std::size_t commentLen = static_cast<std::size_t>(Le(p + 32, 2));
  const std::size_t total = kCentralFixed + nameLen + extraLen + commentLen;
  if (total > avail) return false;
  v->madeBy = static_cast<unsigned>(Le(p + 4, 2));
  v->needed = static_cast<unsigned>(Le(p + 6, 2));
  v->flags = static_cast<unsigned>(Le(p + 8, 2));
  v->method = static_cast<unsigned>(Le(p + 10, 2));
  v->time = static_cast<unsigned>(Le(p + 12, 2));
  v->date = static_cast<unsigned>(Le(p + 14, 2));
  v->crc = static_cast<std::uint32_t>(Le(p + 16, 4));
  v->compressed = Le(p + 20, 4);
  v->size = Le(p + 24, 4);
  v->disk = Le(p + 34, 2);
  v->internalAttr = static_cast<unsigned>(Le(p + 36, 2));
  v->externalAttr = static_cast<std::uint32_t>(Le(p + 38, 4));
  v->local = Le(p + 42, 4);
  v->name = p + kCentralFixed;
  v->nameLen = nameLen;
  v->extra = v->name + nameLen;
  v->extraLen = extraLen;
  v->comment = v->extra + extraLen;
  v->commentLen = commentLen;
  ApplyZip64(v->extra, extraLen, false, &v->size, &v->compressed, &v->local, &v->disk);
  *length = total;
  return true;
}

bool AppendCentral(std::vector<unsigned char>* out, const CentralValues& v) {
  // The extra field without its Zip64 field (or a field cut short, kept
  // as it came: it is not ours to mend).
  std::vector<unsigned char> extra;
  std::size_t at = 0;
  while (at + 4 <= v.extraLen) {
    const std::size_t n = static_cast<std::size_t>(Le(v.extra + at + 2, 2));
    if (at + 4 + n > v.extraLen) break;
    if (Le(v.extra + at, 2) != 1) PutBytes(&extra, v.extra + at, 4 + n);
    at += 4 + n;
  }
  if (at < v.extraLen) PutBytes(&extra, v.extra + at, v.extraLen - at);
  std::vector<unsigned char> zip64;
  // The order is the one ApplyZip64 reads. A value of exactly 0xFFFFFFFF goes here too, since in
  // the 32-bit place that number only says to look here.
  if (v.size >= kMax32) Put(&zip64, v.size, 8);
  if (v.compressed >= kMax32) Put(&zip64, v.compressed, 8);
  if (v.local >= kMax32) Put(&zip64, v.local, 8);
  if (!zip64.empty()) {
    Put(&extra, 1, 2);
    Put(&extra, zip64.size(), 2);
    PutBytes(&extra, zip64.data(), zip64.size());
  }
  // Nothing has been written to out yet, so a refused record leaves the directory as it was.
  if (extra.size() > kMax16) return false;
  Put(out, kSigCentral, 4);
  Put(out, v.madeBy, 2);
  // Zip64 needs version 4.5, written as 45: a 20 becomes 45, a 63 stays.
  Put(out, zip64.empty() || v.needed >= 45 ? v.needed : 45, 2);
  Put(out, v.flags, 2);
  Put(out, v.method, 2);
  Put(out, v.time, 2);
  Put(out, v.date, 2);
  Put(out, v.crc, 4);
  Put(out, v.compressed >= kMax32 ? kMax32 : v.compressed, 4);
  Put(out, v.size >= kMax32 ? kMax32 : v.size, 4);
  Put(out, v.nameLen, 2);
  Put(out, extra.size(), 2);
  Put(out, v.commentLen, 2);
  Put(out, 0, 2);  // the disk: the view has one
  Put(out, v.internalAttr, 2);
  Put(out, v.externalAttr, 4);
  Put(out, v.local >= kMax32 ? kMax32 : v.local, 4);
  PutBytes(out, v.name, v.nameLen);
  PutBytes(out, extra.data(), extra.size());
  PutBytes(out, v.comment, v.commentLen);
  return true;
}

void AppendEnd(std::vector<unsigned char>* out, std::uint64_t entries, std::uint64_t start,
               std::uint64_t length, const unsigned char* comment, std::size_t commentLen) {
  const bool zip64 = entries >= kMax16 || start >= kMax32 || length >= kMax32;
  if (zip64) {
    // The Zip64 end record comes right after the directory, and the locator below points to it:
    // start 5000 and length 300 give 5300.
    const std::uint64_t at = start + length;
    Put(out, kSigZip64End, 4);
    // The bytes of this record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put(out, 44, 8);
    Put(out, 45, 2);
    Put(out, 45, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, entries, 8);
    Put(out, entries, 8);
    Put(out, length, 8);
    Put(out, start, 8);
    Put(out, kSigZip64Locator, 4);
    Put(out, 0, 4);
    Put(out, at, 8);
    Put(out, 1, 4);
  }
  Put(out, kSigEnd, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, entries >= kMax16 ? kMax16 : entries, 2);
  Put(out, entries >= kMax16 ? kMax16 : entries, 2);
  Put(out, length >= kMax32 ? kMax32 : length, 4);
  Put(out, start >= kMax32 ? kMax32 : start, 4);
  // Cut here so that the two-byte length and the bytes written after it agree.
  if (commentLen > kMax16) commentLen = kMax16;
  Put(out, commentLen, 2);
  PutBytes(out, comment, commentLen);
}

}  // namespace ce::crtfile
