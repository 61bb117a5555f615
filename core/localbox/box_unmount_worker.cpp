/*
 * Unmount workers for a mounted box. The normal path calls the driver unmount up to 10 times and
 * asks the user between tries whether to retry and whether to force. The forced path retries with
 * force on and sleeps between tries. On success the container is made writable again and the
 * scanner is told to drop the host drive. ForceUnmountBoxNow makes one forced try on the calling
 * thread, with no job or worker.
 */
#include "core/localbox/box_worker_support.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/system/user_log.h"
#include "filterlib/sentrel.h"
#include "platform/fileapi/file_api.h"
#include "platform/prompter/unmount_retry_prompt.h"

using namespace lockvane::boxjobs;

namespace {

constexpr int kAttempts = 10;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The box is down: its container is writable again and no longer guarded.
void afterUnmount(const char16_t* containerPath, const BoxDriverCalls& calls, int hostIndex) {
  SetFileAttributesW(containerPath, FILE_ATTRIBUTE_NORMAL);
  // The host index is -1 when the path starts with no letter; it is passed on unchanged.
  calls.sendCommand(SCANNER_CMD_REMOVE, 0, static_cast<std::uintptr_t>(hostIndex), nullptr);
}

void afterUnmount(const BoxJob* job, const BoxDriverCalls& calls, int hostIndex) {
  afterUnmount(job->containerPath, calls, hostIndex);
}

// -1 when the container path does not begin with a letter.
int hostIndexOf(const char16_t* containerPath) {
  const char host = HostLetterOf(containerPath);
  return host != 0 ? host - 'A' : -1;
}

int hostIndexOf(const BoxJob* job) { return hostIndexOf(job->containerPath); }

}  // namespace

void UnmountBoxThread(BoxJob* job, BoxWorker& worker) {
  const int code = job->code;
  const char letter = job->letter;
  // Unlike create and mount, the host drive is not checked here, and the report carries the box's
  // letter rather than the host letter.
  if (!FileExists(job->containerPath)) {
    WriteUserLog(nullptr, u"Unmount: Image file of safetybox was not found.");
    FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_FAILED);
    return;
  }
  if (job->kind != DRIVE_KIND_SAFETYBOX) {
    FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_FAILED);
    return;
  }
  const int hostIndex = hostIndexOf(job);

  lockvane::prompter::UnmountRetryQuestion question;
  // A non-letter goes to the prompt as 0.
  question.letter = isLetter(letter) ? letter : 0;
  question.allowCancel = job->allowCancel;
  // Lets the prompt poll the worker's stop flag while it waits for the user.
  question.abandoned = [&worker] { return worker.cancelled(); };

  const BoxDriverCalls calls = CurrentDriverCalls();
  // The first try is never forced. Each later try uses the force choice from the user's most
  // recent answer.
  BYTE force = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (worker.cancelled()) {
      AbandonBoxJob(job, worker);
      return;
    }
    if (calls.unmount(letter, force) != 0) {
      afterUnmount(job, calls, hostIndex);
      FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_OK);
      return;
    }
    const lockvane::prompter::UnmountRetryAnswer answer = lockvane::prompter::AskUnmountRetry(question);
    // Checked again because the question may have waited a long time. A stopped worker abandons
    // the job without a report.
    if (worker.cancelled()) {
      AbandonBoxJob(job, worker);
      return;
    }
    if (answer.result == IDCANCEL) {
      FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_CANCELED);
      return;
    }
    force = answer.force;
  }
  // Reached after 10 failed tries, none of them cancelled by the user.
  WriteUserLog(nullptr, u"Unmount safetybox [%c:, %d] was failed.", letter, hostIndex);
  FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_FAILED);
}

void ForceUnmountBoxThread(BoxJob* job, BoxWorker& worker) {
  const int code = job->code;
  const char letter = job->letter;
  if (job->kind != DRIVE_KIND_SAFETYBOX) {
    FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_FAILED);
    return;
  }
  const int hostIndex = hostIndexOf(job);
  const BoxDriverCalls calls = CurrentDriverCalls();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (calls.unmount(letter, 1) != 0) {
      afterUnmount(job, calls, hostIndex);
      FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_OK);
      return;
    }
    // sleep returns false when the worker is stopped; the job is then abandoned without a report.
    if (!worker.sleep(GetBoxWorkerDelays().forceRetryMs)) {
      AbandonBoxJob(job, worker);
      return;
    }
  }
  WriteUserLog(nullptr, u"FUnmount safetybox [%c:, %d] was failed.", letter, hostIndex);
  FinishBoxJob(job, worker, code, letter, CONSOLE_STATUS_FAILED);
}

BOOL ForceUnmountBoxNow(char letter, const char16_t* containerPath) {
  if (!isLetter(letter) || containerPath == nullptr) return FALSE;
  const BoxDriverCalls calls = CurrentDriverCalls();
  // A nonzero result from unmount means success; on failure nothing else is touched.
  if (calls.unmount(letter, 1) == 0) return FALSE;
  afterUnmount(containerPath, calls, hostIndexOf(containerPath));
  return TRUE;
}
