// A central directory written again in memory, for a view that shows an
// archive's parts as one file: records at their places in that file, on
// its one disk, and the end records after them (Zip64 ones where a value
// needs them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ce::crtfile {

inline constexpr std::uint32_t kSigLocal = 0x04034b50;
inline constexpr std::uint32_t kSigCentral = 0x02014b50;
inline constexpr std::uint32_t kSigEnd = 0x06054b50;
inline constexpr std::uint32_t kSigZip64End = 0x06064b50;
inline constexpr std::uint32_t kSigZip64Locator = 0x07064b50;
inline constexpr std::uint32_t kSigDescriptor = 0x08074b50;
inline constexpr std::size_t kCentralFixed = 46;
inline constexpr std::size_t kLocalFixed = 30;
inline constexpr std::size_t kEndFixed = 22;
inline constexpr std::size_t kEndReach = 65535 + kEndFixed;  // how far back from the end the end record may start

std::uint64_t Le(const unsigned char* p, int n);

// A central record's values, its Zip64 ones applied.
struct CentralValues {
  unsigned madeBy = 20;
  unsigned needed = 20;
  unsigned flags = 0;
  unsigned method = 0;
  unsigned time = 0;
  unsigned date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t disk = 0;
  unsigned internalAttr = 0;
  std::uint32_t externalAttr = 0;
  std::uint64_t local = 0;
  const unsigned char* name = nullptr;
  std::size_t nameLen = 0;
  const unsigned char* extra = nullptr;  // the extra field as stored, Zip64 field included
  std::size_t extraLen = 0;
  const unsigned char* comment = nullptr;
  std::size_t commentLen = 0;
};

// Reads the record at p (avail bytes there): false when none starts there
// whole. *length is the record's bytes.
bool ParseCentral(const unsigned char* p, std::size_t avail, CentralValues* v, std::size_t* length);
// Applies a Zip64 extra field's values (those whose fixed fields say so;
// the local header's form gives both sizes always).
void ApplyZip64(const unsigned char* extra, std::size_t len, bool local, std::uint64_t* size,
                std::uint64_t* compressed, std::uint64_t* offset, std::uint64_t* disk);
// Appends the record on disk 0: the extra field as it was less its Zip64
// field, and a Zip64 field of its own where a value needs one. False when
// the extra field would not fit.
bool AppendCentral(std::vector<unsigned char>* out, const CentralValues& v);
// Appends the end records of a directory of `entries` records at `start`,
// `length` bytes long, ending where out ends, with the comment.
void AppendEnd(std::vector<unsigned char>* out, std::uint64_t entries, std::uint64_t start,
               std::uint64_t length, const unsigned char* comment, std::size_t commentLen);

}  // namespace ce::crtfile
