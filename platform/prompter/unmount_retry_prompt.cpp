/*
 * Holds one process-wide presenter behind a mutex. AskUnmountRetry copies it out and falls back to
 * a trace line and Retry when none is set. Otherwise it keeps asking until an answer ends the
 * dialog.
 */
#include "platform/prompter/unmount_retry_prompt.h"

#include <cstdio>
#include <mutex>

#include "platform/trace/debug_output.h"

namespace lockvane::prompter {
namespace {

std::mutex g_lock;
UnmountRetryPresenter g_presenter;

UnmountRetryAnswer defaultAnswer(const UnmountRetryQuestion& question) {
  char text[96];
  std::snprintf(text, sizeof(text), "Unmount retry: [%c:] could not be locked, retrying\n",
                question.letter != 0 ? question.letter : '?');
  OutputDebugStringA(text);
  return UnmountRetryAnswer{IDOK, 0};
}

UnmountRetryPresenter current() {
  std::lock_guard<std::mutex> guard(g_lock);
  // A copy is returned so that the presenter runs without the lock held.
  return g_presenter;
}

}  // namespace

UnmountRetryPresenter SetUnmountRetryPresenter(UnmountRetryPresenter presenter) {
  std::lock_guard<std::mutex> guard(g_lock);
  UnmountRetryPresenter old = std::move(g_presenter);
  g_presenter = std::move(presenter);
  return old;
}

UnmountRetryAnswer AskUnmountRetry(const UnmountRetryQuestion& question) {
  UnmountRetryPresenter presenter = current();
  if (!presenter) return defaultAnswer(question);
  for (;;) {
    UnmountRetryAnswer answer = presenter(question);
    // Any code other than IDCANCEL becomes IDOK, and force becomes 0 or 1: IDYES with force 7
    // gives IDOK with force 1.
    if (answer.result != IDCANCEL) {
      answer.result = IDOK;
      answer.force = answer.force != 0 ? 1 : 0;
      return answer;
    }
    if (question.allowCancel != 0) return answer;
    // The abandoned check is reached only after a cancel that is not allowed, so a presenter that
    // keeps cancelling is asked again until the check returns true.
    if (question.abandoned && question.abandoned()) return UnmountRetryAnswer{IDCANCEL, 0};
  }
}

}  // namespace lockvane::prompter
