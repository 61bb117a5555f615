#include "core/localbox/box_worker_support.h"
#include "core/state/console_command.h"
#include "core/system/system_utils.h"
#include "core/system/user_log.h"
#include "filterlib/sentrel.h"
#include "platform/drives/dos_devices.h"
#include "platform/fileapi/file_api.h"
#include "platform/ui/message_box.h"

using namespace lockvane::boxjobs;

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Message 3183 with the letter in place of its one %c.
std::u16string letterTakenText(char letter) {
  std::u16string text = MessageText(3183);
  const std::size_t at = text.find(u"%c");
  if (at != std::u16string::npos) text.replace(at, 2, 1, static_cast<char16_t>(letter));
  return text;
}

// The letter to mount on (0 when none is free); false when the user
// declines the one offered instead of a taken preferred letter.
bool chooseLetter(char preferred, char* letter) {
  char free[27];
  FreeLetters(free);
  if (preferred == 0 || IsFreeLetter(free, preferred)) {
    *letter = ChooseBoxLetter(free, preferred);
    return true;
  }
  const std::u16string text = letterTakenText(upper(preferred));
  if (MessageBoxW(nullptr, text.c_str(), u"", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  // The question took time: list the free letters again.
  *letter = FreeBoxLetter(0);
  return true;
}

// An open asked for while the drive's box is still being locked waits for
// that lock to end: the driver's device is busy until then, and the open
// would fail without a word. False when this worker is stopped meanwhile.
bool waitForRunningLock(int hostIndex, BoxWorker& worker) {
  const std::shared_ptr<BoxWorker> lock = RunningDriveJob(hostIndex, DriveJobKind::kUnmount);
  while (lock && !lock->finished() && RunningDriveJob(hostIndex, DriveJobKind::kUnmount) == lock)
    if (!worker.sleep(20)) return false;
  return true;
}

}  // namespace

void MountBoxThread(BoxJob* job, BoxWorker& worker) {
  const int code = job->code;
  const char host = CheckBoxJobHost(job, worker, u"Mount: Image file of safetybox was not found.");
  if (host == 0) return;
  const int hostIndex = host - 'A';
  if (!waitForRunningLock(hostIndex, worker)) {
    AbandonBoxJob(job, worker);
    return;
  }

  char letter = 0;
  if (!chooseLetter(job->preferredLetter, &letter)) {
    FinishBoxJob(job, worker, code, host, CONSOLE_STATUS_FAILED);
    return;
  }

  SetFileAttributesW(job->containerPath, job->readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  const BoxDriverCalls calls = CurrentDriverCalls();
  if (letter == 0 ||
      calls.mount(job->containerPath, job->key, static_cast<DWORD>(hostIndex), letter, job->readOnly ? 1 : 0) == 0) {
    SetFileAttributesW(job->containerPath, FILE_ATTRIBUTE_NORMAL);
    WriteUserLog(nullptr, u"Mount safetybox of (%c:, %d) to %c: was failed.", host, hostIndex,
                 letter != 0 ? letter : u' ');
    FinishBoxJob(job, worker, code, host, CONSOLE_STATUS_FAILED);
    return;
  }

  calls.sendCommand(SCANNER_CMD_ADD_IMAGE, 0, static_cast<std::uintptr_t>(hostIndex), job->containerPath);
  if (!job->readOnly) {
    const char16_t root[4] = {static_cast<char16_t>(letter), u':', u'\\', u'\0'};
    SetVolumeLabelW(root, job->volumeLabel);
  }
  LogBoth(BoxFolder(host), u"Mount VDiskSafetyBox LocalDisk %ls on %ls", job->containerPath);

  FinishMountedBoxJob(job, worker, code, host, CONSOLE_STATUS_OK);
}
