/*
 * Tests ReadSetupVersion, which reads the SetupVersion value of the program's uninstall key under
 * HKEY_LOCAL_MACHINE. On success it hands out a string the caller frees with std::free. On failure
 * it returns the registry error and leaves the pointer null. Each test runs on its own
 * TempMachine.
 */
#include "core/system/setup_version.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_machine.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4";

// An ASSERT here returns only from this helper, not from the calling test.
void writeVersion(const void* data, DWORD size, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "SetupVersion", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(SetupVersion, ReadsTheInstallersText) {
  lockvane::testing::TempMachine machine;
  // Nine bytes: the eight characters and their NUL.
  writeVersion("4.2.0.17", 9);
  char* version = nullptr;
  ASSERT_EQ(ReadSetupVersion(&version), ERROR_SUCCESS);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "4.2.0.17");
  std::free(version);
}

TEST(SetupVersion, TextWithoutItsNulIsCutAtItsSize) {
  lockvane::testing::TempMachine machine;
  // Three bytes with no NUL, stored as binary; the result still comes back terminated after the
  // third character.
  writeVersion("4.3", 3, REG_BINARY);
  char* version = nullptr;
  ASSERT_EQ(ReadSetupVersion(&version), ERROR_SUCCESS);
  EXPECT_STREQ(version, "4.3");
  std::free(version);
}

TEST(SetupVersion, MissingEntryHandsOutNothing) {
  lockvane::testing::TempMachine machine;
  char* version = nullptr;
  EXPECT_EQ(ReadSetupVersion(&version), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(version, nullptr);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The key exists but has no SetupVersion value, which gives the same error and still no string.
  EXPECT_EQ(ReadSetupVersion(&version), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(version, nullptr);
}

}  // namespace
