// Archives with real data built byte by byte for tests: stored or deflated
// entries, traditionally encrypted with a password (the packaged minizip
// writes no cipher), or with any method number written in. Also the offsets
// of each entry's local header and data, for tests that damage them.
#pragma once

#include <minizip/crypt.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/archive/zip_fixture.h"

namespace vl::testing {

struct DataEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  std::string password;     // empty: not encrypted
  int method = -1;          // the method written, when not the one used (0 or 8)
  std::uint16_t flags = 0;  // added to the general-purpose flags
  std::string localExtra;   // the local header's extra field
};

inline DataEntry MakeEntry(std::string name, std::string data, bool deflate = false,
                           std::string password = "") {
  DataEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.deflate = deflate;
  e.password = std::move(password);
  return e;
}

struct DataImage {
  std::string bytes;
  std::vector<size_t> locals;  // each entry's local header
  std::vector<size_t> data;    // each entry's data (after its cipher header)
};

inline std::string RawDeflate(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string Encrypt(const std::string& password, std::uint32_t crc, const std::string& plain) {
  static unsigned long table[256];
  const z_crc_t* z = get_crc_table();
  for (int i = 0; i < 256; ++i) table[i] = z[i];
  unsigned long keys[3];
  init_keys(password.c_str(), keys, table);
  std::string header(12, '\0');
  for (int i = 0; i < 11; ++i) header[i] = static_cast<char>(i * 37 + 11);
  header[11] = static_cast<char>(crc >> 24);
  std::string all = header + plain;
  int t;
  for (char& c : all) c = static_cast<char>(zencode(keys, table, static_cast<unsigned char>(c), t));
  return all;
}

inline DataImage BuildDataZip(const std::vector<DataEntry>& entries) {
  DataImage img;
  std::string& s = img.bytes;
  struct Record {
    std::uint32_t crc, csize, usize, local;
    std::uint16_t flags, method;
  };
  std::vector<Record> records;
  for (const DataEntry& e : entries) {
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    if (!e.password.empty()) body = Encrypt(e.password, crc, body);
    Record r{crc,
             static_cast<std::uint32_t>(body.size()),
             static_cast<std::uint32_t>(e.data.size()),
             static_cast<std::uint32_t>(s.size()),
             static_cast<std::uint16_t>((e.password.empty() ? 0 : 1) | e.flags),
             static_cast<std::uint16_t>(e.method >= 0 ? e.method
                                        : e.deflate   ? 8
                                                      : 0)};
    img.locals.push_back(s.size());
    Put32(s, 0x04034b50);
    Put16(s, 20);
    Put16(s, r.flags);
    Put16(s, r.method);
    Put16(s, 0);
    Put16(s, 0x21);
    Put32(s, r.crc);
    Put32(s, r.csize);
    Put32(s, r.usize);
    Put16(s, static_cast<std::uint32_t>(e.name.size()));
    Put16(s, static_cast<std::uint32_t>(e.localExtra.size()));
    s += e.name;
    s += e.localExtra;
    img.data.push_back(s.size() + (e.password.empty() ? 0 : 12));
    s += body;
    records.push_back(r);
  }
  size_t directory = s.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Record& r = records[i];
    Put32(s, 0x02014b50);
    Put16(s, 20);
    Put16(s, 20);
    Put16(s, r.flags);
    Put16(s, r.method);
    Put16(s, 0);
    Put16(s, 0x21);
    Put32(s, r.crc);
    Put32(s, r.csize);
    Put32(s, r.usize);
    Put16(s, static_cast<std::uint32_t>(entries[i].name.size()));
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, 0);
    Put32(s, r.local);
    s += entries[i].name;
  }
  PutEndRecord(s, entries.size(), directory);
  return img;
}

// One entry with Zip64 fields as the writers make them: which of its
// sizes and offset the central record marks (the local header then gives
// both sizes in its own Zip64 field), after `prefix` bytes that the
// offsets do not count (a self-extractor's stub).
inline std::string Zip64Archive(const std::string& data, bool deflate, const std::string& password,
                                bool markSizes, bool markOffset, const std::string& prefix) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string body = deflate ? RawDeflate(data) : data;
  if (!password.empty()) body = Encrypt(password, crc, body);
  const std::uint32_t size = markSizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size());
  const std::uint32_t csize = markSizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(body.size());
  const std::uint16_t flags = password.empty() ? 0 : 1;
  std::string local, central, s;
  if (markSizes) {
    Put16(local, 0x0001);
    Put16(local, 16);
    Put64(local, data.size());
    Put64(local, body.size());
  }
  if (markSizes || markOffset) {
    Put16(central, 0x0001);
    Put16(central, (markSizes ? 16 : 0) + (markOffset ? 8 : 0));
    if (markSizes) {
      Put64(central, data.size());
      Put64(central, body.size());
    }
    if (markOffset) Put64(central, 0);
  }
  Put32(s, 0x04034b50);
  Put16(s, 45);
  Put16(s, flags);
  Put16(s, deflate ? 8 : 0);
  Put16(s, 0);
  Put16(s, 0x21);
  Put32(s, crc);
  Put32(s, csize);
  Put32(s, size);
  Put16(s, 5);
  Put16(s, static_cast<std::uint32_t>(local.size()));
  s += "a.txt" + local + body;
  const size_t directory = s.size();
  Put32(s, 0x02014b50);
  Put16(s, 45);
  Put16(s, 45);
  Put16(s, flags);
  Put16(s, deflate ? 8 : 0);
  Put16(s, 0);
  Put16(s, 0x21);
  Put32(s, crc);
  Put32(s, csize);
  Put32(s, size);
  Put16(s, 5);
  Put16(s, static_cast<std::uint32_t>(central.size()));
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, 0);
  Put32(s, 0);
  Put32(s, markOffset ? 0xFFFFFFFFu : 0);
  s += "a.txt" + central;
  PutEndRecord(s, 1, directory);
  return prefix + s;
}

}  // namespace vl::testing
