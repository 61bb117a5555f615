// What a process killed outright leaves behind. The real program (Lockvane4)
// killed again and again with a local box and the cloud box open: every
// start frees what the killed one left (the cloud drive's dead mount holding
// its letter, the local box it left open), no letter stays held by a dead
// mount, and both boxes open again. The key, its boxes and their
// open-when-unlocked marks are set up first through the split, as a person
// does it. The virtual-disk driver killed with a box open and held: the box
// takes nothing more once the program shows it locked and says so (in its
// pop-up), and the driver is started again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/state/cloud_box_table.h"
#include "core/state/drive_table.h"
#include "mainapp/app/tests/split_user.h"
#include "platform/drives/drive_table.h"
#include "platform/services/service_manager.h"
#include "platform/vdiskdriver/driver_client.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::mainapp {
namespace {

namespace fs = std::filesystem;
using shell::DialogKind;
using test::CloudBoxFolder;
using test::Machine;
using test::MountedBoxLetter;
using test::SplitProgram;
using test::User;

// Kill rounds the suite runs; LOCKVANE_KILL_ROUNDS asks for more by hand.
int KillRounds() {
  const char* asked = std::getenv("LOCKVANE_KILL_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 0;
  return rounds > 0 ? rounds : 4;
}

// The time of day, for the log of the rounds.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
  return text;
}

// The local box's root on the host, empty while none is open.
std::string LocalBoxRoot() {
  const char letter = MountedBoxLetter();
  std::string root;
  if (letter == 0 || !drives::ToHostPath(std::string(1, letter) + ":\\", &root)) return {};
  return root;
}

// The letters whose folder answers as a dead mount does (its server gone).
std::string DeadLetters() {
  std::string dead;
  for (const auto& drive : drives::ListDrives()) {
    struct stat st {};
    if (!drive.hostFolder.empty() && ::stat(drive.hostFolder.c_str(), &st) != 0 && errno == ENOTCONN)
      dead += drive.letter;
  }
  return dead;
}

// The folder is served and lists `name`: asked of the file system, never
// answered from what the kernel kept of an earlier look.
bool Lists(const std::string& folder, const std::string& name) {
  if (folder.empty()) return false;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() == name) return true;
  return false;
}

std::string Letters() {
  std::string letters;
  for (const auto& drive : drives::ListDrives()) letters += drive.letter;
  return letters;
}

// The scratch machine of a kill test on a small file system of its own (its
// C: is one more), so that what the kills leave behind fills nothing else.
class KillTest : public test::EndToEnd {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the machine needs root";
    ASSERT_EQ(::mount("tmpfs", m_machine.folder().c_str(), "tmpfs", 0, "size=256m,mode=0700"), 0) << std::strerror(errno);
    m_mounted = true;
    test::EndToEnd::SetUp();
  }
  void TearDown() override {
    test::EndToEnd::TearDown();
    if (m_mounted) ::umount2(m_machine.folder().c_str(), MNT_DETACH);
  }

 private:
  bool m_mounted = false;
};

