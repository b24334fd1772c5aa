// Archives for tests, made at test time: real ones through minizip's zip
// interface, and hand-built byte images for sizes and damage that a real
// writer cannot produce cheaply (4 GiB entries, Zip64 fields, broken
// records). Also a temporary folder that removes itself.
#pragma once

#include <minizip/zip.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vl::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ZipEntry {
  std::string name;  // a trailing '/' makes a folder entry
  std::string data;
  bool deflate = false;  // stored otherwise
  int level = 9;         // the deflate level
};

// Writes a real archive with minizip, entries stored in the given order.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     e.deflate ? Z_DEFLATED : 0, e.deflate ? e.level : 0, 0) == ZIP_OK;
    ok = ok && (e.data.empty() ||
                zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK);
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// `count` entries part0.bin, part1.bin... of `size` zeros, which deflate to
// almost nothing: a small archive that takes a while to extract.
inline bool WriteLargeArchive(const std::string& path, int count, size_t size) {
  const std::string zeros(size, '\0');
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    zip_fileinfo info{};
    std::string name = "part" + std::to_string(i) + ".bin";
    ok = ok && zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1) ==
                   ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, zeros.data(), static_cast<unsigned>(zeros.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A central-directory record as it will be written; no data follows the
// local headers, so the sizes are whatever the test claims.
struct RawEntry {
  std::string name;
  std::uint32_t uncompressed = 0;
  std::uint32_t compressed = 0;
  std::string extra;        // central-directory extra field, as bytes
  std::uint16_t flags = 0;  // general-purpose bits (bit 11: the name is UTF-8)
};

inline void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put64(std::string& s, std::uint64_t v) {
  Put32(s, static_cast<std::uint32_t>(v));
  Put32(s, static_cast<std::uint32_t>(v >> 32));
}

// The Zip64 extended-information extra field holding an uncompressed size
// (and a compressed size when `withCompressed`).
inline std::string Zip64Extra(std::uint64_t uncompressed, bool withCompressed = false,
                              std::uint64_t compressed = 0) {
  std::string s;
  Put16(s, 0x0001);
  Put16(s, withCompressed ? 16 : 8);
  Put64(s, uncompressed);
  if (withCompressed) Put64(s, compressed);
  return s;
}

// The end-of-central-directory record, for `count` records written from
// `directory` up to the end of `s`.
inline void PutEndRecord(std::string& s, size_t count, size_t directory) {
  const size_t size = s.size() - directory;
  Put32(s, 0x06054b50);
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<std::uint32_t>(count));
  Put16(s, static_cast<std::uint32_t>(count));
  Put32(s, static_cast<std::uint32_t>(size));
  Put32(s, static_cast<std::uint32_t>(directory));
  Put16(s, 0);
}

// Offsets of each entry's central-directory record in a built image.
struct RawImage {
  std::string bytes;
  std::vector<size_t> records;
  size_t directory = 0;
};

inline RawImage BuildRawZip(const std::vector<RawEntry>& entries) {
  RawImage img;
  std::vector<std::uint32_t> local;
  for (const RawEntry& e : entries) {
    local.push_back(static_cast<std::uint32_t>(img.bytes.size()));
    std::string& s = img.bytes;
    Put32(s, 0x04034b50);
    Put16(s, 20);  // version needed
    Put16(s, e.flags);
    Put16(s, 0);     // stored
    Put16(s, 0);     // time
    Put16(s, 0x21);  // date
    Put32(s, 0);     // crc
    Put32(s, e.compressed);
    Put32(s, e.uncompressed);
    Put16(s, static_cast<std::uint32_t>(e.name.size()));
    Put16(s, 0);
    s += e.name;
  }
  img.directory = img.bytes.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    std::string& s = img.bytes;
    img.records.push_back(s.size());
    Put32(s, 0x02014b50);
    Put16(s, 45);  // made by
    Put16(s, 20);  // version needed
    Put16(s, e.flags);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, 0x21);
    Put32(s, 0);
    Put32(s, e.compressed);
    Put32(s, e.uncompressed);
    Put16(s, static_cast<std::uint32_t>(e.name.size()));
    Put16(s, static_cast<std::uint32_t>(e.extra.size()));
    Put16(s, 0);  // comment
    Put16(s, 0);  // disk
    Put16(s, 0);  // internal attributes
    Put32(s, 0);  // external attributes
    Put32(s, local[i]);
    s += e.name;
    s += e.extra;
  }
  PutEndRecord(img.bytes, entries.size(), img.directory);
  return img;
}

