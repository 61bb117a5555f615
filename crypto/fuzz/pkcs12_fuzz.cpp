// A PKCS#12 file from outside (DER only).
#include "crypto/fuzz/object_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lockvane::crypto::fuzz::fuzzReader(QMCryptObjectKind::Pkcs12, data, size);
}
