/*
 * Runs cloud safety box mount and unmount jobs, one detached thread per job. StartCloudBoxWorker
 * checks the job, claims the slot's mount or unmount flag with a compare-exchange, and hands the
 * job to the thread. The thread snapshots the slot's entry, names the box folder from the serial,
 * and mounts or unmounts through the mapping disk. It logs the event, wipes and deletes the job,
 * then calls finish. finish clears the flag, reports the status to the main window, and after a
 * success waits the settle delay before refreshing file windows. The disk label comes from a
 * replaceable source guarded by a mutex.
 */
#include "core/cloud/cloud_box_worker.h"

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_disk_letter.h"
#include "core/cloud/cloud_files.h"
#include "core/cloud/cloud_slots.h"
#include "core/state/console_command.h"
#include "core/cloud/mapping_disk.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "core/system/user_log.h"
#include "platform/dokan/dokan.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::cloud {
namespace {

// Guards g_labelSource, because setMappingDiskLabelSource may run while a worker thread reads the
// label.
std::mutex g_labelLock;
std::function<std::u16string()> g_labelSource;
// Atomic because the setter and the worker threads may run at once; the default is 3000 ms.
std::atomic<DWORD> g_settleDelay{3000};

std::u16string mappingDiskLabel() {
  std::lock_guard lock(g_labelLock);
  // The source is called with the lock held, so it must not call setMappingDiskLabelSource itself
  // (std::mutex is not recursive). With no source installed, the English text is used.
  return g_labelSource ? g_labelSource() : std::u16string(u"Cloud Safetybox");
}

// OPENSSL_cleanse wipes the key in a way the compiler does not remove before delete; the job must
// come from new.
void freeJob(CloudBoxJob* job) {
  OPENSSL_cleanse(job->masterKey, sizeof job->masterKey);
  delete job;
}

// Writes a line into the program's log and the slot's own box log.
void logBoxEvent(int slot, const char16_t* format, const std::u16string& name, const std::u16string& folder) {
  WriteUserLog(nullptr, format, name.c_str(), folder.c_str());
  // The slot log is written only when the slot has a log folder and it maps to a host path.
  // create_directories reports errors through ec and never throws, so a failure here does not stop
  // the worker; the program log is always written.
  std::u16string logFolder = boxLogFolder(slot);
  std::string host;
  if (!logFolder.empty() && hostPathOf(logFolder, &host)) {
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
    WriteUserLog(logFolder.c_str(), format, name.c_str(), folder.c_str());
  }
}

// The running flag is cleared before SendMessageW, so a job the main window starts while it
// handles the message is not refused as a duplicate. SendMessageW blocks until the window has
// handled the message.
void finish(int code, int slot, bool mountJob, int status) {
  const bool ok = status == CONSOLE_STATUS_OK;
  // Taken before the report: the thread goes on after it, and must not
  // read the services after the program may have moved on.
  void (*const refreshExplorer)() = lockvane::core::GetVolumeServices().refreshExplorer;
  // An invalid slot has no g_cloudJobs entry to clear.
  if (IsCloudSlot(slot)) {
    (mountJob ? g_cloudJobs[slot].mountRunning : g_cloudJobs[slot].unmountRunning).store(false);
  }
  SendMessageW(g_mainHwnd, WM_CONSOLE_COMMAND, static_cast<WPARAM>(code),
               MakeConsoleValue(slot, status));
  // The work is done and reported (the window stops showing it busy); file
  // windows are refreshed once the drive has settled.
  if (ok) {
    // The sleep runs on the worker thread, so only the refresh waits; the status has already been
    // reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(g_settleDelay.load()));
    if (refreshExplorer != nullptr) refreshExplorer();
  }
}

}  // namespace

// Example: the serial "ABCDEFGH12" (10 characters) keeps its last six, giving
// "$LockvaneSafetybox_EFGH12". A length of 64 means there is no NUL in the buffer.
std::u16string boxFolderName(const char serial[64]) {
  const std::size_t length = strnlen(serial, 64);
  // No key read (an empty serial) names no box: nothing is made or served for it.
  if (length == 0 || length == 64) return {};
  std::string_view text(serial, length);
  if (text.size() > 6) text.remove_prefix(text.size() - 6);
  return u"$LockvaneSafetybox_" + lockvane::text::Utf8ToUtf16(text);
}

// Gives an empty result for a slot outside the cloud slots or when the program folder cannot be
// read into 520 units. Trailing slashes are stripped so the joined path does not double its
// separator.
std::u16string boxLogFolder(int slot) {
  if (!IsCloudSlot(slot)) return {};
  char16_t program[520];
  if (!GetProgramFolder(program, 520)) return {};
  std::u16string base(program);
  while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
  return joinPath(base, u"\\CloudBoxLogs\\" + CloudSlotKeyName(slot));
}

void setMappingDiskLabelSource(std::function<std::u16string()> source) {
  std::lock_guard lock(g_labelLock);
  g_labelSource = std::move(source);
}

void setWorkerSettleDelay(DWORD milliseconds) { g_settleDelay = milliseconds; }

}  // namespace lockvane::cloud

using namespace lockvane::cloud;

