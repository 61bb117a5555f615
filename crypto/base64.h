#pragma once
// Base64 text of 64-character lines, each ending in a line feed.
#include <cstdint>

// *out NULL: a NUL-terminated text is allocated (release with QMCrypt_Free);
// else *outLen is the capacity of *out and a too short one gives 5003 with
// *outLen set to the length needed. *outLen receives the text length.
int QMCrypt_Base64Encode(const void* data, std::int32_t len, char** out, std::int32_t* outLen);
// Same conventions; 5008 for malformed text.
int QMCrypt_Base64Decode(const char* text, std::int32_t len, std::uint8_t** out, std::int32_t* outLen);

namespace lockvane::crypto {

// Length of the base64 text of n bytes, line feeds included.
std::uint64_t base64EncodedLength(std::uint64_t n);

}  // namespace lockvane::crypto