class KilledProgram : public KillTest {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    // What a failed round left: nobody else frees it in the scratch machine.
    for (const auto& drive : drives::ListDrives())
      if (DeadLetters().find(drive.letter) != std::string::npos) ::umount2(drive.hostFolder.c_str(), MNT_DETACH);
    KillTest::TearDown();
  }

  // The key set up, a local box and the cloud box made, both to open when
  // the key unlocks; the program then ends (locking them).
  void SetUpBoxes() {
    SplitProgram program;
    ASSERT_TRUE(program.Start());
    PlayUser(program, [&](User& user) {
      SetUpKeyAndCreateBox(program, user, false);
      if (::testing::Test::HasFatalFailure()) return;
      user.StartOnRoot([&] { program.root().shell().OnCommand(shell::IDC_CREATE); });
      ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, test::kCreateTemplate));
      const unsigned session = user.Session(DialogKind::CreateBox);
      ASSERT_TRUE(user.OnUi([&] { return test::ChooseCreateCloud(user.View(session)); }));
      user.Click(DialogKind::CreateBox, IDC_CREATE_CLOUD_FIRST + CLOUD_SERVICE_DROPBOX);
      ASSERT_TRUE(user.WaitUntil([&] { return !CloudBoxFolder(u"Dropbox").empty(); }, 120)) << user.ShownWindows();
      std::ofstream(CloudBoxFolder(u"Dropbox") + "/cloud.txt") << "kept in the cloud\n";
      std::string root = LocalBoxRoot();
      std::ofstream(root + "/note.txt") << "kept under lock\n";
      // Each box locked from its line, ticked to open when unlocked.
      for (bool cloud : {false, true}) {
        ASSERT_TRUE(user.WaitForBoxLine(true, cloud));
        ASSERT_TRUE(user.SelectBoxLine(shell::IDC_LOCK, cloud)) << cloud;
        user.ClickMain(shell::IDC_LOCK);
        ASSERT_TRUE(user.WaitUntil([&] { return cloud ? CloudBoxFolder(u"Dropbox").empty() : MountedBoxLetter() == 0; },
                                   120))
            << user.ShownWindows();
        ASSERT_TRUE(user.WaitForBoxLine(false, cloud));
        ASSERT_TRUE(user.SelectBoxLine(shell::IDC_OPEN, cloud)) << cloud;
        const int item = user.OnRoot([&] { return program.root().shell().impl().SelectedItemIndex(); });
        user.TickAutoMount();
        ASSERT_TRUE(user.WaitUntil([&] {
          return user.OnRoot([&] {
            if (cloud) {
              std::shared_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
              return g_cloudBoxTable[item - 26].autoMount == 1;
            }
            std::shared_lock<std::shared_mutex> lock(g_driveTableLock);
            return g_driveTable['C' - 'A'].autoMount == 1;
          });
        }, 10)) << cloud;
      }
    });
    program.Stop();
  }

  // Lockvane4 started as the machine would, from the program's folder (its
  // logs and backups go there), its output kept in the machine folder.
  void StartProgram() {
    const std::string log = m_machine.folder() + "/lockvane4.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {m_program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&m_pid, m_program.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
  }

  // Both boxes open: the cloud box's folder lists its file, so the program
  // started last serves it (the killed one's drive answers nothing but what
  // the kernel kept of it), and the local box's file is there (a box the
  // killed program left open is the new one's to lock).
  ::testing::AssertionResult BothOpen() {
    const bool open = test::WaitUntil([&] {
      const std::string root = LocalBoxRoot();
      return Lists(CloudBoxFolder(u"Dropbox"), "cloud.txt") && !root.empty() && Lists(root, "note.txt");
    }, 180);
    if (open) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "letters " << Letters() << ", dead " << DeadLetters() << ", local box on "
                                         << (MountedBoxLetter() ? MountedBoxLetter() : '-') << "; " << Said();
  }

  // The end of what the programs started wrote.
  std::string Said() {
    std::ifstream in(m_machine.folder() + "/lockvane4.log");
    std::string output((std::istreambuf_iterator<char>(in)), {});
    return "the program said:\n" + output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
  }

  std::string m_program;
  pid_t m_pid = -1;
};

TEST_F(KilledProgram, EveryStartFreesWhatTheKilledOneLeftAndOpensBothBoxesAgain) {
  SetUpBoxes();
  if (HasFatalFailure()) return;
  std::printf("[%s] boxes set up\n", Now().c_str());
  ASSERT_EQ(MountedBoxLetter(), 0);
  ASSERT_TRUE(CloudBoxFolder(u"Dropbox").empty());
  const std::string lettersBefore = Letters();
  m_program = m_programFolder + "/Lockvane4";
  fs::copy_file(LV_LOCKVANE4, m_program, fs::copy_options::overwrite_existing);

  const int rounds = KillRounds();
  for (int round = 0; round <= rounds; ++round) {
    SCOPED_TRACE("start " + std::to_string(round + 1));
    std::printf("[%s] start %d\n", Now().c_str(), round + 1);
    std::fflush(stdout);
    StartProgram();
    ASSERT_TRUE(BothOpen());
    ASSERT_EQ(::waitpid(m_pid, nullptr, WNOHANG), 0) << Said();
    EXPECT_EQ(DeadLetters(), "");
    std::ifstream note(LocalBoxRoot() + "/note.txt");
    std::string line;
    std::getline(note, line);
    EXPECT_EQ(line, "kept under lock");
    if (round == rounds) break;
    ASSERT_EQ(::kill(m_pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(m_pid, nullptr, 0), m_pid);
    m_pid = -1;
  }
  std::printf("%d kill rounds; letters %s\n", rounds, Letters().c_str());
  // No letter left to a dead mount; the program started last holds both
  // boxes (those it opened and those the killed one left open) and locks
  // both as it ends.
  EXPECT_EQ(DeadLetters(), "");
  ASSERT_TRUE(Machine("console exit")) << Said();
  int status = -1;
  ASSERT_TRUE(test::WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 120));
  m_pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(MountedBoxLetter(), 0);
  EXPECT_TRUE(CloudBoxFolder(u"Dropbox").empty());
  EXPECT_EQ(Letters(), lettersBefore);
}

