#pragma once
// The container file of a local safety box, "%c:\$QMLV\<identity>.vd", and
// the sealed trailer in its last 512 bytes.
#include "core/localbox/safety_box_trailer.h"
#include "platform/win32/types.h"

struct TokenInfo;

constexpr const char16_t* SAFETY_BOX_FOLDER = u"$QMLV";
constexpr DWORD SAFETY_BOX_MIN_MEGABYTES = 32;

// Creates a new container of `megabytes` MB (at least 32) with the trailer
// sealed at its end: 0, 87 for a size below 32 (nothing touched), 80 when the
// file exists already (it is left as it was), else the Windows error with no
// file left behind. The file is readable by its owner only, and sparse when
// the drive supports it.
DWORD CreateSafetyBoxImage(const char16_t* path, DWORD megabytes, const SafetyBoxTrailer* trailer);

// 0 when the last 512 bytes were read, else the Windows error (131 for a file
// shorter than 512 bytes). The output receives the unsealed trailer only when
// unsealing succeeded; it is not checked.
DWORD ReadSafetyBoxTrailer(const char16_t* path, SafetyBoxTrailer* trailer);

// Seals the trailer into the last 512 bytes: 0 or the Windows error.
DWORD WriteSafetyBoxTrailer(const char16_t* path, const SafetyBoxTrailer* trailer);

// TRUE when the container belongs to the token (identity and master-key
// digest). A trailer written before a password change gets the token's hint
// and wrapped key written back once.
BOOL CheckSafetyBoxTrailer(const char16_t* path, const TokenInfo* token);
