/*
 * Runs symmetric encryption and decryption for the wrapper's algorithm codes on top of EVP
 * ciphers. QMCrypt_CipherInit checks key and IV lengths against a per-code table and picks a
 * cipher fetched once per process. It wraps a CipherContext holding the EVP context, cipher, key
 * copy and IV copy in a cipher handle. Encrypt/DecryptInit restart that context, Update streams
 * data through it and Final flushes the last block, each first validating the handle through
 * cipherRecord. The one-call functions chain these steps on a temporary handle and return a newly
 * allocated buffer, and QMCrypt_FreeHandle reaches releaseCipherContext to wipe and free the
 * record.
 */
#include "crypto/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "crypto/contexts.h"

namespace {

// Highest algorithm code; both tables below have one row for each code from 0 to 7.
constexpr int kMaxAlg = 7;
// Inputs are refused above this so that input plus a block of padding and the
// one-call output buffer (input + 32) stay within a signed 32-bit count.
constexpr std::uint32_t kMaxInput = INT_MAX - 32;

struct Algorithm {
  std::int32_t keyLen;  // 0: not offered
  std::int32_t ivLen;
  const char* cbcName;
  const char* ecbName;
};

// Indexed by algorithm code: row 3 is empty, codes 0 and 1 are the same DES, and RC4 has no IV and
// uses one name for both modes.
constexpr Algorithm kAlgorithms[kMaxAlg + 1] = {
    {8, 8, "DES-CBC", "DES-ECB"},
    {8, 8, "DES-CBC", "DES-ECB"},
    {24, 8, "DES-EDE3-CBC", "DES-EDE3"},
    {0, 0, nullptr, nullptr},
    {16, 0, "RC4", "RC4"},
    {16, 16, "aes-128-cbc", "aes-128-ecb"},
    {24, 16, "aes-192-cbc", "aes-192-ecb"},
    {32, 16, "aes-256-cbc", "aes-256-ecb"},
};

// Fetched once: a fetch per call would cost more than encrypting a block.
// NULL where the providers do not offer the cipher.
EVP_CIPHER* g_ciphers[kMaxAlg + 1][2];
// Makes concurrent first calls fetch only once; a cipher that fetched as NULL stays NULL for the
// life of the process.
std::once_flag g_fetchOnce;

// Column 0 holds the CBC cipher and column 1 the ECB one, and rows without names keep their
// initial zero. This must run after QMCrypt_Initialize has loaded the providers, or the DES and
// RC4 rows would be fetched as NULL for good.
void fetchCiphers() {
  for (int alg = 0; alg <= kMaxAlg; ++alg) {
    if (kAlgorithms[alg].cbcName == nullptr) continue;
    g_ciphers[alg][0] = EVP_CIPHER_fetch(nullptr, kAlgorithms[alg].cbcName, nullptr);
    g_ciphers[alg][1] = EVP_CIPHER_fetch(nullptr, kAlgorithms[alg].ecbName, nullptr);
  }
}

// One record per cipher handle, built by QMCrypt_CipherInit and released by releaseRecord. key and
// iv are sized for the largest algorithm, and blockSize is 1 for RC4.
struct CipherContext {
  EVP_CIPHER_CTX* ctx;
  const EVP_CIPHER* cipher;
  std::uint8_t key[32];
  std::uint8_t iv[16];
  int blockSize;
  // Bytes fed since Init: the context is opaque, so this is how Final knows
  // whether a partial block is still buffered.
  std::uint64_t fed;
};

// Accepts NULL and a record whose ctx is still NULL, which CipherInit relies on when creating the
// context fails; key and IV are wiped before the memory is freed.
void releaseRecord(CipherContext* record) {
  if (record == nullptr) return;
  EVP_CIPHER_CTX_free(record->ctx);
  OPENSSL_cleanse(record->key, sizeof(record->key));
  OPENSSL_cleanse(record->iv, sizeof(record->iv));
  QMCrypt_Free(record);
}

// 0 and the record, or the error for a handle that is not a usable cipher.
int cipherRecord(CryptoHandle* handle, CipherContext** record) {
  if (handle == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (handle->type != QMCRYPT_HANDLE_CIPHER) return QMCRYPT_ERR_HANDLE_TYPE;
  if (handle->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  *record = static_cast<CipherContext*>(handle->context);
  return 0;
}

// Resetting the EVP context first lets one handle restart for a new message or switch between
// encrypting and decrypting. Ciphers without an IV get NULL; otherwise an IV given here replaces
// the stored one for this run. Padding is set on each start, and fed goes back to zero.
int startCipher(CryptoHandle* handle, const std::uint8_t* iv, std::uint32_t flags, bool encrypt) {
  CipherContext* record = nullptr;
  if (int rc = cipherRecord(handle, &record)) return rc;
  const int failure = encrypt ? QMCRYPT_ERR_ENCRYPT : QMCRYPT_ERR_DECRYPT;
  EVP_CIPHER_CTX_reset(record->ctx);
  const std::uint8_t* startIv = EVP_CIPHER_get_iv_length(record->cipher) == 0 ? nullptr : (iv ? iv : record->iv);
  if (EVP_CipherInit_ex(record->ctx, record->cipher, nullptr, record->key, startIv, encrypt ? 1 : 0) != 1)
    return failure;
  if ((flags & QMCRYPT_FLAG_NO_PADDING) != 0) EVP_CIPHER_CTX_set_padding(record->ctx, 0);
  record->fed = 0;
  return 0;
}

int updateCipher(CryptoHandle* handle, const void* in, std::int32_t inLen, std::uint8_t* out, std::int32_t* outLen,
                 bool encrypt) {
  CipherContext* record = nullptr;
  if (int rc = cipherRecord(handle, &record)) return rc;
  if (inLen < 0 || static_cast<std::uint32_t>(inLen) > kMaxInput || (in == nullptr && inLen != 0) ||
      out == nullptr || outLen == nullptr)
    return QMCRYPT_ERR_BAD_ARGUMENT;
  int written = 0;
  // An empty update skips EVP, reports 0 bytes and still succeeds.
  if (inLen > 0) {
    const auto* bytes = static_cast<const unsigned char*>(in);
    const int ok = encrypt ? EVP_EncryptUpdate(record->ctx, out, &written, bytes, inLen)
                           : EVP_DecryptUpdate(record->ctx, out, &written, bytes, inLen);
    if (ok != 1) return encrypt ? QMCRYPT_ERR_ENCRYPT : QMCRYPT_ERR_DECRYPT;
  }
  // Counts accepted bytes so finishCipher can tell whether unpadded input ended on a block
  // boundary.
  record->fed += static_cast<std::uint32_t>(inLen);
  *outLen = written;
  return 0;
}

int finishCipher(CryptoHandle* handle, std::uint8_t* out, std::int32_t* outLen, std::uint32_t flags, bool encrypt) {
  CipherContext* record = nullptr;
  if (int rc = cipherRecord(handle, &record)) return rc;
  if (out == nullptr || outLen == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // With padding off, input that is not a whole number of blocks is refused here: 20 bytes of AES
  // leave 20 % 16 = 4. RC4, with block size 1, skips this check. The record does not keep the
  // flags, so the caller must pass the Init flags again.
  if ((flags & QMCRYPT_FLAG_NO_PADDING) != 0 && record->blockSize > 1 &&
      record->fed % static_cast<std::uint64_t>(record->blockSize) != 0)
    return QMCRYPT_ERR_BAD_ARGUMENT;
  int written = 0;
  const int ok = encrypt ? EVP_EncryptFinal_ex(record->ctx, out, &written)
                         : EVP_DecryptFinal_ex(record->ctx, out, &written);
  if (ok != 1) return encrypt ? QMCRYPT_ERR_ENCRYPT : QMCRYPT_ERR_DECRYPT;
  *outLen = written;
  return 0;
}

// Runs CipherInit, Init, Update and Final on a temporary handle, which is freed before returning
// whatever the outcome.
int oneCall(bool encrypt, std::int32_t alg, const void* in, std::uint32_t inLen, const std::uint8_t* key,
            std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode, std::uint32_t flags,
            std::uint8_t** out, std::uint32_t* outLen) {
  if (out == nullptr || outLen == nullptr || inLen > kMaxInput || (in == nullptr && inLen != 0))
    return QMCRYPT_ERR_BAD_ARGUMENT;
  CryptoHandle* handle = nullptr;
  if (int rc = QMCrypt_CipherInit(alg, key, keyLen, iv, ivLen, mode, &handle)) return rc;
  int rc = encrypt ? QMCrypt_EncryptInit(handle, iv, flags) : QMCrypt_DecryptInit(handle, iv, flags);
  if (rc != 0) {
    QMCrypt_FreeHandle(handle);
    return rc;
  }
  // Decryption never yields more than its input; an empty one still gets a
  // byte so that the caller receives a pointer it can free.
  const std::uint32_t capacity = encrypt ? inLen + 32 : (inLen == 0 ? 1 : inLen);
  auto* buffer = static_cast<std::uint8_t*>(QMCrypt_Malloc(capacity));
  if (buffer == nullptr) {
    QMCrypt_FreeHandle(handle);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  std::memset(buffer, 0, capacity);
  std::int32_t n = 0;
  std::int32_t m = 0;
  rc = encrypt ? QMCrypt_EncryptUpdate(handle, in, static_cast<std::int32_t>(inLen), buffer, &n)
               : QMCrypt_DecryptUpdate(handle, in, static_cast<std::int32_t>(inLen), buffer, &n);
  if (rc == 0)
    rc = encrypt ? QMCrypt_EncryptFinal(handle, buffer + n, &m, flags)
                 : QMCrypt_DecryptFinal(handle, buffer + n, &m, flags);
  // The handle is freed before rc is checked because nothing after Final needs it.
  QMCrypt_FreeHandle(handle);
  if (rc != 0) {
    // A failed decryption may have left plaintext behind.
    OPENSSL_cleanse(buffer, capacity);
    QMCrypt_Free(buffer);
    return rc;
  }
  *out = buffer;
  *outLen = static_cast<std::uint32_t>(n + m);
  return 0;
}

}  // namespace

namespace lockvane::crypto {

void releaseCipherContext(void* context) { releaseRecord(static_cast<CipherContext*>(context)); }

}  // namespace lockvane::crypto

int QMCrypt_CipherInit(std::int32_t alg, const std::uint8_t* key, std::int32_t keyLen, const std::uint8_t* iv,
                       std::int32_t ivLen, std::uint32_t mode, CryptoHandle** out) {
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  // Code 3 has no algorithm and is reported as unavailable, ahead of the range check.
  if (alg == 3) return QMCRYPT_ERR_UNAVAILABLE;
  if (alg < 0 || alg > kMaxAlg) return QMCRYPT_ERR_BAD_ARGUMENT;
  const Algorithm& algorithm = kAlgorithms[alg];
  const bool stream = alg == QMCRYPT_ALG_RC4;
  // Only the ECB and CBC bits count: both set is refused for block ciphers, neither set selects
  // CBC, and RC4 ignores the mode.
  const std::uint32_t modeBits = mode & 0x30;
  if (!stream && modeBits == 0x30) return QMCRYPT_ERR_BAD_ARGUMENT;
  // Code 2 also accepts a 16-byte key, which is widened to 24 bytes below.
  const bool twoKey3des = alg == QMCRYPT_ALG_3DES && keyLen == 16;
  if (keyLen != algorithm.keyLen && !twoKey3des) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (ivLen != algorithm.ivLen) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (key == nullptr || (iv == nullptr && ivLen != 0)) return QMCRYPT_ERR_BAD_ARGUMENT;

  // The fetch depends on the providers that QMCrypt_Initialize loaded above.
  std::call_once(g_fetchOnce, fetchCiphers);
  const EVP_CIPHER* cipher = g_ciphers[alg][!stream && modeBits == QMCRYPT_MODE_ECB ? 1 : 0];
  if (cipher == nullptr) return QMCRYPT_ERR_UNAVAILABLE;

  auto* record = static_cast<CipherContext*>(QMCrypt_Malloc(sizeof(CipherContext)));
  if (record == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  // Zeroed so releaseRecord can run on the record at any point while it is being built.
  std::memset(record, 0, sizeof(*record));
  record->ctx = EVP_CIPHER_CTX_new();
  if (record->ctx == nullptr) {
    releaseRecord(record);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  record->cipher = cipher;
  record->blockSize = EVP_CIPHER_get_block_size(cipher);
  std::memcpy(record->key, key, static_cast<std::size_t>(keyLen));
  // Copies K1 into bytes 16 to 23, giving K1 K2 K1.
  if (twoKey3des) std::memcpy(record->key + 16, key, 8);
  if (ivLen > 0) std::memcpy(record->iv, iv, static_cast<std::size_t>(ivLen));

  CryptoHandle* handle = nullptr;
  // With no type operations given, QMCrypt_FreeHandle releases this record through its cipher
  // case.
  if (QMCrypt_NewHandle(&handle, QMCRYPT_HANDLE_CIPHER, record, nullptr, nullptr) != 0) {
    releaseRecord(record);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  *out = handle;
  return 0;
}

int QMCrypt_EncryptInit(CryptoHandle* handle, const std::uint8_t* iv, std::uint32_t flags) {
  return startCipher(handle, iv, flags, true);
}

int QMCrypt_DecryptInit(CryptoHandle* handle, const std::uint8_t* iv, std::uint32_t flags) {
  return startCipher(handle, iv, flags, false);
}

int QMCrypt_EncryptUpdate(CryptoHandle* handle, const void* in, std::int32_t inLen, std::uint8_t* out,
                          std::int32_t* outLen) {
  return updateCipher(handle, in, inLen, out, outLen, true);
}

int QMCrypt_DecryptUpdate(CryptoHandle* handle, const void* in, std::int32_t inLen, std::uint8_t* out,
                          std::int32_t* outLen) {
  return updateCipher(handle, in, inLen, out, outLen, false);
}

int QMCrypt_EncryptFinal(CryptoHandle* handle, std::uint8_t* out, std::int32_t* outLen, std::uint32_t flags) {
  return finishCipher(handle, out, outLen, flags, true);
}

int QMCrypt_DecryptFinal(CryptoHandle* handle, std::uint8_t* out, std::int32_t* outLen, std::uint32_t flags) {
  return finishCipher(handle, out, outLen, flags, false);
}

int QMCrypt_Encrypt(std::int32_t alg, const void* in, std::uint32_t inLen, const std::uint8_t* key,
                    std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode,
                    std::uint32_t flags, std::uint8_t** out, std::uint32_t* outLen) {
  return oneCall(true, alg, in, inLen, key, keyLen, iv, ivLen, mode, flags, out, outLen);
}

int QMCrypt_Decrypt(std::int32_t alg, const void* in, std::uint32_t inLen, const std::uint8_t* key,
                    std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode,
                    std::uint32_t flags, std::uint8_t** out, std::uint32_t* outLen) {
  return oneCall(false, alg, in, inLen, key, keyLen, iv, ivLen, mode, flags, out, outLen);
}
