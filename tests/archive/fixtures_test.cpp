// Every fixture archive (fixtures/README.md) read back to its content with
// the entry decoders and the ciphers alone: the data 7-Zip, Info-ZIP,
// libarchive and Python wrote, unwrapped as an entry's reader does it.
#include "tests/archive/fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "archive/read/cipher.h"
#include "archive/read/decoder.h"
#include "tests/archive/codec_streams.h"

namespace {

using vl::testing::Decoded;
using vl::testing::DecodeInPieces;
using vl::testing::FixtureEntry;
using vl::testing::ReadFixture;
using vl::testing::ReadFixtureEntry;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
// Gives writable bytes because both ciphers decrypt in place; the const overload serves everything
// that is only read.
unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

enum class Opened { kOk, kWrongPassword, kBadMac };

// The entry's compressed bytes, deciphered with the password (AES's
// authentication code checked), and the method they are in.
Opened Decipher(const FixtureEntry& e, const std::string& password, size_t step, std::string* plain,
                unsigned* method) {
  *method = e.method;
  *plain = e.data;
  // Bit 0 of the flags marks an encrypted entry. Without it the data and method set above already
  // stand, and the password is not looked at.
  if ((e.flags & 1) == 0) return Opened::kOk;
  if (e.method == 99) {
    auto aes = std::make_unique<AesCipher>();
    const size_t salt = AesSaltSize(e.aesStrength);
    // The data is laid out as salt, verifier, body, authentication code, so the verifier is read
    // right behind the salt.
    if (StartAesCipher(aes.get(), e.aesStrength, Bytes(password), password.size(), Bytes(e.data),
                       Bytes(e.data) + salt) != CIPHER_OK)
      return Opened::kWrongPassword;
    // Needs data at least as long as the three parts around the body. With an 8-byte salt, a
    // 2-byte verifier and a 10-byte code, 24 bytes of data leave a 4-byte body at offset 10.
    std::string body = e.data.substr(salt + AES_VERIFIER, e.data.size() - salt - AES_VERIFIER - AES_MAC);
    for (size_t i = 0; i < body.size(); i += step)
      AesDecrypt(aes.get(), Bytes(body) + i, std::min(step, body.size() - i));
    // The code covers the whole encrypted body, so it can be checked only after the last piece has
    // gone through, and before the cipher is ended.
    const bool mac = CheckAesMac(aes.get(), Bytes(e.data) + e.data.size() - AES_MAC);
    EndAesCipher(aes.get());
    *plain = body;
    *method = e.aesMethod;
    // Even with a bad code the output and method are filled in, so callers must go by the result.
    return mac ? Opened::kOk : Opened::kBadMac;
  }
  // The traditional cipher's check byte: the time's high byte under a data
  // descriptor, else the CRC's.
  const unsigned char check =
      (e.flags & 8) ? static_cast<unsigned char>(e.dosTime >> 8) : static_cast<unsigned char>(e.crc >> 24);
  TradCipher trad;
  if (!StartTradCipher(&trad, Bytes(password), password.size(), Bytes(e.data), check))
    return Opened::kWrongPassword;
  // The encryption header was used up by the start call; the compressed bytes begin behind it.
  std::string body = e.data.substr(TRAD_HEADER);
  for (size_t i = 0; i < body.size(); i += step)
    TradDecrypt(&trad, Bytes(body) + i, std::min(step, body.size() - i));
  *plain = body;
  // This cipher has no authentication code: success means only that one check byte matched, and
  // the content still has to be compared.
  return Opened::kOk;
}

struct Fixture {
  const char* file;
  const char* password;
  const char* content;  // the file in fixtures/ the entry holds, or "far" / "tiny"
  // 0 without AES, else the version in the extra field; it decides which CRC the central record
  // should hold.
  int aesVersion;
};

// Passwords are passed as raw bytes: the two "trad-pe" rows hold the same accented letter, once in
// UTF-8 and once in code page 437. An empty password marks an unencrypted entry.
const Fixture kFixtures[] = {
    {"stored.zip", "", "sample.txt", 0},
    {"deflate.zip", "", "sample.txt", 0},
    {"deflate64.zip", "", "sample.txt", 0},
    {"deflate64-far.zip", "", "far", 0},
    {"bzip2.zip", "", "sample.txt", 0},
    {"lzma.zip", "", "sample.txt", 0},
    {"lzma-eos.zip", "", "sample.txt", 0},
    {"xz.zip", "", "sample.txt", 0},
    {"zstd.zip", "", "sample.txt", 0},
    {"zstd-20.zip", "", "sample.txt", 0},
    {"trad-zip.zip", "secret", "sample.txt", 0},
    {"trad-7z.zip", "secret", "sample.txt", 0},
    {"trad-pe-utf8.zip", "p\xc3\xa9", "sample.txt", 0},
    {"trad-pe-cp437.zip", "p\x82", "sample.txt", 0},
    {"aes128.zip", "secret", "sample.txt", 2},
    {"aes192.zip", "secret", "sample.txt", 2},
    {"aes256.zip", "secret", "sample.txt", 2},
    {"aes256-bzip2.zip", "secret", "sample.txt", 2},
    {"aes256-stored.zip", "secret", "sample.txt", 2},
    {"aes128-tiny.zip", "secret", "tiny", 2},
    {"aes128-ae1.zip", "secret", "sample.txt", 1},
    {"aes256-ae1.zip", "secret", "sample.txt", 1},
};

TEST(Fixtures, EachReadsBackToItsContent) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const FixtureEntry e = ReadFixtureEntry(f.file);
    const std::string content = std::string(f.content) == "far"    ? vl::testing::FarData()
                                : std::string(f.content) == "tiny" ? std::string("tiny")
                                                                   : ReadFixture(f.content);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(e.aesVersion, f.aesVersion);
    // The step sizes the pieces for both cipher and decoder. Pieces of 7 do not line up with AES's
    // 16-byte blocks: the third covers bytes 14 to 20 and crosses a boundary, so state must carry
    // over between calls.
    for (size_t step : {size_t(1) << 20, size_t(1), size_t(7)}) {
      std::string plain;
      unsigned method = 0;
      ASSERT_EQ(Decipher(e, f.password, step, &plain, &method), Opened::kOk);
      ASSERT_TRUE(IsDecoderMethod(method)) << method;
      Decoded r = DecodeInPieces(method, e.flags, e.size, plain, step, step == 1 ? 1 : 65536);
      EXPECT_EQ(r.result, DECODE_END);
      EXPECT_EQ(r.used, plain.size());  // the stream ends where the entry's data does
      // Compared as a bool so that a mismatch prints a size and not the content, which for "far"
      // is 215,000 bytes.
      EXPECT_TRUE(r.out == content) << "decoded " << r.out.size() << " bytes";
      // AE-2 keeps no CRC: the authentication code stands for it.
      const auto crc = static_cast<std::uint32_t>(crc32(0, Bytes(r.out), static_cast<uInt>(r.out.size())));
      EXPECT_EQ(e.crc, f.aesVersion == 2 ? 0u : crc);
    }
  }
}

