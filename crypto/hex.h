#pragma once
// Upper-case hex text.
#include <cstdint>

// Always allocates a NUL-terminated text of 2 x len characters (release with
// QMCrypt_Free).
int QMCrypt_HexEncode(const void* data, std::uint32_t len, char** out, std::int32_t* outLen);
