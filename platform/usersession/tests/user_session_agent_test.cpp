/*
 * Tests for the user-session agent: they build wire messages by hand, pass them straight to
 * HandleAgentMessage, or run the agent on a thread and talk to it over its socket with
 * ConnectAgent, SendToAgent and CloseAgent. The fixture keeps a temporary folder per process and a
 * TempMachine, under whose run folder the agent's folder is expected to lie. The socket tests need
 * root and skip or stop early otherwise; PrepareAgentFolder must succeed before RunAgent can
 * serve.
 */
#include "platform/usersession/user_session_agent.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"

namespace lockvane::usersession {
namespace {

// Builds the layout HandleAgentMessage parses: the code as 4 little-endian bytes, 4 zero bytes,
// then the text as UTF-16LE and a closing zero unit. For example, code 14 with "/a" gives 0E 00 00
// 00, 00 00 00 00, 2F 00 61 00, 00 00.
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
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Runs the agent on a thread of its own until the test ends.
  struct RunningAgent {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~RunningAgent() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  };
  void start(RunningAgent& agent, const AgentActions& actions) {
    ASSERT_TRUE(PrepareAgentFolder(::getuid(), ::getgid()));
    agent.thread = std::thread([&agent, actions] { RunAgent(actions, [&agent] { return agent.stop.load(); }); });
  }
  // Sends one message and returns the agent's answer byte (-1: none).
  static int ask(const std::vector<std::uint8_t>& bytes) {
    // Up to 200 tries 10 ms apart, about 2 s, to let the agent thread bind its socket.
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
      fd = ConnectAgent(::getuid());
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0 || !SendToAgent(fd, bytes)) {
      CloseAgent(fd);
      return -1;
    }
    // 0xFF stays only when no byte arrives, and that case returns -1, so any other value is the
    // agent's own answer.
    std::uint8_t answer = 0xFF;
    pollfd readable{fd, POLLIN, 0};
    const bool answered = ::poll(&readable, 1, 5000) == 1 && ::recv(fd, &answer, 1, 0) == 1;
    CloseAgent(fd);
    return answered ? answer : -1;
  }

  testing::TempMachine m_machine;
  std::filesystem::path m_dir;
};

// Code 14 carries a target to open. Only the two pages and the existing folder reach the opener,
// which is why exactly 3 are recorded. The missing path fails even though it is absolute.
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

// Code 15 carries "sync folder|box name". Only a plain name is accepted, the message needs the
// bar, and another code with the same text is refused.
TEST_F(AgentTest, PreparesTheBoxFolderInsideTheSyncFolderOnly) {
  AgentActions actions;
  const std::string sync = (m_dir / "Dropbox").string();
  EXPECT_TRUE(HandleAgentMessage(message(15, sync + "|$LockvaneSafetybox_123456"), actions));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "Dropbox" / "$LockvaneSafetybox_123456"));
  EXPECT_FALSE(HandleAgentMessage(message(15, sync + "|../escape"), actions));
  EXPECT_FALSE(HandleAgentMessage(message(15, sync + "|.."), actions));
  EXPECT_FALSE(HandleAgentMessage(message(15, "no-bar"), actions));
  EXPECT_FALSE(HandleAgentMessage(message(13, sync), actions));
  // Three bytes are shorter than the 8-byte header.
  EXPECT_FALSE(HandleAgentMessage({1, 2, 3}, actions));
}

TEST_F(AgentTest, RootReachesItsAgentAndRefusesAFolderOthersCanEnter) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  std::mutex lock;
  std::vector<std::string> opened;
  RunningAgent agent;
  start(agent, AgentActions{[&](const std::string& target) {
    std::lock_guard<std::mutex> guard(lock);
    opened.push_back(target);
    return true;
  }});
  EXPECT_EQ(ask(message(14, "https://example.org")), 1);
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org");
  }
  ::chmod(AgentFolder(0).c_str(), 0755);
  errno = 0;
  EXPECT_LT(ConnectAgent(0), 0);
  EXPECT_EQ(errno, EPERM);
}

// The agent's folder had a predictable name in the shared temporary folder,
// and another user who made it first kept the agent from serving.
TEST_F(AgentTest, ItsFolderIsRootsToMakeInTheMachinesRunFolder) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  const std::filesystem::path folder = AgentFolder(65534);
  EXPECT_EQ(folder.parent_path(), m_machine.path() / "run");
  // Whatever stood in its place (a link, another's folder) gives way.
  std::filesystem::create_directories(m_machine.path() / "run");
  // A link to the test folder stands where the agent's folder goes. PrepareAgentFolder must
  // replace it with a real 0700 folder owned by uid 65534.
  std::filesystem::create_directory_symlink(m_dir, folder);
  ASSERT_TRUE(PrepareAgentFolder(65534, 65534));
  struct stat info{};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // An owner changed afterwards is put back to 65534 by the next prepare.
  ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
  ASSERT_TRUE(PrepareAgentFolder(65534, 65534));
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  // Without its folder the agent does not serve.
  EXPECT_FALSE(RunAgent(AgentActions{}, [] { return true; }));
}

// The agent died on a path it could not look at, and nothing started it
// again: it refuses such a message and answers the next.
TEST_F(AgentTest, APathItCannotLookAtIsRefusedAndTheAgentServesOn) {
  // A link to itself makes any path through it fail to resolve, just as the 300-character name
  // cannot be looked at. Both must be refused rather than stop the agent.
  std::filesystem::create_directory_symlink(m_dir / "loop", m_dir / "loop");
  AgentActions actions{[](const std::string&) { return true; }};
  for (const std::string& bad : {"/" + std::string(300, 'a'), (m_dir / "loop" / "x").string()})
    EXPECT_FALSE(HandleAgentMessage(message(14, bad), actions)) << bad;
  // An opener that throws gives a refusal instead of carrying the exception out.
  AgentActions throwing{[](const std::string&) -> bool { throw std::runtime_error("opener"); }};
  EXPECT_FALSE(HandleAgentMessage(message(14, "https://example.org"), throwing));

  if (::getuid() != 0) return;
  RunningAgent agent;
  start(agent, actions);
  // Over the socket a refusal is answered 0 and success 1, and the agent keeps answering after
  // each refusal.
  EXPECT_EQ(ask(message(14, (m_dir / "loop" / "x").string())), 0);
  EXPECT_EQ(ask({1, 2, 3}), 0);
  EXPECT_EQ(ask(message(14, m_dir.string())), 1);
}

// An agent that took no connection held the main program's thread.
TEST_F(AgentTest, AnAgentThatTakesNoConnectionDoesNotHoldRoot) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  ASSERT_TRUE(PrepareAgentFolder(0, 0));
  const std::string path = AgentSocketPath(0);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Backlog 0 and no accept: nonblocking connects are queued until one fails, so a further connect
  // would wait.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  struct Result {
    std::atomic<bool> done{false};
    std::atomic<int> fd{-2};
  };
  // Shared ownership keeps the result alive for the detached thread even if the test returns
  // first.
  auto result = std::make_shared<Result>();
  std::thread([result] {
    result->fd = ConnectAgent(0);
    result->done = true;
  }).detach();
  // The wait is 200 × 50 ms = 10 s, so ConnectAgent must give up within that time and return a
  // negative descriptor.
  for (int i = 0; i < 200 && !result->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(result->done.load()) << "still connecting after 10 s";
  EXPECT_LT(result->fd.load(), 0);
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

}  // namespace
}  // namespace lockvane::usersession