TEST(Fixtures, AWrongPasswordIsToldAndTamperedAesDataFailsItsCode) {
  for (const Fixture& f : kFixtures) {
    if (f.password[0] == 0) continue;
    SCOPED_TRACE(f.file);
    const FixtureEntry e = ReadFixtureEntry(f.file);
    std::string plain;
    unsigned method = 0;
    // Differs from the real password only in case. One check byte lets about 1 in 256 wrong
    // passwords through, so a new traditional fixture could accept this one.
    EXPECT_EQ(Decipher(e, "Secret", 1 << 20, &plain, &method), Opened::kWrongPassword);
    if (e.method != 99) continue;
    FixtureEntry tampered = e;
    // The middle byte must fall in the body, since a changed salt or verifier would be told as a
    // wrong password. In 24 bytes with a 4-byte body at 10 to 13, byte 12 is changed.
    tampered.data[tampered.data.size() / 2] ^= 1;
    EXPECT_EQ(Decipher(tampered, f.password, 1 << 20, &plain, &method), Opened::kBadMac);
    FixtureEntry badMac = e;
    // Here the body is intact and only the stored code's last byte differs, so the comparison has
    // to reach its end.
    badMac.data.back() ^= 0x80;
    EXPECT_EQ(Decipher(badMac, f.password, 1 << 20, &plain, &method), Opened::kBadMac);
  }
}

TEST(Fixtures, AnAesStrengthThatDoesNotExistIsRefused) {
  auto aes = std::make_unique<AesCipher>();
  const unsigned char salt[AES_SALT_MAX] = {}, verifier[AES_VERIFIER] = {};
  // Strengths 1 to 3 are the real ones; these lie just outside or far off. The answer must be
  // damage and not a wrong password, as no password could open such an entry.
  for (int strength : {0, 4, -1, 255}) {
    EXPECT_EQ(AesSaltSize(strength), 0u);
    EXPECT_EQ(StartAesCipher(aes.get(), strength, salt, 1, salt, verifier), CIPHER_DAMAGED);
  }
}

}  // namespace
