#include "platform/vdiskdriver/process_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lockvane::vdiskdriver {
namespace {

// The daemon's own environment and PATH never reach the tools it starts.
TEST(ProcessRunner, ToolsGetAFixedEnvironmentAndAreNamedByPath) {
  char tmpl[] = "/tmp/lv-runner-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path folder = tmpl;
  const std::string log = (folder / "log").string();
  // A tool of the same name earlier in PATH than the real one.
  const std::filesystem::path fake = folder / "env";
  std::ofstream(fake) << "#!/bin/sh\ntouch " << (folder / "ran").string() << "\n";
  chmod(fake.c_str(), 0755);
  const std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
  setenv("LV_INHERITED", "should not pass", 1);

  std::string output;
  EXPECT_EQ(vdiskdriver::Run({"/usr/bin/env"}, log, &output), 0);
  EXPECT_EQ(output, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n");
  EXPECT_EQ(vdiskdriver::Run({"env"}, log, &output), -1);
  EXPECT_EQ(Spawn({"env"}, log), -1);
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));

  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("LV_INHERITED");
  std::filesystem::remove_all(folder);
}

TEST(ProcessRunner, TheToolsAreWhereTheDaemonLooks) {
  for (const char* tool : {kMkntfs, kNtfsLabel, kNtfs3g, kNtfsCat}) {
    EXPECT_EQ(access(tool, X_OK), 0) << tool;
  }
}

}  // namespace
}  // namespace lockvane::vdiskdriver
