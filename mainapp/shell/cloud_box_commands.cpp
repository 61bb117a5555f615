// Cloud safety boxes: create, open, lock, delete, lock all, and the Dokan
// driver service.
#include <openssl/crypto.h>

#include <cstring>

#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_box_worker.h"
#include "core/cloud/cloud_slots.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/cloud/mapping_disk.h"
#include "core/records/pc_settings.h"
#include "core/system/person_folders.h"
#include "core/system/system_utils.h"
#include "core/system/trace_message.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "mainapp/shell/user_mode_pipe.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {
namespace {

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

using core::SyncFolderState;

// Sync folders are the person's: every look at them is made with the
// person's rights, follows no link and is given up within the command's
// wait (a stuck one at once).
SyncFolderState look(const std::u16string& path) {
  return core::LookAtSyncFolder(path, core::kSyncLookCommandWaitMs).state;
}

}  // namespace

std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name) {
  const bool drivePath = folder.size() >= 2 && folder[1] == u':';
  const char16_t separator = !drivePath && folder.find(u'/') != std::u16string::npos ? u'/' : u'\\';
  if (!folder.empty() && folder.back() == separator) return folder + name;
  return folder + separator + name;
}

std::u16string MainShellImpl::CloudBoxFolderName() {
  char serial[64] = {};
  std::memcpy(serial, m_token.recordSerial, sizeof serial < sizeof m_token.recordSerial ? sizeof serial
                                                                                        : sizeof m_token.recordSerial);
  serial[63] = 0;
  return lockvane::cloud::boxFolderName(serial);
}

bool MainShellImpl::SayWhySyncFolderUnusable(const CloudBoxEntry& entry, SyncFolderState state, bool boxFolder) {
  int text = 0;
  switch (state) {
    case SyncFolderState::kOk: return true;
    case SyncFolderState::kMissing: text = 3290; break;
    case SyncFolderState::kLink: text = boxFolder ? 3328 : 3324; break;
    case SyncFolderState::kNotPersons: text = boxFolder ? 3328 : 3325; break;
    case SyncFolderState::kNoPermission: text = boxFolder ? 3329 : 3327; break;
    case SyncFolderState::kNotAnswering: text = boxFolder ? 3331 : 3326; break;
  }
  Ask(true, FormatShellText(text, entry.name.c_str()), u"Warning",
      text == 3290 ? static_cast<unsigned>(MB_OK) : static_cast<unsigned>(MB_OK | MB_ICONWARNING));
  return false;
}

bool MainShellImpl::BoxFolderUsable(const CloudBoxEntry& entry, const std::u16string& boxPath, bool creating) {
  const SyncFolderState state = look(boxPath);
  if (state == SyncFolderState::kOk || state == SyncFolderState::kMissing) return true;
  if (state == SyncFolderState::kNoPermission && creating) {
    Ask(true, ShellText(3285), u"", MB_ICONERROR);  // _waccess failing with EACCES
    return false;
  }
  return SayWhySyncFolderUnusable(entry, state, true);
}

// The box's folder is the sync folder owner's: they and their sync client
// write the box's files into it. It is made before any slot is stored, so a
// folder the box cannot live in leaves nothing behind.
bool MainShellImpl::MakeBoxFolder(const CloudBoxEntry& entry, const std::u16string& syncFolder,
                                  const std::u16string& boxName) {
  switch (core::MakeOwnFolderAsPerson(syncFolder, boxName)) {
    case userfolders::FolderMade::kMade: return true;
    case userfolders::FolderMade::kNotOwner: return SayWhySyncFolderUnusable(entry, SyncFolderState::kNotPersons, true);
    case userfolders::FolderMade::kLink: return SayWhySyncFolderUnusable(entry, SyncFolderState::kLink, true);
    case userfolders::FolderMade::kMissing: return SayWhySyncFolderUnusable(entry, SyncFolderState::kMissing);
    case userfolders::FolderMade::kNoAnswer: return SayWhySyncFolderUnusable(entry, SyncFolderState::kNotAnswering);
    case userfolders::FolderMade::kDenied:
    case userfolders::FolderMade::kFailed: break;
  }
  Ask(true, ShellText(3285), u"", MB_ICONERROR);
  return false;
}

