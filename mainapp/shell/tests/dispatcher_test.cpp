// The dispatcher with real threads: worker reports sent from many threads,
// the lock helper, exit after it, and console commands held back while a
// prompt runs. Run under ThreadSanitizer as well.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/state/lock_state.h"
#include "core/cloud/mapping_disk.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

class DispatcherTest : public ShellFixture {
 protected:
  // Sends a console command from a pipe thread while a prompt's nested loop
  // pumps, and returns once the shell has taken the message.
  std::thread sendConsoleCommandDuringAPrompt(DWORD code) {
    std::atomic<bool> sent{false};
    std::thread pipe([this, code, &sent] {
      ConsolePipeMessage message;
      message.header = {code, 0};
      SendMessageW(window, WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
      sent = true;
    });
    while (!sent.load()) {
      lockvane::window::PumpMessages(window);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pipe;
  }
};

TEST_F(DispatcherTest, ReportsSentFromManyThreadsAreHandledOneByOne) {
  g_settingsFlags = QM_SETTING_VDISK_NOTIFY;
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  constexpr int kThreads = 6;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i)
    workers.emplace_back([&, i] {
      SendMessageW(window, WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED,
                   MakeConsoleValue('E' + i, CONSOLE_STATUS_FAILED));
      ++finished;
    });
  ASSERT_TRUE(pumpUntil([&] { return finished.load() == kThreads; }));
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(dialogs.notifications.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(DispatcherTest, LockAllLocksEachBoxInTurnThenTheProgramEnds) {
  // Two boxes mounted on F and G; each unmount is a real worker thread that
  // reports to the window.
  volumes.drives['C'] = FakeDrive{};
  volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\a.vd"};
  volumes.drives['G'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\b.vd"};
  std::mutex lock;
  std::vector<char> order;
  impl().services.startUnmountBox = [&](BoxJob* job, int slot, BOOL, std::shared_ptr<BoxWorker>* startedWorker) {
    auto worker = ReserveDriveJob(slot, DriveJobKind::kUnmount);
    if (!worker) {
      FreeBoxJob(job);
      return FALSE;
    }
    const char letter = job->letter;
    FreeBoxJob(job);
    if (startedWorker != nullptr) *startedWorker = worker;
    return StartBoxWorker(worker, [&, letter](BoxWorker& self) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(letter);
      }
      // The box is gone once its worker is done.
      self.releaseSlot();
      SendMessageW(window, WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue(letter, 0));
    });
  };
  std::atomic<int> exits{0};
  m_shell->SetExitHandler([&] { ++exits; });
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_EXIT, 0);
  // A second request while the first runs is dropped.
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_LOCK_AND_REMOVE, 0);
  ASSERT_TRUE(pumpUntil([&] { return exits.load() == 1; }));
  std::lock_guard<std::mutex> guard(lock);
  // Both letters once each, F before G: the second waits for the first.
  EXPECT_EQ(order, (std::vector<char>{'F', 'G'}));
  EXPECT_FALSE(impl().m_lockRunning.load());
}

// Code 10 is locking F, whose unmount worker waits on its lock-failure
// question; then the program is told to end. The question ends, and every
// box is locked, forced, before the end.
TEST_F(DispatcherTest, AnExitDuringAnUnforcedLockAndRemoveStillLocksEveryBox) {
  volumes.drives['C'] = FakeDrive{};
  volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\a.vd"};
  volumes.drives['G'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\b.vd"};
  std::mutex lock;
  std::set<std::string> locked;
  std::atomic<bool> asking{false};
  std::atomic<bool> questionEnded{false};
  impl().services.startUnmountBox = [&](BoxJob* job, int slot, BOOL force, std::shared_ptr<BoxWorker>* startedWorker) {
    auto worker = ReserveDriveJob(slot, DriveJobKind::kUnmount);
    if (!worker) {
      FreeBoxJob(job);
      return FALSE;
    }
    const char letter = job->letter;
    FreeBoxJob(job);
    if (startedWorker != nullptr) *startedWorker = worker;
    return StartBoxWorker(worker, [&, letter, force](BoxWorker& self) {
      if (!force) {
        // The box will not lock: the worker asks until it is stopped.
        asking = true;
        while (self.sleep(60000)) {
        }
        questionEnded = true;
        self.releaseSlot();
        return;  // a stopped worker reports nothing
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        locked.insert(std::string(1, letter) + " forced");
      }
      volumes.unmounted |= 1u << (letter - 'A');
      self.releaseSlot();
      SendMessageW(window, WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue(letter, 0));
    });
  };
  std::atomic<int> exits{0};
  m_shell->SetExitHandler([&] { ++exits; });
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_LOCK_AND_REMOVE, 0);
  ASSERT_TRUE(pumpUntil([&] { return asking.load(); }));
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_EXIT, 0);
  ASSERT_TRUE(pumpUntil([&] { return exits.load() == 1; }));
  EXPECT_TRUE(questionEnded.load());
  std::lock_guard<std::mutex> guard(lock);
  // Both boxes, by a forced lock (the lock-all, or the refresh of state 0).
  EXPECT_EQ(locked, (std::set<std::string>{"F forced", "G forced"}));
  EXPECT_FALSE(impl().m_lockRunning.load());
}