// The virtual-disk driver run as the machine runs it, as a service.
class KilledDriver : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    m_vdisk.stop();
    ASSERT_TRUE(Machine("service create QMVirtualDisk '\"" LV_VDISKDRIVERD "\"' --type driver --start auto"));
    ASSERT_TRUE(Machine("service start QMVirtualDisk"));
    ASSERT_TRUE(test::WaitUntil([] { return fs::exists(vdiskdriver::DriverSocketPath()); }, 10));
  }
  void TearDown() override {
    if (char letter = MountedBoxLetter()) QM_VirtualDiskUmount(letter, 1);
    Machine("service stop QMVirtualDisk");
    KillTest::TearDown();
  }
  static pid_t DriverPid() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, u"QMVirtualDisk", SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    const bool known = service != nullptr && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                                  reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
    return known && status.dwCurrentState == SERVICE_RUNNING ? static_cast<pid_t>(status.dwProcessId) : 0;
  }
};

TEST_F(KilledDriver, TheBoxShowsLockedSaysSoAndOpensAgainOnTheDriverStartedAgain) {
  test::Notices notices;
  SplitProgram program;
  ASSERT_TRUE(program.Start());
  PlayUser(program, [&](User& user) {
    SetUpKeyAndCreateBox(program, user, false);
    if (::testing::Test::HasFatalFailure()) return;
    const char letter = MountedBoxLetter();
    // Synced through ntfs-3g and the disk's page cache: a killed driver keeps
    // only what reached it, as a disk cut off keeps only what was written.
    {
      const std::string note = LocalBoxRoot() + "/note.txt";
      std::ofstream(note) << "kept under lock\n";
      for (const std::string& path : {note, LocalBoxRoot()}) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
      }
      ::sync();
    }
    // A program holding the box: a file open for appending, and its folder.
    const int writer = ::open((LocalBoxRoot() + "/log.txt").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(writer, 0);
    const int folder = ::open(LocalBoxRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string before = "before the driver went\n";
    ASSERT_EQ(::write(writer, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    ASSERT_EQ(::fsync(writer), 0);
    auto shownOn = [&] {
      return user.OnRoot([] {
        std::shared_lock<std::shared_mutex> lock(g_driveTableLock);
        return g_driveTable['C' - 'A'].mountedOn;
      });
    };
    ASSERT_TRUE(user.WaitUntil([&] { return shownOn() == letter; }, 30));
    // Opened as the person sees it: its notice said, so that the pop-up's
    // last notice can only be the one the driver's end brings.
    ASSERT_TRUE(user.WaitUntil([&] {
      for (const std::string& text : notices.Texts())
        if (text == "The Safetybox Disk [C:] is created and opened successfully.") return true;
      return false;
    }, 30));
    const pid_t driver = DriverPid();
    ASSERT_GT(driver, 0);
    notices.Clear();
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    const std::string said = std::string("Safetybox [") + letter + ":] stopped working and is locked now. Open it again to go on.";
    auto saidIt = [&] {
      for (const std::string& text : notices.Texts())
        if (text == said) return true;
      return false;
    };
    ASSERT_TRUE(user.WaitUntil(saidIt, 60)) << user.ShownWindows();
    // Said locked: nothing reaches the box any more.
    const std::string after = "after the box was said locked\n";
    EXPECT_LT(::write(writer, after.data(), after.size()), 0) << "the box still takes writes";
    const int made = ::openat(folder, "after-lock.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    EXPECT_LT(made, 0) << "the box still takes files";
    if (made >= 0) ::close(made);
    ::close(writer);
    ::close(folder);
    // Said where the program's other notices are, on a screen without a tray.
    EXPECT_TRUE(user.WaitUntil([&] {
      return user.OnRoot([&] {
        HostWindow* popUp = program.root().dialogs().NotificationWindow();
        const std::vector<std::u16string> texts = program.root().dialogs().NotificationTexts();
        return popUp != nullptr && popUp->IsVisible() && !texts.empty() && text::Utf16ToUtf8(texts.back()) == said;
      });
    }, 10)) << user.ShownWindows();
    EXPECT_TRUE(user.WaitUntil([&] { return shownOn() == 0; }, 10));
    // Started again: its box's letter is free, and the box opens from its line.
    ASSERT_TRUE(user.WaitUntil([&] { return DriverPid() > 0 && DriverPid() != driver; }, 30));
    EXPECT_TRUE(user.WaitUntil([&] { return Letters().find(letter) == std::string::npos; }, 30)) << Letters();
    ASSERT_TRUE(user.WaitForBoxLine(false));
    ASSERT_TRUE(user.SelectBoxLine(shell::IDC_OPEN)) << user.ShownWindows();
    user.ClickMain(shell::IDC_OPEN);
    ASSERT_TRUE(user.WaitUntil([&] { return Lists(LocalBoxRoot(), "note.txt"); }, 120)) << user.ShownWindows();
    EXPECT_FALSE(Lists(LocalBoxRoot(), "after-lock.txt"));
    std::ifstream log(LocalBoxRoot() + "/log.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>()), before);
    int times = 0;
    for (const std::string& text : notices.Texts()) times += text == said;
    EXPECT_EQ(times, 1);
  });
  program.Stop();
}

}  // namespace
}  // namespace lockvane::mainapp
