/*
 * Wraps a ModalRunner as the unmount-retry presenter. Each question becomes a CUnmountRetryDlg run
 * modally. Its result becomes IDOK with the dialog's force flag, or IDCANCEL with force 0.
 */
#include "mainapp/dialogs/dialog_runner.h"

#include "mainapp/dialogs/unmount_retry_dialog.h"

namespace lockvane::mainapp {

lockvane::prompter::UnmountRetryPresenter MakeUnmountRetryPresenter(ModalRunner run) {
  return [run = std::move(run)](const lockvane::prompter::UnmountRetryQuestion& question) {
    // Anything other than an ASCII letter is passed to the dialog as 0.
    const char letter = (question.letter >= 'A' && question.letter <= 'Z') || (question.letter >= 'a' && question.letter <= 'z')
                            ? question.letter
                            : 0;
    CUnmountRetryDlg dialog(letter, question.allowCancel);
    const int result = run(dialog, question.abandoned);
    lockvane::prompter::UnmountRetryAnswer answer;
    // Any result other than IDOK, including an abandoned run, is reported as IDCANCEL.
    answer.result = result == IDOK ? IDOK : IDCANCEL;
    answer.force = result == IDOK ? dialog.force() : 0;
    return answer;
  };
}

}  // namespace lockvane::mainapp
