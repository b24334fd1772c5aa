// The C runtime's text functions: code-page conversions (round trips of
// invalid bytes, termination at every limit, no read past the source),
// bounded formatting and the UTF-16 string functions.
#include "platform/text/crt.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

// Runs a case under a given process locale and restores the old one.
class LocaleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam();
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

class Utf8Test : public LocaleTest {};

// A copy of `s` on the heap in exactly strlen + 1 bytes, so that a read past
// its terminator is caught by AddressSanitizer.
std::unique_ptr<char[]> Exact(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

U16 Widen(const std::string& s) {
  auto src = Exact(s);
  size_t need = mbstowcs(static_cast<WCHAR*>(nullptr), src.get(), 0);
  std::vector<WCHAR> buf(need + 1, u'#');
  EXPECT_EQ(mbstowcs(buf.data(), src.get(), buf.size()), need);
  return U16(buf.data());
}

std::string Narrow(const U16& s) {
  size_t need = wcstombs(nullptr, s.c_str(), 0);
  std::vector<char> buf(need + 1, '#');
  EXPECT_EQ(wcstombs(buf.data(), s.c_str(), buf.size()), need);
  return std::string(buf.data());
}

// Byte strings that are not valid UTF-8, as file names can be.
const std::string kOddNames[] = {
    "\xff",
    "caf\xe9.zip",                 // Latin-1
    "\xc3",                        // a sequence cut by the end of the text
    "a\xe2\x82",                   // the same, three-byte form
    "\xc0\xaf",                    // overlong '/'
    "\xed\xa0\x80",                // an encoded surrogate
    "\xf4\x90\x80\x80",            // beyond U+10FFFF
    "\x80\x81\xfe/dir/\xc3\xa9x",  // mixed with valid text
};

TEST_P(LocaleTest, InvalidBytesComeBackByteForByte) {
  for (const std::string& name : kOddNames) {
    U16 wide = Widen(name);
    EXPECT_EQ(Narrow(wide), name) << "locale " << GetParam();
  }
}

TEST_P(LocaleTest, AsciiIsUnchanged) {
  EXPECT_EQ(Widen("\\Storage Card\\test.zip"), u"\\Storage Card\\test.zip");
  EXPECT_EQ(Narrow(u"docs/a.txt"), "docs/a.txt");
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, ::testing::Values("C", "C.UTF-8"));

TEST_P(Utf8Test, DecodesTextAndEscapesBadBytes) {
  struct Case {
    std::string in;
    U16 out;
  };
  const Case cases[] = {
      {"", u""},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xff", u"\xdcff"},
      {"a\xc3", u"a\xdcc3"},
      {"\xc0\xaf", u"\xdcc0\xdcaf"},
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Widen(c.in), c.out) << c.in;
}

TEST_P(Utf8Test, UnpairedSurrogatesBecomeQuestionMarks) {
  // U+DC2F is not an escaped byte (those are U+DC80..U+DCFF), so it must not
  // turn into '/' and change what a path means.
  EXPECT_EQ(Narrow(u"a\xdc2f"
                   "b"),
            "a?b");
  EXPECT_EQ(Narrow(u"\xd800x"), "?x");
  EXPECT_EQ(Narrow(u"x\xdbff"), "x?");
  EXPECT_EQ(Narrow(u"\U0001F600"), "\xf0\x9f\x98\x80");
}

TEST(CodePageC, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Narrow(u"caf\u00e9"), "caf?");
  std::setlocale(LC_ALL, saved.c_str());
}

