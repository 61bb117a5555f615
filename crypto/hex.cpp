/*
 * Turns bytes into upper-case hex, two digits per byte with the high nibble first. For example,
 * bytes 0xA5 0x01 become "A501" with outLen 4.
 */
#include "crypto/hex.h"

#include <climits>

#include "crypto/crypto_core.h"

int QMCrypt_HexEncode(const void* data, std::uint32_t len, char** out, std::int32_t* outLen) {
  if (data == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  // The bound keeps 2 x len + 1 within INT32_MAX, so neither the allocation size nor outLen can
  // overflow.
  if (out == nullptr || outLen == nullptr || len > (INT32_MAX - 1) / 2) return QMCRYPT_ERR_BAD_ARGUMENT;
  auto* text = static_cast<char*>(QMCrypt_Malloc(2 * len + 1));
  if (text == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint32_t i = 0; i < len; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  text[2 * len] = '\0';
  *out = text;
  *outLen = static_cast<std::int32_t>(2 * len);
  return 0;
}
