/*
 * Shared state and helpers for the box workers. The driver calls, delays, message source and
 * session opener can all be swapped and sit behind one mutex. The file also holds the report, the
 * path and letter helpers, and the finishing steps. Getters copy the current value under the lock
 * and callers use that copy, so a swap made during a job affects only later reads. Workers end
 * through FinishBoxJob, FinishMountedBoxJob or AbandonBoxJob, each of which frees the job before
 * it releases the slot.
 */
#include "core/localbox/box_worker_support.h"

#include <mutex>

#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/localbox/safety_box_container.h"
#include "core/system/system_utils.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "filterlib/sentrel.h"
#include "disklib/qmdisk.h"
#include "platform/fileapi/file_api.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::boxjobs {
namespace {

std::mutex g_lock;
// Starts out as the real driver calls; SetBoxDriverCalls replaces them.
BoxDriverCalls g_calls = DefaultBoxDriverCalls();
BoxWorkerDelays g_delays;
std::function<std::u16string(int)> g_messages;
std::function<BOOL(const std::u16string&)> g_opener;

std::u16string englishText(int base) {
  switch (base) {
    // The fallback text exists only for 3183; any other number gives an empty string.
    case 3183:
      return u"Unable to open saftybox to [%c:], the drive letter you specific. Click [Yes], an available drive "
             u"letter will be assigned by Lockvane for one time usage; click [No] to exit.";
    default:
      return std::u16string();
  }
}

}  // namespace

BoxDriverCalls DefaultBoxDriverCalls() {
  BoxDriverCalls calls;
  calls.mount = [](const WCHAR* imagePath, const BYTE* key, DWORD deviceNumber, char letter, BYTE readOnly) {
    // The key length of 32 matches BoxJob::key.
    return QM_VirtualDiskMount(0, 0, 0, 0, imagePath, 0, 2, key, 32, deviceNumber, letter, readOnly, 0, nullptr, 0);
  };
  calls.unmount = [](char letter, BYTE force) { return QM_VirtualDiskUmount(letter, force); };
  calls.sendCommand = [](WORD command, WORD value, std::uintptr_t data, const void* path) {
    return SendCommand(command, value, data, path);
  };
  calls.safetyRemoval = [](char letter) { return QM_DiskSafetyRemoval(letter); };
  return calls;
}

BoxDriverCalls SetBoxDriverCalls(BoxDriverCalls calls) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Returns the previous set so a caller can put it back.
  BoxDriverCalls old = std::move(g_calls);
  g_calls = std::move(calls);
  return old;
}

BoxDriverCalls CurrentDriverCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}

BoxWorkerDelays SetBoxWorkerDelays(const BoxWorkerDelays& delays) {
  std::lock_guard<std::mutex> guard(g_lock);
  BoxWorkerDelays old = g_delays;
  g_delays = delays;
  return old;
}

BoxWorkerDelays GetBoxWorkerDelays() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_delays;
}

void SetBoxMessageSource(std::function<std::u16string(int base)> source) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_messages = std::move(source);
}

std::u16string MessageText(int base) {
  std::function<std::u16string(int)> source;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // The source is copied under the lock and called outside it, so a source that calls back into
    // these setters cannot deadlock on the non-recursive mutex.
    source = g_messages;
  }
  return source ? source(base) : englishText(base);
}

void SetUserSessionOpener(std::function<BOOL(const std::u16string& path)> opener) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_opener = std::move(opener);
}

BOOL OpenForUser(const std::u16string& path) {
  std::function<BOOL(const std::u16string&)> opener;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    opener = g_opener;
  }
  // With no opener set, the open fails with FALSE.
  return opener ? opener(path) : FALSE;
}

void Report(int code, char letter, int status) {
  // SendMessageW is synchronous, so this returns only after the main window has handled the
  // report. The letter goes as unsigned char, with 0 meaning no letter.
  SendMessageW(g_mainHwnd, WM_CONSOLE_COMMAND, static_cast<WPARAM>(code),
               MakeConsoleValue(static_cast<unsigned char>(letter), status));
}

char HostLetterOf(const char16_t* containerPath) {
  if (containerPath == nullptr) return 0;
  char16_t c = containerPath[0];
  // Only the first character counts: "d:\x.vd" gives 'D', while "\\server\x.vd" gives 0.
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return (c >= u'A' && c <= u'Z') ? static_cast<char>(c) : 0;
}

std::u16string BoxFolder(char hostLetter) {
  std::u16string folder;
  // For host 'E', the folder starts with "E:\" and then SAFETY_BOX_FOLDER.
  folder.push_back(static_cast<char16_t>(hostLetter));
  folder += u":\\";
  folder += SAFETY_BOX_FOLDER;
  return folder;
}

void FreeLetters(char letters[27]) {
  ListDriveLetters(letters, 0);
  // The list is terminated at index 26 whatever ListDriveLetters wrote, so 26 letters at most are
  // read.
  letters[26] = '\0';
}

char FreeBoxLetter(char preferred) {
  char free[27];
  FreeLetters(free);
  return ChooseBoxLetter(free, preferred);
}

bool FileExists(const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

char CheckBoxJobHost(BoxJob* job, BoxWorker& worker, const char16_t* missingLine) {
  const char host = HostLetterOf(job->containerPath);
  // A wrong drive kind or a path with no letter reports failure with letter 0; a missing container
  // reports it with the host letter.
  if ((job->kind != DRIVE_KIND_LOCAL && job->kind != DRIVE_KIND_REMOVABLE) || host == 0) {
    FinishBoxJob(job, worker, job->code, 0, CONSOLE_STATUS_FAILED);
    return 0;
  }
  if (!FileExists(job->containerPath)) {
    WriteUserLog(nullptr, u"%ls", missingLine);
    FinishBoxJob(job, worker, job->code, host, CONSOLE_STATUS_FAILED);
    return 0;
  }
  return host;
}

void LogBoth(const std::u16string& folder, const char16_t* format, const char16_t* path) {
  // The format receives the path and then the folder. The same line goes to the program's log
  // (nullptr) and to the folder's own log.
  WriteUserLog(nullptr, format, path, folder.c_str());
  WriteUserLog(folder.c_str(), format, path, folder.c_str());
}

void FinishBoxJob(BoxJob* job, BoxWorker& worker, int code, char letter, int status) {
  // The job is wiped and freed before the slot is released and the report goes out, so no one can
  // reach the job after the report.
  FreeBoxJob(job);
  worker.releaseSlot();
  Report(code, letter, status);
}

void FinishMountedBoxJob(BoxJob* job, BoxWorker& worker, int code, char letter, int status) {
  // Read before the report: once it is handled the program (or a test) may
  // set other services and delays while this thread still settles.
  void (*const refreshExplorer)() = core::GetVolumeServices().refreshExplorer;
  const DWORD settleMs = GetBoxWorkerDelays().settleMs;
  FinishBoxJob(job, worker, code, letter, status);
  // If the worker is stopped during the settle time, sleep returns false and the refresh is
  // skipped.
  if (worker.sleep(settleMs) && refreshExplorer != nullptr) refreshExplorer();
}

void AbandonBoxJob(BoxJob* job, BoxWorker& worker) {
  FreeBoxJob(job);
  worker.releaseSlot();
}

}  // namespace lockvane::boxjobs
