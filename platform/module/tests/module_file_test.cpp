#include "platform/module/module_file.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/win32/errors.h"

TEST(ModuleFile, ReportsTheRunningProgramAndCutsSafely) {
  char full[4096];
  const DWORD n = GetModuleFileNameA(nullptr, full, sizeof(full));
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string(full).find("platform_module_tests"), std::string::npos);

  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(full, 4));
}

TEST(ModuleFile, TestOverrideAppliesToBothForms) {
  lockvane::module::SetFileNameForTests("/opt/lv/Lockvane4");
  char16_t wide[64];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 64), 17u);
  EXPECT_EQ(std::u16string(wide), u"/opt/lv/Lockvane4");
  lockvane::module::SetFileNameForTests(nullptr);
  char narrow[4096];
  ASSERT_GT(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), 0u);
  EXPECT_NE(std::string(narrow), "/opt/lv/Lockvane4");
}