// Converts into a heap buffer of exactly n units at every n and checks the
// limit: terminated within n, result >= n exactly when cut, and the kept
// part a whole-character prefix of the full text.
TEST_P(Utf8Test, MbstowcsTerminatesWithinEveryLimit) {
  const std::string text =
      "a\xc3\xa9\xf0\x9f\x98\x80"
      "b\xff";
  const U16 full = Widen(text);
  const std::vector<size_t> boundaries = {0, 1, 2, 4, 5, 6};  // unit offsets between characters
  auto src = Exact(text);
  for (size_t n = 0; n <= full.size() + 2; ++n) {
    auto dst = std::make_unique<WCHAR[]>(n + 1);
    dst[n] = u'#';  // a guard unit past the limit
    size_t r = mbstowcs(dst.get(), src.get(), n);
    EXPECT_EQ(dst[n], u'#') << n;
    if (n > full.size()) {
      EXPECT_EQ(r, full.size());
      EXPECT_EQ(U16(dst.get()), full);
      continue;
    }
    EXPECT_EQ(r, n) << "cut at " << n;
    if (n == 0) continue;
    U16 kept(dst.get());
    size_t expect = 0;
    for (size_t b : boundaries)
      if (b <= n - 1) expect = b;
    EXPECT_EQ(kept, full.substr(0, expect)) << n;
  }
}

TEST_P(Utf8Test, WcstombsTerminatesWithinEveryLimit) {
  const U16 text =
      u"a\u00e9\U0001F600"
      "b\xdcff";
  const std::string full = Narrow(text);
  const std::vector<size_t> boundaries = {0, 1, 3, 7, 8, 9};  // byte offsets between characters
  for (size_t n = 0; n <= full.size() + 2; ++n) {
    auto dst = std::make_unique<char[]>(n + 1);
    dst[n] = '#';
    size_t r = wcstombs(dst.get(), text.c_str(), n);
    EXPECT_EQ(dst[n], '#') << n;
    if (n > full.size()) {
      EXPECT_EQ(r, full.size());
      EXPECT_EQ(std::string(dst.get()), full);
      continue;
    }
    EXPECT_EQ(r, n) << "cut at " << n;
    if (n == 0) continue;
    size_t expect = 0;
    for (size_t b : boundaries)
      if (b <= n - 1) expect = b;
    EXPECT_EQ(std::string(dst.get()), full.substr(0, expect)) << n;
  }
}

// Formats into a buffer larger than needed and returns the text and result.
template <class... Args>
std::pair<U16, int> Format(size_t count, const WCHAR* fmt, Args... args) {
  std::vector<WCHAR> buf(count + 1, u'#');
  int r = _snwprintf(buf.data(), count, fmt, args...);
  EXPECT_EQ(buf[count], u'#') << "wrote past the limit";
  if (count == 0) return {U16(), r};
  return {U16(buf.data()), r};
}

