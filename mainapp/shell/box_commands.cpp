// The console window's commands and the dialogs it launches.
#include <openssl/crypto.h>

#include <cstring>

#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_slots.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/records/pc_settings.h"
#include "core/localbox/safety_box_container.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/shell_text.h"
#include "platform/services/service_manager.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {
namespace {

// Accepts only the ASCII letters A–Z and a–z. Drive letters read from the tables are checked with
// it before they are used in a path or a tip.
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Looks for a service under a fixed name. It counts as installed only when the service opens and
// its status can be queried. Both handles are closed on every path after the manager opens.
bool symantecInstalled() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  bool installed = false;
  SC_HANDLE service = OpenServiceW(manager, u"SepMasterService", SERVICE_QUERY_STATUS);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    installed = QueryServiceStatus(service, &status) != 0;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return installed;
}

}  // namespace

// The file-time clock counts 100-nanosecond units, so dividing by 10,000,000 gives seconds. The
// warning shows only when more than 86400 seconds (one day) have passed since the stored time. For
// example, a stored time 90000 seconds ago warns, and one 80000 seconds ago does not. A stored
// value of exactly 1 never warns.
void MainShellImpl::OnCreateClicked() {
  // At most one antivirus warning a day.
  const std::int64_t now = d.clock.FileTimeNow() / 10'000'000;
  const std::int64_t stored = ReadCheckTime();
  if (now - stored > 86400 && stored != 1 && symantecInstalled()) {
    DialogRequest request;
    request.kind = DialogKind::Symantec;
    ModalScope scope(*this);
    d.dialogs.RunDialog(request);
  }
  if (d.dialogs.IsTipVisible(TipKind::Initial)) d.dialogs.HideTip(TipKind::Initial);
  d.view.SetWaitCursor(true);
  RefreshDrives();
  d.view.SetWaitCursor(false);
  // A create dialog that is already running is brought forward rather than started a second time.
  if (SessionOpen(DialogKind::CreateBox)) {
    d.dialogs.ActivateDialog(DialogKind::CreateBox);
    return;
  }
  DialogRequest request;
  request.kind = DialogKind::CreateBox;
  // The window stays disabled and the session stays marked running for as long as the modal dialog
  // runs. Both are undone in reverse order once it returns.
  d.view.EnableWindow(false);
  m_sessions[DialogKind::CreateBox].running = true;
  DialogResult result;
  {
    ModalScope scope(*this);
    result = d.dialogs.RunDialog(request);
  }
  m_sessions[DialogKind::CreateBox].running = false;
  d.view.EnableWindow(true);
  if (result.result != IDOK) return;
  int item = result.item;
  const char letter = result.letter;
  BOOL created = FALSE;
  // List items 0–25 are drive-table entries, and items from 26 up are cloud slots (item − 26).
  if (item >= 0 && item <= 25) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(item);
    std::uint64_t freeBytes = 0;
    std::uint64_t total = 0;
    // Passes the drive's total size in MiB (total >> 20), or 0 when the space query fails. For
    // example, 68719476736 bytes gives 65536.
    const int sizeMB = d.volumes.DiskSpace(entry.letter, &freeBytes, &total) ? static_cast<int>(total >> 20) : 0;
    created = CreateLocalSafetybox(item, sizeMB, letter);
  } else if (item == CLOUD_SERVICE_CUSTOM || item == CLOUD_SERVICE_BAIDU) {
    DialogRequest own;
    own.kind = DialogKind::UserDefinedCloud;
    own.cloudKind = item;
    DialogResult chosen;
    {
      ModalScope scope(*this);
      chosen = d.dialogs.RunDialog(own);
    }
    if (chosen.result != IDOK) return;
    int slot = -1;
    created = CreateCloudSafetybox(item, letter, &chosen.name, &chosen.folder, &slot);
    // Turns the new slot back into a list item, so the open that is queued below targets the box
    // that was just made.
    if (created) item = 26 + slot;
  } else if (item >= 26 && item < 26 + kFirstUserCloudSlot) {
    created = CreateCloudSafetybox(item - 26, letter, nullptr, nullptr, nullptr);
  }
  if (created) QueueOpenAfterReport(item);
}

