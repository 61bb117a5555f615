/*
 * Reads the installer's SetupVersion value from the uninstall key under HKEY_LOCAL_MACHINE into a
 * malloc'd, NUL-terminated string. A first query learns the size and a second fetches the bytes.
 */
#include "core/system/setup_version.h"

#include "platform/win32/errors.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/registry/registry.h"

namespace {
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4";
}

LONG ReadSetupVersion(char** version) {
  if (version == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;

  DWORD size = 0;
  // This query only learns the size. A missing value returns its error after the key is closed.
  rc = RegQueryValueExA(key, "SetupVersion", nullptr, nullptr, nullptr, &size);
  std::vector<char> text;
  if (rc == ERROR_SUCCESS && size != 0) {
    text.resize(size);
    rc = RegQueryValueExA(key, "SetupVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;

  // The stored text need not end in a NUL.
  size_t length = text.empty() ? 0 : strnlen(text.data(), std::min<size_t>(size, text.size()));
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (length != 0) std::memcpy(copy, text.data(), length);
  copy[length] = '\0';
  *version = copy;
  return ERROR_SUCCESS;
}
