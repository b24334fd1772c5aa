// The Deflate64 decoder: on what 7-Zip made with -mm=Deflate64 (data past
// 64 KiB, with matches farther than 32 KiB and longer than 258 bytes), on
// streams written here bit by bit to use its own codes and to break its
// rules, and on plain deflate, which it must decode exactly as zlib makes it.
#include "archive/read/deflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/archive/codec_streams.h"
#include "tests/archive/fixtures.h"

namespace {

using vl::testing::FarData;
using vl::testing::GeneratorBytes;
using vl::testing::ReadFixture;
using vl::testing::ReadFixtureEntry;
using vl::testing::Sample;

struct Result {
  int result = D64_MORE;
  std::string out;
  size_t used = 0;
  bool stuck = false;
};

// Decodes through p in pieces of at most inStep input bytes and outStep
// bytes of room, handing the unused input again.
Result RunPieces(Deflate64State* p, const std::string& in, size_t inStep, size_t outStep) {
  Result r;
  std::vector<unsigned char> buffer(outStep);
  int idle = 0;
  while (idle < 3) {
    const size_t n = std::min(inStep, in.size() - r.used);
    size_t used = 0, made = 0;
    r.result = RunDeflate64(p, reinterpret_cast<const unsigned char*>(in.data()) + r.used, n,
                            r.used + n == in.size(), buffer.data(), outStep, &used, &made);
    r.used += used;
    r.out.append(reinterpret_cast<char*>(buffer.data()), made);
    if (r.result != D64_MORE) return r;
    if (made != outStep && used != n) r.stuck = true;
    idle = used == 0 && made == 0 ? idle + 1 : 0;
  }
  r.stuck = true;
  return r;
}

Result Decode(const std::string& in, size_t inStep, size_t outStep, Deflate64State* keep = nullptr) {
  auto p = std::make_unique<Deflate64State>();
  StartDeflate64(p.get());
  Result r = RunPieces(p.get(), in, inStep, outStep);
  if (keep) *keep = *p;
  return r;
}

struct Pieces {
  size_t in, out;
};
const Pieces kPieces[] = {{1 << 20, 1 << 20}, {1, 1 << 20},  {1 << 20, 1},  {1, 1},
                          {17, 300},          {4096, 65536}, {65536, 70000}};

// Bits written as deflate sends them: values from their lowest bit, Huffman
// codes from their first.
class BitWriter {
 public:
  void Put(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) PutBit((value >> i) & 1);
  }
  void PutCode(unsigned code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) PutBit((code >> i) & 1);
  }
  std::string Done() {
    std::string s = bytes_;
    if (count_ % 8) s += static_cast<char>(current_);
    return s;
  }

 private:
  void PutBit(unsigned bit) {
    current_ |= bit << (count_ % 8);
    if (++count_ % 8 == 0) {
      bytes_ += static_cast<char>(current_);
      current_ = 0;
    }
  }
  std::string bytes_;
  unsigned current_ = 0;
  size_t count_ = 0;
};

// A block with the fixed codes, written symbol by symbol, and what it holds.
class FixedBlock {
 public:
  explicit FixedBlock(bool last = true) {
    w_.Put(last ? 1 : 0, 1);
    w_.Put(1, 2);
  }
  void Symbol(unsigned sym) {
    if (sym < 144)
      w_.PutCode(0x30 + sym, 8);
    else if (sym < 256)
      w_.PutCode(0x190 + sym - 144, 9);
    else if (sym < 280)
      w_.PutCode(sym - 256, 7);
    else
      w_.PutCode(0xC0 + sym - 280, 8);
  }
  void Literal(unsigned char c) {
    Symbol(c);
    out_ += static_cast<char>(c);
  }
  // A match, written with Deflate64's codes: 285 carries 16 extra bits.
  void Match(unsigned length, unsigned distance) {
    static const unsigned lbase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                       27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    static const unsigned lextra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                        2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    if (length > 258) {
      Symbol(285);
      w_.Put(length - 3, 16);
    } else {
      int i = 27;
      while (lbase[i] > length) --i;
      Symbol(257 + i);
      w_.Put(length - lbase[i], lextra[i]);
    }
    unsigned code = 0, base = 1;
    for (;; ++code) {
      const unsigned extra = code < 4 ? 0 : code / 2 - 1;
      if (distance < base + (1u << extra)) {
        w_.PutCode(code, 5);
        w_.Put(distance - base, extra);
        break;
      }
      base += 1u << extra;
    }
    for (unsigned i = 0; i < length; ++i) {
      const size_t from = out_.size() - distance;  // wraps when too far: such tests expect damage
      out_ += from < out_.size() ? out_[from] : '?';
    }
  }
  std::string Finish() {
    Symbol(256);
    return w_.Done();
  }
  const std::string& out() const { return out_; }
  BitWriter& bits() { return w_; }

