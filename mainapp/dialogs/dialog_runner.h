#pragma once
// How the program's prompts reach a window: a ModalRunner shows a dialog's
// logic in its window and returns the result it ended with. The windowed
// program gives the real one (a dialog session on the UI thread); tests give
// one that plays the user's part.
#include <functional>

#include "mainapp/dialogs/dialog_logic.h"
#include "platform/prompter/unmount_retry_prompt.h"

namespace lockvane::mainapp {

// Runs `logic` modally for the calling thread. When `abandoned` is given and
// turns true, the window closes and the result is IDCANCEL.
using ModalRunner = std::function<int(DialogLogic& logic, const std::function<bool()>& abandoned)>;

// The unmount workers' question as CUnmountRetryDlg (template 1400).
lockvane::prompter::UnmountRetryPresenter MakeUnmountRetryPresenter(ModalRunner run);

}  // namespace lockvane::mainapp