void MainShellImpl::OnDeleteClicked() {
  const int item = SelectedItemIndex();
  if (item < 0) return;
  bool deleteFiles = true;
  // A cloud box may only be deleted once its sync folder is either usable or its fault has been
  // reported. When deletion goes ahead, the prompt's flag decides whether the box's files go too.
  if (item > 25) {
    const int slot = item - 26;
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
    if (!entry.folder.empty()) {
      // Only a folder the person may not use asks for access; a missing one,
      // a link, another's or one that does not answer is said once, and
      // the box may still go from the list with nothing touched there.
      const core::SyncFolderState state =
          core::LookAtSyncFolder(entry.folder, core::kSyncLookCommandWaitMs).state;
      if (state == core::SyncFolderState::kNoPermission) {
        // Leaves only when the access check gives up or fails. A folder in any other state is only
        // reported, and deletion still goes on.
        if (!RunAccessCheckWithRetry(slot)) return;
      } else {
        SayWhySyncFolderUnusable(entry, state);
      }
    }
    DialogRequest prompt;
    prompt.kind = DialogKind::DeleteCloudPrompt;
    prompt.folders.push_back(JoinFolder(entry.folder, CloudBoxFolderName()));
    DialogResult answer;
    {
      ModalScope scope(*this);
      answer = d.dialogs.RunDialog(prompt);
    }
    if (answer.result != IDOK) return;
    deleteFiles = answer.flag;
  } else {
    const DriveTableEntry entry = DriveTableEntrySnapshot(item);
    const std::u16string name = FormatShellText(3009, static_cast<char16_t>(entry.letter));
    SafetyBoxTrailer trailer{};
    // The trailer counts as read only when ReadTrailer returns 0 and its tag matches. A readable
    // trailer carrying another token's identity switches the question to text 3139. The trailer is
    // wiped before the question, because it holds that identity.
    const bool read = d.volumes.ReadTrailer(ContainerPath(entry.letter), &trailer) == 0 &&
                      std::memcmp(trailer.tag, SAFETY_BOX_TRAILER_TAG, sizeof trailer.tag) == 0;
    const bool other = read && std::memcmp(trailer.tokenIdentity, m_token.identity, sizeof trailer.tokenIdentity) != 0;
    OPENSSL_cleanse(&trailer, sizeof trailer);
    if (Ask(true, FormatShellText(other ? 3139 : 3023, name.c_str()), u"", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  // When the setting requires it, a password is checked against the token before anything is
  // deleted. The typed password is wiped whether or not it matched.
  if ((g_settingsFlags & QM_SETTING_REQUIRE_DELETE_PASS) != 0) {
    DialogRequest request;
    request.kind = DialogKind::DeletePassword;
    request.hint.assign(m_token.hint, text::U16Length(m_token.hint, TOKEN_HINT_UNITS));
    DialogResult answer;
    {
      ModalScope scope(*this);
      answer = d.dialogs.RunDialog(request);
    }
    if (answer.result != IDOK) return;
    const bool right = services.verifyTokenPassword(answer.password.c_str(), m_token);
    answer.password.wipe();
    if (!right) {
      Ask(true, ShellText(3056), u"", MB_ICONERROR);
      return;
    }
  }
  // Cloud boxes are deleted at once, while a local box gets one more warning first.
  if (item > 25) {
    DeleteCloudSafetybox(item - 26, deleteFiles ? TRUE : FALSE);
    return;
  }
  if (Ask(true, ShellText(3110), u"", MB_YESNO | MB_ICONWARNING) != IDYES) return;
  // The tables may have changed while the questions were up.
  const DriveTableEntry entry = DriveTableEntrySnapshot(item);
  // Gives up silently if the entry's letter is gone, the box is mounted, or a delete job is
  // already running for this item.
  if (entry.letter == 0 || entry.mountedOn != 0 || IsDriveJobRunning(item, DriveJobKind::kDelete)) return;
  if (services.startDeleteBox(item)) OnListSelChange();
}

void MainShellImpl::OnMountClicked() {
  if (d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) d.dialogs.HideTip(TipKind::TemporaryUnlock);
  // In the provisional lock state, the command is refused with a warning as soon as any
  // drive-table entry is a safety box or a cloud drive.
  if (m_lockState == LOCK_STATE_PROVISIONAL) {
    for (int i = 0; i < kDriveTableSize; ++i) {
      const int kind = DriveTableEntrySnapshot(i).kind;
      if (kind == DRIVE_KIND_SAFETYBOX || kind == DRIVE_KIND_CLOUD) {
        Ask(true, ShellText(3128), u"Message", MB_ICONWARNING);
        return;
      }
    }
  }
  const int item = SelectedItemIndex();
  if (item < 0) return;
  // Only a mount that was started queues the open that follows its report.
  const BOOL started = item <= 25 ? MountLocalSafetybox(item) : MountCloudSafetybox(item - 26);
  if (started) QueueOpenAfterReport(item);
}

void MainShellImpl::OnUnmountClicked() {
  const int item = SelectedItemIndex();
  if (item < 0) return;
  if (item > 25) {
    UnmountCloudSafetybox(item - 26);
    return;
  }
  // A local box is unmounted by the letter it is mounted on, taken from a fresh snapshot.
  UnmountLocalSafetybox(DriveTableEntrySnapshot(item).mountedOn, FALSE, FALSE, 1);
}

void MainShellImpl::OnListDoubleClick() {
  const int selection = d.view.GetListSelection();
  // Takes the list's current selection first, so the double-clicked row is the one acted on.
  if (selection >= 0) m_selectedIndex = selection;
  const int item = SelectedItemIndex();
  if (item < 0) return;
  std::u16string path;
  if (item > 25) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(item - 26);
    const char mapping = CloudDriveLetterSnapshot();
    if (!entry.created || !entry.opened || !isLetter(mapping) || entry.name.empty()) return;
    // The mapping drive shows a box under its entry's name.
    path += static_cast<char16_t>(mapping);
    path += u":\\" + entry.name;
  } else {
    const char mounted = DriveTableEntrySnapshot(item).mountedOn;
    if (!isLetter(mounted)) return;
    path += static_cast<char16_t>(mounted);
    path += u":\\";
  }
  // The open callback is optional; without it, double-clicking does nothing.
  if (services.openInUserSession) services.openInUserSession(path);
}

void MainShellImpl::OnLetterComboChanged() {
  const int item = SelectedItemIndex();
  if (item < 0) return;
  const char letter = ComboLetter();
  // The letter shown already: nothing to write, for a local box as for the
  // cloud boxes.
  if (item <= 25 && letter == m_shownPreferredLetter) return;
  if (item > 25 && letter == m_cloudPreferredLetter) return;
  if (item > 25) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(item - 26);
    if (!entry.created) return;
    // A nonzero result means the cloud mount point was written. Only then is the cached letter
    // updated and the list refreshed.
    if (WriteCloudMountPoint(letter) != 0) {
      m_cloudPreferredLetter = letter;
      OnListSelChange();
    }
    return;
  }
  const DriveTableEntry entry = DriveTableEntrySnapshot(item);
  // The preferred letter of a local box can be changed only while its image is present and it is
  // not mounted.
  if (!entry.imagePresent || entry.mountedOn != 0) return;
  const std::u16string container = ContainerPath(entry.letter);
  if (!d.volumes.FileExists(container)) return;
  SafetyBoxTrailer trailer{};
  if (d.volumes.ReadTrailer(container, &trailer) == 0) {
    {
      // The table is updated under its writer lock before the trailer is written, and only when
      // the trailer was read.
      std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
      g_driveTable[item].preferredLetter = letter;
    }
    trailer.preferredLetter = static_cast<BYTE>(letter);
    d.volumes.WriteTrailer(container, trailer);
  }
  OPENSSL_cleanse(&trailer, sizeof trailer);
  OnListSelChange();
}

void MainShellImpl::OnAutoMountClicked() {
  const int item = SelectedItemIndex();
  if (item < 0) return;
  const bool on = d.view.IsChecked(IDC_AUTOMOUNT_CHECK);
  // For a cloud slot, the in-memory flag follows the stored setting only when writing that setting
  // succeeded.
  if (item > 25) {
    const int slot = item - 26;
    if (SetCloudSlotAutoMount(slot, on ? 1 : 0) != 0) {
      std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
      g_cloudBoxTable[slot].autoMount = on ? 1 : 0;
    }
    return;
  }
  const DriveTableEntry entry = DriveTableEntrySnapshot(item);
  const std::u16string container = ContainerPath(entry.letter);
  SafetyBoxTrailer trailer{};
  // The trailer is written only when its flag differs from the checkbox. The table copy changes
  // only when WriteTrailer returns 0.
  if (d.volumes.ReadTrailer(container, &trailer) == 0 && trailer.autoMount != (on ? 1 : 0)) {
    trailer.autoMount = on ? 1 : 0;
    if (d.volumes.WriteTrailer(container, trailer) == 0) {
      std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
      g_driveTable[item].autoMount = on ? 1 : 0;
    }
  }
  OPENSSL_cleanse(&trailer, sizeof trailer);
}

bool MainShellImpl::GetLetterComboTip(std::u16string* text) {
  const int item = SelectedItemIndex();
  if (item < 0) return false;
  // Returns the first letter from C to Z that has no root directory and is not a network drive, or
  // '\0' when none is free.
  auto firstFree = [this] {
    const std::string network = d.volumes.NetworkDriveLetters();
    for (char letter = 'C'; letter <= 'Z'; ++letter)
      if (d.volumes.DriveType(letter) == DRIVE_TYPE_NO_ROOT_DIR && network.find(letter) == std::string::npos)
        return letter;
    return '\0';
  };
  auto root = [](char letter) {
    std::u16string path(1, static_cast<char16_t>(letter));
    return path + u":\\";
  };
  if (item > 25) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(item - 26);
    if (!entry.created) return false;
    // Text 3235 shows where an open or mounted box is now. Text 3234 shows where it would appear,
    // using the preferred letter when it is a letter and otherwise the first free one.
    if (entry.opened) {
      *text = FormatShellText(3235, (root(CloudDriveLetterSnapshot()) + entry.name).c_str());
    } else {
      const char letter = isLetter(m_cloudPreferredLetter) ? m_cloudPreferredLetter : firstFree();
      *text = FormatShellText(3234, (root(letter) + entry.name).c_str());
    }
    return true;
  }
  const DriveTableEntry entry = DriveTableEntrySnapshot(item);
  if (!entry.imagePresent) return false;
  if (entry.mountedOn != 0) {
    *text = FormatShellText(3235, root(entry.mountedOn).c_str());
  } else {
    const char letter = isLetter(entry.preferredLetter) ? entry.preferredLetter : firstFree();
    *text = FormatShellText(3234, root(letter).c_str());
  }
  return true;
}