 private:
  BitWriter w_;
  std::string out_;
};

TEST(Deflate64, DecodesWhat7ZipMadeWithItsFarAndLongMatches) {
  const vl::testing::FixtureEntry e = ReadFixtureEntry("deflate64-far.zip");
  ASSERT_EQ(e.method, 9u);
  const std::string far = FarData();
  ASSERT_EQ(e.size, far.size());
  for (const Pieces& pieces : kPieces) {
    SCOPED_TRACE(testing::Message() << "in " << pieces.in << " out " << pieces.out);
    Deflate64State* state = new Deflate64State;
    Result r = Decode(e.data, pieces.in, pieces.out, state);
    EXPECT_EQ(r.result, D64_END);
    EXPECT_FALSE(r.stuck);
    EXPECT_EQ(r.used, e.data.size());
    EXPECT_TRUE(r.out == far);
    // 7-Zip did use Deflate64's distance codes 30 and 31. Its matches stop
    // at 257 bytes, so it never writes length code 285: the streams written
    // below use it.
    EXPECT_EQ(state->uFarCodes, 3u);
    EXPECT_EQ(state->uLongest, 257u);
    delete state;
  }
  const vl::testing::FixtureEntry small = ReadFixtureEntry("deflate64.zip");
  EXPECT_EQ(Decode(small.data, 1 << 20, 1 << 20).out, ReadFixture("sample.txt"));
}

TEST(Deflate64, ACopyOfTheStateGoesOnAsTheOriginal) {
  const vl::testing::FixtureEntry e = ReadFixtureEntry("deflate64-far.zip");
  auto p = std::make_unique<Deflate64State>();
  StartDeflate64(p.get());
  std::string head(150000, '\0');
  size_t used = 0, made = 0;
  // A first call of 150,000 bytes, past the window's size and the far matches.
  ASSERT_EQ(RunDeflate64(p.get(), reinterpret_cast<const unsigned char*>(e.data.data()), e.data.size(), FALSE,
                         reinterpret_cast<unsigned char*>(head.data()), head.size(), &used, &made),
            D64_MORE);
  auto copy = std::make_unique<Deflate64State>(*p);
  const std::string rest = e.data.substr(used);
  Result a = RunPieces(p.get(), rest, 1 << 20, 1 << 20);
  Result b = RunPieces(copy.get(), rest, 3, 5);
  EXPECT_EQ(a.result, D64_END);
  EXPECT_EQ(b.result, D64_END);
  EXPECT_TRUE(head.substr(0, made) + a.out == FarData());
  EXPECT_TRUE(a.out == b.out);
}

TEST(Deflate64, ItsOwnCodesReachTheWholeWindow) {
  // Length code 285 with all 16 extra bits, and distances up to 65536 back.
  FixedBlock b;
  for (unsigned char c : GeneratorBytes(7, 50000)) b.Literal(c);
  b.Match(65538, 49153 + 100);  // code 31
  b.Match(300, 40000);          // code 30
  b.Match(3, 65536);            // the farthest
  b.Match(258, 1);              // code 284 with its 5 extra bits, not 285
  b.Match(259, 32769);          // code 285 with few extra bits, code 30 at its base
  const std::string stream = b.Finish();
  for (const Pieces& pieces : kPieces) {
    SCOPED_TRACE(testing::Message() << "in " << pieces.in << " out " << pieces.out);
    Result r = Decode(stream, pieces.in, pieces.out);
    EXPECT_EQ(r.result, D64_END);
    EXPECT_TRUE(r.out == b.out());
  }
}

