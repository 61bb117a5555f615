#include "platform/rootsocket/root_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

// This program's umask counts its callers: the mask belongs to the whole
// process, so code that runs beside other threads must never change it.
std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
  ++g_umaskCalls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace lockvane::rootsocket {
namespace {

constexpr uid_t kNobody = 65534;

class RootSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lv-rootsock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    chmod(m_dir.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// Users pass through the run folder to their own sockets; a driver's socket
// is root's alone, and is never found with a wider mode.
TEST_F(RootSocketTest, RunFolderIsPassedThroughAndSocketIsRootOnly) {
  setenv("LOCKVANE_MACHINE", m_dir.c_str(), 1);
  std::string path = SocketPath("port");
  EXPECT_EQ(path, m_dir + "/run/port");
  const int umaskCallsBefore = g_umaskCalls.load();
  int fd = Listen(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(g_umaskCalls.load(), umaskCallsBefore);
  struct stat st {};
  ASSERT_EQ(stat((m_dir + "/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0711u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Bound aside and moved in: nothing of that is left, and it is served.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir + "/run"), {}), 1);
  int client = Connect(path);
  EXPECT_GE(client, 0);
  close(client);
  close(fd);  // the socket file stays: a refusal below is its mode's

  pid_t child = fork();
  if (child == 0) {
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    int other = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    _exit(connect(other, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RootSocketTest, MessagesKeepTheirBoundsAndOversizeIsRefused) {
  std::string path = m_dir + "/s";
  int listener = Listen(path);
  ASSERT_GE(listener, 0);
  int client = Connect(path);
  ASSERT_GE(client, 0);
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  EXPECT_TRUE(PeerIsRoot(server));
  ASSERT_TRUE(Send(client, "abc", 3));
  ASSERT_TRUE(Send(client, "defgh", 5));
  auto first = Receive(server, 4);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 3u);
  EXPECT_FALSE(Receive(server, 4).has_value());
  EXPECT_EQ(errno, EMSGSIZE);
  close(client);
  EXPECT_FALSE(Receive(server, 4).has_value());
  close(server);
  close(listener);
}

// A listener that is not root must not receive keys; a client that is not
// root must be seen as such by the daemon.
TEST_F(RootSocketTest, PeersThatAreNotRootAreRecognisedOnBothSides) {
  std::string path = m_dir + "/s";
  int listener = Listen(path);
  ASSERT_GE(listener, 0);
  chmod(path.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(3);
    char c;
    (void)!read(fd, &c, 1);
    _exit(0);
  }
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  EXPECT_FALSE(PeerIsRoot(server));
  close(server);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(listener);

  std::string other = m_dir + "/nobody";
  chmod(m_dir.c_str(), 0777);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  child = fork();
  if (child == 0) {
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    other.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0) _exit(3);
    (void)!write(ready[1], "x", 1);
    int c = accept(fd, nullptr, nullptr);
    char b;
    (void)!read(c, &b, 1);
    _exit(0);
  }
  close(ready[1]);
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  errno = 0;
  EXPECT_EQ(Connect(other), -1);
  EXPECT_EQ(errno, EPERM);
  waitpid(child, &status, 0);
  close(ready[0]);
}

}  // namespace
}  // namespace lockvane::rootsocket
