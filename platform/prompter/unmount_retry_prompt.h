#pragma once
// The question an unmount worker asks when a box will not lock: retry, force
// the lock, or (only when the caller allows it) give up. It is asked modally
// on the worker's thread. The windowed program installs a presenter that
// shows its dialog; until one is installed the question goes to the debug
// output and is answered with Retry. Tests install a presenter to script the
// answers.
#include <functional>

#include "platform/ui/message_box.h"
#include "platform/win32/types.h"

namespace lockvane::prompter {

struct UnmountRetryQuestion {
  char letter = 0;       // the box's letter, 0 when it has none
  int allowCancel = 0;   // 0: Cancel, Esc and the close box do nothing
  // True once the asking worker is being stopped: the presenter closes the
  // dialog and may answer anything.
  std::function<bool()> abandoned;
};

struct UnmountRetryAnswer {
  int result = IDOK;  // IDOK, or IDCANCEL (give up)
  BYTE force = 0;     // with IDOK: 0 retry, 1 force the lock
};

using UnmountRetryPresenter = std::function<UnmountRetryAnswer(const UnmountRetryQuestion&)>;

// Replaces the process-wide presenter and returns the previous one; an empty
// presenter restores the default.
UnmountRetryPresenter SetUnmountRetryPresenter(UnmountRetryPresenter presenter);

// Runs the dialog once. A cancel while cancelling is not allowed leaves the
// dialog open, so the presenter is asked again, unless the question has been
// abandoned meanwhile.
UnmountRetryAnswer AskUnmountRetry(const UnmountRetryQuestion& question);

}  // namespace lockvane::prompter
