#pragma once
// Message digests by code. Only the low four bits of a code are read.
#include <cstdint>

#include "crypto/crypto_core.h"

constexpr std::uint32_t QMCRYPT_DIGEST_MD5 = 1;
constexpr std::uint32_t QMCRYPT_DIGEST_SHA1 = 2;  // 0 is SHA-1 as well
constexpr std::uint32_t QMCRYPT_DIGEST_SHA224 = 3;
constexpr std::uint32_t QMCRYPT_DIGEST_SHA256 = 4;
constexpr std::uint32_t QMCRYPT_DIGEST_SHA384 = 5;
constexpr std::uint32_t QMCRYPT_DIGEST_SHA512 = 6;

int QMCrypt_DigestInit(CryptoHandle** out, std::uint32_t alg);
int QMCrypt_DigestUpdate(CryptoHandle* handle, const void* data, std::uint32_t len, std::uint32_t reserved);
// Writes the digest into out by the buffer rule and, on success, releases the
// handle. After 5002 or 5003 the handle stays open and Final can be repeated.
int QMCrypt_DigestFinal(CryptoHandle* handle, std::uint32_t reserved, CryptoBuffer* out);
