#include "platform/vdiskdriver/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/wait_until.h"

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

// A started tool (a volume's ntfs-3g above all) ends with the daemon that
// started it, killed outright, whichever of its threads asked for it and
// whether or not that thread still runs: a request's thread ends with its
// connection, long before the daemon.
TEST(ProcessRunner, AToolEndsWithTheDaemonKilledAfterTheThreadThatStartedItEnded) {
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t daemon = fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    pid_t tool = -1;
    std::thread([&] { tool = Spawn({"/bin/sleep", "600"}, "/dev/null"); }).join();
    (void)!write(pids[1], &tool, sizeof tool);
    pause();
    _exit(0);
  }
  close(pids[1]);
  pid_t tool = -1;
  ASSERT_EQ(read(pids[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
  close(pids[0]);
  ASSERT_GT(tool, 0);
  // Still running as the thread that asked has ended.
  auto running = [tool] {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(tool) + "/stat"), stat);
    const auto shut = stat.rfind(") ");
    return shut != std::string::npos && stat[shut + 2] != 'Z';
  };
  EXPECT_TRUE(running());
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  ASSERT_EQ(waitpid(daemon, nullptr, 0), daemon);
  EXPECT_TRUE(lockvane::testing::WaitUntil([&] { return !running(); }));
  if (running()) kill(tool, SIGKILL);
}

// A tool that cannot be started is told apart from one that ran and failed.
TEST(ProcessRunner, AMissingToolIsNotStarted) {
  EXPECT_EQ(Spawn({"/nonexistent/lv-tool"}, "/dev/null"), -1);
  EXPECT_EQ(vdiskdriver::Run({"/nonexistent/lv-tool"}, "/dev/null"), -1);
  EXPECT_EQ(vdiskdriver::Run({"/bin/false"}, "/dev/null"), 1);
}

}  // namespace
}  // namespace lockvane::vdiskdriver
