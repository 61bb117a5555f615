#include "platform/machine/machine_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

TEST(MachineFolder, EnvironmentNamesTheFolderAndItIsMadePrivate) {
  char tmpl[] = "/tmp/lv-machine-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path want = std::filesystem::path(tmpl) / "a" / "machine";
  setenv("LOCKVANE_MACHINE", want.c_str(), 1);
  EXPECT_EQ(lockvane::machine::Folder(), want);
  struct stat st {};
  ASSERT_EQ(stat(want.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove_all(tmpl);
}

}  // namespace
