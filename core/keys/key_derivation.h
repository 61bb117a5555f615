#pragma once
// Password-derived keys: HMAC-SHA1, PBKDF2 over a pluggable PRF, and the
// wrapping of the 32-byte master key under a password.
#include <cstddef>

#include "platform/win32/types.h"

constexpr std::size_t HMAC_SHA1_SIZE = 20;
constexpr std::size_t MASTER_KEY_SIZE = 32;
constexpr std::size_t DERIVED_KEY_SIZE = 32;
constexpr DWORD PBKDF2_ITERATIONS = 4096;
// The salt every program derives with (11 bytes, no NUL).
constexpr char PROGRAM_SALT[] = "rb.wt7.corn";
constexpr std::size_t PROGRAM_SALT_SIZE = sizeof PROGRAM_SALT - 1;

// A PRF: (key, key length, data, data length, output) -> TRUE on success,
// with the thread's last error set on failure.
using PrfFunction = BOOL (*)(const BYTE* key, DWORD keyLength, const BYTE* data, DWORD dataLength, BYTE* out);

struct PrfDescriptor {
  PrfFunction prf;
  DWORD outputLength;
};

// RFC 2104 HMAC with SHA-1, any key length. TRUE with last error 0.
BOOL HmacSha1(const BYTE* key, DWORD keyLength, const BYTE* data, DWORD dataLength, BYTE* out);

// The descriptor every caller passes: {HmacSha1, 20}.
extern const PrfDescriptor HMAC_SHA1_PRF;

// PBKDF2 (RFC 2898) with any PRF, salt, iteration count and output length.
// FALSE with ERROR_BAD_ARGUMENTS (NULL output, NULL password or salt with a
// length, no PRF, no iterations), ERROR_NOT_ENOUGH_MEMORY, or the PRF's
// error; TRUE with last error 0.
BOOL Pbkdf2(const PrfDescriptor* prf, const BYTE* password, DWORD passwordLength, const BYTE* salt,
            DWORD saltLength, DWORD iterations, BYTE* out, DWORD outLength);

// PBKDF2 with the program salt, 4096 iterations and a 32-byte output.
BOOL Pbkdf2HmacSha1(const PrfDescriptor* prf, const BYTE* password, DWORD passwordLength, BYTE* out);

// AES-256-CBC (zero IV, no padding) of 32 bytes under the key derived from a
// NUL-terminated password. 1 on success, 0 with the output unwritten. A wrong
// password unwraps to 32 wrong bytes, not to an error.
int WrapMasterKey(const char* password, const BYTE* in, BYTE* out);
int UnwrapMasterKey(const char* password, const BYTE* in, BYTE* out);
