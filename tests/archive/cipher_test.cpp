// The two ciphers: the traditional one against minizip's own encryption
// routines; WinZip AES on an archive 7-Zip made, its state copied midway.
// fixtures_test.cpp reads every encrypted fixture with them.
#include "archive/read/cipher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tests/archive/data_zip.h"
#include "tests/archive/fixtures.h"

namespace {

using vl::testing::Encrypt;

// The pointer looks into the string's own buffer, so it holds only as long as the string does; a
// temporary passed here lasts to the end of the full expression, which covers the call that uses
// it.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(TradCipher, DecryptsWhatMinizipEncryptsInAnyPieces) {
  const std::string plain = "The quick brown fox jumps over the lazy dog, again and again.";
  const uint32_t crc = static_cast<uint32_t>(crc32(0, Bytes(plain), static_cast<uInt>(plain.size())));
  // The second password is three bytes long, two of them above 0x7F, so the cipher has to take
  // password bytes as unsigned and count bytes, not characters.
  for (const std::string& password : {std::string("secret"), std::string("p\xc3\xa9")}) {
    const std::string sealed = Encrypt(password.c_str(), crc, plain);
    // Decryption carries its state from call to call, so the split must not matter: at step 7 the
    // 61 bytes go as eight pieces of 7 and a last one of 5.
    for (size_t step : {size_t(1), size_t(7), plain.size()}) {
      TradCipher c;
      // The check byte is the top byte of the CRC given to Encrypt. Starting consumes the header,
      // so the body begins TRAD_HEADER bytes in.
      ASSERT_TRUE(StartTradCipher(&c, Bytes(password), password.size(), Bytes(sealed),
                                  static_cast<unsigned char>(crc >> 24)));
      std::string body = sealed.substr(TRAD_HEADER);
      for (size_t i = 0; i < body.size(); i += step) {
        TradDecrypt(&c, reinterpret_cast<unsigned char*>(body.data()) + i, std::min(step, body.size() - i));
      }
      EXPECT_EQ(body, plain);
    }
  }
}

TEST(TradCipher, AWrongPasswordFailsTheCheckByte) {
  const std::string plain = "data";
  const std::string sealed = Encrypt("right", 0xAB000000u, plain);
  TradCipher c;
  EXPECT_TRUE(StartTradCipher(&c, Bytes(std::string("right")), 5, Bytes(sealed), 0xAB));
  EXPECT_FALSE(StartTradCipher(&c, Bytes(std::string("wrong")), 5, Bytes(sealed), 0xAB));
  // The password is right here, but the expected byte differs from the 0xAB sealed in the header.
  EXPECT_FALSE(StartTradCipher(&c, Bytes(std::string("right")), 5, Bytes(sealed), 0xAC));
}

TEST(TradCipher, ACopyOfTheStateIsACheckpoint) {
  const std::string plain(1000, 'x');
  const std::string sealed = Encrypt("pw", 0x12000000u, plain);
  TradCipher c;
  ASSERT_TRUE(StartTradCipher(&c, Bytes(std::string("pw")), 2, Bytes(sealed), 0x12));
  std::string body = sealed.substr(TRAD_HEADER);
  TradDecrypt(&c, reinterpret_cast<unsigned char*>(body.data()), 400);
  TradCipher saved = c;
  // Taken from the sealed bytes again, since body is decrypted in place.
  std::string again = sealed.substr(TRAD_HEADER + 400);
  TradDecrypt(&c, reinterpret_cast<unsigned char*>(body.data()) + 400, 600);
  TradDecrypt(&saved, reinterpret_cast<unsigned char*>(again.data()), 600);
  EXPECT_EQ(body, plain);
  EXPECT_EQ(again, plain.substr(400));
}

TEST(AesCipher, ACopyOfTheStateIsACheckpoint) {
  const vl::testing::FixtureEntry e = vl::testing::ReadFixtureEntry("aes256-stored.zip");
  ASSERT_EQ(e.aesStrength, 3);
  const std::string password = "secret";
  AesCipher* aes = new AesCipher;
  // The entry's data is a 16-byte salt, the password verifier, the encrypted bytes, then the MAC.
  ASSERT_EQ(StartAesCipher(aes, 3, Bytes(password), password.size(), Bytes(e.data), Bytes(e.data) + 16),
            CIPHER_OK);
  std::string body = e.data.substr(16 + AES_VERIFIER, e.data.size() - 16 - AES_VERIFIER - AES_MAC);
  // Stop inside a counter block and inside a batch of key stream.
  const size_t half = 1000;
  // 1000 is 62 blocks of 16 bytes and 8 more, so the copy must also carry the unused half block of
  // key stream.
  AesDecrypt(aes, reinterpret_cast<unsigned char*>(body.data()), half);
  AesCipher* saved = new AesCipher(*aes);
  // This must come before the next call, which overwrites the rest of body with plain text.
  std::string again = body.substr(half);
  AesDecrypt(aes, reinterpret_cast<unsigned char*>(body.data()) + half, body.size() - half);
  AesDecrypt(saved, reinterpret_cast<unsigned char*>(again.data()), again.size());
  EXPECT_EQ(body, vl::testing::ReadFixture("sample.txt"));
  EXPECT_EQ(again, body.substr(half));
  EXPECT_TRUE(CheckAesMac(aes, Bytes(e.data) + e.data.size() - AES_MAC));
  // The MAC covers all the encrypted bytes, so the copy passes only if it also took over the
  // running MAC of the first 1000.
  EXPECT_TRUE(CheckAesMac(saved, Bytes(e.data) + e.data.size() - AES_MAC));
  delete saved;
  delete aes;
}

}  // namespace
