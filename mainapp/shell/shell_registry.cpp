/*
 * Reads and deletes the shell's own values under kLockvaneKey: one DWORD from the console user's
 * hive, and an 8-byte time and the phone-unlock record from the machine hive. Each call opens the
 * key, acts and closes it again, so no handle is kept between calls.
 */
#include "mainapp/shell/shell_registry.h"

#include <cstring>

#include "core/system/console_user_hive.h"
#include "core/system/system_utils.h"
#include "platform/registry/registry.h"

namespace lockvane::shell {

bool ReadUserHiveDword(const char16_t* name, DWORD* value) {
  if (g_userHive == nullptr) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(g_userHive, kLockvaneKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  // The value counts only when the query succeeds, the type is REG_DWORD and exactly four bytes
  // came back; *value is written only then.
  const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD && size == sizeof data;
  RegCloseKey(key);
  if (ok) *value = data;
  return ok;
}

std::int64_t ReadCheckTime() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLockvaneKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  BYTE data[8] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  // Any value type is accepted here as long as exactly eight bytes came back.
  const bool ok = RegQueryValueExW(key, u"CheckTime", nullptr, &type, data, &size) == ERROR_SUCCESS && size == 8;
  RegCloseKey(key);
  if (!ok) return 0;
  std::uint64_t value = 0;
  // The bytes are read little-endian: data[7] is shifted in first, so bytes 01 00 00 00 00 00 00
  // 00 give 1.
  for (int i = 7; i >= 0; --i) value = value << 8 | data[i];
  return static_cast<std::int64_t>(value);
}

LONG DeleteOtpValue() {
  // A record that is not there is as good as deleted: turning phone unlock
  // off must not fail on it.
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLockvaneKey, 0, KEY_SET_VALUE, &key);
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (result != ERROR_SUCCESS) return result;
  result = RegDeleteValueW(key, u"OTP_DATA");
  RegCloseKey(key);
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

}  // namespace lockvane::shell
