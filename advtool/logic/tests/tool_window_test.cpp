// The running tool's door for other processes, and the restart after an
// installation, with the restart itself scripted.
#include "advtool/logic/tool_window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "advtool/logic/service_install.h"
#include "platform/power/power.h"
#include "platform/rootsocket/root_socket.h"
#include "testsupport/temp_machine.h"
#include "testsupport/wait_until.h"

namespace lockvane::advtool {
namespace {

class ToolWindowTest : public ::testing::Test {
 protected:
  std::vector<UINT> received() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received;
  }
  void deliver(UINT message) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_received.push_back(message);
  }
  testing::TempMachine m_machine;
  std::mutex m_lock;
  std::vector<UINT> m_received;
};

// A second start finds the first one's door; what is not one of the
// window's messages is dropped and the door stays open.
TEST_F(ToolWindowTest, TheWindowsMessagesArriveAndOthersAreDropped) {
  const std::string path = ToolWindowPath();
  EXPECT_FALSE(PostToToolWindow(path, WM_ADVTOOL_BRING_TO_FRONT));  // nobody listens yet
  ToolWindowListener listener;
  ASSERT_TRUE(listener.Start(path, [this](UINT m) { deliver(m); }));

  EXPECT_TRUE(PostToToolWindow(path, 0x0400 + 5));  // not the window's
  const std::uint8_t shortMessage[4] = {0x7F, 0x04, 0, 0};
  const std::uint8_t nonZero[8] = {0x7F, 0x04, 0, 0, 1, 0, 0, 0};
  for (const auto& [data, size] : {std::pair<const std::uint8_t*, std::size_t>{shortMessage, 4}, {nonZero, 8}}) {
    const int fd = rootsocket::Connect(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(rootsocket::Send(fd, data, size));
    rootsocket::Close(fd);
  }
  // A peer that connects and says nothing does not keep others out for long.
  const int silent = rootsocket::Connect(path);
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(PostToToolWindow(path, WM_ADVTOOL_BRING_TO_FRONT));
  EXPECT_TRUE(PostToToolWindow(path, WM_ADVTOOL_REBOOT));
  EXPECT_TRUE(testing::WaitUntil([&] { return received().size() >= 2; }));
  rootsocket::Close(silent);
  EXPECT_EQ(received(), (std::vector<UINT>{WM_ADVTOOL_BRING_TO_FRONT, WM_ADVTOOL_REBOOT}));

  listener.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(PostToToolWindow(path, WM_ADVTOOL_BRING_TO_FRONT));
}

// The restart asks for planned, software, installation, and only a process
// that holds the shutdown privilege (root) gets that far.
TEST(RebootForInstallationTest, RestartsOnlyWithTheShutdownPrivilege) {
  std::vector<std::pair<UINT, DWORD>> restarts;
  power::SetRestartHandler([&](UINT flags, DWORD reason) {
    restarts.emplace_back(flags, reason);
    return true;
  });
  EXPECT_TRUE(RebootForInstallation());
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].first, EWX_REBOOT | EWX_FORCE);
  EXPECT_EQ(restarts[0].second, 0x80030002u);

  const pid_t child = fork();
  if (child == 0) {
    if (setresuid(65534, 65534, 65534) != 0) _exit(2);
    _exit(!RebootForInstallation() && restarts.size() == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  power::SetRestartHandler({});
  EXPECT_FALSE(RebootForInstallation());  // the simulated machine cannot restart
}

}  // namespace
}  // namespace lockvane::advtool
