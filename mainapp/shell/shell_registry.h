#pragma once
// The few registry values the shell reads itself, under
// "SOFTWARE\Quelmar\Lockvane4".
#include <cstdint>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr const char16_t* kLockvaneKey = u"SOFTWARE\\Quelmar\\Lockvane4";

// A REG_DWORD of the console user's hive (g_userHive); false when missing.
bool ReadUserHiveDword(const char16_t* name, DWORD* value);
// "CheckTime" of the machine hive as a signed 64-bit number, 0 when missing
// or not 8 bytes.
std::int64_t ReadCheckTime();
// Deletes "OTP_DATA"; the Win32 result, ERROR_SUCCESS when it was not there.
LONG DeleteOtpValue();

}  // namespace lockvane::shell
