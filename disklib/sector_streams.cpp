// The sector streams: XOR keystreams keyed by the caller's key and by the
// byte position within a 4096-byte unit.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "disklib/disk_internal.h"

namespace lockvane::disklib {
namespace {

// Both streams repeat every kUnit bytes: the byte at position p is XORed with unit byte p mod
// 4096.
constexpr std::size_t kUnit = 4096;

// The first 4096 output bytes of RC4 freshly keyed with key.
void rc4Unit(const BYTE* key, LONG keyLength, BYTE* out) {
  // Callers allow only keyLength from 16 to 256, so i % keyLength never divides by zero. A 16-byte
  // key is cycled 16 times over the 256 schedule steps.
  std::array<BYTE, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<BYTE>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % keyLength]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t n = 0, i = 0, j = 0; n < kUnit; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = s[(s[i] + s[j]) & 0xFF];
  }
  // The RC4 state is wiped so no key-derived bytes stay on the stack.
  OPENSSL_cleanse(s.data(), s.size());
}

// Blocks 0 to 255 of the counter stream: AES of {k as little-endian u32, 0...}.
bool aesUnit(const BYTE* key, LONG keyLength, BYTE* out) {
  // Lengths other than 16 or 24 select AES-256; AesCounterStream lets only 16, 24 or 32 through.
  const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  std::array<BYTE, kUnit> counters{};
  for (std::size_t k = 0; k < kUnit / 16; ++k) {
    // Counter block k holds k little-endian in its first two bytes and zeros elsewhere. Since k
    // stays below 256, byte 1 is always 0. Encrypting these 256 blocks in ECB gives the counter
    // keystream for one unit.
    counters[k * 16] = static_cast<BYTE>(k);
    counters[k * 16 + 1] = static_cast<BYTE>(k >> 8);
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  // Padding is off and the output must be exactly kUnit bytes. Otherwise false is returned and the
  // caller leaves the buffer unchanged.
  bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_EncryptUpdate(ctx, out, &n, counters.data(), static_cast<int>(kUnit)) == 1 && n == static_cast<int>(kUnit);
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void xorWithUnit(std::int64_t position, const BYTE* unit, BYTE* buffer, std::size_t length) {
  // Example: position 5000 gives u = 904. The cast to unsigned makes a negative position wrap, so
  // -1 maps to 4095.
  std::size_t u = static_cast<std::size_t>(static_cast<std::uint64_t>(position) % kUnit);
  for (std::size_t i = 0; i < length; ++i) buffer[i] ^= unit[(u + i) % kUnit];
}

}  // namespace

void Rc4SectorStream(std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer, LONG length) {
  // Bad arguments return silently and leave the buffer unchanged; no error is reported.
  if (!buffer || length <= 0 || !key || keyLength < 16 || keyLength > 256) return;
  std::array<BYTE, kUnit> unit;
  rc4Unit(key, keyLength, unit.data());
  xorWithUnit(position, unit.data(), buffer, static_cast<std::size_t>(length));
  OPENSSL_cleanse(unit.data(), unit.size());
}

void AesCounterStream(std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer, LONG length) {
  if (!buffer || length <= 0 || !key || (keyLength != 16 && keyLength != 24 && keyLength != 32)) return;
  std::array<BYTE, kUnit> unit;
  if (aesUnit(key, keyLength, unit.data())) xorWithUnit(position, unit.data(), buffer, static_cast<std::size_t>(length));
  OPENSSL_cleanse(unit.data(), unit.size());
}

// XOR makes this one call both encipher and decipher. Cipher 1 is RC4 and 2 is AES; any other
// value leaves the buffer unchanged. Each 1 MiB step fits in a LONG and regenerates the unit.
// Example: 3 MiB + 10 bytes runs as three 1 MiB steps and then 10 bytes, each at its running
// position.
void ApplySectorCipher(WORD cipher, std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer,
                       std::size_t length) {
  constexpr std::size_t kStep = 1 << 20;  // a multiple of the unit keeps positions aligned
  while (length > 0) {
    std::size_t n = length < kStep ? length : kStep;
    if (cipher == 1) Rc4SectorStream(position, key, keyLength, buffer, static_cast<LONG>(n));
    if (cipher == 2) AesCounterStream(position, key, keyLength, buffer, static_cast<LONG>(n));
    position += static_cast<std::int64_t>(n);
    buffer += n;
    length -= n;
  }
}

}  // namespace lockvane::disklib