int MainShellImpl::CheckSyncFolderAccess(int slot) {
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  if (!entry.folder.empty()) {
    // The program works in the sync folder with its owner's rights: it must
    // be a real folder of the person's own that they may read, write and
    // enter. Only a folder they may not use is a matter of access rights;
    // what else is wrong there is said as it is, once.
    const SyncFolderState state = look(entry.folder);
    if (state == SyncFolderState::kOk) return 0;
    if (state != SyncFolderState::kNoPermission) {
      SayWhySyncFolderUnusable(entry, state);
      return 2;
    }
    TraceMessage("GetNamedSecurityInfo Error %u", static_cast<unsigned>(state));
  }
  if (Ask(true, FormatShellText(3203, entry.name.c_str(), entry.name.c_str()), u"", MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return 2;
  const std::u16string text = entry.folder + u"|" + CloudBoxFolderName();
  services.sendUserModeMessage(USERPIPE_PREPARE_CLOUD_FOLDER, text);
  return 1;
}

bool MainShellImpl::RunAccessCheckWithRetry(int slot, const std::u16string& chosen) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int result = CheckSyncFolderAccess(slot);
    if (result == 0) return true;
    if (result == 2) return false;
    d.clock.Sleep(3000);
    RefreshDrives();
    // The refresh reads the service's folders afresh: the one the user
    // chose of several stays the entry's.
    KeepChosenSyncFolder(slot, chosen);
  }
  return false;
}

void MainShellImpl::KeepChosenSyncFolder(int slot, const std::u16string& chosen) {
  if (chosen.empty() || !IsCloudSlot(slot)) return;
  std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
  g_cloudBoxTable[slot].folder = chosen;
  g_cloudBoxTable[slot].folderCount = 1;
}