void MainShellImpl::AutoMountSafetyboxes() {
  for (int index = 0; index < kDriveTableSize; ++index) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(index);
    // Only entries that have a letter, an image present, no mount and auto-mount set are mounted;
    // cloud slots also need a name and must be created and not opened.
    if (entry.letter != 0 && entry.imagePresent && entry.mountedOn == 0 && entry.autoMount) MountLocalSafetybox(index);
  }
  for (int slot = 0; slot < kCloudSlotCount; ++slot) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
    if (!entry.name.empty() && entry.created && !entry.opened && entry.autoMount) MountCloudSafetybox(slot);
  }
}

int MainShellImpl::SetPhoneUnlockRecord(BYTE enable) {
  // When the state is not unlocked, the current lock state itself is returned, and the record is
  // left untouched.
  if (m_lockState != LOCK_STATE_UNLOCKED) return m_lockState;
  if (enable != 0) return static_cast<int>(services.enableOtpRecord(m_token));
  return static_cast<int>(services.deleteOtpRecord());
}

void MainShellImpl::OpenConfigDialog() {
  DialogRequest request;
  request.kind = DialogKind::Config;
  // The advanced part of the settings is offered only while unlocked.
  request.advancedAllowed = m_lockState == LOCK_STATE_UNLOCKED;
  OpenSession(request, {});
}

