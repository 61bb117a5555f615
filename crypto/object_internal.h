#pragma once
// What the object kinds, their signing and the key operations share.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "crypto/objects.h"

namespace lockvane::crypto {

// Hands out bytes by the buffer rule. spareByte: an allocated output gets one
// more, zero byte that length does not count.
int putOutput(CryptoBuffer* out, const std::uint8_t* bytes, std::size_t length, bool spareByte);

// The digest of a code's low four bits, or NULL with 5004 for one the
// providers do not offer (codes 7 to 15 included).
const EVP_MD* objectDigest(std::uint32_t code, int* error);

// The EVP_PKEY of a key handle (types 6 and 7), or NULL.
EVP_PKEY* keyOf(CryptoHandle* key);
bool isRsaKey(const EVP_PKEY* key);
// The X509 of a certificate handle, or NULL.
X509* certificateOf(CryptoHandle* handle);
bool isKind(CryptoHandle* handle, QMCryptObjectKind kind);

extern const CryptoKeyOperations kPrivateKeyOperations;
extern const CryptoKeyOperations kPublicKeyOperations;

// Signing and verification of the kinds that have them.
int signCertificate(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest);
int verifyCertificate(CryptoHandle* object, CryptoHandle* key);
int signRequest(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest);
int verifyRequest(CryptoHandle* object, CryptoHandle* key);
int signCrl(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest);
int verifyCrl(CryptoHandle* object, CryptoHandle* key);
int signOcspRequest(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest);
int verifyOcspRequest(CryptoHandle* object, CryptoHandle* signer);
int verifyOcspResponse(CryptoHandle* object, CryptoHandle* signer);

}  // namespace lockvane::crypto
