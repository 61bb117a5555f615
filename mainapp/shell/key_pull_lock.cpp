// The lock on a key pull, on the key-pull watch's thread: it must not wait
// for the main thread, which may be inside a prompt, waiting on the desktop
// or stuck in a read. Everything the window shows follows on the main thread
// from the same removal.
#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/localbox/box_worker_support.h"
#include "core/localbox/drive_job_slots.h"
#include "core/state/console_command.h"
#include "core/state/lock_state.h"
#include "core/system/user_log.h"
#include "mainapp/shell/main_shell_impl.h"
#include "platform/threads/thread_priority.h"

namespace lockvane::shell {
namespace {

// How long the lock keeps looking for a box whose opening was under way
// when the key went (its worker is not stopped; its box is locked once up).
constexpr std::uint64_t kOpeningWaitMs = 60000;
constexpr auto kSweepPause = std::chrono::milliseconds(250);
constexpr int kRefusedSweeps = 4;
// How long the main thread leaves a pull to the watch before it locks by
// itself; the watch takes it within milliseconds unless it is stuck.
constexpr auto kPullClaimWait = std::chrono::seconds(5);

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Runs each piece of work on a thread of its own, the first on the
// caller's, and returns once all are done. Without a thread to spare, a
// piece runs on the caller's.
void RunSideBySide(const std::vector<std::function<void()>>& work) {
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < work.size(); ++i) {
    try {
      threads.emplace_back(work[i]);
    } catch (const std::system_error&) {
      work[i]();
    }
  }
  if (!work.empty()) work[0]();
  for (std::thread& thread : threads) thread.join();
}

bool anyBoxOpening() {
  for (int drive = 0; drive < 26; ++drive)
    if (IsDriveJobRunning(drive, DriveJobKind::kMount) || IsDriveJobRunning(drive, DriveJobKind::kCreate)) return true;
  return false;
}

}  // namespace

void MainShellImpl::StartKeyPullWatch() {
  if (m_keyPullWatch) return;
  m_keyPullWatch = std::make_unique<KeyPullWatch>([this](DWORD unitMask) { LockOnKeyPull(unitMask); });
  m_keyPullWatch->Start();
}

