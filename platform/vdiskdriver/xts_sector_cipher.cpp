#include "platform/vdiskdriver/xts_sector_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <bit>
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

// Sectors are ciphered many at a time: AES-256-ECB of every sector number
// under key 2 gives each sector's first tweak, the following ones are
// doublings in GF(2^128), and the data passes through AES-256-ECB under key 1
// between two XORs with the tweaks. The same bytes as XTS unit by unit, but
// one cipher call per batch instead of a set-up per sector.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocksPerSector = kSectorSize / kBlock;
constexpr std::size_t kBatchSectors = 64;

struct XtsSectorCipher::Contexts {
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* tweak = EVP_CIPHER_CTX_new();     // key 2, encrypting
  EVP_CIPHER_CTX* blockEnc = EVP_CIPHER_CTX_new();  // key 1
  EVP_CIPHER_CTX* blockDec = EVP_CIPHER_CTX_new();
  bool keyed = false;
  std::uint8_t tweaks[kBatchSectors * kSectorSize] = {};
  ~Contexts() {
    // Freeing wipes the key schedules.
    for (EVP_CIPHER_CTX* c : {enc, dec, tweak, blockEnc, blockDec}) EVP_CIPHER_CTX_free(c);
    OPENSSL_cleanse(tweaks, sizeof tweaks);
  }
  bool complete() const {
    return enc != nullptr && dec != nullptr && tweak != nullptr && blockEnc != nullptr && blockDec != nullptr;
  }
};

namespace {

// Little-endian 64-bit words, as XTS numbers its blocks.
std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

bool ecb(EVP_CIPHER_CTX* ctx, std::uint8_t* data, std::size_t length) {
  int written = 0;
  return EVP_CipherUpdate(ctx, data, &written, data, static_cast<int>(length)) == 1 &&
         written == static_cast<int>(length);
}

// Lengths are whole sectors; 64 bytes a step lets the compiler use the
// widest registers the target has.
void xorInto(std::uint8_t* data, const std::uint8_t* with, std::size_t length) {
  typedef std::uint8_t Wide __attribute__((vector_size(64)));
  std::size_t i = 0;
  for (; i + sizeof(Wide) <= length; i += sizeof(Wide)) {
    Wide a, b;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, with + i, sizeof b);
    a ^= b;
    std::memcpy(data + i, &a, sizeof a);
  }
  for (; i < length; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, with + i, sizeof b);
    a ^= b;
    std::memcpy(data + i, &a, sizeof a);
  }
}

}  // namespace

XtsSectorCipher::XtsSectorCipher() : m_ctx(std::make_unique<Contexts>()) {}
XtsSectorCipher::~XtsSectorCipher() = default;

bool XtsSectorCipher::setKey(const std::uint8_t* xtsKey, std::size_t length) {
  m_ctx->keyed = false;
  if (xtsKey == nullptr || length != kXtsKeySize || !m_ctx->complete()) return false;
  // The XTS contexts also refuse a key whose halves are equal.
  if (EVP_EncryptInit_ex(m_ctx->enc, EVP_aes_256_xts(), nullptr, xtsKey, nullptr) != 1) return false;
  if (EVP_DecryptInit_ex(m_ctx->dec, EVP_aes_256_xts(), nullptr, xtsKey, nullptr) != 1) return false;
  const std::uint8_t* key1 = xtsKey;
  const std::uint8_t* key2 = xtsKey + kXtsKeySize / 2;
  if (EVP_EncryptInit_ex(m_ctx->tweak, EVP_aes_256_ecb(), nullptr, key2, nullptr) != 1 ||
      EVP_EncryptInit_ex(m_ctx->blockEnc, EVP_aes_256_ecb(), nullptr, key1, nullptr) != 1 ||
      EVP_DecryptInit_ex(m_ctx->blockDec, EVP_aes_256_ecb(), nullptr, key1, nullptr) != 1)
    return false;
  for (EVP_CIPHER_CTX* c : {m_ctx->tweak, m_ctx->blockEnc, m_ctx->blockDec}) EVP_CIPHER_CTX_set_padding(c, 0);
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

bool XtsSectorCipher::runSectors(bool encrypt, std::uint64_t first, std::uint8_t* data, std::size_t count) {
  if (!m_ctx->keyed) return false;
  std::uint8_t* tweaks = m_ctx->tweaks;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kBatchSectors, count - done);
    // The first tweak of each sector, from its number.
    std::memset(tweaks, 0, n * kBlock);
    for (std::size_t i = 0; i < n; ++i) store64(tweaks + i * kBlock, first + done + i);
    if (!ecb(m_ctx->tweak, tweaks, n * kBlock)) return false;
    // Spread out to one tweak per block, back to front so no first tweak is
    // overwritten before it is used.
    for (std::size_t i = n; i-- > 0;) {
      std::uint64_t lo = load64(tweaks + i * kBlock);
      std::uint64_t hi = load64(tweaks + i * kBlock + 8);
      std::uint8_t* out = tweaks + i * kSectorSize;
      for (std::size_t b = 0; b < kBlocksPerSector; ++b) {
        store64(out + b * kBlock, lo);
        store64(out + b * kBlock + 8, hi);
        const std::uint64_t carry = hi >> 63;
        hi = (hi << 1) | (lo >> 63);
        lo = (lo << 1) ^ (carry * 0x87);
      }
    }
    std::uint8_t* batch = data + done * kSectorSize;
    const std::size_t bytes = n * kSectorSize;
    xorInto(batch, tweaks, bytes);
    if (!ecb(encrypt ? m_ctx->blockEnc : m_ctx->blockDec, batch, bytes)) return false;
    xorInto(batch, tweaks, bytes);
    done += n;
  }
  return true;
}

bool XtsSectorCipher::encryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  return runSectors(true, first, data, count);
}

bool XtsSectorCipher::decryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  return runSectors(false, first, data, count);
}

}  // namespace lockvane::vdiskdriver
