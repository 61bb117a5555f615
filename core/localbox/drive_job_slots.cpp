/*
 * Keeps one table of worker slots per host drive and job kind under a single mutex, and runs each
 * box worker on a detached thread. ReserveDriveJob fills an empty slot with a new BoxWorker.
 * StartBoxWorker then launches the routine, and that thread gives the slot back before it marks
 * the worker finished. StopDriveJob and WaitForBoxWorker poll those two facts. Each BoxWorker's
 * own mutex guards its cancel and finished flags, and its condition variable lets sleep end early
 * on cancel. Slots hold shared_ptrs, so a caller that kept a worker can still query it after the
 * slot is emptied.
 */
#include "core/localbox/drive_job_slots.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/state/drive_table.h"

namespace {

// One entry per DriveJobKind; the kinds' values 0 to 3 index this array directly.
struct DriveJobSlots {
  std::shared_ptr<BoxWorker> workers[4];
};

// Guards every slot in g_driveJobs; a worker's own flags use that worker's m_lock instead.
std::mutex g_slotLock;
DriveJobSlots g_driveJobs[kDriveTableSize];

bool validDrive(int drive) { return drive >= 0 && drive < kDriveTableSize; }

std::shared_ptr<BoxWorker>& slotOf(int drive, DriveJobKind kind) {
  return g_driveJobs[drive].workers[static_cast<int>(kind)];
}

// Polls every 2 ms against a steady-clock deadline; ready is checked before the deadline, so a
// timeout of 0 still returns true when the condition already holds.
bool plainWait(const std::function<bool()>& ready, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

void BoxWorker::cancel() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
  }
  m_wake.notify_all();
}

bool BoxWorker::cancelled() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_cancelled;
}

bool BoxWorker::sleep(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate form rides out spurious wakeups and returns at once when cancel() came first;
  // cancel sets the flag under m_lock before notifying, so the wake cannot slip between check and
  // wait.
  m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; });
  return !m_cancelled;
}

void BoxWorker::releaseSlot() {
  if (!validDrive(m_drive)) return;
  std::lock_guard<std::mutex> guard(g_slotLock);
  std::shared_ptr<BoxWorker>& slot = slotOf(m_drive, m_kind);
  // Compares pointers, so a worker never clears a slot that a later reservation has filled with a
  // different worker.
  if (slot.get() == this) slot.reset();
}

void BoxWorker::markFinished() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_finished = true;
}

bool BoxWorker::finished() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_finished;
}

std::shared_ptr<BoxWorker> ReserveDriveJob(int drive, DriveJobKind kind) {
  if (!validDrive(drive)) return nullptr;
  std::lock_guard<std::mutex> guard(g_slotLock);
  std::shared_ptr<BoxWorker>& slot = slotOf(drive, kind);
  // The check and the fill happen under one lock, so two concurrent starters cannot both get a
  // worker for the same drive and kind.
  if (slot) return nullptr;
  slot = std::make_shared<BoxWorker>(drive, kind);
  return slot;
}

std::shared_ptr<BoxWorker> RunningDriveJob(int drive, DriveJobKind kind) {
  if (!validDrive(drive)) return nullptr;
  std::lock_guard<std::mutex> guard(g_slotLock);
  return slotOf(drive, kind);
}

bool IsDriveJobRunning(int drive, DriveJobKind kind) { return RunningDriveJob(drive, kind) != nullptr; }

bool WaitForBoxWorker(const std::shared_ptr<BoxWorker>& worker, DWORD timeoutMs, const DriveJobWaiter& wait) {
  if (!worker) return true;
  auto ready = [&worker] { return worker->finished(); };
  return wait ? wait(ready, timeoutMs) : plainWait(ready, timeoutMs);
}

BOOL StopDriveJob(int drive, DriveJobKind kind, DWORD timeoutMs, const DriveJobWaiter& wait) {
  std::shared_ptr<BoxWorker> worker = RunningDriveJob(drive, kind);
  if (!worker) return TRUE;
  worker->cancel();
  // A worker that ends gives its slot back first; one that is past its last
  // check is reporting and no longer holds the slot either.
  auto released = [&] { return worker->finished() || RunningDriveJob(drive, kind) != worker; };
  return (wait ? wait(released, timeoutMs) : plainWait(released, timeoutMs)) ? TRUE : FALSE;
}

BOOL StartBoxWorker(const std::shared_ptr<BoxWorker>& worker, std::function<void(BoxWorker&)> routine) {
  if (!worker) return FALSE;
  try {
    // The lambda holds its own shared_ptr copy, so the worker outlives the starter's reference;
    // releaseSlot runs before markFinished, so a waiter that sees finished also sees the slot
    // free.
    std::thread([worker, routine = std::move(routine)] {
      routine(*worker);
      worker->releaseSlot();
      worker->markFinished();
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws system_error when no thread can be made; the routine never ran, so only
    // the slot is given back and the worker is never marked finished.
    worker->releaseSlot();
    return FALSE;
  }
  return TRUE;
}
