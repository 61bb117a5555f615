// The program's end: a session change, the lock of every box before it,
// and the orderly stop of threads and workers.
#include <chrono>
#include <thread>

#include <openssl/crypto.h>

#include "core/localbox/drive_job_slots.h"
#include "core/state/cloud_box_table.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "mainapp/shell/main_shell_impl.h"
#include "platform/clock/clock.h"

namespace lockvane::shell {

void MainShellImpl::OnSessionChange(WPARAM event) {
  if (event != WTS_CONSOLE_CONNECT && event != WTS_SESSION_LOGON) return;
  BeginExit();
}

void MainShellImpl::BeginExit() {
  HideAndCloseDialogs(FALSE);
  // The sessions' windows close, but what a dialog asks on this thread (a
  // message box over the options, over a dialog the options opened, over a
  // folder browser) is a nested loop this thread is inside of: it must end
  // too, or the program's loop never gets back to see the exit.
  d.dialogs.EndAll();
  StartLockAndRemove(TRUE, true);
}

void MainShellImpl::StartLockAndRemove(BOOL force, bool exitAfter) {
  if (exitAfter) m_exitAfterLock = true;
  // One at a time: a second request while one runs is dropped. An exit
  // request is not: the running one stops early (its unmount workers and
  // their questions end), and once it has reported the forced lock of every
  // box runs, then the program ends (see OnLockDone).
  if (m_lockRunning.exchange(true)) {
    if (exitAfter && !m_lockRunIsExit) {
      m_lockAbandoned = true;
      for (int drive = 0; drive < kDriveTableSize; ++drive)
        if (auto worker = RunningDriveJob(drive, DriveJobKind::kUnmount)) worker->cancel();
    }
    return;
  }
  m_lockAbandoned = false;
  if (m_lockThread.joinable()) m_lockThread.join();
  HWND window = m_window;
  m_lockThreadDone = false;
  m_lockRunIsExit = exitAfter;
  m_lockThread = std::thread([this, force, window, exitAfter] {
    BoxWorker worker(-1, DriveJobKind::kUnmount);
    // A volume its dead driver left is no box the driver lists: it ends here.
    if (services.endOrphanVolumes) services.endOrphanVolumes();
    if (exitAfter)
      LockAllSafetyboxes(TRUE);
    else if (force)
      ForceLockAndRemoveThread(this, worker);
    else
      LockAndRemoveThread(this, worker);
    m_lockThreadDone = true;
    PostMessageW(window, WM_SHELL_LOCK_DONE, 0, 0);
  });
}

void MainShellImpl::OnLockDone() {
  if (m_lockThread.joinable()) m_lockThread.join();
  m_lockRunning = false;
  // An exit asked for while an unforced lock ran: that one may have left a
  // box open (a lock the user gave up on), so every box is locked again,
  // forced, before the end.
  if (m_exitAfterLock && !m_lockRunIsExit && !m_exiting) {
    StartLockAndRemove(TRUE, true);
    return;
  }
  if (m_exitAfterLock && !m_exiting) {
    m_exiting = true;
    if (m_onExit) m_onExit();
  }
}

void MainShellImpl::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // Nothing new arrives: the driver's and the key-pull watch and the pipe
  // threads stop first.
  if (services.watchDiskDriver) services.watchDiskDriver({});
  if (m_keyPullWatch) m_keyPullWatch->Stop();
  m_keyPullWatch.reset();
  if (m_pipeServer) {
    // A server thread may be waiting for this thread to handle its message.
    m_pipeServer->RequestStop();
    DeliveringWaiter()([this] { return m_pipeServer->Stopped(); }, 10000);
    m_pipeServer->Stop();
  }
  m_pipeServer.reset();
  d.dialogs.EndAll();
  JoinSessions();
  if (m_lockThread.joinable()) {
    // The helper reports to the main thread; keep delivering while it ends.
    if (m_window != nullptr && lockvane::window::IsMessageWindow(m_window))
      lockvane::window::WaitDeliveringSent(m_window, [this] { return m_lockThreadDone.load(); }, 120000);
    m_lockThread.join();
  }
  // Workers: cancelled and waited for, never killed.
  for (int drive = 0; drive < kDriveTableSize; ++drive)
    for (auto kind : {DriveJobKind::kCreate, DriveJobKind::kDelete, DriveJobKind::kMount, DriveJobKind::kUnmount})
      if (IsDriveJobRunning(drive, kind)) StopDriveJob(drive, kind, 30000, DeliveringWaiter());
  WaitForCloudWorkers(60000);
  if (services.releaseMappingDisk) services.releaseMappingDisk();
  if (m_trayAdded) d.tray.Remove();
  m_trayAdded = false;
  {
    std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
    for (auto& entry : g_cloudBoxTable) entry = CloudBoxEntry{};
  }
  OPENSSL_cleanse(&m_token, sizeof m_token);
}

DriveJobWaiter MainShellImpl::DeliveringWaiter() {
  HWND window = m_window;
  return [window](const std::function<bool()>& ready, DWORD timeoutMs) {
    if (window != nullptr && lockvane::window::IsMessageWindow(window))
      return lockvane::window::WaitDeliveringSent(window, ready, timeoutMs) == WAIT_OBJECT_0;
    const std::uint64_t end = lockvane::clock::TickMilliseconds() + timeoutMs;
    while (!ready()) {
      if (lockvane::clock::TickMilliseconds() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
}

bool MainShellImpl::WaitForCloudWorkers(DWORD timeoutMs) {
  auto idle = [] {
    for (const auto& slot : g_cloudJobs)
      if (slot.mountRunning.load() || slot.unmountRunning.load()) return false;
    return true;
  };
  if (std::this_thread::get_id() == m_mainThread) return DeliveringWaiter()(idle, timeoutMs);
  const std::uint64_t end = lockvane::clock::TickMilliseconds() + timeoutMs;
  while (!idle()) {
    if (lockvane::clock::TickMilliseconds() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lockvane::shell