// The traditional PKWARE cipher, to build entries whose 12-byte header is
// chosen: its keys, a step of them, and the byte that masks the next one.
struct TradKeys {
  std::uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  static std::uint32_t Crc(std::uint32_t c, unsigned char b) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    return c;
  }
  void Update(unsigned char b) {
    k[0] = Crc(k[0], b);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = Crc(k[2], static_cast<unsigned char>(k[1] >> 24));
  }
  unsigned char Mask() const {
    const std::uint32_t t = (k[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
  }
  explicit TradKeys(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
};

// An archive of one stored entry under the traditional cipher with
// `password`, whose header also passes the check byte for the empty
// password (as one header in 256 does), so that only the data's CRC can
// tell that password wrong.
inline std::string TradZipPassingEmpty(const std::string& name, const std::string& data,
                                       const std::string& password) {
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                             static_cast<uInt>(data.size())));
  std::string header;
  for (unsigned seed = 1;; ++seed) {
    std::string plain;
    unsigned x = seed;
    for (int i = 0; i < 11; ++i) plain += static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    plain += static_cast<char>(crc >> 24);
    TradKeys enc(password);
    header.clear();
    for (unsigned char p : plain) {
      header += static_cast<char>(p ^ enc.Mask());
      enc.Update(p);
    }
    TradKeys empty("");
    unsigned char last = 0;
    for (unsigned char c : header) {
      last = static_cast<unsigned char>(c ^ empty.Mask());
      empty.Update(last);
    }
    if (last == static_cast<unsigned char>(crc >> 24)) break;
  }
  TradKeys enc(password);
  for (unsigned char c : header) enc.Update(static_cast<unsigned char>(c ^ enc.Mask()));
  std::string body = header;
  for (unsigned char p : data) {
    body += static_cast<char>(p ^ enc.Mask());
    enc.Update(p);
  }
  std::string s;
  auto fixed = [&](bool central) {
    Put32(s, central ? 0x02014b50 : 0x04034b50);
    if (central) Put16(s, 20);
    Put16(s, 20);
    Put16(s, 1);  // encrypted
    Put16(s, 0);  // stored
    Put32(s, 0x00210000);
    Put32(s, crc);
    Put32(s, static_cast<std::uint32_t>(body.size()));
    Put32(s, static_cast<std::uint32_t>(data.size()));
    Put16(s, static_cast<std::uint32_t>(name.size()));
    Put16(s, 0);
    if (central) {
      Put16(s, 0);
      Put16(s, 0);
      Put16(s, 0);
      Put32(s, 0);
      Put32(s, 0);
    }
    s += name;
  };
  fixed(false);
  s += body;
  const size_t directory = s.size();
  fixed(true);
  PutEndRecord(s, 1, directory);
  return s;
}

// The Info-ZIP Unicode Path extra field (version 1) naming `utf8`, made
// for a stored name whose CRC-32 is `nameCrc`.
inline std::string UnicodePathExtra(std::uint32_t nameCrc, const std::string& utf8, int version = 1) {
  std::string s;
  Put16(s, 0x7075);
  Put16(s, static_cast<std::uint32_t>(5 + utf8.size()));
  s += static_cast<char>(version);
  Put32(s, nameCrc);
  return s + utf8;
}

// An entry as an archiver on Unix (or elsewhere) writes it.
struct Item {
  std::string name;
  std::string data;
  unsigned mode = 0;          // st_mode; 0 for an entry made on MS-DOS
  unsigned long dosDate = 0;  // 0: 2001-02-03 04:05:06
  long long mtime = -1;       // an extended timestamp when >= 0
  bool deflate = true;
};

// The time an Item without a dosDate is stamped with, as the host's local
// time reads it (a DOS time has no zone).
inline time_t ItemDefaultTime() {
  struct tm tm {};
  tm.tm_year = 101;
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 4;
  tm.tm_min = 5;
  tm.tm_sec = 6;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

inline bool WriteItems(const std::string& path, const std::vector<Item>& items) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const Item& it : items) {
    zip_fileinfo info{};
    info.dosDate =
        it.dosDate ? it.dosDate : ((21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u);
    info.external_fa = static_cast<uLong>(it.mode) << 16;
    std::string extra;
    if (it.mtime >= 0) {
      Put16(extra, 0x5455);
      Put16(extra, 5);
      extra += '\x01';
      Put32(extra, static_cast<std::uint32_t>(it.mtime));
    }
    ok = ok &&
         zipOpenNewFileInZip4(zf, it.name.c_str(), &info, extra.data(), static_cast<uInt>(extra.size()),
                              extra.data(), static_cast<uInt>(extra.size()), nullptr,
                              it.deflate ? Z_DEFLATED : 0, it.deflate ? 6 : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, it.mode ? (3 << 8) | 20 : 20, 0) == ZIP_OK;
    ok = ok && (it.data.empty() ||
                zipWriteInFileInZip(zf, it.data.data(), static_cast<unsigned>(it.data.size())) == ZIP_OK);
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace vl::testing
