/*
 * Computes HMAC-SHA1 through OpenSSL and runs PBKDF2 over any PRF given as a descriptor. It then
 * uses the PBKDF2 result under the program salt to wrap or unwrap a 32-byte master key with
 * AES-256-CBC. Pbkdf2HmacSha1 fixes the salt, iteration count and output size. wrapOrUnwrap
 * derives the key from the password's bytes and hands it to the block cipher. Every key and
 * scratch buffer lives in a self-wiping holder, and on failure the thread's last error is left as
 * the failing step set it.
 */
#include "core/keys/key_derivation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/keys/block_crypto.h"
#include "core/keys/secret_bytes.h"
#include "platform/win32/errors.h"

const PrfDescriptor HMAC_SHA1_PRF = {HmacSha1, HMAC_SHA1_SIZE};

BOOL HmacSha1(const BYTE* key, DWORD keyLength, const BYTE* data, DWORD dataLength, BYTE* out) {
  if (out == nullptr || (key == nullptr && keyLength != 0) || (data == nullptr && dataLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // When a length is zero, this non-null one-byte buffer is passed instead, so a null key or data
  // pointer with length 0 never reaches OpenSSL.
  static const BYTE kEmpty[1] = {0};
  unsigned int written = 0;
  if (HMAC(EVP_sha1(), keyLength != 0 ? key : kEmpty, static_cast<int>(keyLength), dataLength != 0 ? data : kEmpty,
           dataLength, out, &written) == nullptr ||
      written != HMAC_SHA1_SIZE) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// A heap buffer that wipes itself; empty when the allocation failed.
class WorkBuffer {
 public:
  // calloc gives zeroed bytes or null, and a null get() is how the caller learns the allocation
  // failed.
  explicit WorkBuffer(std::size_t size) : m_data(static_cast<BYTE*>(std::calloc(size, 1))), m_size(size) {}
  ~WorkBuffer() {
    if (m_data != nullptr) OPENSSL_cleanse(m_data, m_size);
    std::free(m_data);
  }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  BYTE* get() const { return m_data; }

 private:
  BYTE* m_data;
  std::size_t m_size;
};

}  // namespace

BOOL Pbkdf2(const PrfDescriptor* prf, const BYTE* password, DWORD passwordLength, const BYTE* salt,
            DWORD saltLength, DWORD iterations, BYTE* out, DWORD outLength) {
  // The salt cap keeps saltLength + 4, which is passed to the PRF as a DWORD, from wrapping. An
  // outLength of 0 passes this check and returns TRUE with nothing written.
  if (out == nullptr || (password == nullptr && passwordLength != 0) || (salt == nullptr && saltLength != 0) ||
      prf == nullptr || prf->prf == nullptr || prf->outputLength == 0 || iterations == 0 ||
      saltLength > 0xFFFFFFFFu - 4) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  const std::size_t h = prf->outputLength;
  // The PRF input carries either S || INT(i) or a whole previous output.
  const std::size_t inputSize = std::max<std::size_t>(std::size_t{saltLength} + 4, h);
  // With the 11-byte program salt the first PRF input is 15 bytes, but every later input is a
  // whole 20-byte output, so this buffer takes max(15, 20) = 20.
  WorkBuffer accumulator(h), last(h), input(inputSize);
  if (accumulator.get() == nullptr || last.get() == nullptr || input.get() == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  DWORD done = 0;
  // Output block i is U1 xor … xor Uc for counter i. A 32-byte output from a 20-byte PRF takes all
  // of block 1 and the first 12 bytes of block 2.
  for (DWORD block = 1; done < outLength; ++block) {
    if (saltLength != 0) std::memcpy(input.get(), salt, saltLength);
    BYTE* counter = input.get() + saltLength;
    // The counter is written big-endian, as INT(i) in PBKDF2.
    counter[0] = static_cast<BYTE>(block >> 24);
    counter[1] = static_cast<BYTE>(block >> 16);
    counter[2] = static_cast<BYTE>(block >> 8);
    counter[3] = static_cast<BYTE>(block);
    // A PRF failure returns at once and keeps the PRF's own last error; earlier blocks may already
    // have been copied into out.
    if (!prf->prf(password, passwordLength, input.get(), saltLength + 4, last.get())) return FALSE;
    std::memcpy(accumulator.get(), last.get(), h);
    for (DWORD j = 2; j <= iterations; ++j) {
      std::memcpy(input.get(), last.get(), h);
      if (!prf->prf(password, passwordLength, input.get(), static_cast<DWORD>(h), last.get())) return FALSE;
      for (std::size_t k = 0; k < h; ++k) accumulator.get()[k] ^= last.get()[k];
    }
    DWORD take = static_cast<DWORD>(std::min<std::size_t>(h, outLength - done));
    std::memcpy(out + done, accumulator.get(), take);
    done += take;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL Pbkdf2HmacSha1(const PrfDescriptor* prf, const BYTE* password, DWORD passwordLength, BYTE* out) {
  return Pbkdf2(prf, password, passwordLength, reinterpret_cast<const BYTE*>(PROGRAM_SALT), PROGRAM_SALT_SIZE,
                PBKDF2_ITERATIONS, out, DERIVED_KEY_SIZE);
}

namespace {

int wrapOrUnwrap(bool wrap, const char* password, const BYTE* in, BYTE* out) {
  if (password == nullptr || in == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lockvane::SecretBytes<DERIVED_KEY_SIZE> key;
  // Only the bytes before the password's first NUL are used.
  if (!Pbkdf2HmacSha1(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>(password),
                      static_cast<DWORD>(std::strlen(password)), key.data()))
    return 0;
  lockvane::SecretBytes<MASTER_KEY_SIZE> result;
  int rc = wrap ? lockvane::core::EncryptZeroIv(key.data(), in, MASTER_KEY_SIZE, result.data())
                : lockvane::core::DecryptZeroIv(key.data(), in, MASTER_KEY_SIZE, result.data());
  // rc is the cipher's nonzero error code, which becomes the last error; out is written only after
  // success.
  if (rc != 0) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  std::memcpy(out, result.data(), MASTER_KEY_SIZE);
  return 1;
}

}  // namespace

int WrapMasterKey(const char* password, const BYTE* in, BYTE* out) { return wrapOrUnwrap(true, password, in, out); }

int UnwrapMasterKey(const char* password, const BYTE* in, BYTE* out) {
  return wrapOrUnwrap(false, password, in, out);
}