TEST(Deflate64, PlainDeflateDecodesAsZlibMadeIt) {
  // Deflate's length code 285 stands for 258 bytes, Deflate64's takes 16
  // extra bits: only data without 258-byte matches reads the same both ways.
  struct Data {
    const char* what;
    std::string bytes;
  };
  const Data data[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", Sample(400000, 3)},
      {"random", GeneratorBytes(5, 100000)},
      {"short runs",
       std::string(250, '\0') + GeneratorBytes(6, 1000) + std::string(257, 'a') + Sample(1000, 2)},
      {"mixed", Sample(50000, 4) + GeneratorBytes(6, 40000) + Sample(50000, 4) + GeneratorBytes(7, 30000)},
  };
  struct Setting {
    int level, strategy;
  };
  const Setting settings[] = {{0, Z_DEFAULT_STRATEGY},
                              {1, Z_DEFAULT_STRATEGY},
                              {6, Z_DEFAULT_STRATEGY},
                              {9, Z_DEFAULT_STRATEGY},
                              {6, Z_FIXED},
                              {6, Z_HUFFMAN_ONLY},
                              {6, Z_RLE},
                              {9, Z_FILTERED}};
  for (const Data& d : data) {
    for (const Setting& s : settings) {
      z_stream zs{};
      deflateInit2(&zs, s.level, Z_DEFLATED, -MAX_WBITS, 9, s.strategy);
      std::string stream(deflateBound(&zs, static_cast<uLong>(d.bytes.size())) + 64, '\0');
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.bytes.data()));
      zs.next_out = reinterpret_cast<Bytef*>(stream.data());
      zs.avail_out = static_cast<uInt>(stream.size());
      // In two halves with a sync flush between: a non-final block, then an empty stored one.
      zs.avail_in = static_cast<uInt>(d.bytes.size() / 2);
      deflate(&zs, Z_SYNC_FLUSH);
      zs.avail_in = static_cast<uInt>(d.bytes.size() - d.bytes.size() / 2);
      deflate(&zs, Z_FINISH);
      stream.resize(zs.total_out);
      deflateEnd(&zs);
      for (const Pieces& pieces : {kPieces[0], kPieces[3], kPieces[4], kPieces[5]}) {
        SCOPED_TRACE(testing::Message() << d.what << " level " << s.level << " strategy " << s.strategy
                                        << " in " << pieces.in << " out " << pieces.out);
        Result r = Decode(stream + "after", pieces.in, pieces.out);
        EXPECT_EQ(r.result, D64_END);
        EXPECT_EQ(r.used, stream.size());
        EXPECT_TRUE(r.out == d.bytes);
      }
    }
  }
}

// A dynamic block's header: the code-length code's lengths (in symbol
// order), then the code lengths given as code-length symbols with their
// extra bits.
void DynamicHeader(unsigned nlen, unsigned ndist, const std::vector<unsigned>& clLens,
                   const std::vector<std::pair<unsigned, unsigned>>& symbols, BitWriter& w) {
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(nlen - 257, 5);
  w.Put(ndist - 1, 5);
  w.Put(19 - 4, 4);
  for (unsigned i = 0; i < 19; ++i) w.Put(clLens[order[i]], 3);
  // The canonical codes of the code-length code.
  unsigned codes[19] = {}, next = 0;
  for (unsigned len = 1; len <= 7; ++len) {
    for (unsigned s = 0; s < 19; ++s)
      if (clLens[s] == len) codes[s] = next++;
    next <<= 1;
  }
  for (auto [sym, extra] : symbols) {
    w.PutCode(codes[sym], clLens[sym]);
    if (sym == 16) w.Put(extra, 2);
    if (sym == 17) w.Put(extra, 3);
    if (sym == 18) w.Put(extra, 7);
  }
}

// A stream of the header alone, then zero bytes.
std::string HeaderOnly(unsigned nlen, unsigned ndist, const std::vector<unsigned>& clLens,
                       const std::vector<std::pair<unsigned, unsigned>>& symbols) {
  BitWriter w;
  DynamicHeader(nlen, ndist, clLens, symbols, w);
  return w.Done() + std::string(8, '\0');
}

// Code-length code lengths that form a complete code over all 19 symbols.
std::vector<unsigned> CompleteClLens() {
  std::vector<unsigned> lens(19, 5);
  for (unsigned i = 0; i < 13; ++i) lens[i] = 4;
  return lens;
}

