// A certificate from outside, as DER and as PEM.
#include "crypto/fuzz/object_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lockvane::crypto::fuzz::fuzzReader(QMCryptObjectKind::Certificate, data, size);
}
