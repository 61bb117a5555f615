#pragma once
// The four 32-byte keys every program of the system shares.
#include <cstddef>

#include "platform/win32/types.h"

enum BuiltInKeyIndex : DWORD {
  BUILTIN_KEY_HIDDEN_AREA = 0,     // access to the key's hidden area
  BUILTIN_KEY_SEAL = 1,            // LV4_DATA, OTP_DATA and backup files
  BUILTIN_KEY_TRAILER = 2,         // the container trailer
  BUILTIN_KEY_TOKEN_PASSWORD = 3,  // the password copy inside TokenInfo
};

constexpr std::size_t BUILTIN_KEY_SIZE = 32;
constexpr DWORD BUILTIN_KEY_COUNT = 4;

// Copies the key of `index` into the 32-byte output. FALSE, with the output
// untouched, for an index outside 0 to 3 (ERROR_INVALID_PARAMETER) or when the
// key file cannot be read (its error).
BOOL GetBuiltInKey(DWORD index, BYTE* out);

namespace lockvane::core {

// The machine's key file: four keys in index order, readable by root only.
// It is created with the default keys when missing.
constexpr const char* kBuiltInKeyFileName = "builtin_keys.bin";

}  // namespace lockvane::core