TEST(Deflate64, DamagedStreamsAreDamagedInAnyPieces) {
  struct Case {
    const char* what;
    std::string stream;
  };
  std::vector<Case> cases;
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(3, 2);
    cases.push_back({"block type 3", w.Done() + std::string(8, '\0')});
  }
  cases.push_back({"stored length and complement disagree", std::string("\x01\x03\x00\x00\x00xyz", 8)});
  {
    FixedBlock b;
    b.Literal('a');
    b.Match(3, 2);
    cases.push_back({"a distance before the start", b.Finish()});
  }
  {
    FixedBlock b;
    for (unsigned char c : GeneratorBytes(8, 1000)) b.Literal(c);
    b.Match(10, 1001);
    cases.push_back({"a distance one past the start", b.Finish()});
  }
  {
    FixedBlock b;
    b.Literal('a');
    b.Symbol(286);
    cases.push_back({"literal/length code 286", b.Finish()});
  }
  std::vector<unsigned> oversubscribed(19, 0);
  oversubscribed[0] = oversubscribed[1] = oversubscribed[2] = oversubscribed[8] = 1;
  cases.push_back({"over-subscribed code-length code", HeaderOnly(257, 1, oversubscribed, {})});
  std::vector<unsigned> incomplete(19, 0);
  incomplete[8] = incomplete[0] = 2;
  cases.push_back({"incomplete code-length code", HeaderOnly(257, 1, incomplete, {})});
  const std::vector<unsigned> cl = CompleteClLens();
  cases.push_back({"a repeat with nothing to repeat", HeaderOnly(257, 1, cl, {{16, 0}})});
  // 257 + 1 lengths wanted, 1 + 138 + 138 given.
  cases.push_back({"repeats past the count", HeaderOnly(257, 1, cl, {{8, 0}, {18, 127}, {18, 127}})});
  // Literals 0 and 1 of one bit each, 255 zeros, a distance code.
  cases.push_back(
      {"no end-of-block code", HeaderOnly(257, 1, cl, {{1, 0}, {1, 0}, {18, 127}, {18, 106}, {1, 0}})});
  // Literals 0 and 1 and the end of the block: three codes of two bits.
  cases.push_back({"incomplete literal/length code",
                   HeaderOnly(257, 1, cl, {{2, 0}, {2, 0}, {18, 127}, {18, 105}, {2, 0}, {1, 0}})});
  {
    // Literal 0 of one bit, the end and length code 257 of two; no
    // distance code, yet a length comes.
    BitWriter w;
    DynamicHeader(258, 1, cl, {{1, 0}, {18, 127}, {18, 106}, {2, 0}, {2, 0}, {0, 0}}, w);
    w.PutCode(3, 2);
    cases.push_back({"a length where no distance code exists", w.Done() + std::string(8, '\0')});
  }
  {
    // The same codes, read rightly: three literals and the end.
    BitWriter w;
    DynamicHeader(258, 1, cl, {{1, 0}, {18, 127}, {18, 106}, {2, 0}, {2, 0}, {0, 0}}, w);
    for (int i = 0; i < 3; ++i) w.PutCode(0, 1);
    w.PutCode(2, 2);
    EXPECT_EQ(Decode(w.Done(), 1, 1).out, std::string(3, '\0'));
  }
  for (const Case& c : cases) {
    for (const Pieces& pieces : {kPieces[0], kPieces[3]}) {
      SCOPED_TRACE(testing::Message() << c.what << " in " << pieces.in << " out " << pieces.out);
      Result r = Decode(c.stream, pieces.in, pieces.out);
      EXPECT_EQ(r.result, D64_DAMAGED);
      EXPECT_FALSE(r.stuck);
    }
  }
}

TEST(Deflate64, AStreamCutAnywhereIsDamaged) {
  const vl::testing::FixtureEntry e = ReadFixtureEntry("deflate64.zip");
  for (size_t keep = 0; keep < e.data.size(); ++keep) {
    Result r = Decode(e.data.substr(0, keep), keep % 2 ? 1 : 1 << 20, 4096);
    ASSERT_EQ(r.result, D64_DAMAGED) << "keeping " << keep;
    ASSERT_FALSE(r.stuck);
  }
}

}  // namespace
