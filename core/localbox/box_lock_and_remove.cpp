/*
 * Worker routines that lock every safety box through the main dialog and then try to eject the key
 * drive. When no ejection happens, they set the dialog to locked and reset its windows.
 */
#include "core/localbox/box_worker_support.h"
#include "core/state/lock_state.h"

using namespace lockvane::boxjobs;

namespace {

void lockAndRemove(BoxMainDialog* dialog, BOOL force) {
  if (dialog == nullptr) return;
  dialog->LockAllSafetyboxes(force);
  bool ejected = false;
  // Ejection is tried only if the dialog still reports unlocked after locking and a key letter is
  // known; a safetyRemoval result of 0 counts as ejected.
  if (dialog->GetLockState() == LOCK_STATE_UNLOCKED) {
    const char keyLetter = dialog->TokenDriveLetter();
    ejected = keyLetter != 0 && CurrentDriverCalls().safetyRemoval(keyLetter) == 0;
  }
  // After an ejection the key's removal notice does the rest.
  if (ejected) return;
  dialog->SetLockState(LOCK_STATE_LOCKED);
  dialog->HideAndCloseDialogs(FALSE);
  dialog->RefreshStateUi();
  dialog->CenterWindow();
}

}  // namespace

void LockAndRemoveThread(BoxMainDialog* dialog, BoxWorker&) { lockAndRemove(dialog, FALSE); }

void ForceLockAndRemoveThread(BoxMainDialog* dialog, BoxWorker&) { lockAndRemove(dialog, TRUE); }