TEST_F(DispatcherTest, ASessionChangeClosesDialogsLocksAndEnds) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  dialogs.hold.insert(DialogKind::Config);
  impl().OpenConfigDialog();
  ASSERT_TRUE(dialogs.waitOpen(DialogKind::Config));
  std::atomic<int> exits{0};
  m_shell->SetExitHandler([&] { ++exits; });
  impl().HandleMessage(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0);
  ASSERT_TRUE(pumpUntil([&] { return exits.load() == 1 && !impl().SessionOpen(DialogKind::Config); }));
  // Other session events are ignored.
  impl().HandleMessage(WM_WTSSESSION_CHANGE, 2, 0);
  pump();
  EXPECT_EQ(exits.load(), 1);
}

TEST_F(DispatcherTest, LockAndRemoveFromAThreadChangesStateOnTheMainThreadOnly) {
  impl().m_lockState = LOCK_STATE_PHONE;
  impl().m_trayAdded = true;
  impl().HandleMessage(WM_LOCK_AND_REMOVE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return !impl().m_lockRunning.load(); }));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  EXPECT_EQ(tray.last.icon, IDI_TRAY_LOCKED);
}

TEST_F(DispatcherTest, ConsoleCommandsWaitWhileAPromptRuns) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  keyPresent = true;
  int detectionsDuringPrompt = -1;
  int detections = 0;
  impl().services.findBoundKey = [&](TokenInfo* out, ReportedKeyList*, DWORD* newBackup) {
    *newBackup = 0;
    ++detections;
    *out = key;
    return 1;
  };
  std::thread pipe;
  dialogs.duringRun = [&](DialogKind kind) {
    if (kind != DialogKind::CreateBox) return;
    // A console command arrives while the create dialog is up; the nested
    // loop delivers it, the shell holds it back.
    pipe = sendConsoleCommandDuringAPrompt(CONSOLE_CODE_REDETECT_KEY);
    detectionsDuringPrompt = detections;
  };
  impl().OnCommand(IDC_CREATE);
  pipe.join();
  EXPECT_EQ(detectionsDuringPrompt, 0);
  ASSERT_TRUE(pumpUntil([&] { return detections == 1; }));
}

// 100,000 messages during a prompt grew root's memory and froze the window
// after it: one message per code waits for the prompt's end.
TEST_F(DispatcherTest, APromptHoldsBackOneMessagePerCode) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  keyPresent = true;
  int detections = 0;
  impl().services.findBoundKey = [&](TokenInfo* out, ReportedKeyList*, DWORD* newBackup) {
    *newBackup = 0;
    ++detections;
    *out = key;
    return 1;
  };
  impl().EnterModal();
  for (int i = 0; i < 1000; ++i)
    for (DWORD code : {CONSOLE_CODE_REDETECT_KEY, CONSOLE_CODE_SHOW_WINDOW}) {
      ConsolePipeMessage message;
      message.header = {code, static_cast<DWORD>(i)};
      impl().HandleMessage(WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
    }
  ASSERT_EQ(impl().m_deferredPipe.size(), 2u);
  EXPECT_EQ(impl().m_deferredPipe.front().header.dwMessage, 999u);  // the newest of its code
  impl().LeaveModal();
  ASSERT_TRUE(pumpUntil([&] { return impl().m_deferredPipe.empty(); }));
  pump();
  EXPECT_EQ(detections, 1);
  EXPECT_TRUE(view.visible);
}

