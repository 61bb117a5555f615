/*
 * Builds and reads the phone binding record. The record is a 44-byte header followed by the
 * token's record serial. The header holds four format and type bytes, 8 random bytes and the
 * token's 32-byte master key. It is encrypted with AES-192 in CBC mode and then PEM-encoded.
 * BuildPhoneBindingKey is the only key derivation, and both BuildPhoneBindingRecord and
 * DecodePhoneBindingRecord call it, so the two sides get the same key from the same code. The
 * header and key live in SecretBytes buffers, and the hashed text and digest are cleansed before
 * they are released.
 */
#include "core/records/phone_binding.h"

#include <cstring>

#include <openssl/crypto.h>

#include "core/keys/random_bytes.h"
#include "core/keys/secret_bytes.h"
#include "core/records/token_store.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"
#include "crypto/pem.h"

using lockvane::SecretBytes;

namespace {

// Encryption and decryption both pass these same 16 bytes, so a record built here decodes in
// DecodePhoneBindingRecord.
constexpr BYTE kZeroIv[16] = {};

}  // namespace

// The phrase length is fixed at 23 so that the text buffer fits. The buffer is 24 + 8 = 32 bytes,
// and the longest input is 23 phrase characters, the dash and 6 code characters, which is 30.
static_assert(sizeof PHONE_BINDING_PHRASE - 1 == 23);

int BuildPhoneBindingKey(const char* code, BYTE out[PHONE_BINDING_KEY_SIZE]) {
  char text[sizeof PHONE_BINDING_PHRASE + 8] = {};
  std::memcpy(text, PHONE_BINDING_PHRASE, sizeof PHONE_BINDING_PHRASE - 1);
  std::size_t length = sizeof PHONE_BINDING_PHRASE - 1;
  text[length++] = '-';
  // strnlen caps the code at 6 characters, so a longer code is cut. A null code adds nothing,
  // leaving "<phrase>-" as the hashed text. For example, the code "123456" makes 30 bytes to hash.
  const std::size_t codeLength = code != nullptr ? strnlen(code, 6) : 0;
  std::memcpy(text + length, code, codeLength);
  length += codeLength;

  CryptoHandle* digest = nullptr;
  int rc = QMCrypt_DigestInit(&digest, QMCRYPT_DIGEST_SHA1);
  if (rc != 0) return rc;
  rc = QMCrypt_DigestUpdate(digest, text, static_cast<std::uint32_t>(length), 0);
  CryptoBuffer value{0, nullptr};
  // Final releases the handle; a failed update leaves it to us.
  if (rc == 0) rc = QMCrypt_DigestFinal(digest, 0, &value);
  else QMCrypt_FreeHandle(digest);
  // The plain text is wiped on every path, whether hashing succeeded or not.
  OPENSSL_cleanse(text, sizeof text);
  if (rc != 0) return rc;
  // SHA-1 gives 20 bytes. Any other length is treated as a failure, after the buffer is released.
  if (value.length != 20) {
    QMCrypt_FreeBuffer(&value);
    return -1;
  }
  std::memcpy(out, value.data, 20);
  // 20 digest bytes plus 4 suffix bytes make the 24-byte AES-192 key.
  std::memcpy(out + 20, PHONE_BINDING_SUFFIX, sizeof PHONE_BINDING_SUFFIX);
  OPENSSL_cleanse(value.data, value.length);
  QMCrypt_FreeBuffer(&value);
  return 0;
}

int BuildPhoneBindingRecord(const TokenInfo& token, const char* code, std::string* out) {
  out->clear();
  // An empty serial returns 0 with `out` left empty. Callers must therefore tell "no record" from
  // an error by the text, not by the return code.
  const std::size_t serialLength = strnlen(token.recordSerial, TOKEN_SERIAL_SIZE - 1);
  if (serialLength == 0) return 0;
  SecretBytes<PHONE_BINDING_HEADER_SIZE + TOKEN_SERIAL_SIZE> record;
  BYTE* r = record.data();
  r[0] = 4;
  r[1] = 2;
  r[2] = 0;
  // A token type of 0 is recorded as TOKEN_TYPE_KEY.
  r[3] = token.type != 0 ? token.type : TOKEN_TYPE_KEY;
  if (!lockvane::RandomBytes(r + 4, PHONE_BINDING_RANDOM_SIZE)) return -1;
  // The master key fills offsets 12 to 43, which is why the header is 44 bytes.
  if (!GetTokenMasterKey(token, r + 12)) return -1;
  std::memcpy(r + PHONE_BINDING_HEADER_SIZE, token.recordSerial, serialLength);
  // Only the used serial bytes are encrypted. A 6-character serial gives 50 plain bytes.
  const std::size_t length = PHONE_BINDING_HEADER_SIZE + serialLength;

  SecretBytes<PHONE_BINDING_KEY_SIZE> key;
  int rc = BuildPhoneBindingKey(code, key.data());
  if (rc != 0) return rc;
  std::uint8_t* cipher = nullptr;
  std::uint32_t cipherLength = 0;
  rc = QMCrypt_Encrypt(QMCRYPT_ALG_AES192, r, static_cast<std::uint32_t>(length), key.data(),
                       static_cast<std::int32_t>(key.size()), kZeroIv, 16, QMCRYPT_MODE_CBC, 0, &cipher, &cipherLength);
  if (rc != 0) return rc;
  CryptoBuffer text{0, nullptr};
  rc = QMCrypt_PemEncode(cipher, cipherLength, &text, nullptr);
  // The cipher buffer is freed before the PEM result is checked, so it is released on both paths.
  QMCrypt_Free(cipher);
  if (rc != 0) return rc;
  out->assign(reinterpret_cast<const char*>(text.data), text.length);
  QMCrypt_FreeBuffer(&text);
  return 0;
}

bool DecodePhoneBindingRecord(const std::string& text, const char* code, std::string* plain) {
  CryptoBuffer cipher{0, nullptr};
  if (QMCrypt_PemDecode(text.c_str(), static_cast<std::uint32_t>(text.size()), &cipher, nullptr) != 0) return false;
  SecretBytes<PHONE_BINDING_KEY_SIZE> key;
  std::uint8_t* out = nullptr;
  std::uint32_t outLength = 0;
  // If the key derivation fails, decryption is skipped. Either way the cipher buffer below is
  // still freed.
  bool ok = BuildPhoneBindingKey(code, key.data()) == 0 &&
            QMCrypt_Decrypt(QMCRYPT_ALG_AES192, cipher.data, cipher.length, key.data(),
                            static_cast<std::int32_t>(key.size()), kZeroIv, 16, QMCRYPT_MODE_CBC, 0, &out,
                            &outLength) == 0;
  QMCrypt_FreeBuffer(&cipher);
  if (!ok) return false;
  plain->assign(reinterpret_cast<const char*>(out), outLength);
  // The plain bytes are copied out first, then the wrapper's buffer is wiped before it is freed.
  OPENSSL_cleanse(out, outLength);
  QMCrypt_Free(out);
  return true;
}
