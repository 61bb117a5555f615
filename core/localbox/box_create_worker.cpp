/*
 * Creates a box: checks the job's host drive and container, mounts the new container on a free
 * letter, registers it with the scanner, formats and labels it, logs in both logs, then reports.
 * Every exit goes through FinishBoxJob or FinishMountedBoxJob, which free the job, so nothing may
 * read the job after those calls.
 */
#include "core/localbox/box_worker_support.h"
#include "core/state/console_command.h"
#include "core/system/system_utils.h"
#include "core/system/user_log.h"
#include "filterlib/sentrel.h"
#include "platform/drives/dos_devices.h"

using namespace lockvane::boxjobs;

void CreateBoxThread(BoxJob* job, BoxWorker& worker) {
  const int code = job->code;
  const char host = CheckBoxJobHost(job, worker, u"Create: Image file of safetybox was not found.");
  if (host == 0) return;
  const int hostIndex = host - 'A';

  // A new box takes the preferred letter when it is free, else the first
  // free one, without asking.
  const char letter = FreeBoxLetter(job->preferredLetter);

  const BoxDriverCalls calls = CurrentDriverCalls();
  // A letter of 0 means no letter is free. The short-circuit then skips the mount and the job
  // fails; the log prints a space where the letter would be.
  if (letter == 0 || calls.mount(job->containerPath, job->key, static_cast<DWORD>(hostIndex), letter, 0) == 0) {
    WriteUserLog(nullptr, u"Create: Mount safetybox of (%c:, %d) to %c: was failed.", host, hostIndex,
                 letter != 0 ? letter : u' ');
    FinishBoxJob(job, worker, code, host, CONSOLE_STATUS_FAILED);
    return;
  }

  calls.sendCommand(SCANNER_CMD_ADD_IMAGE, 0, static_cast<std::uintptr_t>(hostIndex), job->containerPath);
  // A failed format still leaves the drive mounted, so it reports NOT_FORMATTED rather than
  // failed; the label is set only after a successful format.
  int status = CONSOLE_STATUS_NOT_FORMATTED;
  if (FormatVolume(static_cast<WCHAR>(letter), job->fileSystem) == 1) {
    const char16_t root[4] = {static_cast<char16_t>(letter), u':', u'\\', u'\0'};
    SetVolumeLabelW(root, job->volumeLabel);
    status = CONSOLE_STATUS_OK;
  }
  if (g_osMajorVersion == 6) SendMessageW(g_mainHwnd, WM_UPDATE_STATE_UI, 0, 0);

  const std::u16string folder = BoxFolder(host);
  LogBoth(folder, u"Create VDiskSafetyBox LocalDisk %ls on %ls", job->containerPath);
  LogBoth(folder, u"Mount VDiskSafetyBox LocalDisk %ls on %ls", job->containerPath);

  FinishMountedBoxJob(job, worker, code, host, status);
}
