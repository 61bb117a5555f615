/*
 * Entry points that reserve a per-drive worker slot and start a thread running the matching worker
 * routine. A job handed in belongs to the worker once started. If no slot is reserved or the start
 * fails, the job is freed here, so a caller never frees a job it passed in. Lock-and-remove and
 * open-drive build their worker directly with drive -1 instead of reserving a slot.
 */
#include "core/localbox/box_worker_support.h"
#include "core/state/drive_table.h"

using namespace lockvane::boxjobs;

namespace {

int hostDriveOf(const BoxJob* job) {
  const char host = HostLetterOf(job->containerPath);
  return host != 0 ? host - 'A' : -1;
}

BOOL startJob(BoxJob* job, int drive, DriveJobKind kind, void (*routine)(BoxJob*, BoxWorker&),
              std::shared_ptr<BoxWorker>* started = nullptr) {
  if (job == nullptr) return FALSE;
  std::shared_ptr<BoxWorker> worker = ReserveDriveJob(drive, kind);
  // The lambda carries only the job pointer and the routine; the routine frees the job on every
  // path it ends by.
  if (!worker || !StartBoxWorker(worker, [job, routine](BoxWorker& w) { routine(job, w); })) {
    FreeBoxJob(job);
    return FALSE;
  }
  // Gives the caller a shared handle on the running worker, for example to tell when it has
  // finished.
  if (started != nullptr) *started = worker;
  return TRUE;
}

}  // namespace

BOOL StartCreateBoxThread(BoxJob* job) {
  // A null job maps to drive -1, but startJob returns FALSE before any slot is reserved.
  return startJob(job, job != nullptr ? hostDriveOf(job) : -1, DriveJobKind::kCreate, CreateBoxThread);
}

BOOL StartMountBoxThread(BoxJob* job) {
  return startJob(job, job != nullptr ? hostDriveOf(job) : -1, DriveJobKind::kMount, MountBoxThread);
}

BOOL StartUnmountBoxThread(BoxJob* job, int slotDrive, BOOL force, std::shared_ptr<BoxWorker>* started) {
  return startJob(job, slotDrive, DriveJobKind::kUnmount, force ? ForceUnmountBoxThread : UnmountBoxThread, started);
}

// There is no job here, so a failed start has nothing to free.
BOOL StartDeleteBoxThread(int driveIndex) {
  std::shared_ptr<BoxWorker> worker = ReserveDriveJob(driveIndex, DriveJobKind::kDelete);
  if (!worker) return FALSE;
  return StartBoxWorker(worker, [driveIndex](BoxWorker& w) { DeleteBoxThread(driveIndex, w); });
}

BOOL StartLockAndRemoveThread(BoxMainDialog* dialog, BOOL force) {
  if (dialog == nullptr) return FALSE;
  auto worker = std::make_shared<BoxWorker>(-1, DriveJobKind::kUnmount);
  return StartBoxWorker(worker, [dialog, force](BoxWorker& w) {
    if (force)
      ForceLockAndRemoveThread(dialog, w);
    else
      LockAndRemoveThread(dialog, w);
  });
}

BOOL StartOpenDriveThread(int item) {
  auto worker = std::make_shared<BoxWorker>(-1, DriveJobKind::kMount);
  return StartBoxWorker(worker, [item](BoxWorker& w) { OpenDriveThread(item, w); });
}
