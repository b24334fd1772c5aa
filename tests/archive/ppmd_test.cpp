// The PPMd decoder on 7-Zip's streams (the fixture archives): orders 2 to
// 16, 1 and 2 MiB models, text and records, a model that fills and starts
// again, in pieces of every awkward size; then the same streams cut,
// changed and with their header's fields changed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "archive/read/decoder.h"
#include "platform/kernel/fault.h"
#include "tests/archive/codec_streams.h"
#include "tests/archive/fixtures.h"

namespace {

using vl::testing::Decoded;
using vl::testing::FixtureEntry;
using vl::testing::ReadFixtureEntry;
using vl::testing::RunPieces;

const char* const kStreams[] = {"ppmd.zip",       "ppmd-o2.zip", "ppmd-o16.zip",
                                "ppmd-table.zip", "ppmd-2m.zip", "ppmd-restart.zip"};

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

Decoded Decode(const std::string& stream, std::uint64_t size, size_t inStep, size_t outStep) {
  auto d = std::make_unique<EntryDecoder>();
  Decoded r;
  r.result = StartDecoder(d.get(), METHOD_PPMD, 0, size);
  if (r.result == DECODE_MORE) r = RunPieces(d.get(), stream, inStep, outStep);
  EndDecoder(d.get());
  return r;
}

// The header's two bytes with a field set: bits 0-3 the order less one,
// 4-11 the memory in MiB less one, 12-15 the restoration method.
std::string WithHeader(std::string stream, unsigned order1, unsigned mem1, unsigned restore) {
  const unsigned w = order1 | mem1 << 4 | restore << 12;
  stream[0] = static_cast<char>(w & 0xFF);
  stream[1] = static_cast<char>(w >> 8);
  return stream;
}

unsigned HeaderWord(const std::string& stream) {
  return static_cast<unsigned char>(stream[0]) | static_cast<unsigned char>(stream[1]) << 8;
}

TEST(Ppmd, SevenZipsStreamsDecodeInAnyPiecesAndEndAtTheirEnd) {
  struct Pieces {
    size_t in;
    size_t out;
  };
  // Input pieces below, at and above what one symbol may read (96 bytes),
  // and output of one byte at a time.
  const Pieces pieces[] = {{1 << 20, 1 << 20}, {1, 1}, {7, 13}, {95, 4096}, {96, 1}, {97, 100000}, {191, 3}};
  for (const char* file : kStreams) {
    const FixtureEntry e = ReadFixtureEntry(file);
    ASSERT_EQ(e.method, unsigned(METHOD_PPMD)) << file;
    for (const Pieces& p : pieces) {
      SCOPED_TRACE(testing::Message() << file << " in " << p.in << " out " << p.out);
      Decoded r = Decode(e.data, e.size, p.in, p.out);
      EXPECT_EQ(r.result, DECODE_END);
      EXPECT_FALSE(r.stuck);
      EXPECT_EQ(r.out.size(), e.size);
      EXPECT_EQ(Crc(r.out), e.crc);
      EXPECT_EQ(r.used, e.data.size());
    }
  }
  // What the fixtures' headers say, so that the table above covers what
  // it claims: orders 8, 2, 16, 6, 6, 16; 1 MiB but for the 2 MiB one.
  const unsigned headers[] = {0x0007, 0x0001, 0x000F, 0x0005, 0x0015, 0x000F};
  for (size_t i = 0; i < std::size(kStreams); ++i)
    EXPECT_EQ(HeaderWord(ReadFixtureEntry(kStreams[i]).data), headers[i]) << kStreams[i];
}

TEST(Ppmd, BytesAfterTheStreamAreLeftUnused) {
  const FixtureEntry e = ReadFixtureEntry("ppmd-table.zip");
  Decoded r = Decode(e.data + "PK\x07\x08trailing", e.size, 1 << 20, 1 << 20);
  EXPECT_EQ(r.result, DECODE_END);
  EXPECT_EQ(r.used, e.data.size());
  EXPECT_EQ(Crc(r.out), e.crc);
}

TEST(Ppmd, DamagedStreamsAndHeadersAreRefused) {
  const FixtureEntry o16 = ReadFixtureEntry("ppmd-o16.zip");
  const FixtureEntry restart = ReadFixtureEntry("ppmd-restart.zip");
  const std::string& s = o16.data;
  auto flip = [](std::string t, size_t at) {
    t[at] = static_cast<char>(t[at] ^ 0x20);
    return t;
  };
  struct Case {
    const char* what;
    std::string stream;
    const FixtureEntry* entry;
    int result;  // DECODE_END: decodes to the entry's bytes all the same
  };
  const Case cases[] = {
      {"empty", "", &o16, DECODE_DAMAGED},
      {"half a header", s.substr(0, 1), &o16, DECODE_DAMAGED},
      {"the header only", s.substr(0, 2), &o16, DECODE_DAMAGED},
      {"the coder's first bytes cut", s.substr(0, 4), &o16, DECODE_DAMAGED},
      {"cut in the middle", s.substr(0, s.size() / 2), &o16, DECODE_DAMAGED},
      {"the last byte cut", s.substr(0, s.size() - 1), &o16, DECODE_DAMAGED},
      {"a byte of the coder's start changed", flip(s, 3), &o16, DECODE_DAMAGED},
      {"a byte in the middle changed", flip(s, s.size() / 2), &o16, DECODE_DAMAGED},
      {"the last byte changed", flip(s, s.size() - 1), &o16, DECODE_DAMAGED},
      {"a byte changed after the model started again", flip(restart.data, restart.data.size() - 200),
       &restart, DECODE_DAMAGED},
      {"order 1", WithHeader(s, 0, 0, 0), &o16, DECODE_DAMAGED},
      {"another order", WithHeader(s, 5, 0, 0), &o16, DECODE_DAMAGED},
      {"restoration by freezing", WithHeader(s, 15, 0, 2), &o16, DECODE_DAMAGED},
      {"restoration 15", WithHeader(s, 15, 0, 15), &o16, DECODE_DAMAGED},
      // A model that never fills decodes the same whatever its size or what
      // is done when it fills; one that does, does not.
      {"256 MiB", WithHeader(s, 15, 255, 0), &o16, DECODE_END},
      {"cut off instead of starting again, never full", WithHeader(s, 15, 0, 1), &o16, DECODE_END},
      {"cut off instead of starting again, full", WithHeader(restart.data, 15, 0, 1), &restart,
       DECODE_DAMAGED},
      {"a smaller model than it was made for", WithHeader(ReadFixtureEntry("ppmd-2m.zip").data, 5, 0, 0),
       &o16, DECODE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t step : {size_t(1) << 20, size_t(5)}) {
      Decoded r = Decode(c.stream, c.entry->size, step, 4096);
      EXPECT_FALSE(r.stuck);
      if (c.result == DECODE_END) {
        EXPECT_EQ(r.result, DECODE_END);
        EXPECT_EQ(Crc(r.out), c.entry->crc);
      } else {
        // Damage that the decoder itself cannot see gives other bytes.
        EXPECT_TRUE(r.result == DECODE_DAMAGED || (r.result == DECODE_END && Crc(r.out) != c.entry->crc))
            << r.result;
        EXPECT_LE(r.out.size(), c.entry->size);
      }
    }
  }
}

TEST(Ppmd, AModelWhoseMemoryCannotBeHadIsSaidSo) {
  const FixtureEntry e = ReadFixtureEntry("ppmd.zip");
  ce::kernel::SetFailures("VirtualAlloc");
  Decoded r = Decode(e.data, e.size, 1 << 20, 1 << 20);
  ce::kernel::SetFailures("");
  EXPECT_EQ(r.result, DECODE_NOMEMORY);
  EXPECT_TRUE(r.out.empty());
  // With the memory, the same stream decodes.
  EXPECT_EQ(Decode(e.data, e.size, 1 << 20, 1 << 20).result, DECODE_END);
}

}  // namespace
