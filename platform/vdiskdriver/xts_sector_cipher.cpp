#include "platform/vdiskdriver/xts_sector_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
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

// Where the processor has VAES and AVX-512 the sectors go through its AES
// instructions directly, four blocks to an instruction, eight such at once,
// with the tweaks kept in registers; the round keys are expanded here for
// it. OpenSSL's ECB does the same work elsewhere, at about half the speed.
#define LV_VAES __attribute__((target("aes,avx512f,vaes")))

struct XtsSectorCipher::Contexts {
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* tweak = EVP_CIPHER_CTX_new();     // key 2, encrypting
  EVP_CIPHER_CTX* blockEnc = EVP_CIPHER_CTX_new();  // key 1
  EVP_CIPHER_CTX* blockDec = EVP_CIPHER_CTX_new();
  bool keyed = false;
  bool vaes = false;
  __m128i encKeys[15];    // key 1's rounds
  __m128i decKeys[15];    // the same for the inverse cipher
  __m128i tweakKeys[15];  // key 2's
  std::uint8_t tweaks[kBatchSectors * kSectorSize] = {};
  ~Contexts() {
    // Freeing wipes the key schedules.
    for (EVP_CIPHER_CTX* c : {enc, dec, tweak, blockEnc, blockDec}) EVP_CIPHER_CTX_free(c);
    OPENSSL_cleanse(tweaks, sizeof tweaks);
    OPENSSL_cleanse(encKeys, sizeof encKeys);
    OPENSSL_cleanse(decKeys, sizeof decKeys);
    OPENSSL_cleanse(tweakKeys, sizeof tweakKeys);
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
// out = in ^ with; out may be in.
void xorInto(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* with, std::size_t length) {
  typedef std::uint8_t Wide __attribute__((vector_size(64)));
  std::size_t i = 0;
  for (; i + sizeof(Wide) <= length; i += sizeof(Wide)) {
    Wide a, b;
    std::memcpy(&a, in + i, sizeof a);
    std::memcpy(&b, with + i, sizeof b);
    a ^= b;
    std::memcpy(out + i, &a, sizeof a);
  }
  for (; i < length; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, in + i, sizeof a);
    std::memcpy(&b, with + i, sizeof b);
    a ^= b;
    std::memcpy(out + i, &a, sizeof a);
  }
}

// GCC 12 takes the intrinsics' deliberately undefined registers for
// uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

std::atomic<bool> g_portableOnly{false};

// The processor has the instructions and the system saves their registers.
bool haveVaes() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_AES) == 0 || (c & bit_OSXSAVE) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kAvx512State = 0xE6;  // SSE, AVX, opmask and both halves of the upper registers
    if ((low & kAvx512State) != kAvx512State) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0 && (c & bit_VAES) != 0;
  }();
  return yes;
}

// AES-256's key schedule with the processor's key-generation assist.
LV_VAES __m128i expandStep(__m128i previous, __m128i assist) {
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
  previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 8));  // each word the xor of those before it
  return _mm_xor_si128(previous, assist);
}

template <int Rcon>
LV_VAES void expandPair(__m128i* keys, int i) {
  keys[i] = expandStep(keys[i - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[i - 1], Rcon), 0xff));
  if (i + 1 < 15)
    keys[i + 1] = expandStep(keys[i - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[i], 0), 0xaa));
}

