#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"

namespace {

TEST(Registry, CreateSetQuery) {
  lockvane::registry::UseMemoryStore(true);
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char16_t text[] = u"Yes";
  ASSERT_EQ(RegSetValueExW(key, u"AutoMount", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"automount", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(RegCloseKey(key), 0);
  lockvane::registry::UseMemoryStore(false);
}

}  // namespace