BOOL MainShellImpl::CreateCloudSafetybox(int service, char letter, const std::u16string* name,
                                         const std::u16string* folder, int* slotOut) {
  d.view.SetWaitCursor(true);
  struct CursorEnd {
    MainView& view;
    ~CursorEnd() { view.SetWaitCursor(false); }
  } cursorEnd{d.view};
  const std::u16string boxName = CloudBoxFolderName();
  int slot = -1;
  std::u16string boxPath;
  std::u16string syncFolder;
  if (service == CLOUD_SERVICE_BAIDU || service == CLOUD_SERVICE_CUSTOM) {
    if (name == nullptr || folder == nullptr) return FALSE;
    syncFolder = *folder;
    boxPath = JoinFolder(*folder, boxName);
    // Only a real folder of the person's own holds the box: nothing is stored
    // for another.
    CloudBoxEntry named;
    named.name = *name;
    if (!SayWhySyncFolderUnusable(named, look(syncFolder)) || !BoxFolderUsable(named, boxPath, true) ||
        !MakeBoxFolder(named, syncFolder, boxName))
      return FALSE;
    slot = AddUserCloudSlot(service, name->c_str(), folder->c_str());
    if (slot <= 0) {
      const int message = slot == -1 ? 3224 : slot == -2 ? 3225 : slot == -3 ? 3226 : slot == -4 ? 3285 : 3223;
      Ask(true, ShellText(message), u"", MB_ICONERROR);
      return FALSE;
    }
  } else {
    if (service < 0 || service >= kFirstUserCloudSlot) return FALSE;
    slot = service;
    CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
    std::u16string chosenFolder;  // one of the service's several folders
    if (entry.folderCount >= 2) {
      DialogRequest request;
      request.kind = DialogKind::SelectSyncFolder;
      std::u16string list = entry.folder;
      for (std::size_t start = 0, bar; (bar = list.find(u'|', start)) != std::u16string::npos; start = bar + 1)
        request.folders.push_back(list.substr(start, bar - start));
      DialogResult chosen;
      {
        ModalScope scope(*this);
        chosen = d.dialogs.RunDialog(request);
      }
      if (chosen.result != IDOK || chosen.folder.empty()) return FALSE;
      chosenFolder = chosen.folder;
      KeepChosenSyncFolder(slot, chosenFolder);
    }
    if (!RunAccessCheckWithRetry(slot, chosenFolder)) return FALSE;
    KeepChosenSyncFolder(slot, chosenFolder);  // a refresh of another thread meanwhile
    entry = CloudBoxEntrySnapshot(slot);
    syncFolder = entry.folder;
    boxPath = JoinFolder(entry.folder, boxName);
    if (!BoxFolderUsable(entry, boxPath, true) || !MakeBoxFolder(entry, syncFolder, boxName)) return FALSE;
    WriteCloudServiceSlot(slot, 0);
  }
  if (isLetter(letter) && letter != m_cloudPreferredLetter) WriteCloudMountPoint(letter);
  RefreshDrives();
  for (std::size_t i = 0; i < m_listItems.size(); ++i) {
    if (m_listItems[i].itemIndex != 26 + slot) continue;
    d.view.SetListSelection(static_cast<int>(i));
    m_selectedIndex = static_cast<int>(i);
    break;
  }
  const BOOL result = MountCloudSafetybox(slot);
  if (result && slotOut != nullptr) *slotOut = slot;
  const std::u16string entryName = CloudBoxEntrySnapshot(slot).name;
  WriteUserLog(nullptr, u"Create CloudSafetyBox %ls on %ls", entryName.c_str(), boxPath.c_str());
  WriteUserLog(lockvane::cloud::boxLogFolder(slot).c_str(), u"Create CloudSafetyBox %ls on %ls", entryName.c_str(),
               boxPath.c_str());
  return result;
}

