#pragma once
// The running local safety-box workers, per host drive and kind. A starter
// reserves the slot before the worker's thread exists and refuses a second
// job of that kind while it is held; the worker gives it back on every way
// out, just before it reports, so no failure leaves a slot that refuses every
// later job.
//
// Workers are never killed. Each has a cancel flag that its waits (sleeps,
// the retry dialog) watch; a caller that must take over asks the worker to
// stop and waits for its thread with a deadline. A stopped worker frees its
// own job and sends no report.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win32/types.h"

enum class DriveJobKind { kCreate = 0, kDelete = 1, kMount = 2, kUnmount = 3 };

// One worker thread: its slot (if any), cancel flag and end.
class BoxWorker {
 public:
  // drive -1: a worker without a slot.
  BoxWorker(int drive, DriveJobKind kind) : m_drive(drive), m_kind(kind) {}
  BoxWorker(const BoxWorker&) = delete;
  BoxWorker& operator=(const BoxWorker&) = delete;

  int drive() const { return m_drive; }
  DriveJobKind kind() const { return m_kind; }

  void cancel();
  bool cancelled() const;
  // Sleeps up to `ms`; false (at once) when the worker is cancelled.
  bool sleep(DWORD ms);

  // Gives the slot back when it still holds this worker. Idempotent.
  void releaseSlot();

  // The thread's last step.
  void markFinished();
  bool finished() const;

 private:
  const int m_drive;
  const DriveJobKind m_kind;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_cancelled = false;
  bool m_finished = false;
};

// Runs `ready` checks until it is true or `timeoutMs` passes; true when
// ready. The main thread passes one that keeps delivering sent messages.
using DriveJobWaiter = std::function<bool(const std::function<bool()>& ready, DWORD timeoutMs)>;

// A new worker holding the slot, or NULL when one of that kind runs for the
// drive (or the drive index is not 0 to 25).
std::shared_ptr<BoxWorker> ReserveDriveJob(int drive, DriveJobKind kind);
// The worker holding the slot, NULL when none.
std::shared_ptr<BoxWorker> RunningDriveJob(int drive, DriveJobKind kind);
bool IsDriveJobRunning(int drive, DriveJobKind kind);

// Waits for the worker's thread to end; true when it did within the time.
bool WaitForBoxWorker(const std::shared_ptr<BoxWorker>& worker, DWORD timeoutMs, const DriveJobWaiter& wait = {});

// Asks the drive's worker of that kind to stop and waits for it; TRUE when
// no such worker runs any more.
BOOL StopDriveJob(int drive, DriveJobKind kind, DWORD timeoutMs, const DriveJobWaiter& wait = {});

// Runs routine(worker) on a new thread and marks the worker finished after
// it. When no thread can be made the slot is given back and FALSE returned.
BOOL StartBoxWorker(const std::shared_ptr<BoxWorker>& worker, std::function<void(BoxWorker&)> routine);
