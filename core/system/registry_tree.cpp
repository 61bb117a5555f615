/*
 * Deletes a registry key with everything under it. It first tries a plain delete; when that fails,
 * it deletes each subkey recursively, naming it by its path relative to the same parent key.
 */
#include <string>

#include "core/system/system_utils.h"

LONG DeleteRegistryTree(HKEY key, const char16_t* subKey) {
  if (subKey == nullptr || subKey[0] == u'\0') return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  LONG result = RegDeleteKeyW(key, subKey);
  if (result == 0) return 0;

  HKEY opened = nullptr;
  result = RegOpenKeyExW(key, subKey, 0, KEY_READ, &opened);
  if (result != 0) return result;
  std::u16string prefix(subKey);
  if (prefix.back() != u'\\') prefix.push_back(u'\\');
  // Always enumerates index 0, since each deleted child shifts the rest down. Any enumeration or
  // child failure ends the loop, and the final delete reports the outcome.
  for (;;) {
    char16_t name[261];
    DWORD size = 261;
    result = RegEnumKeyExW(opened, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result != 0) break;
    result = DeleteRegistryTree(key, (prefix + std::u16string(name, size)).c_str());
    if (result != 0) break;
  }
  RegCloseKey(opened);
  return RegDeleteKeyW(key, subKey);
}
