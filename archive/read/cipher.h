// The two ciphers of ZIP entries: the traditional PKWARE cipher and WinZip
// AES (AE-1 and AE-2, 128, 192 and 256 bits). Each keeps its state in one
// plain struct, so a copy of it is a checkpoint. Where the salt, the
// verifier, the 12-byte header and the authentication code lie in the
// entry's data is the caller's to know; these only compute.
#pragma once

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <stddef.h>

#include "platform/types.h"

#define TRAD_HEADER 12  // bytes of the traditional cipher's header before the data

#define AES_VERIFIER 2   // bytes of the password verifier after the salt
#define AES_MAC 10       // bytes of the authentication code after the data
#define AES_SALT_MAX 16  // the salt of a 256-bit key
#define AES_BATCH 256    // key stream computed at a time

#define CIPHER_OK 0
#define CIPHER_WRONG_PASSWORD 1  // the password does not fit
#define CIPHER_DAMAGED -1        // a strength that does not exist

typedef struct TradCipher {
  unsigned int rgKeys[3];
} TradCipher;

typedef struct AesCipher {
  int nStrength;  // 1, 2 or 3: 128, 192 or 256 bits
  union {
    struct aes128_ctx aes128;
    struct aes192_ctx aes192;
    struct aes256_ctx aes256;
  } key;
  struct hmac_sha1_ctx mac;                 // over the encrypted bytes
  unsigned char abCounter[AES_BLOCK_SIZE];  // the next counter block, little-endian
  unsigned char abStream[AES_BATCH];        // key stream not used yet
  unsigned int ibStream;                    // the first unused byte of abStream
} AesCipher;

BOOL StartTradCipher(TradCipher* p, const unsigned char* pbPassword, size_t cbPassword,
                     const unsigned char* pbHeader, unsigned char bCheck);
void TradDecrypt(TradCipher* p, unsigned char* pb, size_t cb);

unsigned int AesSaltSize(int nStrength);
int StartAesCipher(AesCipher* p, int nStrength, const unsigned char* pbPassword, size_t cbPassword,
                   const unsigned char* pbSalt, const unsigned char* pbVerifier);
void AesDecrypt(AesCipher* p, unsigned char* pb, size_t cb);
BOOL CheckAesMac(AesCipher* p, const unsigned char* pbMac);
void EndAesCipher(AesCipher* p);
