#pragma once
// The cipher and digest calls the key and vault records are built from, on
// top of the crypto wrapper: results land in the caller's buffer and the
// wrapper's own output is wiped and released before returning.
#include <cstddef>

#include "platform/win32/types.h"

namespace lockvane::core {

constexpr std::size_t kSha1Size = 20;
constexpr std::size_t kAesKeySize = 32;

// AES-256-CBC, zero IV, no padding; `length` a multiple of 16. 0 or the
// wrapper's code; `out` (which may be `in`) is written only on success.
int EncryptZeroIv(const BYTE* key, const void* in, DWORD length, BYTE* out);
int DecryptZeroIv(const BYTE* key, const void* in, DWORD length, BYTE* out);

// SHA-1 of `length` bytes into 20 bytes. 0 or the wrapper's code.
int Sha1Digest(const void* data, DWORD length, BYTE* out);

}  // namespace lockvane::core
