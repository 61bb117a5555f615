/*
 * Computes message digests with OpenSSL behind handles. QMCrypt_DigestInit takes the low four bits
 * of a code and picks a digest from a table that is fetched once per process. It wraps a new
 * EVP_MD_CTX in a DigestContext record and gives that record out in a digest handle.
 * QMCrypt_DigestUpdate feeds bytes in until the first Final. QMCrypt_DigestFinal computes the
 * value once, keeps it in the record, copies it out and frees the handle. digestOfCode reads the
 * same table under the same once_flag.
 */
#include "crypto/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>

#include "crypto/contexts.h"

namespace {

// Codes run from 0 to 6. Index 0 and index 2 both name SHA1, so code 0 also works as SHA-1.
constexpr std::uint32_t kMaxCode = 6;
constexpr const char* kDigestNames[kMaxCode + 1] = {"SHA1", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};

// Fetched once; NULL where the providers do not offer the digest.
EVP_MD* g_digests[kMaxCode + 1];
std::once_flag g_fetchOnce;

// Runs only once, under std::call_once. A name the providers lack leaves NULL in its slot, and
// callers turn that NULL into an unavailable error for that code alone.
void fetchDigests() {
  for (std::uint32_t code = 0; code <= kMaxCode; ++code)
    g_digests[code] = EVP_MD_fetch(nullptr, kDigestNames[code], nullptr);
}

struct DigestContext {
  EVP_MD_CTX* ctx;
  // Kept after the first Final so that a Final that failed for want of room
  // can be repeated with a larger buffer.
  bool finished;
  // Set by the first successful Final, for example 32 for SHA-256. value keeps the bytes so that a
  // repeated Final can copy them again.
  unsigned int valueLen;
  std::uint8_t value[EVP_MAX_MD_SIZE];
};

void releaseRecord(DigestContext* record) {
  if (record == nullptr) return;
  EVP_MD_CTX_free(record->ctx);
  // The computed digest is wiped before the record memory is given back.
  OPENSSL_cleanse(record->value, sizeof(record->value));
  QMCrypt_Free(record);
}

// A shared guard for Update and Final. It rejects a null handle, a handle of another type and a
// handle with no record, so the callers can use the record without further checks.
int digestRecord(CryptoHandle* handle, DigestContext** record) {
  if (handle == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (handle->type != QMCRYPT_HANDLE_DIGEST) return QMCRYPT_ERR_HANDLE_TYPE;
  if (handle->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  *record = static_cast<DigestContext*>(handle->context);
  return 0;
}

}  // namespace

namespace lockvane::crypto {

void releaseDigestContext(void* context) { releaseRecord(static_cast<DigestContext*>(context)); }

const EVP_MD* digestOfCode(std::uint32_t code) {
  // Only the low four bits count. For example, 0x14 becomes 4 (SHA-256), while 0x17 becomes 7 and
  // returns NULL before any fetch.
  code &= 0xF;
  if (code > kMaxCode) return nullptr;
  std::call_once(g_fetchOnce, fetchDigests);
  return g_digests[code];
}

}  // namespace lockvane::crypto

int QMCrypt_DigestInit(CryptoHandle** out, std::uint32_t alg) {
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  const std::uint32_t code = alg & 0xF;
  if (code > kMaxCode) return QMCRYPT_ERR_BAD_ARGUMENT;
  std::call_once(g_fetchOnce, fetchDigests);
  const EVP_MD* md = g_digests[code];
  if (md == nullptr) return QMCRYPT_ERR_UNAVAILABLE;

  auto* record = static_cast<DigestContext*>(QMCrypt_Malloc(sizeof(DigestContext)));
  if (record == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  // Zeroing sets finished to false and ctx to NULL, so releaseRecord can run on each failure path
  // below.
  std::memset(record, 0, sizeof(*record));
  record->ctx = EVP_MD_CTX_new();
  if (record->ctx == nullptr) {
    releaseRecord(record);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  if (EVP_DigestInit_ex(record->ctx, md, nullptr) != 1) {
    releaseRecord(record);
    return QMCRYPT_ERR_OPENSSL;
  }
  CryptoHandle* handle = nullptr;
  if (QMCrypt_NewHandle(&handle, QMCRYPT_HANDLE_DIGEST, record, nullptr, nullptr) != 0) {
    releaseRecord(record);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  *out = handle;
  return 0;
}

int QMCrypt_DigestUpdate(CryptoHandle* handle, const void* data, std::uint32_t len, std::uint32_t /*reserved*/) {
  DigestContext* record = nullptr;
  if (int rc = digestRecord(handle, &record)) return rc;
  // Update is refused after a first Final, even one that failed for lack of room. NULL data is
  // accepted only with zero length, which changes nothing.
  if (record->finished || (data == nullptr && len != 0)) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (len != 0 && EVP_DigestUpdate(record->ctx, data, len) != 1) return QMCRYPT_ERR_OPENSSL;
  return 0;
}

int QMCrypt_DigestFinal(CryptoHandle* handle, std::uint32_t /*reserved*/, CryptoBuffer* out) {
  DigestContext* record = nullptr;
  if (int rc = digestRecord(handle, &record)) return rc;
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // A repeated Final skips EVP_DigestFinal_ex and reuses the stored value.
  if (!record->finished) {
    if (EVP_DigestFinal_ex(record->ctx, record->value, &record->valueLen) != 1) return QMCRYPT_ERR_OPENSSL;
    record->finished = true;
  }
  // With no buffer given, exactly valueLen bytes are allocated and handed to the caller. With a
  // caller's buffer that is too small, the needed size goes into length, nothing is written and
  // the handle stays open for a retry.
  if (out->data == nullptr) {
    auto* data = static_cast<std::uint8_t*>(QMCrypt_Malloc(record->valueLen));
    if (data == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    out->data = data;
  } else if (out->length < record->valueLen) {
    out->length = record->valueLen;
    return QMCRYPT_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(out->data, record->value, record->valueLen);
  out->length = record->valueLen;
  // The handle is freed only after a successful copy, so the caller must not use it after this
  // call returns 0.
  QMCrypt_FreeHandle(handle);
  return 0;
}