BOOL MainShellImpl::MountCloudSafetybox(int slot) {
  if (!IsCloudSlot(slot)) return FALSE;
  CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  const std::u16string question = FormatShellText(3289, entry.name.c_str());
  // Only a service's box follows the folder its client uses now.
  const bool follow = slot < kFirstUserCloudSlot && (g_settingsFlags & QM_SETTING_CLOUDSYNFLODER_DETECT) != 0;
  const CloudDetectionTable detected =
      follow && services.detectCloudSyncFolders ? services.detectCloudSyncFolders() : CloudDetectionTable{};
  if (!entry.created) {
    RefreshDrives();
    entry = CloudBoxEntrySnapshot(slot);
    if (!entry.created) return FALSE;
  }
  if (g_cloudJobs[slot].mountRunning.load()) return FALSE;
  auto* job = new CloudBoxJob{};
  job->code = CONSOLE_CODE_CLOUD_MOUNTED;
  job->driveKind = DRIVE_KIND_CLOUD;
  job->slot = slot;
  std::memcpy(job->serial, m_token.recordSerial, sizeof job->serial);
  job->serial[sizeof job->serial - 1] = 0;
  auto release = [job] {
    OPENSSL_cleanse(job, sizeof *job);
    delete job;
  };
  if (services.getTokenMasterKey(m_token, job->masterKey) != 1) {
    release();
    return FALSE;
  }
  job->preferredLetter = m_cloudPreferredLetter;
  if (follow) {
    const CloudDetection& found = detected[slot];
    if (!found.name.empty() && found.folderCount <= 1) {
      if (found.folder != entry.folder &&
          Ask(true, question, u"Warning", MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
        SetCloudSlotFolder(slot, found.folder.c_str());
        std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
        g_cloudBoxTable[slot].folder = found.folder;
        entry.folder = found.folder;
      }
    } else if (found.folderCount > 1 && found.folder.find(entry.folder + u"|") == std::u16string::npos) {
      if (Ask(true, question, u"Warning", MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
        DialogRequest request;
        request.kind = DialogKind::SelectSyncFolder;
        for (std::size_t start = 0, bar; (bar = found.folder.find(u'|', start)) != std::u16string::npos;
             start = bar + 1)
          request.folders.push_back(found.folder.substr(start, bar - start));
        DialogResult chosen;
        {
          ModalScope scope(*this);
          chosen = d.dialogs.RunDialog(request);
        }
        if (chosen.result == IDOK && !chosen.folder.empty()) {
          SetCloudSlotFolder(slot, chosen.folder.c_str());
          std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
          g_cloudBoxTable[slot].folder = chosen.folder;
          entry.folder = chosen.folder;
        }
      }
    }
  }
  // The folder the drive will serve must be a real one of the person's own,
  // and one that answers: said at once rather than left to the drive.
  if (!SayWhySyncFolderUnusable(entry, look(entry.folder)) ||
      !BoxFolderUsable(entry, JoinFolder(entry.folder, CloudBoxFolderName()), false)) {
    release();
    return FALSE;
  }
  // The prompts above ran a nested loop: a worker may have started meanwhile.
  if (g_cloudJobs[slot].mountRunning.load()) {
    release();
    return FALSE;
  }
  if (!services.startCloudWorker(job)) return FALSE;
  OnListSelChange();
  return TRUE;
}

void MainShellImpl::UnmountCloudSafetybox(int slot) {
  if (!IsCloudSlot(slot) || g_cloudJobs[slot].unmountRunning.load()) return;
  auto* job = new CloudBoxJob{};
  job->code = CONSOLE_CODE_CLOUD_UNMOUNTED;
  job->driveKind = DRIVE_KIND_CLOUD;
  job->slot = slot;
  std::memcpy(job->serial, m_token.recordSerial, sizeof job->serial);
  job->serial[sizeof job->serial - 1] = 0;
  services.startCloudWorker(job);
  if (d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) d.dialogs.HideTip(TipKind::TemporaryUnlock);
  OnListSelChange();
}

BOOL MainShellImpl::DeleteCloudSafetybox(int slot, BOOL deleteFiles) {
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  const std::u16string boxPath = JoinFolder(entry.folder, CloudBoxFolderName());
  int status = CONSOLE_STATUS_OK;
  const bool deleted = DeleteCloudSlot(slot) != 0;
  if (deleted) {
    WriteUserLog(nullptr, u"Detele CloudSafetybox %ls on %ls", entry.name.c_str(), boxPath.c_str());
    WriteUserLog(lockvane::cloud::boxLogFolder(slot).c_str(), u"Detele CloudSafetybox %ls on %ls",
                 entry.name.c_str(), boxPath.c_str());
  } else {
    status = CONSOLE_STATUS_FAILED;
  }
  // Nothing is removed where the folder is not the person's own real one.
  if (deleteFiles && look(entry.folder) == SyncFolderState::kOk)
    core::RemoveFolderTreeAsPerson(entry.folder, CloudBoxFolderName());
  RefreshDrives();
  PostMessageW(m_window, WM_CONSOLE_COMMAND, CONSOLE_CODE_CLOUD_DELETED, MakeConsoleValue(slot, status));
  return deleted ? TRUE : FALSE;
}

void MainShellImpl::UnmountAllCloudSafetyboxes() {
  // Cloud workers finish first: they set up and use the mapping disk.
  WaitForCloudWorkers(60000);
  std::lock_guard<std::mutex> guard(g_mappingDiskLock);
  if (g_mappingDisk == nullptr || g_mappingDisk->initialised == 0) return;
  if (!services.isMappingDiskListed || !services.isMappingDiskListed()) return;
  if (services.releaseMappingDisk) services.releaseMappingDisk();
  std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
  g_cloudDriveLetter = 0;
}

}  // namespace lockvane::shell
