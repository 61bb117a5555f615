#include "platform/vdiskdriver/xts_sector_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>

namespace lockvane::vdiskdriver {

namespace {

constexpr char kSalt[] = "Lockvane virtual disk";
constexpr char kInfo[] = "AES-256-XTS sector key";

}  // namespace

bool DeriveXtsKey(const std::uint8_t* boxKey, std::size_t boxKeyLength, LockedKey& xtsKey) {
  if (boxKey == nullptr || boxKeyLength != kBoxKeySize || xtsKey.size() != kXtsKeySize) return false;
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(boxKey), boxKeyLength),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSalt), sizeof(kSalt) - 1),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo), sizeof(kInfo) - 1),
      OSSL_PARAM_construct_end(),
  };
  bool ok = EVP_KDF_derive(ctx, xtsKey.data(), kXtsKeySize, params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (ok && CRYPTO_memcmp(xtsKey.data(), xtsKey.data() + kXtsKeySize / 2, kXtsKeySize / 2) == 0) ok = false;
  if (!ok) OPENSSL_cleanse(xtsKey.data(), xtsKey.size());
  return ok;
}

struct XtsSectorCipher::Contexts {
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  bool keyed = false;
  ~Contexts() {
    EVP_CIPHER_CTX_free(enc);  // frees and wipes the key schedule
    EVP_CIPHER_CTX_free(dec);
  }
};

XtsSectorCipher::XtsSectorCipher() : m_ctx(std::make_unique<Contexts>()) {}
XtsSectorCipher::~XtsSectorCipher() = default;

bool XtsSectorCipher::setKey(const std::uint8_t* xtsKey, std::size_t length) {
  m_ctx->keyed = false;
  if (xtsKey == nullptr || length != kXtsKeySize || m_ctx->enc == nullptr || m_ctx->dec == nullptr) return false;
  if (EVP_EncryptInit_ex(m_ctx->enc, EVP_aes_256_xts(), nullptr, xtsKey, nullptr) != 1) return false;
  if (EVP_DecryptInit_ex(m_ctx->dec, EVP_aes_256_xts(), nullptr, xtsKey, nullptr) != 1) return false;
  m_ctx->keyed = true;
  return true;
}

static bool runUnit(EVP_CIPHER_CTX* ctx, bool keyed, std::uint64_t unit, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t length) {
  if (!keyed || length < 16 || length > static_cast<std::size_t>(INT32_MAX)) return false;
  std::uint8_t tweak[16] = {};
  for (int i = 0; i < 8; ++i) tweak[i] = static_cast<std::uint8_t>(unit >> (8 * i));
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, tweak, -1) != 1) return false;
  int written = 0;
  return EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) == 1 &&
         written == static_cast<int>(length);
}

bool XtsSectorCipher::encryptUnit(std::uint64_t unit, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  return runUnit(m_ctx->enc, m_ctx->keyed, unit, in, out, length);
}

bool XtsSectorCipher::decryptUnit(std::uint64_t unit, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  return runUnit(m_ctx->dec, m_ctx->keyed, unit, in, out, length);
}

bool XtsSectorCipher::encryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* sector = data + i * kSectorSize;
    if (!encryptUnit(first + i, sector, sector, kSectorSize)) return false;
  }
  return true;
}

bool XtsSectorCipher::decryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* sector = data + i * kSectorSize;
    if (!decryptUnit(first + i, sector, sector, kSectorSize)) return false;
  }
  return true;
}

}  // namespace lockvane::vdiskdriver
