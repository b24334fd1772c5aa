// Compressed streams for the decoder tests, made at test time by the real
// libraries (zlib, libbz2, liblzma, libzstd), and a loop that decodes a
// stream through an EntryDecoder in pieces of chosen sizes.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>

#include "archive/read/decoder.h"
#include "tests/archive/data_zip.h"

namespace vl::testing {

// Bytes that compress somewhat: words, numbers and runs, varied by seed.
inline std::string Sample(size_t size, unsigned seed = 1) {
  static const char* const kWords[] = {"alpha ", "beta ",  "gamma\n",   "delta ",
                                       "zip ",   "entry ", "0000000000"};
  std::string s;
  unsigned x = seed * 2654435761u + 7;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % 7];
    if ((x >> 9) % 5 == 0) s += static_cast<char>(x >> 24);
  }
  s.resize(size);
  return s;
}

inline std::string Bzip2(const std::string& in) {
  unsigned int cb = static_cast<unsigned int>(in.size() + in.size() / 50 + 1024);
  std::string out(cb, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &cb, const_cast<char*>(in.data()),
                           static_cast<unsigned int>(in.size()), 9, 0, 0);
  out.resize(cb);
  return out;
}

// ZIP's LZMA data: the 4-byte version and properties size, the 5 property
// bytes, then raw LZMA1, with an end marker or without one.
inline std::string ZipLzma(const std::string& in, bool endMarker) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.dict_size = 1 << 20;
  opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(in.size() + in.size() / 2 + 1024, '\0');
  size_t pos = 0;
  lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                         reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  uint8_t props[5] = {};
  lzma_filter plain = {LZMA_FILTER_LZMA1, &opt};
  lzma_properties_encode(&plain, props);
  std::string header = std::string("\x10\x02\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5);
  return header + out;
}

inline std::string Xz(const std::string& in) {
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(in.data()),
                          in.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

// An xz stream of blocks of blockSize bytes, with its index, as xz -T
// writes it; empty when liblzma refuses.
inline std::string XzBlocks(const std::string& in, size_t blockSize) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_mt mt{};
  mt.threads = 2;
  mt.block_size = blockSize;
  mt.preset = 1;
  mt.check = LZMA_CHECK_CRC64;
  if (lzma_stream_encoder_mt(&strm, &mt) != LZMA_OK) return std::string();
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(in.data());
  strm.avail_in = in.size();
  strm.next_out = reinterpret_cast<uint8_t*>(out.data());
  strm.avail_out = out.size();
  lzma_ret r;
  while ((r = lzma_code(&strm, LZMA_FINISH)) == LZMA_OK) {
  }
  out.resize(r == LZMA_STREAM_END ? strm.total_out : 0);
  lzma_end(&strm);
  return out;
}

inline std::string Zstd(const std::string& in, int level = 3) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), level));
  return out;
}

// The stream of `data` under `method`, made by the real library.
inline std::string Compress(unsigned method, const std::string& data, unsigned flags = 0) {
  switch (method) {
    case METHOD_STORED:
      return data;
    case METHOD_DEFLATED:
    case METHOD_DEFLATE64:
      return RawDeflate(data);
    case METHOD_BZIP2:
      return Bzip2(data);
    case METHOD_LZMA:
      return ZipLzma(data, (flags & FLAG_LZMA_EOS) != 0);
    case METHOD_XZ:
      return Xz(data);
    default:
      return Zstd(data);
  }
}

struct Decoded {
  int result = DECODE_MORE;  // the last RunDecoder's
  std::string out;
  size_t used = 0;     // input bytes used in all
  bool stuck = false;  // a call made no progress where it had to
};

// Decodes `stream` through a started decoder, handing it at most inStep
// bytes and outStep bytes of room a call, and the unused input again.
inline Decoded RunPieces(EntryDecoder* d, const std::string& stream, size_t inStep, size_t outStep) {
  Decoded r;
  std::string buffer(outStep, '\0');
  int idle = 0;
  while (idle < 3) {
    size_t n = std::min(inStep, stream.size() - r.used);
    BOOL last = r.used + n == stream.size();
    size_t used = 0, made = 0;
    r.result = RunDecoder(d, reinterpret_cast<const unsigned char*>(stream.data()) + r.used, n, last,
                          reinterpret_cast<unsigned char*>(buffer.data()), outStep, &used, &made);
    if (used > n || made > outStep) {
      r.stuck = true;
      return r;
    }
    r.used += used;
    r.out.append(buffer.data(), made);
    if (r.result != DECODE_MORE) return r;
    // MORE promises a full output or all input used.
    if (made != outStep && used != n) r.stuck = true;
    idle = used == 0 && made == 0 ? idle + 1 : 0;
  }
  r.stuck = true;
  return r;
}

inline Decoded DecodeInPieces(unsigned method, unsigned flags, uint64_t size, const std::string& stream,
                              size_t inStep, size_t outStep) {
  EntryDecoder* d = new EntryDecoder;
  Decoded r;
  r.result = StartDecoder(d, method, flags, size);
  if (r.result == DECODE_MORE) r = RunPieces(d, stream, inStep, outStep);
  EndDecoder(d);
  delete d;
  return r;
}

}  // namespace vl::testing