void MainShellImpl::OpenGetAppDialog() {
  DialogRequest request;
  request.kind = DialogKind::GetApp;
  OpenSession(request, {});
}

void MainShellImpl::OpenLockReminder() {
  // A reminder exists only in the provisional and phone lock states.
  if (m_lockState != LOCK_STATE_PROVISIONAL && m_lockState != LOCK_STATE_PHONE) return;
  if (SessionOpen(DialogKind::LockReminder)) {
    d.dialogs.ActivateDialog(DialogKind::LockReminder);
    return;
  }
  DialogRequest request;
  request.kind = DialogKind::LockReminder;
  const bool opened = OpenSession(request, [this](DialogDone& done) {
    // The minutes are the low 16 bits of the value. An OK answer of 1 to 300 minutes restarts the
    // relock timer, so 15 minutes gives 900000 ms.
    const int minutes = done.result.value & 0xFFFF;
    if (!done.result.flag && done.result.result == IDOK && minutes >= 1 && minutes <= 300) {
      StartRelockTimer(static_cast<DWORD>(minutes) * 60000);
      return;
    }
    // Lock now, the reminder's own count-down, or a reminder that answered
    // nothing (it could not be shown): the time without the key is up.
    StartLockAndRemove(FALSE);
  });
  // If the reminder session cannot be opened, the lock happens at once.
  if (!opened) StartLockAndRemove(FALSE);
}

void MainShellImpl::OnAboutClicked() {
  DialogRequest request;
  request.kind = DialogKind::About;
  // The About dialog receives its own copy of the token in the request.
  request.token = m_token;
  OpenSession(request, {});
}

}  // namespace lockvane::shell
