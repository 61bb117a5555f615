#pragma once
// The in-memory token of the unlocked key. It never holds the plain password:
// only its SHA-1 and a copy encrypted under BUILTIN_KEY_TOKEN_PASSWORD.
#include <cstddef>

#include "core/keys/token_record.h"
#include "platform/clock/win32_time.h"
#include "platform/win32/types.h"

enum TokenSource : DWORD {
  TOKEN_SOURCE_KEY = 0,
  TOKEN_SOURCE_RESTORED_KEY = 1,
  TOKEN_SOURCE_BACKUP = 2,
  TOKEN_SOURCE_OTP = 3,
};

struct TokenInfo {
  char driveLetter;                        // 0 when not from a key
  char deviceSerial[TOKEN_SERIAL_SIZE];    // as read from the key
  char recordSerial[TOKEN_SERIAL_SIZE];    // the carried serial of a restored key
  BYTE identity[TOKEN_IDENTITY_SIZE];      // the carried identity of a restored key
  BYTE type;
  FILETIME recordTime;
  DWORD source;                            // TokenSource
  char16_t hint[TOKEN_HINT_UNITS];
  BYTE passwordDigest[20];                 // SHA-1 of the password text
  BYTE passwordCopy[32];                   // password, zero-padded, AES-256-CBC
  BYTE wrappedMasterKey[32];
};
static_assert(sizeof(TokenInfo) == 316);
