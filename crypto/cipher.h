#pragma once
// Symmetric ciphers by algorithm code: a handle driven through Init, Update
// and Final, and one-call functions that allocate their output.
#include <cstdint>

#include "crypto/crypto_core.h"

constexpr std::int32_t QMCRYPT_ALG_DES = 0;  // 1 is DES as well
constexpr std::int32_t QMCRYPT_ALG_3DES = 2;
constexpr std::int32_t QMCRYPT_ALG_RC4 = 4;
constexpr std::int32_t QMCRYPT_ALG_AES128 = 5;
constexpr std::int32_t QMCRYPT_ALG_AES192 = 6;
constexpr std::int32_t QMCRYPT_ALG_AES256 = 7;

constexpr std::uint32_t QMCRYPT_MODE_ECB = 0x10;
constexpr std::uint32_t QMCRYPT_MODE_CBC = 0x20;

constexpr std::uint32_t QMCRYPT_FLAG_NO_PADDING = 0x1;

// Key and IV lengths must be the algorithm's exactly (the IV also in ECB mode,
// where it has no effect). A 16-byte 3DES key K1 K2 is used as K1 K2 K1.
int QMCrypt_CipherInit(std::int32_t alg, const std::uint8_t* key, std::int32_t keyLen, const std::uint8_t* iv,
                       std::int32_t ivLen, std::uint32_t mode, CryptoHandle** out);

// iv NULL: the IV given to QMCrypt_CipherInit.
int QMCrypt_EncryptInit(CryptoHandle* handle, const std::uint8_t* iv, std::uint32_t flags);
int QMCrypt_DecryptInit(CryptoHandle* handle, const std::uint8_t* iv, std::uint32_t flags);

// out needs room for inLen plus one block.
int QMCrypt_EncryptUpdate(CryptoHandle* handle, const void* in, std::int32_t inLen, std::uint8_t* out,
                          std::int32_t* outLen);
int QMCrypt_DecryptUpdate(CryptoHandle* handle, const void* in, std::int32_t inLen, std::uint8_t* out,
                          std::int32_t* outLen);

// out needs room for one block; flags must be those given to Init.
int QMCrypt_EncryptFinal(CryptoHandle* handle, std::uint8_t* out, std::int32_t* outLen, std::uint32_t flags);
int QMCrypt_DecryptFinal(CryptoHandle* handle, std::uint8_t* out, std::int32_t* outLen, std::uint32_t flags);

// One call. On success *out is a new buffer (release with QMCrypt_Free) of
// *outLen bytes; on failure neither is written.
int QMCrypt_Encrypt(std::int32_t alg, const void* in, std::uint32_t inLen, const std::uint8_t* key,
                    std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode,
                    std::uint32_t flags, std::uint8_t** out, std::uint32_t* outLen);
int QMCrypt_Decrypt(std::int32_t alg, const void* in, std::uint32_t inLen, const std::uint8_t* key,
                    std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode,
                    std::uint32_t flags, std::uint8_t** out, std::uint32_t* outLen);
