// The traditional PKWARE cipher (three keys updated by CRC-32 steps) and
// WinZip AES: PBKDF2-HMAC-SHA1 with 1000 iterations gives the AES key, the
// HMAC key and the 2-byte verifier; the data is AES in counter mode with a
// little-endian counter from 1, and HMAC-SHA1 over the encrypted bytes,
// cut to 10 bytes, ends it. AES, SHA-1, HMAC and PBKDF2 are nettle's.
#include "archive/read/cipher.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <string.h>
#include <zlib.h>

#define AES_ITERATIONS 1000
#define AES_KEY_MAX 32

// CrcStep: one byte into a CRC-32 register, as the cipher's keys take it.
static unsigned int CrcStep(const z_crc_t* pTable, unsigned int uCrc, unsigned char b) {
  return pTable[(uCrc ^ b) & 0xff] ^ (uCrc >> 8);
}

// UpdateKeys: the keys after the plain byte b.
static void UpdateKeys(unsigned int* rgKeys, const z_crc_t* pTable, unsigned char b) {
  rgKeys[0] = CrcStep(pTable, rgKeys[0], b);
  rgKeys[1] = (rgKeys[1] + (rgKeys[0] & 0xff)) * 134775813u + 1;
  rgKeys[2] = CrcStep(pTable, rgKeys[2], (unsigned char)(rgKeys[1] >> 24));
}

// TradDecrypt: deciphers cb bytes in place.
void TradDecrypt(TradCipher* p, unsigned char* pb, size_t cb) {
  const z_crc_t* pTable = get_crc_table();
  unsigned int rgKeys[3] = {p->rgKeys[0], p->rgKeys[1], p->rgKeys[2]};
  unsigned int uTemp;
  size_t i;

  for (i = 0; i < cb; i++) {
    uTemp = (rgKeys[2] | 2) & 0xffff;
    pb[i] ^= (unsigned char)((uTemp * (uTemp ^ 1)) >> 8);
    UpdateKeys(rgKeys, pTable, pb[i]);
  }
  memcpy(p->rgKeys, rgKeys, sizeof(rgKeys));
}

// StartTradCipher: the keys of the password, moved past the 12-byte header
// at pbHeader. TRUE when the header's last byte is the check byte (the
// CRC's high byte, or the time's under a data descriptor): one wrong
// password in 256 passes, and the data's CRC then fails.
BOOL StartTradCipher(TradCipher* p, const unsigned char* pbPassword, size_t cbPassword,
                     const unsigned char* pbHeader, unsigned char bCheck) {
  const z_crc_t* pTable = get_crc_table();
  unsigned char abHeader[TRAD_HEADER];
  size_t i;

  p->rgKeys[0] = 0x12345678u;
  p->rgKeys[1] = 0x23456789u;
  p->rgKeys[2] = 0x34567890u;
  for (i = 0; i < cbPassword; i++) UpdateKeys(p->rgKeys, pTable, pbPassword[i]);
  memcpy(abHeader, pbHeader, TRAD_HEADER);
  TradDecrypt(p, abHeader, TRAD_HEADER);
  return abHeader[TRAD_HEADER - 1] == bCheck;
}

// AesKeySize: the bytes of the AES key of a strength, 0 for none.
static unsigned int AesKeySize(int nStrength) {
  return nStrength >= 1 && nStrength <= 3 ? 8 + 8 * (unsigned int)nStrength : 0;
}

// AesSaltSize: the bytes of the salt before the data, 0 for a strength that
// does not exist.
unsigned int AesSaltSize(int nStrength) {
  return AesKeySize(nStrength) / 2;
}

// StartAesCipher: the keys derived from the password and the salt.
// CIPHER_OK; CIPHER_WRONG_PASSWORD when the verifier differs, with nothing
// kept; CIPHER_DAMAGED for a strength that does not exist.
int StartAesCipher(AesCipher* p, int nStrength, const unsigned char* pbPassword, size_t cbPassword,
                   const unsigned char* pbSalt, const unsigned char* pbVerifier) {
  unsigned int cbKey = AesKeySize(nStrength);
  unsigned char abDerived[2 * AES_KEY_MAX + AES_VERIFIER];
  int nResult = CIPHER_OK;

  memset(p, 0, sizeof(*p));
  if (cbKey == 0) return CIPHER_DAMAGED;
  pbkdf2_hmac_sha1(cbPassword, pbPassword, AES_ITERATIONS, AesSaltSize(nStrength), pbSalt,
                   2 * cbKey + AES_VERIFIER, abDerived);
  if (!memeql_sec(abDerived + 2 * cbKey, pbVerifier, AES_VERIFIER)) {
    nResult = CIPHER_WRONG_PASSWORD;
  } else {
    p->nStrength = nStrength;
    if (nStrength == 1) aes128_set_encrypt_key(&p->key.aes128, abDerived);
    if (nStrength == 2) aes192_set_encrypt_key(&p->key.aes192, abDerived);
    if (nStrength == 3) aes256_set_encrypt_key(&p->key.aes256, abDerived);
    hmac_sha1_set_key(&p->mac, cbKey, abDerived + cbKey);
    p->abCounter[0] = 1;
    p->ibStream = AES_BATCH;
  }
  memset(abDerived, 0, sizeof(abDerived));
  return nResult;
}

// RefillStream: the next AES_BATCH bytes of key stream, the counter blocks
// encrypted.
static void RefillStream(AesCipher* p) {
  unsigned int i;
  unsigned int j;

  for (i = 0; i < AES_BATCH; i += AES_BLOCK_SIZE) {
    memcpy(p->abStream + i, p->abCounter, AES_BLOCK_SIZE);
    for (j = 0; j < AES_BLOCK_SIZE && ++p->abCounter[j] == 0; j++) {
    }
  }
  if (p->nStrength == 1) aes128_encrypt(&p->key.aes128, AES_BATCH, p->abStream, p->abStream);
  if (p->nStrength == 2) aes192_encrypt(&p->key.aes192, AES_BATCH, p->abStream, p->abStream);
  if (p->nStrength == 3) aes256_encrypt(&p->key.aes256, AES_BATCH, p->abStream, p->abStream);
  p->ibStream = 0;
}

// AesDecrypt: deciphers cb bytes in place, the authentication code taking
// them as they were.
void AesDecrypt(AesCipher* p, unsigned char* pb, size_t cb) {
  size_t i = 0;
  size_t n;
  size_t j;

  hmac_sha1_update(&p->mac, cb, pb);
  while (i < cb) {
    if (p->ibStream == AES_BATCH) RefillStream(p);
    n = AES_BATCH - p->ibStream;
    if (n > cb - i) n = cb - i;
    for (j = 0; j < n; j++) pb[i + j] ^= p->abStream[p->ibStream + j];
    p->ibStream += (unsigned int)n;
    i += n;
  }
}

// CheckAesMac: whether the 10 bytes at pbMac, found after the data, are the
// authentication code of every byte deciphered.
BOOL CheckAesMac(AesCipher* p, const unsigned char* pbMac) {
  unsigned char abDigest[SHA1_DIGEST_SIZE];

  hmac_sha1_digest(&p->mac, SHA1_DIGEST_SIZE, abDigest);
  return memeql_sec(abDigest, pbMac, AES_MAC) != 0;
}

// EndAesCipher: forgets the keys.
void EndAesCipher(AesCipher* p) {
  memset(p, 0, sizeof(*p));
}
