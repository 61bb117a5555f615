#pragma once
// What every reader's fuzz target does with its input: reads it as DER and as
// PEM; what reads is written back, read again and must come out the same, and
// is verified and asked for its key facts where the kind has them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/objects.h"

namespace lockvane::crypto::fuzz {

inline void checkRewrite(QMCryptObjectKind kind, CryptoHandle* object) {
  CryptoBuffer first{0, nullptr};
  if (QMCrypt_ObjectEncode(object, &first, 0, 0, nullptr) != 0) return;
  CryptoHandle* again = nullptr;
  if (QMCrypt_ObjectDecode(kind, &again, first.data, first.length, 0, nullptr) != 0) std::abort();
  CryptoBuffer second{0, nullptr};
  if (QMCrypt_ObjectEncode(again, &second, 0, 0, nullptr) != 0) std::abort();
  if (first.length != second.length || std::memcmp(first.data, second.data, first.length) != 0) std::abort();
  QMCrypt_FreeBuffer(&second);
  QMCrypt_FreeHandle(again);
  QMCrypt_FreeBuffer(&first);
}

inline void exercise(QMCryptObjectKind kind, CryptoHandle* object) {
  checkRewrite(kind, object);
  CryptoBuffer out{0, nullptr};
  if (QMCrypt_ObjectEncode(object, &out, QMCRYPT_FLAG_PEM_OUT, 1, "") == 0) QMCrypt_FreeBuffer(&out);
  // OCSP messages look for their signer among their own certificates.
  (void)QMCrypt_ObjectVerify(object, nullptr);
  (void)QMCrypt_KeySize(object);
  if (QMCrypt_KeyModulus(object, &out) == 0) QMCrypt_FreeBuffer(&out);
  if (QMCrypt_KeyExponent(object, &out) == 0) QMCrypt_FreeBuffer(&out);
}

inline int fuzzReader(QMCryptObjectKind kind, const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  // No password: an encrypted key would spend the input's iteration count.
  for (const std::uint32_t flags : {0u, QMCRYPT_FLAG_PEM_IN}) {
    CryptoHandle* object = nullptr;
    if (QMCrypt_ObjectDecode(kind, &object, data, static_cast<std::uint32_t>(size), flags, nullptr) != 0) continue;
    exercise(kind, object);
    QMCrypt_FreeHandle(object);
  }
  return 0;
}

}  // namespace lockvane::crypto::fuzz
