// A sealed value of the program's registry key, which anything writing the
// registry may have left there: whatever its type and bytes, the reader
// hands out at most the longest plaintext it can hold, or an error. The
// first byte picks what the rest is: 0 a stored value (its type, then its
// bytes), else a plaintext sealed first, which must read back whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_registry_value.h"
#include "crypto/qmcrypt.h"
#include "testsupport/fuzz_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lockvane::test::FuzzPieces;
  using lockvane::test::FuzzRegistry;
  if (size > 8 << 10) return 0;
  FuzzRegistry::Reset();
  FuzzPieces in(data, size);
  BYTE key[32];
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key)) std::abort();
  const bool stored = in.byte() % 2 == 0;
  std::vector<std::uint8_t> plain;
  if (stored) {
    const DWORD type = in.byte() % 12;
    const auto bytes = in.rest();
    if (!FuzzRegistry::Set(LOCKVANE_REGISTRY_KEY, u"FuzzValue", type, bytes.data(), bytes.size())) return 0;
  } else {
    plain = in.rest();
    const DWORD written =
        WriteSealedRegistryValue(u"FuzzValue", plain.data(), static_cast<DWORD>(plain.size()), key);
    if ((written == 0) != (plain.size() <= SEALED_VALUE_MAX_PLAINTEXT)) std::abort();
    if (written != 0) return 0;
  }
  BYTE* back = nullptr;
  DWORD length = 0;
  const DWORD read = ReadSealedRegistryValue(u"FuzzValue", &back, &length, key);
  OPENSSL_cleanse(key, sizeof key);
  if (read != 0) {
    if (back != nullptr || !stored) std::abort();
    return 0;
  }
  if (back == nullptr && length != 0) std::abort();
  if (length > SEALED_VALUE_MAX_PLAINTEXT) std::abort();
  if (!stored && (length != plain.size() || (length != 0 && std::memcmp(back, plain.data(), length) != 0)))
    std::abort();
  OPENSSL_cleanse(back, length);
  QMCrypt_Free(back);
  return 0;
}