LV_VAES void expandKey256(const std::uint8_t* key, __m128i* keys) {
  keys[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  keys[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  expandPair<0x01>(keys, 2);
  expandPair<0x02>(keys, 4);
  expandPair<0x04>(keys, 6);
  expandPair<0x08>(keys, 8);
  expandPair<0x10>(keys, 10);
  expandPair<0x20>(keys, 12);
  expandPair<0x40>(keys, 14);
}

// The equivalent inverse cipher's schedule.
LV_VAES void decryptionKeys(const __m128i* enc, __m128i* dec) {
  dec[0] = enc[14];
  for (int i = 1; i < 14; ++i) dec[i] = _mm_aesimc_si128(enc[14 - i]);
  dec[14] = enc[0];
}

// Each 128-bit lane times x^4 in GF(2^128), as XTS multiplies its tweak.
LV_VAES inline __m512i timesX4(__m512i v) {
  const __m512i low = _mm512_set_epi64(0, -1, 0, -1, 0, -1, 0, -1);  // the low half of each lane
  const __m512i carried = _mm512_shuffle_epi32(_mm512_srli_epi64(v, 60), static_cast<_MM_PERM_ENUM>(0x4E));
  __m512i folded = _mm512_and_si512(carried, low);  // bits past x^127, reduced by x^7 + x^2 + x + 1
  folded = _mm512_xor_si512(_mm512_xor_si512(folded, _mm512_slli_epi64(folded, 1)),
                            _mm512_xor_si512(_mm512_slli_epi64(folded, 2), _mm512_slli_epi64(folded, 7)));
  return _mm512_xor_si512(_mm512_xor_si512(_mm512_slli_epi64(v, 4), folded), _mm512_andnot_si512(low, carried));
}

// The first four tweaks of a sector, t, t·x, t·x², t·x³, one to a lane.
LV_VAES inline __m512i firstFourTweaks(__m128i t) {
  const __m512i low = _mm512_set_epi64(0, -1, 0, -1, 0, -1, 0, -1);
  const __m512i shift = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
  const __m512i back = _mm512_set_epi64(61, 61, 62, 62, 63, 63, 64, 64);  // 64 shifts everything out
  const __m512i v = _mm512_broadcast_i32x4(t);
  const __m512i carried = _mm512_shuffle_epi32(_mm512_srlv_epi64(v, back), static_cast<_MM_PERM_ENUM>(0x4E));
  __m512i folded = _mm512_and_si512(carried, low);
  folded = _mm512_xor_si512(_mm512_xor_si512(folded, _mm512_slli_epi64(folded, 1)),
                            _mm512_xor_si512(_mm512_slli_epi64(folded, 2), _mm512_slli_epi64(folded, 7)));
  return _mm512_xor_si512(_mm512_xor_si512(_mm512_sllv_epi64(v, shift), folded), _mm512_andnot_si512(low, carried));
}

LV_VAES void vaesSectors(bool encrypt, const __m128i* dataKeys, const __m128i* tweakKeys, std::uint64_t first,
                         const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  constexpr int kGroups = kSectorSize / 64;  // four blocks to a register
  constexpr std::size_t kTweakBatch = 16;    // sectors whose first tweaks are made together
  __m512i keys[15];
  for (int r = 0; r < 15; ++r) keys[r] = _mm512_broadcast_i32x4(dataKeys[r]);
  alignas(64) __m128i firstTweaks[kTweakBatch];
  for (std::size_t batch = 0; batch < count; batch += kTweakBatch) {
    // Each sector's number under key 2, four sectors to a register.
    const std::size_t n = std::min(kTweakBatch, count - batch);
    __m512i t[kTweakBatch / 4];
    for (std::size_t q = 0; q < kTweakBatch / 4; ++q) {
      const std::uint64_t s = first + batch + 4 * q;
      t[q] = _mm512_xor_si512(_mm512_set_epi64(0, static_cast<long long>(s + 3), 0, static_cast<long long>(s + 2), 0,
                                               static_cast<long long>(s + 1), 0, static_cast<long long>(s)),
                              _mm512_broadcast_i32x4(tweakKeys[0]));
    }
    for (int r = 1; r < 14; ++r)
      for (std::size_t q = 0; q < kTweakBatch / 4; ++q)
        t[q] = _mm512_aesenc_epi128(t[q], _mm512_broadcast_i32x4(tweakKeys[r]));
    for (std::size_t q = 0; q < kTweakBatch / 4; ++q) {
      t[q] = _mm512_aesenclast_epi128(t[q], _mm512_broadcast_i32x4(tweakKeys[14]));
      _mm512_store_si512(firstTweaks + 4 * q, t[q]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t s = batch + i;
      __m512i tweak[kGroups];
      tweak[0] = firstFourTweaks(firstTweaks[i]);
      for (int g = 1; g < kGroups; ++g) tweak[g] = timesX4(tweak[g - 1]);
      const std::uint8_t* from = in + s * kSectorSize;
      std::uint8_t* to = out + s * kSectorSize;
      __m512i x[kGroups];
      for (int g = 0; g < kGroups; ++g)
        x[g] = _mm512_xor_si512(_mm512_xor_si512(_mm512_loadu_si512(from + 64 * g), tweak[g]), keys[0]);
      if (encrypt) {
        for (int r = 1; r < 14; ++r)
          for (int g = 0; g < kGroups; ++g) x[g] = _mm512_aesenc_epi128(x[g], keys[r]);
        for (int g = 0; g < kGroups; ++g) x[g] = _mm512_aesenclast_epi128(x[g], keys[14]);
      } else {
        for (int r = 1; r < 14; ++r)
          for (int g = 0; g < kGroups; ++g) x[g] = _mm512_aesdec_epi128(x[g], keys[r]);
        for (int g = 0; g < kGroups; ++g) x[g] = _mm512_aesdeclast_epi128(x[g], keys[14]);
      }
      for (int g = 0; g < kGroups; ++g) _mm512_storeu_si512(to + 64 * g, _mm512_xor_si512(x[g], tweak[g]));
    }
  }
  OPENSSL_cleanse(firstTweaks, sizeof firstTweaks);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
  m_ctx->vaes = haveVaes() && !g_portableOnly.load();
  if (m_ctx->vaes) {
    expandKey256(key1, m_ctx->encKeys);
    decryptionKeys(m_ctx->encKeys, m_ctx->decKeys);
    expandKey256(key2, m_ctx->tweakKeys);
  }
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

bool XtsSectorCipher::runSectors(bool encrypt, std::uint64_t first, const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) {
  if (!m_ctx->keyed) return false;
  if (m_ctx->vaes) {
    vaesSectors(encrypt, encrypt ? m_ctx->encKeys : m_ctx->decKeys, m_ctx->tweakKeys, first, in, out, count);
    return true;
  }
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
    std::uint8_t* batch = out + done * kSectorSize;
    const std::size_t bytes = n * kSectorSize;
    xorInto(batch, in + done * kSectorSize, tweaks, bytes);
    if (!ecb(encrypt ? m_ctx->blockEnc : m_ctx->blockDec, batch, bytes)) return false;
    xorInto(batch, batch, tweaks, bytes);
    done += n;
  }
  return true;
}

void XtsSectorCipher::UsePortableCodeOnly(bool portable) { g_portableOnly = portable; }

bool XtsSectorCipher::encryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  return runSectors(true, first, data, data, count);
}

bool XtsSectorCipher::encryptSectors(std::uint64_t first, const std::uint8_t* in, std::uint8_t* out,
                                     std::size_t count) {
  return runSectors(true, first, in, out, count);
}

bool XtsSectorCipher::decryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count) {
  return runSectors(false, first, data, data, count);
}

}  // namespace lockvane::vdiskdriver
