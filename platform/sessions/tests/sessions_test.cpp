#include "platform/sessions/sessions.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"

namespace {

TEST(Sessions, RootIsTheSystemAccount) {
  char name[64];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetUserNameA(name, &size));
  if (geteuid() == 0) {
    EXPECT_STREQ(name, "SYSTEM");
    EXPECT_EQ(size, 7u);
    char small[6];
    size = sizeof(small);
    EXPECT_FALSE(GetUserNameA(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 7u);
  } else {
    EXPECT_STRNE(name, "SYSTEM");
  }
}

TEST(Sessions, ConsoleUserNamedInTheMachineFolder) {
  lockvane::testing::TempFolder temp("lv-sessions");
  const std::string pattern = temp.folder();
  ASSERT_FALSE(pattern.empty());
  setenv("LOCKVANE_MACHINE", pattern.c_str(), 1);
  std::ofstream(pattern + "/console_user") << "ann\n";
  std::string user;
  EXPECT_TRUE(lockvane::sessions::ConsoleUserName(&user));
  EXPECT_EQ(user, "ann");
  std::ofstream(pattern + "/console_user") << "";
  EXPECT_FALSE(lockvane::sessions::ConsoleUserName(&user));
  unsetenv("LOCKVANE_MACHINE");
}

}  // namespace