// status stays FAILED unless one of three results maps it: success, no free letter, or wrong
// owner. Other mount errors end as FAILED with no log line. The job is freed before finish, so the
// key is wiped before the settle sleep.
DWORD MountCloudBoxThread(void* param) {
  auto* job = static_cast<CloudBoxJob*>(param);
  const int code = job->code;
  const int slot = job->slot;
  int status = CONSOLE_STATUS_FAILED;
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  const std::u16string folderName = boxFolderName(job->serial);

  // Checked first: without the driver nothing else is tried and the job reports FAILED.
  if (DokanDriverVersion() == 0) {
    WriteUserLog(nullptr, u"Dokan driver is not installed.");
  } else if (!entry.name.empty() && !entry.folder.empty() && !folderName.empty()) {
    const std::u16string boxFolder = joinPath(entry.folder, u"\\" + folderName);
    MappingDiskOptions options{};
    // The letter only counts when the disk has to be set up; with none free
    // the mount fails unless the disk is already there.
    char freeLetters[27] = {};
    // When ChooseMappingDiskLetter returns 0, mountPoint stays zeroed and mountBoxFolder gets no
    // letter.
    ListDriveLetters(freeLetters, 0);
    if (char letter = ChooseMappingDiskLetter(freeLetters, job->preferredLetter)) {
      options.mountPoint[0] = static_cast<WCHAR>(letter);
      options.mountPoint[1] = u':';
    }
    // The label is copied into a 32-unit field and the extension into an 8-unit field.
    lockvane::text::U16CopyToField(options.label, 32, mappingDiskLabel());
    lockvane::text::U16CopyToField(options.extension, 8, u".LVCFS");
    const DWORD result = mountBoxFolder(options, job->masterKey, entry.name, boxFolder);
    if (result == ERROR_SUCCESS) {
      logBoxEvent(slot, u"Mount CloudSafetyBox %ls on %ls", entry.name, boxFolder);
      status = CONSOLE_STATUS_OK;
    } else if (result == ERROR_INVALID_DRIVE) {
      WriteUserLog(nullptr, u"Mount CloudSafetyBox %ls failed: no drive letter is free", entry.name.c_str());
      status = CONSOLE_STATUS_NO_LETTER;
    } else if (result == ERROR_INVALID_OWNER) {
      WriteUserLog(nullptr, u"Mount CloudSafetyBox %ls failed: its folder is not the console user's",
                   entry.name.c_str());
      status = CONSOLE_STATUS_NOT_OWNER;
    }
  }
  freeJob(job);
  finish(code, slot, true, status);
  return 0;
}

// The g_mappingDisk check is done under g_mappingDiskLock. With no disk, the job reports FAILED
// without trying to unmount. The job's key is still wiped, even though unmount jobs do not use it.
DWORD UnmountCloudBoxThread(void* param) {
  auto* job = static_cast<CloudBoxJob*>(param);
  const int code = job->code;
  const int slot = job->slot;
  bool ok = false;
  bool hasDisk;
  {
    std::lock_guard lock(g_mappingDiskLock);
    hasDisk = g_mappingDisk != nullptr;
  }
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  const std::u16string folderName = boxFolderName(job->serial);
  if (hasDisk) {
    if (DokanDriverVersion() == 0) {
      WriteUserLog(nullptr, u"Dokan driver is not installed.");
    } else if (!entry.name.empty() && unmountBoxFolder(entry.name) == ERROR_SUCCESS) {
      const std::u16string boxFolder = joinPath(entry.folder, u"\\" + folderName);
      logBoxEvent(slot, u"UnMount CloudSafetyBox %ls on %ls", entry.name, boxFolder);
      ok = true;
    }
  }
  freeJob(job);
  finish(code, slot, false, ok ? CONSOLE_STATUS_OK : CONSOLE_STATUS_FAILED);
  return 0;
}

// Takes ownership on every path: a null job returns FALSE, and a bad slot, a code that is neither
// mount nor unmount, or a refused duplicate is wiped and deleted. Mount and unmount have separate
// flags, so one of each may run for the same slot at once.
BOOL StartCloudBoxWorker(CloudBoxJob* job) {
  if (job == nullptr) return FALSE;
  const bool mount = job->code == CONSOLE_CODE_CLOUD_MOUNTED;
  if (!IsCloudSlot(job->slot) || (!mount && job->code != CONSOLE_CODE_CLOUD_UNMOUNTED)) {
    OPENSSL_cleanse(job->masterKey, sizeof job->masterKey);
    delete job;
    return FALSE;
  }
  auto& running = mount ? g_cloudJobs[job->slot].mountRunning : g_cloudJobs[job->slot].unmountRunning;
  bool expected = false;
  // The exchange succeeds only when the flag was false, so two callers racing for the same slot
  // and kind cannot both start a thread.
  if (!running.compare_exchange_strong(expected, true)) {
    OPENSSL_cleanse(job->masterKey, sizeof job->masterKey);
    delete job;
    return FALSE;
  }
  // The thread is detached: from here only it owns the job, and the running flag is the only
  // record that it is running.
  std::thread(mount ? MountCloudBoxThread : UnmountCloudBoxThread, static_cast<void*>(job)).detach();
  return TRUE;
}
