/*
 * Wrapper adapters for AES-256-CBC with a zero IV and no padding, and for SHA-1. Encryption and
 * decryption share one helper that takes the wrapper function as a pointer; the helper copies the
 * wrapper's allocated output into the caller's buffer when the length matches, then wipes and
 * frees it.
 */
#include "core/keys/block_crypto.h"

#include <cstring>

#include <openssl/crypto.h>

#include "crypto/qmcrypt.h"

namespace lockvane::core {
namespace {

const std::uint8_t kZeroIv[16] = {};

using OneCall = int (*)(std::int32_t, const void*, std::uint32_t, const std::uint8_t*, std::int32_t,
                        const std::uint8_t*, std::int32_t, std::uint32_t, std::uint32_t, std::uint8_t**,
                        std::uint32_t*);

// OneCall is the shared signature of the wrapper's encrypt and decrypt, so the same helper serves
// both.
int runZeroIv(OneCall call, const BYTE* key, const void* in, DWORD length, BYTE* out) {
  std::uint8_t* result = nullptr;
  std::uint32_t resultLength = 0;
  int rc = call(QMCRYPT_ALG_AES256, in, length, key, static_cast<std::int32_t>(kAesKeySize), kZeroIv,
                sizeof kZeroIv, QMCRYPT_MODE_CBC, QMCRYPT_FLAG_NO_PADDING, &result, &resultLength);
  if (rc != 0) return rc;
  // A result of another length leaves out untouched and turns success into
  // QMCRYPT_ERR_BAD_ARGUMENT.
  if (resultLength == length) std::memcpy(out, result, length);
  else rc = QMCRYPT_ERR_BAD_ARGUMENT;
  OPENSSL_cleanse(result, resultLength);
  QMCrypt_Free(result);
  return rc;
}

}  // namespace

int EncryptZeroIv(const BYTE* key, const void* in, DWORD length, BYTE* out) {
  return runZeroIv(QMCrypt_Encrypt, key, in, length, out);
}

int DecryptZeroIv(const BYTE* key, const void* in, DWORD length, BYTE* out) {
  return runZeroIv(QMCrypt_Decrypt, key, in, length, out);
}

int Sha1Digest(const void* data, DWORD length, BYTE* out) {
  CryptoHandle* handle = nullptr;
  int rc = QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1);
  if (rc != 0) return rc;
  rc = QMCrypt_DigestUpdate(handle, data, length, 0);
  if (rc != 0) {
    QMCrypt_FreeHandle(handle);
    return rc;
  }
  // The descriptor points at the caller's out with room for 20 bytes; unlike the cloud side's
  // sha1, no result buffer is freed here.
  CryptoBuffer digest{static_cast<std::uint32_t>(kSha1Size), out};
  rc = QMCrypt_DigestFinal(handle, 0, &digest);
  if (rc != 0) QMCrypt_FreeHandle(handle);
  return rc;
}

}  // namespace lockvane::core
