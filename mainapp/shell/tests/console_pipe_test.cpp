// The console pipe: message parsing, peer rules, the code-9 file and the
// server's two threads on a real socket.
#include "mainapp/shell/console_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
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

#include "platform/module/module_file.h"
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
        sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
      ::close(fd);
    });
    client.join();
    return sent;
  }

  // A connection of `uid` that stays open and silent; -1 when refused.
  int connectAs(uid_t uid) {
    int fd = -1;
    std::thread client([&] {
      if (uid != 0 && ::syscall(SYS_setresuid, uid, uid, uid) != 0) return;
      fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, m_path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
      }
    });
    client.join();
    return fd;
  }

  // Delivered messages, as the main thread would take them.
  struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<ConsolePipeMessage> messages;
    ConsolePipeServer::Deliver deliver() {
      return [this](const ConsolePipeMessage& message) {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(message);
        arrived.notify_all();
      };
    }
    bool waitFor(std::size_t count, int ms) {
      std::unique_lock<std::mutex> guard(lock);
      return arrived.wait_for(guard, std::chrono::milliseconds(ms), [&] { return messages.size() >= count; });
    }
  };

  void nameConsoleUser(const char* name) {
    std::ofstream(std::filesystem::path(m_machine.folder()) / "console_user") << name << "\n";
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
  // Two codes: a second message of one code would take the waiting one's place.
  ASSERT_TRUE(send(BuildPipeMessage(0, 0, nullptr)));
  ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return done == 2; }));
  }
  EXPECT_EQ(most, 2);
  server.Stop();
}


// Another local user held 60 silent connections and stalled the console
// user's messages for minutes: peers are checked as they are accepted, the
// others dropped unread, and no silent client holds anyone up.
TEST_F(ConsolePipeServerTest, SilentAndForeignPeersHoldNobodyUp) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  nameConsoleUser("nobody");
  Inbox inbox;
  ConsolePipeServer server(m_path, inbox.deliver());
  ASSERT_TRUE(server.Start());

  constexpr uid_t kStranger = 4242;
  std::vector<int> strangers, silent;
  for (int i = 0; i < 60; ++i) strangers.push_back(connectAs(kStranger));
  for (int i = 0; i < 10; ++i) silent.push_back(connectAs(nobody->pw_uid));
  ASSERT_TRUE(send(BuildPipeMessage(16, 0, nullptr), nobody->pw_uid));
  // Well before any silent connection times out.
  ASSERT_TRUE(inbox.waitFor(1, ConsolePipeServer::kReceiveTimeoutMs / 2));

  // More silent connections of the console user than it may hold: root's
  // message still gets through at once.
  for (std::size_t i = 0; i < ConsolePipeServer::kMaxClientsPerUser; ++i) silent.push_back(connectAs(nobody->pw_uid));
  ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
  ASSERT_TRUE(inbox.waitFor(2, ConsolePipeServer::kReceiveTimeoutMs / 2));

  // The stranger's connections were closed without waiting for a message.
  for (int fd : strangers) {
    ASSERT_GE(fd, 0);
    pollfd closed{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, 1000), 1);
    EXPECT_NE(closed.revents & (POLLHUP | POLLIN), 0);
    ::close(fd);
  }
  for (int fd : silent)
    if (fd >= 0) ::close(fd);
  server.Stop();
  std::lock_guard<std::mutex> guard(inbox.lock);
  ASSERT_EQ(inbox.messages.size(), 2u);
  EXPECT_EQ(inbox.messages[0].header.dwProccessMode, 16u);
  EXPECT_EQ(inbox.messages[1].header.dwProccessMode, 12u);
}

// Every refused message was a line of the user log: 11 MB in 7 s.
TEST_F(ConsolePipeServerTest, RefusalsDoNotFloodTheUserLog) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  nameConsoleUser("nobody");
  const std::string program = m_machine.makeFolder("program");
  lockvane::module::SetFileNameForTests((program + "/Lockvane4").c_str());
  Inbox inbox;
  ConsolePipeServer server(m_path, inbox.deliver());
  ASSERT_TRUE(server.Start());
  for (int i = 0; i < 100; ++i) {
    send(BuildPipeMessage(9, 0, nullptr), 4242);                  // a stranger
    send(BuildPipeMessage(11, 0, nullptr), nobody->pw_uid);       // a code the console user may not send
    send(std::vector<std::uint8_t>(5, 0), nobody->pw_uid);       // malformed
  }
  ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
  ASSERT_TRUE(inbox.waitFor(1, 10000));
  server.Stop();
  lockvane::module::SetFileNameForTests(nullptr);
  const auto size = std::filesystem::file_size(program + "/UserLogfile.log");
  // A few lines of each kind, not 300.
  EXPECT_LT(size, 40u * 160u) << size;
}

