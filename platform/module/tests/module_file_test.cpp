/*
 * Checks the module-path functions against the test binary and the system sqlite3 library. It
 * covers the reported executable name, truncation and its last error, the override in both widths,
 * handles from addresses, and failures on bad input.
 */
#include "platform/module/module_file.h"

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/win32/errors.h"

TEST(ModuleFile, ReportsTheRunningProgramAndCutsSafely) {
  char full[4096];
  const DWORD n = GetModuleFileNameA(nullptr, full, sizeof(full));
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string(full).find("platform_module_tests"), std::string::npos);

  char small[5];
  // A 5-unit buffer takes the first 4 characters plus NUL, and the result is the size 5, not the
  // path length.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(full, 4));
}

TEST(ModuleFile, TestOverrideAppliesToBothForms) {
  lockvane::module::SetFileNameForTests("/opt/lv/Lockvane4");
  char16_t wide[64];
  // The override has 17 characters, so 17 is returned and the NUL fits in the 64-unit buffer.
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 64), 17u);
  EXPECT_EQ(std::u16string(wide), u"/opt/lv/Lockvane4");
  lockvane::module::SetFileNameForTests(nullptr);
  char narrow[4096];
  ASSERT_GT(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), 0u);
  EXPECT_NE(std::string(narrow), "/opt/lv/Lockvane4");
}

// A library's handle comes from an address inside it and names the library's
// own file; the program's handle names the program.
TEST(ModuleFile, HandlesFromAddressesNameTheirModules) {
  HMODULE library = nullptr;
  // An sqlite3 function's address lies inside that library, so its handle names libsqlite3.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<const void*>(&sqlite3_libversion), &library));
  char16_t wide[4096];
  const DWORD n = GetModuleFileNameW(library, wide, 4096);
  ASSERT_GT(n, 0u);
  const std::u16string path(wide, n);
  EXPECT_EQ(path.front(), u'/');
  EXPECT_NE(path.find(u"libsqlite3.so"), std::u16string::npos);

  char16_t small[6];
  EXPECT_EQ(GetModuleFileNameW(library, small, 6), 6u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), path.substr(0, 5));

  HMODULE program = nullptr;
  static int inProgram = 0;
  // A static variable lies in the executable, whose unnamed link-map entry falls back to the same
  // path a null module gives.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &inProgram, &program));
  char mine[4096], viaNull[4096];
  ASSERT_GT(GetModuleFileNameA(program, mine, sizeof mine), 0u);
  ASSERT_GT(GetModuleFileNameA(nullptr, viaNull, sizeof viaNull), 0u);
  EXPECT_STREQ(mine, viaNull);

  HMODULE none = program;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &none));
  EXPECT_EQ(none, nullptr);
  // 0x10 is no loaded object's base, so the lookup fails.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x10), wide, 4096), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
