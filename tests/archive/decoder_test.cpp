// The entry decoder over every method, on streams the real libraries make:
// whole, in pieces of every awkward size, ending exactly where the stream
// ends with trailing bytes left unused, cut short, damaged, and copied
// midway where the method allows it.
#include "archive/read/decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive/codec_streams.h"

namespace {

using vl::testing::Compress;
using vl::testing::Decoded;
using vl::testing::DecodeInPieces;
using vl::testing::RunPieces;
using vl::testing::Sample;

// Runs a table of methods through shared parameterised tests, then checks single rules in tests of
// their own. Most follow one path: Sample makes repeatable data, Compress turns it into a stream,
// sometimes a few bytes are changed, and DecodeInPieces starts, feeds and ends a decoder, giving
// back its result, output, count of input used and whether it stalled. Tests of copying and ending
// hold the decoder themselves, and so call StartDecoder, RunDecoder or CopyDecoder, and EndDecoder
// in that order.
struct Method {
  const char* name;
  unsigned method;
  unsigned flags;
};

// Compress gives deflate64 a plain deflate stream, which reads the same only while no match is 258
// bytes long, since length code 285 differs between the two. LZMA has two rows because its end is
// found either by the entry's size or by a marker.
const Method kMethods[] = {
    {"stored", METHOD_STORED, 0}, {"deflate", METHOD_DEFLATED, 0}, {"deflate64", METHOD_DEFLATE64, 0},
    {"bzip2", METHOD_BZIP2, 0},   {"lzma", METHOD_LZMA, 0},        {"lzma-eos", METHOD_LZMA, FLAG_LZMA_EOS},
    {"zstd", METHOD_ZSTD, 0},     {"zstd-20", METHOD_ZSTD_OLD, 0}, {"xz", METHOD_XZ, 0},
};

class EveryMethod : public ::testing::TestWithParam<Method> {};

// GoogleTest allows only letters, digits and underscores in these names, so "lzma-eos" becomes
// "lzma_eos". Two rows must not end up with the same name.
std::string Name(const ::testing::TestParamInfo<Method>& info) {
  std::string s = info.param.name;
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

TEST_P(EveryMethod, DecodesInAnyPiecesAndEndsWhereTheStreamEnds) {
  const Method m = GetParam();
  ASSERT_TRUE(IsDecoderMethod(m.method));
  struct Case {
    size_t size;
    size_t inStep;
    size_t outStep;
  };
  // Covers empty and one-byte entries, single bytes of input, single bytes of room, and pieces of
  // 7 and 13 that drift against each other. The larger sizes go past 64 KiB, so a decoder's window
  // has to wrap.
  const Case cases[] = {
      {0, 1 << 20, 1 << 20}, {1, 1 << 20, 1 << 20}, {300000, 1 << 20, 1 << 20}, {300000, 1, 65536},
      {70000, 65536, 1},     {300000, 7, 13},       {300000, 4096, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << m.name << " size " << c.size << " in " << c.inStep << " out "
                                    << c.outStep);
    const std::string data = Sample(c.size, static_cast<unsigned>(c.size));
    const std::string stream = Compress(m.method, data, m.flags);
    // Bytes after the stream are not the decoder's: it stops before them.
    const std::string trailing = "PK\x07\x08trailing";
    Decoded r = DecodeInPieces(m.method, m.flags, data.size(), stream + trailing, c.inStep, c.outStep);
    EXPECT_EQ(r.result, DECODE_END);
    EXPECT_FALSE(r.stuck);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 300,000 bytes of
    // data.
    EXPECT_TRUE(r.out == data) << "decoded " << r.out.size() << " of " << data.size();
    EXPECT_EQ(r.used, m.method == METHOD_STORED ? data.size() : stream.size());
  }
}

TEST_P(EveryMethod, EndsOnlyAtTheStreamsEndWithTheLastInput) {
  const Method m = GetParam();
  const std::string data = Sample(50000, 3);
  const std::string stream = Compress(m.method, data, m.flags);
  for (size_t step : {size_t(1) << 20, size_t(1)}) {
    SCOPED_TRACE(testing::Message() << m.name << " step " << step);
    // With nothing after the stream, RunPieces sets the last-input flag on the piece that reaches
    // its end; in steps of 1 that is the final byte alone.
    Decoded r = DecodeInPieces(m.method, m.flags, data.size(), stream, step, step == 1 ? 4096 : step);
    EXPECT_EQ(r.result, DECODE_END);
    EXPECT_EQ(r.used, stream.size());
    EXPECT_TRUE(r.out == data);
  }
}

TEST_P(EveryMethod, DataCutShortIsDamaged) {
  const Method m = GetParam();
  const std::string data = Sample(100000, 5);
  const std::string stream = Compress(m.method, data, m.flags);
  // Losing only the final byte must count too: in xz it belongs to the footer, so all the data may
  // be out before the cut shows.
  for (size_t keep : {size_t(0), size_t(1), size_t(5), stream.size() / 2, stream.size() - 1}) {
    SCOPED_TRACE(testing::Message() << m.name << " keeping " << keep << " of " << stream.size());
    for (size_t step : {size_t(1) << 20, size_t(3)}) {
      Decoded r = DecodeInPieces(m.method, m.flags, data.size(), stream.substr(0, keep), step, 65536);
      EXPECT_EQ(r.result, DECODE_DAMAGED);
      EXPECT_FALSE(r.stuck);
    }
  }
}

TEST_P(EveryMethod, DamagedStreamsStopWithoutHarm) {
  // Every byte flipped in turn near the start, the middle and the end: the
  // decoder either notices or gives other bytes, and never runs past a buffer.
  const Method m = GetParam();
  const std::string data = Sample(20000, 9);
  const std::string stream = Compress(m.method, data, m.flags);
  std::vector<size_t> places;
  for (size_t i = 0; i < std::min<size_t>(stream.size(), 64); ++i) places.push_back(i);
  for (size_t i = stream.size() / 2; i < std::min(stream.size(), stream.size() / 2 + 32); ++i)
    places.push_back(i);
  // The size is unsigned, so subtracting 32 from a shorter stream would wrap; such a stream starts
  // at 0 and repeats places already listed, which does no harm.
  for (size_t i = stream.size() > 32 ? stream.size() - 32 : 0; i < stream.size(); ++i) places.push_back(i);
  int noticed = 0;
  for (size_t i : places) {
    std::string broken = stream;
    broken[i] = static_cast<char>(broken[i] ^ 0x55);
    Decoded r = DecodeInPieces(m.method, m.flags, data.size(), broken, 777, 4096);
    EXPECT_FALSE(r.stuck) << "at " << i;
    // Either an error or wrong output counts, because a raw format such as deflate has no checksum
    // of its own.
    if (r.result != DECODE_END || r.out != data) ++noticed;
  }
  if (m.method != METHOD_STORED) {
    // One flip that shows is enough, as some bits carry no data, such as the padding after a
    // deflate stream's last code.
    EXPECT_GT(noticed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, EveryMethod, ::testing::ValuesIn(kMethods), Name);

TEST(Decoder, MalformedHeadersAreDamaged) {
  struct Case {
    const char* what;
    unsigned method;
    std::string stream;
  };
  // The library streams below start out valid and have one header byte changed, so a refusal comes
  // from that field alone.
  const std::string lzma = Compress(METHOD_LZMA, "abc");
  std::string lzmaSize = lzma;
  lzmaSize[2] = 6;  // properties of 6 bytes
  std::string lzmaProps = lzma;
  // The byte packs (pb * 5 + lp) * 9 + lc; the largest legal value is (4 * 5 + 4) * 9 + 8 = 224,
  // so 225 is the first one out of range.
  lzmaProps[4] = static_cast<char>(225);  // lc/lp/pb past their ranges
  std::string xzMagic = Compress(METHOD_XZ, "abc");
  xzMagic[1] = 'X';
  std::string zstdMagic = Compress(METHOD_ZSTD, "abc");
  zstdMagic[0] = 0x29;
  std::string bzMagic = Compress(METHOD_BZIP2, "abc");
  bzMagic[2] = 'x';
  // In the first stream 0x07 is binary 111: the final-block bit, then type 3. In the second the
  // length 3 needs the complement 0xFFFC and finds 0. Explicit lengths keep the zero bytes in the
  // strings.
  const Case cases[] = {
      {"deflate block type 3", METHOD_DEFLATED, std::string("\x07\x00", 2)},
      {"stored block with a wrong length check", METHOD_DEFLATED, std::string("\x01\x03\x00\x00\x00xyz", 8)},
      {"LZMA properties size", METHOD_LZMA, lzmaSize},
      {"LZMA properties byte", METHOD_LZMA, lzmaProps},
      {"xz magic", METHOD_XZ, xzMagic},
      {"zstd magic", METHOD_ZSTD, zstdMagic},
      {"bzip2 magic", METHOD_BZIP2, bzMagic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeInPieces(c.method, 0, 3, c.stream, 1 << 20, 4096).result, DECODE_DAMAGED);
    // One byte at a time the bad field arrives over several calls, so the decoder must keep a
    // half-read header between them.
    EXPECT_EQ(DecodeInPieces(c.method, 0, 3, c.stream, 1, 1).result, DECODE_DAMAGED);
  }
}

TEST(Decoder, StoredEndsAtTheEntrysSize) {
  Decoded r = DecodeInPieces(METHOD_STORED, 0, 4, "abcdefgh", 3, 2);
  EXPECT_EQ(r.result, DECODE_END);
  EXPECT_EQ(r.out, "abcd");
  EXPECT_EQ(r.used, 4u);
}

TEST(Decoder, LzmaEndsAtItsEndMarkerOrElseAtTheEntrysSize) {
  const std::string data = Sample(40000, 11);
  // Raw LZMA without a marker says nothing of its own end, so the decoder has to rely on the
  // entry's size.
  const std::string plain = Compress(METHOD_LZMA, data, 0);
  EXPECT_EQ(DecodeInPieces(METHOD_LZMA, 0, data.size(), plain, 1 << 20, 1 << 20).out, data);
  // Without the marker a size past the stream's is damage, and one short of
  // it either is or ends there with input left over.
  EXPECT_EQ(DecodeInPieces(METHOD_LZMA, 0, data.size() + 1, plain, 1 << 20, 1 << 20).result, DECODE_DAMAGED);
  Decoded shorter = DecodeInPieces(METHOD_LZMA, 0, data.size() - 1, plain, 1 << 20, 1 << 20);
  EXPECT_TRUE(shorter.result == DECODE_DAMAGED ||
              (shorter.result == DECODE_END && shorter.used < plain.size()));
  // With the marker the stream ends there, whatever size the entry claims.
  const std::string marked = Compress(METHOD_LZMA, data, FLAG_LZMA_EOS);
  for (uint64_t size : {data.size() - 1, data.size(), data.size() + 1}) {
    Decoded r = DecodeInPieces(METHOD_LZMA, FLAG_LZMA_EOS, size, marked, 1 << 20, 1 << 20);
    EXPECT_EQ(r.result, DECODE_END);
    EXPECT_EQ(r.used, marked.size());
    EXPECT_TRUE(r.out == data);
  }
  // A marker the flags do not announce, or one they announce that is not there.
  EXPECT_EQ(DecodeInPieces(METHOD_LZMA, 0, data.size(), marked, 1 << 20, 1 << 20).result, DECODE_DAMAGED);
  EXPECT_EQ(DecodeInPieces(METHOD_LZMA, FLAG_LZMA_EOS, data.size(), plain, 1 << 20, 1 << 20).result,
            DECODE_DAMAGED);
}

TEST(Decoder, ZstdEndsWithItsFirstFrame) {
  // What follows, another frame among it, is the caller's to judge.
  const std::string a = Sample(30000, 1), b = Sample(20000, 2);
  const std::string first = Compress(METHOD_ZSTD, a);
  for (size_t step : {size_t(1) << 20, size_t(5)}) {
    Decoded r = DecodeInPieces(METHOD_ZSTD, 0, a.size(), first + Compress(METHOD_ZSTD, b), step, 1000);
    EXPECT_EQ(r.result, DECODE_END);
    EXPECT_TRUE(r.out == a);
    EXPECT_EQ(r.used, first.size());
  }
}

// bzip2 and xz data of several streams (pbzip2's, xz's concatenated), and
// xz's stream padding, read on as their tools read them; what is neither a
// stream nor padding ends the data before it, unused.
TEST(Decoder, Bzip2AndXzGoOnThroughTheirStreamsAndPadding) {
  const std::string a = Sample(30000, 1), b = Sample(20000, 2), c = Sample(1, 3);
  const std::string pad4(4, '\0'), pad8(8, '\0');
  for (unsigned method : {unsigned(METHOD_BZIP2), unsigned(METHOD_XZ)}) {
    const std::string sa = Compress(method, a), sb = Compress(method, b), sc = Compress(method, c);
    const bool xz = method == METHOD_XZ;
    struct Case {
      const char* what;
      std::string stream;
      std::string out;
      size_t used;
    };
    const Case cases[] = {
        {"two streams", sa + sb, a + b, sa.size() + sb.size()},
        {"three streams, the last of one byte", sa + sb + sc, a + b + c, sa.size() + sb.size() + sc.size()},
        {"a stream and bytes that are not one", sa + "PK\x07\x08trailing", a, sa.size()},
        {"two streams and a magic cut short", sa + sb + sb.substr(0, 3), a + b, sa.size() + sb.size()},
        {"padding between and after", sa + pad4 + sb + pad8, xz ? a + b : a, xz ? sa.size() + 12 + sb.size() : sa.size()},
        {"padding not of four bytes", sa + std::string(3, '\0'), a, sa.size()},
        {"padding, then bytes that are not a stream", sa + pad4 + "junk", a, sa.size() + (xz ? 4 : 0)},
    };
    for (const Case& k : cases) {
      for (size_t step : {size_t(1) << 20, size_t(1), size_t(5)}) {
        SCOPED_TRACE(testing::Message() << method << " " << k.what << " step " << step);
        Decoded r = DecodeInPieces(method, 0, k.out.size(), k.stream, step, 1000);
        EXPECT_EQ(r.result, DECODE_END);
        EXPECT_FALSE(r.stuck);
        EXPECT_TRUE(r.out == k.out) << r.out.size() << " of " << k.out.size();
        // Bytes held from an earlier call while they could not tell are
        // not given back; in one piece, the count is exact.
        if (step == size_t(1) << 20) {
          EXPECT_EQ(r.used, k.used);
        }
      }
    }
  }
}

TEST(Decoder, MemoryAStreamAsksForIsBounded) {
  const std::string data = Sample(5000, 17);
  // LZMA: a 4 GiB dictionary in the header is cut to the entry's size, so a
  // small entry decodes; a large entry's stays past the limit.
  std::string lzma = Compress(METHOD_LZMA, data);
  // Bytes 5 to 8 are the dictionary size, after the 4-byte ZIP header and the lc/lp/pb byte.
  for (int i = 5; i < 9; ++i) lzma[i] = '\xff';
  EXPECT_TRUE(DecodeInPieces(METHOD_LZMA, 0, data.size(), lzma, 1 << 20, 1 << 20).out == data);
  EXPECT_EQ(DecodeInPieces(METHOD_LZMA, 0, 1ull << 32, lzma, 1 << 20, 1 << 20).result, DECODE_NOMEMORY);
  // xz: a block header asking for a 4 GiB dictionary (its CRC made again).
  std::string xz = Compress(METHOD_XZ, data);
  // The block header follows the 12-byte stream header. Its first byte gives its size in units of
  // four, less one: 2 would mean (2 + 1) * 4 = 12 bytes.
  const size_t block = 12, headerSize = (static_cast<unsigned char>(xz[block]) + 1) * 4;
  size_t filter = block + 2;
  // Flags 0x40 and 0x80 announce the compressed and uncompressed sizes. Each is a run of bytes
  // whose high bit means another follows, so 5000 is 0x88 0x27, and the inner loop steps past one
  // such number.
  for (int sizes = (xz[block + 1] & 0x40 ? 1 : 0) + (xz[block + 1] & 0x80 ? 1 : 0); sizes > 0; --sizes)
    while (xz[filter++] & 0x80) {
    }
  ASSERT_EQ(xz[filter], 0x21);  // the LZMA2 filter, its one property byte next
  // 40 is the largest dictionary code LZMA2 allows.
  xz[filter + 2] = 40;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(xz.data()) + block, static_cast<uInt>(headerSize - 4));
  // The header's CRC is stored low byte first in its last four bytes; left stale, it would make
  // the header damaged instead of too demanding.
  for (int i = 0; i < 4; ++i) xz[block + headerSize - 4 + i] = static_cast<char>(crc >> (8 * i));
  EXPECT_EQ(DecodeInPieces(METHOD_XZ, 0, data.size(), xz, 1 << 20, 1 << 20).result, DECODE_NOMEMORY);
  // zstd: a frame whose window is 2 GiB.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // With the content size written, the encoder could make a single-segment frame, which has no
  // window descriptor to change.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  std::string zstd(ZSTD_compressBound(data.size()) + 16, '\0');
  ZSTD_outBuffer out = {zstd.data(), zstd.size(), 0};
  ZSTD_inBuffer in = {data.data(), data.size(), 0};
  ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
  ZSTD_freeCCtx(cctx);
  zstd.resize(out.pos);
  ASSERT_EQ(zstd[4] & 0x20, 0);  // not a single segment: a window descriptor follows
  EXPECT_TRUE(DecodeInPieces(METHOD_ZSTD, 0, data.size(), zstd, 1 << 20, 1 << 20).out == data);
  // The top five bits hold the window's exponent above 10, so 21 << 3 = 0xA8 means 2^31 bytes. The
  // frame decoded just before, so only this byte can cause the refusal.
  zstd[5] = static_cast<char>((31 - 10) << 3);
  EXPECT_EQ(DecodeInPieces(METHOD_ZSTD, 0, data.size(), zstd, 1 << 20, 1 << 20).result, DECODE_NOMEMORY);
}

TEST(Decoder, SeveralRunAtOnceOnDifferentThreads) {
  // Nothing is shared between decoders: each thread decodes every method.
  std::vector<std::string> data, streams;
  for (const Method& m : kMethods) {
    data.push_back(Sample(200000, m.method + m.flags));
    streams.push_back(Compress(m.method, data.back(), m.flags));
  }
  std::vector<int> good(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < good.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is shared by
    // reference: the streams are only read, each thread writes its own element of good, and the
    // joins come before anything is checked or destroyed.
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < streams.size(); ++i) {
        // Each thread starts one row further on, so different methods tend to run side by side.
        // The same index serves kMethods, data and streams, which must stay in the same order.
        const Method& m = kMethods[(i + t) % streams.size()];
        const size_t k = (i + t) % streams.size();
        Decoded r = DecodeInPieces(m.method, m.flags, data[k].size(), streams[k], 1000 + 77 * t, 3000 + t);
        if (r.result == DECODE_END && r.out == data[k]) ++good[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n : good) EXPECT_EQ(n, static_cast<int>(streams.size()));
}

TEST(Decoder, UnknownMethodsAreRefusedAndEndingIsSafeAlways) {
  for (unsigned method : {1u, 6u, 10u, 96u, 97u, 99u, 1000u}) {
    EXPECT_FALSE(IsDecoderMethod(method));
    auto d = std::make_unique<EntryDecoder>();
    EXPECT_EQ(StartDecoder(d.get(), method, 0, 10), DECODE_DAMAGED);
    EndDecoder(d.get());
    EndDecoder(d.get());
  }
  for (const auto& m : kMethods) {
    auto d = std::make_unique<EntryDecoder>();
    ASSERT_EQ(StartDecoder(d.get(), m.method, m.flags, 10), DECODE_MORE);
    EndDecoder(d.get());
    EndDecoder(d.get());
  }
}

TEST(Decoder, ACopyGoesOnFromTheSamePlace) {
  const std::string data = Sample(200000, 13);
  for (unsigned method : {unsigned(METHOD_STORED), unsigned(METHOD_DEFLATED), unsigned(METHOD_DEFLATE64)}) {
    SCOPED_TRACE(method);
    const std::string stream = Compress(method, data);
    auto d = std::make_unique<EntryDecoder>();
    ASSERT_EQ(StartDecoder(d.get(), method, 0, data.size()), DECODE_MORE);
    std::string head(70000, '\0');
    size_t used = 0, made = 0;
    ASSERT_EQ(RunDecoder(d.get(), reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), FALSE,
                         reinterpret_cast<unsigned char*>(head.data()), head.size(), &used, &made),
              DECODE_MORE);
    ASSERT_TRUE(CanCopyDecoder(d.get()));
    auto copy = std::make_unique<EntryDecoder>();
    ASSERT_EQ(CopyDecoder(copy.get(), d.get()), DECODE_MORE);
    const std::string rest = stream.substr(used);
    Decoded a = RunPieces(d.get(), rest, 1000, 4096);
    EndDecoder(d.get());
    Decoded b = RunPieces(copy.get(), rest, 1 << 20, 1 << 20);
    EndDecoder(copy.get());
    EXPECT_EQ(a.result, DECODE_END);
    EXPECT_EQ(b.result, DECODE_END);
    EXPECT_TRUE(head.substr(0, made) + a.out == data);
    EXPECT_TRUE(a.out == b.out);
  }
  for (unsigned method :
       {unsigned(METHOD_BZIP2), unsigned(METHOD_LZMA), unsigned(METHOD_ZSTD), unsigned(METHOD_XZ),
        unsigned(METHOD_PPMD)}) {
    auto d = std::make_unique<EntryDecoder>();
    ASSERT_EQ(StartDecoder(d.get(), method, 0, 10), DECODE_MORE);
    EXPECT_FALSE(CanCopyDecoder(d.get()));
    auto copy = std::make_unique<EntryDecoder>();
    EXPECT_EQ(CopyDecoder(copy.get(), d.get()), DECODE_DAMAGED);
    EndDecoder(copy.get());
    EndDecoder(d.get());
  }
}

// The memory a decoder takes, as its stream's first bytes say: what the
// extraction's lanes are chosen by. Too few bytes, or bytes that are not
// the method's header, tell nothing.
TEST(DecoderMemoryTest, ComesFromTheStreamsOwnHeader) {
  const std::string data = Sample(50000, 4);
  auto memory = [&](unsigned method, const std::string& stream, unsigned flags = 0) {
    return DecoderMemory(method, flags, data.size(), reinterpret_cast<const unsigned char*>(stream.data()),
                         stream.size() < DECODER_HEADER_BYTES ? stream.size() : DECODER_HEADER_BYTES);
  };
  EXPECT_EQ(memory(METHOD_DEFLATE64, "anything"), 0u);
  // libbz2 at level 9: four bytes for each of a block's 900,000.
  const unsigned long long bz = memory(METHOD_BZIP2, vl::testing::Bzip2(data));
  EXPECT_GE(bz, 3600000u);
  EXPECT_LT(bz, 4u << 20);
  // LZMA's 1 MiB dictionary is cut to the entry's 50,000 bytes.
  EXPECT_LT(memory(METHOD_LZMA, vl::testing::ZipLzma(data, true), 2), 200000u);
  // xz -6 and -9: 8 and 64 MiB dictionaries.
  const unsigned long long xz6 = memory(METHOD_XZ, vl::testing::Xz(data));
  EXPECT_GE(xz6, 8u << 20);
  EXPECT_LT(xz6, 9u << 20);
  std::string xz9(lzma_stream_buffer_bound(data.size()), '\0');
  size_t cb = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(9, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<uint8_t*>(xz9.data()), &cb, xz9.size()),
            LZMA_OK);
  xz9.resize(cb);
  EXPECT_GE(memory(METHOD_XZ, xz9), 64u << 20);
  // zstd: a single frame of the whole entry has the entry's size for window.
  const unsigned long long zstd = memory(METHOD_ZSTD, vl::testing::Zstd(data));
  EXPECT_GE(zstd, data.size());
  EXPECT_LT(zstd, 1u << 20);
  // PPMd: order 8, a heap of 1 MiB; of 16 MiB.
  EXPECT_EQ(memory(METHOD_PPMD, std::string("\x07\x00", 2)), 1u << 20);
  EXPECT_EQ(memory(METHOD_PPMD, std::string("\xF7\x00", 2)), 16u << 20);
  for (unsigned method : {METHOD_BZIP2, METHOD_LZMA, METHOD_XZ, METHOD_ZSTD, METHOD_PPMD}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(memory(method, std::string(1, '\x07')), DECODER_MEMORY_UNKNOWN);
    if (method != METHOD_PPMD) {  // any two bytes name a heap: its decoder judges the rest
      EXPECT_EQ(memory(method, std::string(64, '\xEE')), DECODER_MEMORY_UNKNOWN) << "not its header";
    }
  }
}

}  // namespace