// At most one message per code waits for the main thread.
// However long the main thread is away, what waits for it is bounded: one
// message per code, and none for a code that means nothing.
TEST_F(ConsolePipeServerTest, OneWaitingMessagePerCodeThatMeansSomething) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  std::mutex lock;
  std::condition_variable changed;
  bool busy = true;
  int delivered = 0;
  ConsolePipeServer server(m_path, [&](const ConsolePipeMessage&) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return !busy; });
    ++delivered;
    changed.notify_all();
  });
  ASSERT_TRUE(server.Start());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
    ASSERT_TRUE(send(BuildPipeMessage(0, static_cast<std::uint32_t>(i), nullptr)));
    ASSERT_TRUE(send(BuildPipeMessage(i % 2 == 0 ? 13 : 17 + static_cast<std::uint32_t>(i), 0, nullptr)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard<std::mutex> guard(lock);
    busy = false;
    changed.notify_all();
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return delivered >= 2; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server.Stop();
  std::lock_guard<std::mutex> guard(lock);
  // Two in the hands of the delivering threads, one of each code waiting.
  EXPECT_GE(delivered, 2);
  EXPECT_LE(delivered, 4);
}

// The console user named a file in one of root's private folders and the
// program read it: the file is opened with the peer's rights.
TEST_F(ConsolePipeServerTest, CodeNineReadsTheFileWithThePeersRights) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  nameConsoleUser("nobody");
  for (const char* folder : {"private", "shared"}) {
    std::filesystem::create_directory(m_dir / folder);
    std::ofstream(m_dir / folder / "backup.bin", std::ios::binary) << std::string(512, 'b');
    std::filesystem::permissions(m_dir / folder / "backup.bin", std::filesystem::perms(0644));
  }
  std::filesystem::permissions(m_dir / "private", std::filesystem::perms(0700));
  std::filesystem::permissions(m_dir / "shared", std::filesystem::perms(0755));
  auto path = [&](const char* folder) {
    const std::string full = (m_dir / folder / "backup.bin").string();
    return std::u16string(full.begin(), full.end());
  };
  Inbox inbox;
  ConsolePipeServer server(m_path, inbox.deliver());
  ASSERT_TRUE(server.Start());
  struct Case {
    const char* folder;
    uid_t uid;
    std::size_t bytes;
  } cases[] = {{"private", nobody->pw_uid, 0}, {"shared", nobody->pw_uid, 512}, {"private", 0, 512}};
  std::size_t count = 0;
  for (const auto& c : cases) {
    const std::u16string file = path(c.folder);
    ASSERT_TRUE(send(BuildPipeMessage(9, 0, &file), c.uid));
    ASSERT_TRUE(inbox.waitFor(++count, 5000));
    std::lock_guard<std::mutex> guard(inbox.lock);
    EXPECT_EQ(inbox.messages.back().backupFile.size(), c.bytes) << c.folder << " as " << c.uid;
  }
  server.Stop();
}

// The socket could not be made and the program ran on without it.
TEST_F(ConsolePipeServerTest, ASocketThatCannotBeMadeIsTriedAgain) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  const std::string program = m_machine.makeFolder("program");
  lockvane::module::SetFileNameForTests((program + "/Lockvane4").c_str());
  m_path = (m_dir / "later" / kConsolePipeName).string();
  Inbox inbox;
  ConsolePipeServer server(m_path, inbox.deliver(), 100);
  EXPECT_FALSE(server.Start());
  EXPECT_FALSE(server.Listening());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::create_directory(m_dir / "later");
  for (int i = 0; i < 100 && !server.Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(server.Listening());
  ASSERT_TRUE(send(BuildPipeMessage(12, 0, nullptr)));
  EXPECT_TRUE(inbox.waitFor(1, 5000));
  server.Stop();
  lockvane::module::SetFileNameForTests(nullptr);
  std::ifstream in(program + "/UserLogfile.log", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string ascii;
  for (std::size_t i = 0; i < bytes.size(); i += 2) ascii.push_back(bytes[i]);
  EXPECT_NE(ascii.find("LV3Console: Create the message pipe failed. (2)"), std::string::npos) << ascii;
}

}  // namespace
}  // namespace lockvane::shell
