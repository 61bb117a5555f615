#include "platform/desktop/desktop_link.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/desktop/desktop_account.h"
#include "platform/desktop/wire.h"
#include "platform/services/service_manager.h"
#include "testsupport/heap_in_use.h"
#include "testsupport/temp_machine.h"

// The process's umask is every thread's: whatever another thread creates
// while it is opened up becomes writable by others. This binary sees every
// change of it.
namespace {
std::atomic<bool> g_umaskOpened{false};
}
extern "C" mode_t umask(mode_t mask) {
  if ((mask & 022) != 022) g_umaskOpened = true;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace lockvane::desktop {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 65533;

// What the link reported, waited for from the test's thread.
struct Reports {
  std::mutex lock;
  std::condition_variable changed;
  int connected = 0;
  int disconnected = 0;
  std::vector<std::vector<std::uint8_t>> messages;

  template <typename F>
  bool waitFor(F done) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(10), done);
  }
  DesktopLink::Handlers handlers() {
    return {[this] {
              std::lock_guard<std::mutex> l(lock);
              ++connected;
              changed.notify_all();
            },
            [this](std::vector<std::uint8_t>& m) {
              std::lock_guard<std::mutex> l(lock);
              messages.push_back(m);
              changed.notify_all();
            },
            [this] {
              std::lock_guard<std::mutex> l(lock);
              ++disconnected;
              changed.notify_all();
            }};
  }
};

class DesktopLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play the desktop's account";
    char tmpl[] = "/tmp/lv-desktoplink-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    chmod(m_dir.c_str(), 0711);
    m_path = m_dir + "/" + kDesktopSocketName;
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // A desktop in account `uid`: connects, sends "hi", echoes one message
  // back (unless `reads` is false), then reads nothing more until root's end
  // closes. `waiting`, when given, then gets the bytes its socket held
  // unread.
  pid_t desktop(uid_t uid, bool reads = true, int waiting = -1) {
    pid_t child = fork();
    if (child == 0) {
      if (setresuid(uid, uid, uid) != 0) _exit(2);
      const int fd = ConnectToRoot(m_path);
      if (fd < 0) _exit(3);
      if (!SendMessage(fd, {'h', 'i'}, false)) _exit(4);
      if (reads) {
        auto m = ReceiveMessage(fd);
        if (!m || !SendMessage(fd, *m, false)) _exit(5);
      }
      // Waits for root's end to close without taking a message off the
      // socket (a read takes a whole one).
      pollfd closed{fd, 0, 0};
      while (poll(&closed, 1, -1) >= 0 && (closed.revents & (POLLHUP | POLLERR)) == 0) {
      }
      int unread = -1;
      if (waiting >= 0 && (ioctl(fd, SIOCINQ, &unread) != 0 || write(waiting, &unread, sizeof unread) != sizeof unread))
        _exit(6);
      _exit(0);
    }
    return child;
  }

  std::string m_dir;
  std::string m_path;
};

TEST_F(DesktopLinkTest, OnlyTheDesktopsAccountIsKeptAndMessagesGoBothWays) {
  Reports reports;
  DesktopLink link(m_path, [] { return kNobody; }, reports.handlers());
  ASSERT_TRUE(link.Start());
  struct stat st{};
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_FALSE(g_umaskOpened.load()) << "the link opened up the whole process's umask to bind";

  // Another account is turned away before anything it sends is read.
  pid_t other = desktop(kOther);
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_EQ(link.Refused(), 1);
  EXPECT_EQ(reports.connected, 0);

  pid_t child = desktop(kNobody);
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 1; }));
  EXPECT_EQ(reports.connected, 1);
  EXPECT_EQ(reports.messages[0], (std::vector<std::uint8_t>{'h', 'i'}));
  ASSERT_TRUE(link.Send({'e', 'c', 'h', 'o'}));
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 2; }));
  EXPECT_EQ(reports.messages[1], (std::vector<std::uint8_t>{'e', 'c', 'h', 'o'}));

  link.Stop();
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Registers a desktop service of the machine in `account` ("" for root's).
bool RegisterDesktop(const char16_t* name, const char16_t* account) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"/bin/true", nullptr, nullptr,
                                     nullptr, *account != 0 ? account : nullptr, nullptr);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