TEST_F(DispatcherTest, AnExitDuringAPromptClosesThePromptThenLocksAndEnds) {
  // The prompts Create runs on this thread: its own dialog, and the
  // user-defined cloud box's after it (which no session marks as up).
  for (DialogKind prompt : {DialogKind::CreateBox, DialogKind::UserDefinedCloud}) {
    SCOPED_TRACE(static_cast<int>(prompt));
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    dialogs.endCalls.clear();
    bool exited = false;
    m_shell->SetExitHandler([&] { exited = true; });
    if (prompt != DialogKind::CreateBox) {
      DialogResult custom;
      custom.result = IDOK;
      custom.item = CLOUD_SERVICE_CUSTOM;
      dialogs.script(DialogKind::CreateBox, std::move(custom));
    }
    std::thread pipe;
    dialogs.duringRun = [&](DialogKind kind) {
      if (kind != prompt) return;
      pipe = sendConsoleCommandDuringAPrompt(CONSOLE_CODE_EXIT);
      // The prompt was told to close at once; the exit itself waits for it.
      EXPECT_NE(std::find(dialogs.endCalls.begin(), dialogs.endCalls.end(), prompt), dialogs.endCalls.end());
      EXPECT_FALSE(exited);
    };
    impl().OnCommand(IDC_CREATE);
    ASSERT_TRUE(pipe.joinable()) << "the prompt never ran";
    pipe.join();
    EXPECT_TRUE(pumpUntil([&] { return exited; }));
    dialogs.duringRun = {};
    pump();
    impl().m_exiting = false;
    impl().m_exitAfterLock = false;
  }
}

TEST_F(DispatcherTest, ShutdownWhileAPipeThreadWaitsForTheMainThread) {
  if (::getuid() != 0) GTEST_SKIP() << "runs as root";
  const std::string path = machine.folder() + "/console.sock";
  HWND target = window;
  impl().m_pipeServer = std::make_unique<ConsolePipeServer>(path, [target](const ConsolePipeMessage& message) {
    SendMessageW(target, WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
  });
  ASSERT_TRUE(impl().m_pipeServer->Start());
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  std::thread client([&] {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const auto bytes = BuildPipeMessage(CONSOLE_CODE_SHOW_WINDOW, 0, nullptr);
      ::send(fd, bytes.data(), bytes.size(), 0);
    }
    ::close(fd);
  });
  client.join();
  // The message is on its way and nobody pumps: the exit still gets through.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_shell->Shutdown();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(view.visible);
}

TEST_F(DispatcherTest, ShutdownCancelsAndJoinsRunningWorkers) {
  auto worker = ReserveDriveJob(3, DriveJobKind::kMount);
  ASSERT_TRUE(worker);
  std::atomic<bool> cancelled{false};
  ASSERT_TRUE(StartBoxWorker(worker, [&](BoxWorker& self) {
    while (self.sleep(10000)) {
    }
    cancelled = true;
  }));
  m_shell->Shutdown();
  EXPECT_TRUE(cancelled.load());
  EXPECT_TRUE(worker->finished());
  EXPECT_FALSE(IsDriveJobRunning(3, DriveJobKind::kMount));
}

TEST_F(DispatcherTest, LockingEveryCloudBoxWaitsForTheCloudWorkersFirst) {
  std::atomic<bool> workerDone{false};
  bool releasedAfterWorker = false;
  g_mappingDisk = new MappingDiskContext{};
  g_mappingDisk->initialised = 1;
  impl().services.isMappingDiskListed = [] { return true; };
  impl().services.releaseMappingDisk = [&] {
    releasedAfterWorker = workerDone.load();
    delete g_mappingDisk;
    g_mappingDisk = nullptr;
  };
  g_cloudJobs[3].mountRunning = true;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    workerDone = true;
    g_cloudJobs[3].mountRunning = false;
  });
  impl().UnmountAllCloudSafetyboxes();
  worker.join();
  EXPECT_TRUE(releasedAfterWorker);
  EXPECT_EQ(g_mappingDisk, nullptr);
  impl().services.releaseMappingDisk = {};
}

}  // namespace
}  // namespace lockvane::shell::test