TEST_P(Utf8Test, FormatConversions) {
  struct Case {
    std::pair<U16, int> got;
    U16 want;
  };
  const Case cases[] = {
      {Format(32, u"%d", INT_MIN), u"-2147483648"},
      {Format(32, u"%d", INT_MAX), u"2147483647"},
      {Format(32, u"%d", 0), u"0"},
      {Format(32, u"%i|%5d|%-5d|%05d", 7, 42, 42, -42), u"7|   42|42   |-0042"},
      {Format(32, u"%u", 4294967295u), u"4294967295"},
      {Format(32, u"%llu", 18446744073709551615ull), u"18446744073709551615"},
      {Format(32, u"%lld|%I64d", LLONG_MIN, -5ll), u"-9223372036854775808|-5"},
      {Format(32, u"%I64x", 0x123456789abull), u"123456789ab"},
      {Format(32, u"%x %X %08x", 0xbeefu, 0xbeefu, 255u), u"beef BEEF 000000ff"},
      {Format(32, u"[%s][%6s][%-6s]", u"ab", u"ab", u"ab"), u"[ab][    ab][ab    ]"},
      {Format(32, u"%hs", "caf\xc3\xa9"), u"caf\u00e9"},
      {Format(32, u"%c%c", u'x', 0x263A), u"x\u263a"},
      {Format(32, u"100%%"), u"100%"},
      {Format(32, u"%q %"), u"%q %"},
      {Format(32, u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.first, c.want);
    EXPECT_EQ(c.got.second, static_cast<int>(c.want.size()));
  }
}

TEST_P(Utf8Test, FormatCutTextIsTerminatedAndReportsMinusOne) {
  EXPECT_EQ(Format(4, u"%d", 12345), std::make_pair(U16(u"123"), -1));
  EXPECT_EQ(Format(1, u"%d", 5), std::make_pair(U16(), -1));
  EXPECT_EQ(Format(0, u"x"), std::make_pair(U16(), -1));
  EXPECT_EQ(Format(6, u"%d", INT_MIN), std::make_pair(U16(u"-2147"), -1));
  EXPECT_EQ(Format(5, u"%8d", 1), std::make_pair(U16(u"    "), -1));
  // The exact fit is not a cut.
  EXPECT_EQ(Format(6, u"%d", 12345), std::make_pair(U16(u"12345"), 5));
  // A surrogate pair is kept whole or left out.
  EXPECT_EQ(Format(3, u"%s", u"a\U0001F600"), std::make_pair(U16(u"a"), -1));
  EXPECT_EQ(Format(4, u"%s", u"a\U0001F600"), std::make_pair(U16(u"a\U0001F600"), 3));
  EXPECT_EQ(Format(4, u"%hs", "ab\xc3\xa9z"), std::make_pair(U16(u"ab\u00e9"), -1));
  // Whatever follows a pair that did not fit is cut too: the text is a prefix.
  EXPECT_EQ(Format(4, u"ab%sc", u"\U0001F600"), std::make_pair(U16(u"ab"), -1));
  EXPECT_EQ(Format(4, u"ab%hsc", "\xf0\x9f\x98\x80"), std::make_pair(U16(u"ab"), -1));
  EXPECT_EQ(Format(4, u"ab%s%d", u"\U0001F600", 7), std::make_pair(U16(u"ab"), -1));
}

TEST(Format, WsprintfIsBoundedTo1024Units) {
  std::vector<WCHAR> big(2000, u'x');
  big.back() = 0;
  std::vector<WCHAR> out(1100, u'#');
  EXPECT_EQ(wsprintfW(out.data(), u"%s", big.data()), -1);
  EXPECT_EQ(wcslen(out.data()), 1023u);
  EXPECT_EQ(out[1024], u'#');
}

TEST(Strings, CompareAndSearch) {
  // Units above 0x7FFF compare as unsigned.
  EXPECT_LT(wcscmp(u"a", u"\xe9"), 0);
  EXPECT_GT(wcscmp(u"ab", u"a"), 0);
  EXPECT_EQ(wcscmp(u"Vandrelisk", u"Vandrelisk"), 0);
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_NE(wcsncmp(u"ab", u"abc", 3), 0);
  EXPECT_EQ(_wcsicmp(u"ZipFile", u"zipfile"), 0);
  EXPECT_NE(_wcsicmp(u"\xc9", u"\xe9"), 0);  // only ASCII folds
  const WCHAR* s = u"a/b/c";
  EXPECT_EQ(wcschr(s, u'/'), s + 1);
  EXPECT_EQ(wcsrchr(s, u'/'), s + 3);
  EXPECT_EQ(wcschr(s, u'\0'), s + 5);
  EXPECT_EQ(wcsrchr(s, u'x'), nullptr);
}

TEST(Strings, CopyConcatenateAndPad) {
  WCHAR buf[16];
  wcscpy(buf, u"Soft");
  wcscat(buf, u"ware");
  EXPECT_EQ(U16(buf), u"Software");
  EXPECT_EQ(wcslen(buf), 8u);
  WCHAR pad[6];
  std::fill(std::begin(pad), std::end(pad), u'#');
  wcsncpy(pad, u"ab", 5);
  EXPECT_EQ(U16(pad, 6), U16(u"ab\0\0\0#", 6));
}

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8Test, ::testing::Values("C.UTF-8"));

}  // namespace
