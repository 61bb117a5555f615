// PEM text from outside, with and without labels to match.
#include <cstdint>
#include <string>

#include "crypto/crypto_core.h"
#include "crypto/pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  for (const char* labels : {static_cast<const char*>(nullptr), "CERTIFICATE;X509 CERTIFICATE", "PRIVATE KEY", ""}) {
    CryptoBuffer out{0, nullptr};
    if (QMCrypt_PemDecode(text.c_str(), static_cast<std::uint32_t>(size), &out, labels) == 0) QMCrypt_FreeBuffer(&out);
  }
  return 0;
}
