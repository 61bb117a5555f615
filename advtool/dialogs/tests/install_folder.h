#pragma once
// Test support: makes `folder` the product's install folder, so its Data
// folder is the tool's own (root's, used with the tool's rights).
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::advtool::test {

inline bool SetInstallFolder(const std::string& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const std::u16string install = text::Utf8ToUtf16(folder);
  const bool set = RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                                  static_cast<DWORD>((install.size() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

}  // namespace lockvane::advtool::test
