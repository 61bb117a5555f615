/*
 * Thin adapters over the crypto wrapper for the cloud format. aes256 and sha1 check their
 * arguments, make one wrapper call, copy the wrapper's own output into the caller's buffer only
 * when its length is the one expected, then wipe and release that output. randomBytes passes
 * straight through to the shared random helper.
 */
#include "core/cloudfile/cloud_cipher.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/keys/random_bytes.h"
#include "crypto/qmcrypt.h"

namespace lockvane::cloud {

int aes256(bool encrypt, AesMode mode, const std::uint8_t key[32], const std::uint8_t* in, std::size_t len,
           std::uint8_t* out) {
  // Whole 16-byte blocks suit AES without padding, and the length cap keeps the value within the
  // 32-bit count the wrapper takes.
  if (key == nullptr || in == nullptr || out == nullptr || len % 16 != 0 || len > 0x7FFFFFF0)
    return kErrBadArgument;
  // ECB takes no IV, but the wrapper is always given one of the block's length.
  const std::uint8_t zeroIv[16] = {};
  const std::uint32_t cipherMode = mode == AesMode::kEcb ? QMCRYPT_MODE_ECB : QMCRYPT_MODE_CBC;
  std::uint8_t* result = nullptr;
  std::uint32_t resultLen = 0;
  const auto call = encrypt ? QMCrypt_Encrypt : QMCrypt_Decrypt;
  const int rc = call(QMCRYPT_ALG_AES256, in, static_cast<std::uint32_t>(len), key, 32, zeroIv, 16, cipherMode,
                      QMCRYPT_FLAG_NO_PADDING, &result, &resultLen);
  if (rc != 0) return rc;
  // A result of any other length is not copied, so out keeps its old contents on every failure
  // path.
  const bool whole = resultLen == len;
  if (whole) std::memcpy(out, result, len);
  OPENSSL_cleanse(result, resultLen);
  QMCrypt_Free(result);
  return whole ? 0 : (encrypt ? 5063 : 5064);
}

int sha1(const std::uint8_t* in, std::size_t len, std::uint8_t digest[20]) {
  // The cap keeps len within the 32-bit count passed to the update call.
  if (in == nullptr || digest == nullptr || len > 0xFFFFFFFF) return kErrBadArgument;
  CryptoHandle* handle = nullptr;
  int rc = QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1);
  if (rc != 0) return rc;
  rc = QMCrypt_DigestUpdate(handle, in, static_cast<std::uint32_t>(len), 0);
  if (rc != 0) {
    QMCrypt_FreeHandle(handle);
    return rc;
  }
  CryptoBuffer buffer{0, nullptr};
  rc = QMCrypt_DigestFinal(handle, 0, &buffer);  // frees the handle on success
  if (rc != 0) {
    QMCrypt_FreeHandle(handle);
    return rc;
  }
  // Only a 20-byte result is copied; any other length gives 5004 and leaves digest unwritten.
  const bool ok = buffer.length == 20;
  if (ok) std::memcpy(digest, buffer.data, 20);
  QMCrypt_FreeBuffer(&buffer);
  return ok ? 0 : 5004;
}

bool randomBytes(std::uint8_t* out, std::size_t len) { return lockvane::RandomBytes(out, len); }

}  // namespace lockvane::cloud
