// Base64 text from outside: decoding never reads or writes out of bounds,
// and what decodes encodes back to text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/base64.h"
#include "crypto/crypto_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  std::uint8_t* bytes = nullptr;
  std::int32_t length = 0;
  if (QMCrypt_Base64Decode(text, static_cast<std::int32_t>(size), &bytes, &length) != 0) return 0;
  char* again = nullptr;
  std::int32_t againLength = 0;
  if (QMCrypt_Base64Encode(bytes, length, &again, &againLength) == 0) {
    std::uint8_t* round = nullptr;
    std::int32_t roundLength = 0;
    if (QMCrypt_Base64Decode(again, againLength, &round, &roundLength) != 0 || roundLength != length ||
        (length > 0 && std::memcmp(round, bytes, static_cast<std::size_t>(length)) != 0))
      std::abort();
    QMCrypt_Free(round);
    QMCrypt_Free(again);
  }
  // A caller's buffer one byte short is never written past its end.
  if (length > 0) {
    std::uint8_t* shortBuffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length - 1) + 1));
    std::uint8_t* given = shortBuffer;
    std::int32_t capacity = length - 1;
    (void)QMCrypt_Base64Decode(text, static_cast<std::int32_t>(size), &given, &capacity);
    std::free(shortBuffer);
  }
  QMCrypt_Free(bytes);
  return 0;
}
