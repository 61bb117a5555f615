#include "platform/usersession/user_session_agent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/text/utf16.h"

namespace lockvane::usersession {
namespace {

std::vector<std::uint8_t> message(std::uint32_t code, const std::string& text) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(code >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(0);
  for (char16_t unit : text::Utf8ToUtf16(text)) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("lv-agent-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    ::setenv("LOCKVANE_AGENT_DIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LOCKVANE_AGENT_DIR");
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_dir;
};

TEST_F(AgentTest, OpensOnlyPagesAndExistingAbsolutePaths) {
  std::vector<std::string> opened;
  AgentActions actions{[&](const std::string& target) {
    opened.push_back(target);
    return true;
  }};
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"https://example.org/app", true},
      {"http://example.org", true},
      {m_dir.string(), true},
      {"--help", false},
      {"relative/folder", false},
      {m_dir.string() + "/missing", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HandleAgentMessage(message(14, c.text), actions), c.accepted) << c.text;
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(AgentTest, PreparesTheBoxFolderInsideTheSyncFolderOnly) {
  AgentActions actions;
  const std::string sync = (m_dir / "Dropbox").string();
  EXPECT_TRUE(HandleAgentMessage(message(15, sync + "|$LockvaneSafetybox_123456"), actions));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "Dropbox" / "$LockvaneSafetybox_123456"));
  EXPECT_FALSE(HandleAgentMessage(message(15, sync + "|../escape"), actions));
  EXPECT_FALSE(HandleAgentMessage(message(15, sync + "|.."), actions));
  EXPECT_FALSE(HandleAgentMessage(message(15, "no-bar"), actions));
  EXPECT_FALSE(HandleAgentMessage(message(13, sync), actions));
  EXPECT_FALSE(HandleAgentMessage({1, 2, 3}, actions));
}

TEST_F(AgentTest, RootReachesItsAgentAndRefusesAFolderOthersCanEnter) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  std::mutex lock;
  std::vector<std::string> opened;
  std::atomic<bool> stop{false};
  AgentActions actions{[&](const std::string& target) {
    std::lock_guard<std::mutex> guard(lock);
    opened.push_back(target);
    return true;
  }};
  std::thread agent([&] { RunAgent(actions, [&] { return stop.load(); }); });
  int fd = -1;
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = ConnectAgent(0);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SendToAgent(fd, message(14, "https://example.org")));
  CloseAgent(fd);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!opened.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org");
  }
  ::chmod(AgentFolder(0).c_str(), 0755);
  errno = 0;
  EXPECT_LT(ConnectAgent(0), 0);
  EXPECT_EQ(errno, EPERM);
  stop = true;
  agent.join();
}

}  // namespace
}  // namespace lockvane::usersession
