// The console pipe: message parsing, peer rules, the code-9 file and the
// server's two threads on a real socket.
#include "mainapp/shell/console_pipe.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "testsupport/temp_machine.h"

namespace lockvane::shell {
namespace {

TEST(ConsolePipeMessage, SizesAndThePath) {
  struct Case {
    std::size_t size;
    bool accepted;
  } cases[] = {{0, false}, {7, false}, {8, true}, {9, false}, {1024, true}, {1026, false}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.size, 0);
    EXPECT_EQ(ParseConsolePipeMessage(bytes).has_value(), c.accepted) << c.size;
  }
  const std::u16string path = u"C:\\backup\\key.bin";
  auto message = ParseConsolePipeMessage(BuildPipeMessage(9, 0, &path));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->header.dwProccessMode, 9u);
  EXPECT_EQ(message->path, path);
  // Without its NUL the path runs to the end of the message.
  auto bytes = BuildPipeMessage(9, 7, &path);
  bytes.resize(bytes.size() - 2);
  message = ParseConsolePipeMessage(bytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->path, path);
  EXPECT_EQ(message->header.dwMessage, 7u);
  // Other codes carry no path.
  EXPECT_TRUE(ParseConsolePipeMessage(BuildPipeMessage(12, 0, &path))->path.empty());
  const std::u16string empty;
  EXPECT_EQ(BuildPipeMessage(14, 0, &empty).size(), 10u);
}

TEST(ConsolePipePeers, WhoMaySendWhat) {
  const std::optional<std::uint32_t> console = 1000;
  struct Case {
    std::uint32_t code;
    std::uint32_t uid;
    std::optional<std::uint32_t> console;
    bool allowed;
  } cases[] = {
      {10, 0, console, true},  {11, 0, console, true},  {10, 1000, console, false}, {11, 1000, console, false},
      {9, 1000, console, true}, {12, 1000, console, true}, {16, 1000, console, true}, {12, 1001, console, false},
      {12, 1000, std::nullopt, false}, {0, 1000, console, false}, {1, 1000, console, false},
      {4, 1000, console, false}, {4, 0, console, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConsolePeerAllowed(c.code, c.uid, c.console), c.allowed) << c.code << " from " << c.uid;
}

class ConsolePipeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("lv-pipe-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::u16string path(const std::string& name) {
    const std::string full = (m_dir / name).string();
    return std::u16string(full.begin(), full.end());
  }
  void write(const std::string& name, std::size_t size) {
    std::ofstream out(m_dir / name, std::ios::binary);
    out << std::string(size, 'x');
  }
  std::filesystem::path m_dir;
};

TEST_F(ConsolePipeFiles, OnlyARegularFileOfFiveHundredTwelveBytesIsRead) {
  write("good.bin", 512);
  write("short.bin", 511);
  write("long.bin", 513);
  std::filesystem::create_symlink(m_dir / "good.bin", m_dir / "link.bin");
  ASSERT_EQ(::mkfifo((m_dir / "fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_directory(m_dir / "folder.bin");
  EXPECT_EQ(ReadBackupFileBytes(path("good.bin")).size(), 512u);
  for (const char* name : {"short.bin", "long.bin", "link.bin", "fifo.bin", "folder.bin", "missing.bin"})
    EXPECT_TRUE(ReadBackupFileBytes(path(name)).empty()) << name;
}

class ConsolePipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("lv-pipe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    std::filesystem::permissions(m_dir, std::filesystem::perms(0755));
    m_path = (m_dir / kConsolePipeName).string();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Sends one message as `uid` from a thread of its own: the raw system call
  // changes the ids of that thread only (a fork would copy the server's
  // threads' locks).
  bool send(const std::vector<std::uint8_t>& bytes, uid_t uid = 0) {
    bool sent = false;
    std::thread client([&] {
      if (uid != 0 && ::syscall(SYS_setresuid, uid, uid, uid) != 0) return;
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, m_path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        sent = ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
      ::close(fd);
    });
    client.join();
    return sent;
  }

  testing::TempMachine m_machine;
  std::filesystem::path m_dir;
  std::string m_path;
};

TEST_F(ConsolePipeServerTest, DeliversAcceptedMessagesAndDropsTheRest) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  std::ofstream(std::filesystem::path(m_machine.folder()) / "console_user") << "nobody\n";

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<ConsolePipeMessage> delivered;
  ConsolePipeServer server(m_path, [&](const ConsolePipeMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    delivered.push_back(message);
    arrived.notify_all();
  });
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(std::filesystem::status(m_path).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::others_write);

  ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
  ASSERT_TRUE(send(std::vector<std::uint8_t>(1100, 0)));                 // too long
  ASSERT_TRUE(send(std::vector<std::uint8_t>(5, 0)));                    // too short
  ASSERT_TRUE(send(BuildPipeMessage(11, 0, nullptr), nobody->pw_uid));   // exit: root only
  ASSERT_TRUE(send(BuildPipeMessage(16, 3, nullptr), nobody->pw_uid));   // the console user may
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return delivered.size() >= 2; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.Stop();
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].header.dwProccessMode, 12u);
  EXPECT_EQ(delivered[0].peerUid, 0u);
  EXPECT_EQ(delivered[1].header.dwProccessMode, 16u);
  EXPECT_EQ(delivered[1].header.dwMessage, 3u);
  EXPECT_EQ(delivered[1].peerUid, nobody->pw_uid);
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(ConsolePipeServerTest, TwoClientsAreServedAtOnce) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  int most = 0;
  int done = 0;
  ConsolePipeServer server(m_path, [&](const ConsolePipeMessage&) {
    std::unique_lock<std::mutex> guard(lock);
    ++inside;
    most = std::max(most, inside);
    changed.notify_all();
    // Each delivery waits for the other, as a slow main thread would.
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return inside == 2; });
    --inside;
    ++done;
    changed.notify_all();
  });
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(send(BuildPipeMessage(0, 0, nullptr)));
  ASSERT_TRUE(send(BuildPipeMessage(0, 0, nullptr)));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return done == 2; }));
  }
  EXPECT_EQ(most, 2);
  server.Stop();
}

}  // namespace
}  // namespace lockvane::shell
