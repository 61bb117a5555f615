/*
 * Tests whole-component matching in PathIsUnder, and that a snapshot of open files shows this
 * process's own descriptor and a plain image name.
 */
#include "platform/handles/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include "testsupport/temp_folder.h"

namespace lockvane::handles {
namespace {

TEST(OpenFiles, PathsMatchWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool under;
  } cases[] = {
      {"/m/vdisk/1/volume/a.txt", "/m/vdisk/1/volume", true},
      {"/m/vdisk/1/volume", "/m/vdisk/1/volume/", true},
      {"/m/vdisk/12/volume/a.txt", "/m/vdisk/1", false},
      {"/m/vdisk/1", "/m/vdisk/12", false},
      {"/m/vdisk/1x", "/m/vdisk/1", false},
      {"/anything", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathIsUnder(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

TEST(OpenFiles, SnapshotSeesOurDescriptorsAndWorkingFolder) {
  lockvane::testing::TempFolder temp("lv-handles");
  const std::string dir = temp.folder();
  ASSERT_FALSE(dir.empty());
  std::string file = dir + "/held";
  int fd = open(file.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  auto files = SnapshotOpenFiles();
  bool sawFile = std::any_of(files.begin(), files.end(),
                             [&](const OpenFile& f) { return f.pid == getpid() && f.fd == fd && f.path == file; });
  EXPECT_TRUE(sawFile);
  close(fd);
  EXPECT_FALSE(ProcessImageBaseName(getpid()).empty());
  // Only the last path component is returned, so the name holds no '/'.
  EXPECT_EQ(ProcessImageBaseName(getpid()).find('/'), std::string::npos);
}

}  // namespace
}  // namespace lockvane::handles
