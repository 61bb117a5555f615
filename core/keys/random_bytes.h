#pragma once
// The one source of random key material: master keys, file keys, header
// fields, key wraps, binding records.
#include <cstddef>

namespace lockvane {

// Fills `out` from the operating system's generator (through OpenSSL).
// False, with the buffer zeroed, when no good randomness is available.
bool RandomBytes(void* out, std::size_t size);

}  // namespace lockvane