// The watch sees the same removal this thread is told of, and locks off
// this thread far sooner than the refresh that follows it here (a second
// or more on a busy machine); whichever changes the lock state first does
// the lock, so the watch is given the moment it needs to take it. Nothing
// it does before that waits for this thread.
void MainShellImpl::WaitForKeyPullClaim(DWORD unitMask) {
  if (!m_keyPullWatch) return;
  const char key = upper(m_keyLetter.load());
  if (key < 'A' || key > 'Z' || (unitMask & (1u << (key - 'A'))) == 0) return;
  const auto until = std::chrono::steady_clock::now() + kPullClaimWait;
  for (;;) {
    const int state = m_lockState.load();
    if (m_keyPullLocking || (state != LOCK_STATE_KEY_PRESENT && state != LOCK_STATE_UNLOCKED)) return;
    // Back already: no pull.
    if (d.volumes.DriveType(key) != DRIVE_TYPE_NO_ROOT_DIR || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void MainShellImpl::LockOnKeyPull(DWORD unitMask) {
  const char key = upper(m_keyLetter.load());
  if (key < 'A' || key > 'Z' || (unitMask & (1u << (key - 'A'))) == 0) return;
  // A letter already taken again is no pull: the main thread looks at it.
  if (d.volumes.DriveType(key) != DRIVE_TYPE_NO_ROOT_DIR) return;
  // Only an unlock by the key ends with the key; a provisional or phone
  // unlock survives its absence. Marked before the state changes, so that a
  // refresh that sees the state locked also sees whose lock it is.
  m_keyPullLocking = true;
  int state = m_lockState.load();
  do {
    if (state != LOCK_STATE_KEY_PRESENT && state != LOCK_STATE_UNLOCKED) {
      m_keyPullLocking = false;
      return;
    }
  } while (!m_lockState.compare_exchange_weak(state, LOCK_STATE_LOCKED));
  // Every drive must be gone soon however busy the machine is: the lock,
  // and the threads it starts, run ahead of ordinary work.
  bool allLocked;
  {
    const threads::UrgentWork urgent;
    allLocked = LockBoxesOffMain();
  }
  m_keyPullLocking = false;
  // What the sweep could not lock is the main thread's again.
  if (!allLocked) PostMessageW(m_window, WM_UPDATE_STATE_UI, 0, 0);
}

bool MainShellImpl::LockBoxesOffMain() {
  // A volume its dead driver left is no box the driver lists: it ends here.
  if (services.endOrphanVolumes) services.endOrphanVolumes();
  // The cloud drive goes at once, beside the local boxes, not after them
  // nor after looking for them (a round trip to the driver a letter); it
  // waits for the cloud workers by itself, never for the main thread.
  std::thread cloud;
  try {
    cloud = std::thread([this] { UnmountAllCloudSafetyboxes(); });
  } catch (const std::system_error&) {
    UnmountAllCloudSafetyboxes();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpeningWaitMs);
  int refused = 0;
  bool open = false;
  bool told = false;
  for (;;) {
    struct Box {
      char letter;
      std::u16string image;
      char host;
      bool down = false;
    };
    std::vector<Box> boxes;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      if (d.volumes.DriveType(letter) == DRIVE_TYPE_NO_ROOT_DIR) continue;
      std::u16string image;
      if (d.volumes.VirtualDiskStatus(letter, &image) <= 0) continue;
      // A worker asking the user about this box asks no more: it goes now.
      const char host = !image.empty() ? lockvane::boxjobs::HostLetterOf(image.c_str()) : 0;
      if (host != 0)
        if (auto worker = RunningDriveJob(host - 'A', DriveJobKind::kUnmount)) worker->cancel();
      boxes.push_back({letter, std::move(image), host});
    }
    // Marked before they go: the main thread may hear of a box's letter
    // going before it hears of the key, and must not take it for a box
    // that ended by itself.
    for (const Box& box : boxes) m_pullLocksAsked |= 1u << (box.letter - 'A');
    // Every box at once: each forced unmount mostly waits for its own
    // file system to flush and end.
    std::vector<std::function<void()>> unmounts;
    for (Box& box : boxes)
      unmounts.push_back([this, &box] { box.down = services.forceUnmountBox && services.forceUnmountBox(box.letter, box.image); });
    RunSideBySide(unmounts);
    if (cloud.joinable()) cloud.join();
    open = false;
    std::string locked;
    for (const Box& box : boxes) {
      if (!box.down) {
        m_pullLocksAsked &= ~(1u << (box.letter - 'A'));
        open = true;
        continue;
      }
      const std::u16string folder = box.host != 0 ? lockvane::boxjobs::BoxFolder(box.host) : std::u16string();
      WriteUserLog(nullptr, u"UnMount VDiskSafetyBox LocalDisk %ls on %ls", box.image.c_str(), folder.c_str());
      // The box's own log never blocks nor follows a link planted there.
      if (!folder.empty())
        WriteUserLog(folder.c_str(), u"UnMount VDiskSafetyBox LocalDisk %ls on %ls", box.image.c_str(), folder.c_str());
      locked += box.letter;
    }
    // The tray says locked as soon as the first round is done, before the
    // boxes' reports, each of which refreshes the drives.
    if (!told) PostMessageW(m_window, WM_SHELL_PULL_LOCKED, 0, 0);
    told = true;
    // The report a forced unmount's worker sends, posted: nothing here
    // waits for the main thread.
    for (char letter : locked)
      PostMessageW(m_window, WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue(letter, CONSOLE_STATUS_OK));
    // A box whose opening was under way is locked once it is up. One that
    // stays up a while (busy) goes back to the main thread's lock, which
    // retries longer and says why it failed.
    if (open) ++refused;
    if ((!anyBoxOpening() && (!open || refused >= kRefusedSweeps)) || m_lockState.load() != LOCK_STATE_LOCKED ||
        m_shutDown || std::chrono::steady_clock::now() >= until)
      break;
    std::this_thread::sleep_for(kSweepPause);
  }
  return !open;
}

void MainShellImpl::OnKeyPullLocked() {
  if (m_lockState == LOCK_STATE_LOCKED && m_shownState != ShownStateOf(LOCK_STATE_LOCKED))
    ShowLockState(ShownStateOf(LOCK_STATE_LOCKED));
}

}  // namespace lockvane::shell