// A machine set up for root alone draws in the desktop's own account: only
// that account, as its service was registered, is taken, not whoever is
// named or logged on at the console, and never root.
TEST_F(DesktopLinkTest, TheDesktopTakenIsTheAccountItsServiceWasRegisteredWith) {
  testing::TempMachine machine;
  ASSERT_TRUE(RegisterDesktop(kDesktopService, u".\\nobody"));
  ASSERT_TRUE(RegisterDesktop(kToolDesktopService, u""));
  constexpr uid_t kDaemon = 1;  // someone at a terminal, even named at the console
  std::ofstream(machine.folder() + "/console_user") << "daemon\n";
  EXPECT_EQ(DesktopUid(), kNobody);
  EXPECT_EQ(DesktopUid(kToolDesktopService), static_cast<uid_t>(-1));        // root's
  EXPECT_EQ(DesktopUid(kToolUnlockDesktopService), static_cast<uid_t>(-1));  // not registered

  Reports reports;
  DesktopLink link(m_path, [] { return DesktopUid(); }, reports.handlers());
  ASSERT_TRUE(link.Start());
  int status = 0;
  waitpid(desktop(kDaemon), &status, 0);
  EXPECT_EQ(link.Refused(), 1);
  EXPECT_EQ(reports.connected, 0);
  const pid_t child = desktop(kNobody);
  EXPECT_TRUE(reports.waitFor([&] { return reports.connected == 1; }));
  link.Stop();
  waitpid(child, &status, 0);
}

// A desktop that is slow for a moment (a busy machine) is not taken for a
// hung one: what its socket cannot hold waits on root's side and arrives
// whole and in order, and root never waited for it.
TEST_F(DesktopLinkTest, ADesktopBehindForAMomentGetsEveryMessageInOrder) {
  Reports reports;
  DesktopLink link(m_path, [] { return kNobody; }, reports.handlers());
  ASSERT_TRUE(link.Start());
  constexpr int kCount = 96;
  constexpr std::size_t kSize = 32 * 1024;  // 3 MiB in all: many times the socket's buffer
  // The desktop reads nothing until root has sent everything.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(go[1]);
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    const int fd = ConnectToRoot(m_path);
    if (fd < 0 || !SendMessage(fd, {'h', 'i'}, false)) _exit(3);
    char started;
    if (read(go[0], &started, 1) != 1) _exit(5);
    std::uint8_t good = 0;
    for (int i = 0; i < kCount; ++i) {
      auto m = ReceiveMessage(fd);
      if (m && m->size() == kSize && (*m)[0] == static_cast<std::uint8_t>(i) && m->back() == 0x5A) ++good;
    }
    if (!SendMessage(fd, {'o', 'k', good}, false)) _exit(4);
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    _exit(0);
  }
  ::close(go[0]);
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 1; }));
  for (int i = 0; i < kCount; ++i) {
    std::vector<std::uint8_t> message(kSize, 0x5A);
    message[0] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(link.Send(message)) << "message " << i;
  }
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ::close(go[1]);
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 2; }));
  EXPECT_EQ(reports.messages[1], (std::vector<std::uint8_t>{'o', 'k', kCount}));
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(reports.disconnected, 0);
  link.Stop();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A desktop that stops reading never holds root up: once root holds as much
// as it keeps for a desktop, sends fail at once and the desktop is dropped.
TEST_F(DesktopLinkTest, ADesktopThatDoesNotReadIsDroppedNotWaitedFor) {
  Reports reports;
  DesktopLink link(m_path, [] { return kNobody; }, reports.handlers());
  ASSERT_TRUE(link.Start());
  pid_t child = desktop(kNobody, false);
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 1; }));
  const std::vector<std::uint8_t> big(64 * 1024, 7);
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (link.Send(big) && sent < 100000) ++sent;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(sent, 100000);
  ASSERT_TRUE(reports.waitFor([&] { return reports.disconnected == 1; }));
  EXPECT_FALSE(link.Connected());
  link.Stop();
  int status = 0;
  waitpid(child, &status, 0);
}

// What root holds for a desktop that stopped reading stays within the
// backlog's bound however small the messages: each counts with what keeping
// it costs, and what waits in the socket for the desktop counts too.
TEST_F(DesktopLinkTest, WhatRootHoldsForADesktopThatDoesNotReadStaysWithinTheBacklog) {
  Reports reports;
  DesktopLink link(m_path, [] { return kNobody; }, reports.handlers());
  ASSERT_TRUE(link.Start());
  int waiting[2];
  ASSERT_EQ(pipe(waiting), 0);
  pid_t child = desktop(kNobody, false, waiting[1]);
  ::close(waiting[1]);
  ASSERT_TRUE(reports.waitFor([&] { return reports.messages.size() == 1; }));
  // A tooltip's answer is about this size.
  const std::vector<std::uint8_t> small(16, 3);
  const std::size_t before = testing::HeapInUse();
  std::size_t peak = before;
  std::size_t sent = 0;
  while (link.Send(small) && sent < (std::size_t{4} << 20)) {
    ++sent;
    peak = std::max(peak, testing::HeapInUse());
  }
  ASSERT_TRUE(reports.waitFor([&] { return reports.disconnected == 1; })) << sent << " messages taken";
  int unread = -1;
  ASSERT_EQ(read(waiting[0], &unread, sizeof unread), static_cast<ssize_t>(sizeof unread));
  ::close(waiting[0]);
  ASSERT_GE(unread, 0);
  EXPECT_LE(peak - before + static_cast<std::size_t>(unread), kMaxBacklog)
      << "root's heap grew by " << peak - before << " bytes, " << unread << " waited in the socket";
  link.Stop();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace lockvane::desktop
