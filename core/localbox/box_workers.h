#pragma once
// The worker threads of local safety boxes: create, mount, unmount, forced
// unmount, delete, lock-and-remove and opening a drive for the user. Each
// box worker reports once to g_mainHwnd with a sent WM_CONSOLE_COMMAND
// (wParam the code, lParam the letter with the status in the high 16 bits),
// after it has freed its job and given back its slot.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/localbox/box_job.h"
#include "core/localbox/drive_job_slots.h"
#include "platform/win32/types.h"

// The main dialog's operations the lock-and-remove workers use. They are
// called on the worker's thread.
class BoxMainDialog {
 public:
  virtual ~BoxMainDialog() = default;
  // Locks every box and waits for each unmount worker.
  virtual void LockAllSafetyboxes(BOOL force) = 0;
  virtual int GetLockState() = 0;  // LockState
  virtual void SetLockState(int state) = 0;
  virtual void HideAndCloseDialogs(BOOL keepDialogs) = 0;
  virtual void RefreshStateUi() = 0;
  virtual void CenterWindow() = 0;
  // The unlocked key's drive letter (TokenInfo), 0 when none.
  virtual char TokenDriveLetter() = 0;
};

// Thread routines. The box routines take their job and free it.
void CreateBoxThread(BoxJob* job, BoxWorker& worker);
void MountBoxThread(BoxJob* job, BoxWorker& worker);
void UnmountBoxThread(BoxJob* job, BoxWorker& worker);
void ForceUnmountBoxThread(BoxJob* job, BoxWorker& worker);
void DeleteBoxThread(int driveIndex, BoxWorker& worker);
void LockAndRemoveThread(BoxMainDialog* dialog, BoxWorker& worker);
void ForceLockAndRemoveThread(BoxMainDialog* dialog, BoxWorker& worker);
// The forced unmount's one attempt on the caller's thread, with no slot, no
// retry and no report: the lock on a key pull, which must not wait for any
// worker or for the main thread. TRUE when the box is down.
BOOL ForceUnmountBoxNow(char letter, const char16_t* containerPath);
// item: a drive index 0 to 25, or 26 plus a cloud slot.
void OpenDriveThread(int item, BoxWorker& worker);

// Starters: reserve the slot, then start the thread. Each takes its job in
// every case (a refused job is freed). TRUE when the worker was started.
// Create and mount use the slot of the container's host drive; an unmount
// uses `slotDrive` as the box command chose it and hands out its worker for
// a caller that waits for it.
BOOL StartCreateBoxThread(BoxJob* job);
BOOL StartMountBoxThread(BoxJob* job);
BOOL StartUnmountBoxThread(BoxJob* job, int slotDrive, BOOL force, std::shared_ptr<BoxWorker>* started = nullptr);
BOOL StartDeleteBoxThread(int driveIndex);
BOOL StartLockAndRemoveThread(BoxMainDialog* dialog, BOOL force);
BOOL StartOpenDriveThread(int item);

namespace lockvane::boxjobs {

// The first free letter C to Z, or `preferred` (any case) when it is free.
// `freeLetters` is NUL-terminated (ListDriveLetters mode 0). 0 when none.
char ChooseBoxLetter(const char* freeLetters, char preferred);
bool IsFreeLetter(const char* freeLetters, char letter);

// The driver calls the workers make; tests replace them.
struct BoxDriverCalls {
  std::function<BYTE(const WCHAR* imagePath, const BYTE* key, DWORD deviceNumber, char letter, BYTE readOnly)> mount;
  std::function<BYTE(char letter, BYTE force)> unmount;
  std::function<int(WORD command, WORD value, std::uintptr_t data, const void* path)> sendCommand;
  std::function<LONG(char letter)> safetyRemoval;
};
BoxDriverCalls DefaultBoxDriverCalls();
BoxDriverCalls SetBoxDriverCalls(BoxDriverCalls calls);

struct BoxWorkerDelays {
  DWORD settleMs = 500;          // after a mount, before Explorer is refreshed
  DWORD forceRetryMs = 3000;     // between forced unmount attempts
  DWORD openDelayMs = 1000;      // before a drive is opened for the user
  DWORD openDelayOldMs = 5000;   // the same on Windows major version 5
};
BoxWorkerDelays SetBoxWorkerDelays(const BoxWorkerDelays& delays);
BoxWorkerDelays GetBoxWorkerDelays();

// Message texts by base number in the current language; the main program
// installs its string table. The default is English.
void SetBoxMessageSource(std::function<std::u16string(int base)> source);

// Opens a folder or drive root in the user's session (the user-session
// agent). The main program installs its pipe client; without one nothing is
// opened. Never run as the service account.
void SetUserSessionOpener(std::function<BOOL(const std::u16string& path)> opener);

}  // namespace lockvane::boxjobs
