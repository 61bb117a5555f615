/*
 * Wraps OpenSSL for three independent primitives: AES-256 in ECB or CBC mode over whole blocks,
 * SHA-1 digests, and random bytes. Each returns 0 or true on success, else an error code or false,
 * and keeps no state between calls.
 */
#include "core/cloud_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <vector>

namespace lockvane::cloud {

namespace {
constexpr int kErrCipher = 5063;   // encrypt failed
constexpr int kErrDecipher = 5064; // decrypt failed
constexpr int kErrDigest = 5004;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
}  // namespace

int aes256(bool encrypt, AesMode mode, const std::uint8_t key[32], const std::uint8_t* in,
           std::size_t len, std::uint8_t* out) {
  // Padding is off, so len must be whole 16-byte blocks; the upper bound keeps the later int cast
  // in range.
  if (key == nullptr || in == nullptr || out == nullptr || len % 16 != 0 || len > 0x7FFFFFF0)
    return kErrBadArgument;
  const int failure = encrypt ? kErrCipher : kErrDecipher;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return failure;
  const EVP_CIPHER* cipher = mode == AesMode::kEcb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
  // CBC always starts from an all-zero IV, so equal plaintexts under one key give equal
  // ciphertexts.
  const std::uint8_t zeroIv[16] = {};
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, zeroIv, encrypt ? 1 : 0) != 1)
    return failure;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // Work in a scratch buffer so a failure leaves out untouched.
  std::vector<std::uint8_t> scratch(len + 16);
  int n = 0;
  int m = 0;
  // With padding off, update plus final must yield exactly len bytes, e.g. 32 in gives n+m == 32.
  if (EVP_CipherUpdate(ctx.get(), scratch.data(), &n, in, static_cast<int>(len)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), scratch.data() + n, &m) != 1 ||
      static_cast<std::size_t>(n + m) != len) {
    OPENSSL_cleanse(scratch.data(), scratch.size());
    return failure;
  }
  std::memcpy(out, scratch.data(), len);
  OPENSSL_cleanse(scratch.data(), scratch.size());
  return 0;
}

int sha1(const std::uint8_t* in, std::size_t len, std::uint8_t digest[20]) {
  if (in == nullptr || digest == nullptr) return kErrBadArgument;
  unsigned int outLen = 0;
  if (EVP_Digest(in, len, digest, &outLen, EVP_sha1(), nullptr) != 1 || outLen != 20)
    return kErrDigest;
  return 0;
}

bool randomBytes(std::uint8_t* out, std::size_t len) {
  // Zero length succeeds even with a null out.
  if (len == 0) return true;
  if (out == nullptr || len > 0x7FFFFFFF) return false;
  if (RAND_bytes(out, static_cast<int>(len)) != 1) {
    // A failed draw leaves zeros rather than partial randomness.
    std::memset(out, 0, len);
    return false;
  }
  return true;
}

}  // namespace lockvane::cloud
