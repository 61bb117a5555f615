// The drive refresh: the drive table, the cloud box table, the list of the
// console window, the create dialog's disk choice and the tray's unmount menu.
#include <cstdio>
#include <cstring>

#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_slots.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/cloud/mapping_disk.h"
#include "core/localbox/safety_box_container.h"
#include "core/system/person_folders.h"
#include "core/system/sync_folder_look.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {
namespace {

// Each call takes the exclusive drive-table lock for this one write only, so a reader between two
// calls can see a half-rebuilt table.
void setEntry(int index, const DriveTableEntry& entry) {
  std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
  g_driveTable[index] = entry;
}

// ASCII letters only; a zero host or mounted-on letter fails, which is how an empty image path or
// an unmounted drive is told apart.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ASCII only, by subtracting 32: 'd' becomes 'D', and a digit or a non-letter byte comes back
// unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The sync folder is the person's: the box folder is made there with their
// rights and only in a real folder of theirs, and no look at it may hold
// this thread (one that does not answer at once is left for the next time).
void ensureBoxFolder(const std::u16string& syncFolder, const std::u16string& boxName) {
  // Nothing is made for an empty box name, nor when the sync folder's look reports anything but
  // kOk within the wait.
  if (boxName.empty() ||
      core::LookAtSyncFolder(syncFolder, core::kSyncLookRefreshWaitMs).state != core::SyncFolderState::kOk)
    return;
  // The box folder may hang as the sync folder may: it is made only once a
  // look that does not hold this thread found nothing there.
  if (core::LookAtSyncFolder(JoinFolder(syncFolder, boxName), core::kSyncLookRefreshWaitMs).state !=
      core::SyncFolderState::kMissing)
    return;
  // Reached only when the sync folder looked fine and the box folder was reported missing.
  core::MakeFolderAsPerson(syncFolder, boxName);
}

// Only a sync folder that is surely gone drops its slot: one that cannot be
// looked at in time, or that became a link, is kept as it is.
bool folderGone(const std::u16string& path) {
  // Any other state, including a look that timed out, counts as not gone.
  return core::LookAtSyncFolder(path, core::kSyncLookRefreshWaitMs).state == core::SyncFolderState::kMissing;
}

}  // namespace

std::u16string MainShellImpl::ContainerPath(char hostLetter) {
  const std::u16string base = ImageBaseNameSnapshot();
  std::u16string path;
  path += static_cast<char16_t>(hostLetter);
  path += u":\\";
  path += SAFETY_BOX_FOLDER;
  path += u"\\";
  path += base;
  path += u".vd";
  return path;
}

// A drive with label "Data" on E shows as "Data [E:]"; a failed query or an empty label falls back
// to text 3009 formatted with the letter.
std::u16string MainShellImpl::DriveLabel(char letter) {
  std::u16string volume;
  std::u16string fileSystem;
  if (d.volumes.VolumeInformation(letter, &volume, &fileSystem) && !volume.empty()) {
    std::u16string label = volume + u" [";
    label += static_cast<char16_t>(letter);
    label += u":]";
    return label;
  }
  return FormatShellText(3009, static_cast<char16_t>(letter));
}

void MainShellImpl::RefreshDrives() {
  // Read once, so the whole refresh works from one state even if a key pull locks while it runs.
  const int state = m_lockState;
  const bool unlocked = state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE;
  if (unlocked) {
    // Each identity byte becomes two uppercase hex digits, so bytes 0x0A 0xFF give "0AFF";
    // snprintf's NUL at each step is overwritten by the next pair, and the zeroed buffer ends the
    // name.
    char name[64] = {};
    for (std::size_t i = 0; i < TOKEN_IDENTITY_SIZE; ++i)
      std::snprintf(name + 2 * i, 3, "%02X", m_token.identity[i]);
    std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
    std::memcpy(g_imageBaseName, name, sizeof g_imageBaseName);
    // Each byte is widened through unsigned char, so no byte sign-extends into a wrong UTF-16
    // unit.
    for (int i = 0; i < 64; ++i) g_imageBaseNameW[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
  }
  {
    std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
    // Cleared before the scan; it is set again below only if a QMFS drive is still found.
    g_cloudDriveLetter = 0;
  }
  // The cloud table is filled before FillBoxList reads it at the end of this refresh.
  DiscoverCloudBoxes();
  // The boxes open so far: one whose driver no longer answers (it was
  // killed) ended with it.
  std::string boxes;
  std::string ended;
  {
    std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
    // Boxes are taken from the old table before it is cleared, so a letter that now fails its
    // virtual-disk query can be recognised as a box that ended.
    for (int i = 0; i < kDriveTableSize; ++i)
      if (g_driveTable[i].kind == DRIVE_KIND_SAFETYBOX && g_driveTable[i].letter == 'A' + i) boxes += g_driveTable[i].letter;
    // From here the table starts empty; a snapshot below holds only what this pass already wrote,
    // such as a host's mounted-on letter.
    for (auto& entry : g_driveTable) entry = DriveTableEntry{};
  }
  const std::string network = d.volumes.NetworkDriveLetters();
  // A and B are never scanned; a letter qualifies with a root directory or as a network drive.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const bool candidate = d.volumes.DriveType(letter) != DRIVE_TYPE_NO_ROOT_DIR ||
                           network.find(letter) != std::string::npos;
    if (!candidate) continue;
    const int index = letter - 'A';
    DriveTableEntry entry = DriveTableEntrySnapshot(index);
    // Only results 0 and 1 are handled; any other value skips the letter.
    const int removable = d.volumes.IsRemovableDrive(letter);
    if (removable == 0) {
      std::u16string imagePath;
      const int status = d.volumes.VirtualDiskStatus(letter, &imagePath);
      // A positive status marks the letter as a mounted box, and its image path's first character
      // names the host drive.
      if (status > 0) {
        entry.letter = letter;
        entry.kind = DRIVE_KIND_SAFETYBOX;
        setEntry(index, entry);
        const char host = imagePath.empty() ? 0 : upper(static_cast<char>(imagePath[0]));
        // If box M's image is on "d:\...", host D's entry gets mountedOn 'M', and D's own pass
        // later keeps it through the snapshot.
        if (unlocked && isLetter(host) && d.volumes.DriveType(host) != DRIVE_TYPE_NO_ROOT_DIR) {
          DriveTableEntry hostEntry = DriveTableEntrySnapshot(host - 'A');
          hostEntry.mountedOn = letter;
          setEntry(host - 'A', hostEntry);
        } else if (!m_keyPullLocking) {
          // The host drive is gone, or nothing is unlocked: the box locks
          // (unless the key-pull lock is at it already).
          UnmountLocalSafetybox(letter, TRUE, FALSE, 1);
        }
        // A box's own letter is never offered as a drive to hold boxes.
        continue;
      }
      if (status < 0) {
        // Only a letter that was a box in the old table counts as ended.
        if (boxes.find(letter) != std::string::npos) ended += letter;
        continue;
      }
      // A local drive without sparse-file support is left out of the table.
      if (!d.volumes.SupportsSparseFiles(letter)) continue;
      entry.letter = letter;
      entry.kind = DRIVE_KIND_LOCAL;
    } else if (removable == 1) {
      if (d.volumes.SupportsSparseFiles(letter)) {
        entry.letter = letter;
        entry.kind = DRIVE_KIND_REMOVABLE;
      } else {
        std::u16string volume;
        std::u16string fileSystem;
        // The file-system name is compared without case; only QMFS makes a cloud entry, and
        // entry.letter is not set for it.
        if (!d.volumes.VolumeInformation(letter, &volume, &fileSystem) || !text::U16EqualsNoCase(fileSystem, u"QMFS"))
          continue;
        {
          std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
          g_cloudDriveLetter = letter;
        }
        entry.kind = DRIVE_KIND_CLOUD;
        entry.mountedOn = letter;
      }
    } else {
      continue;
    }
    const std::u16string container = ContainerPath(letter);
    if (d.volumes.FileExists(container)) {
      entry.imagePresent = 1;
      SafetyBoxTrailer trailer{};
      // Preferred letter and auto-mount are copied only when ReadTrailer returns 0; otherwise they
      // keep the snapshot's values.
      if (d.volumes.ReadTrailer(container, &trailer) == 0) {
        entry.preferredLetter = static_cast<char>(trailer.preferredLetter);
        entry.autoMount = trailer.autoMount;
      }
    }
    // Keep what an earlier entry of a mounted box wrote (its mounted-on letter).
    const DriveTableEntry now = DriveTableEntrySnapshot(index);
    if (now.mountedOn != 0 && entry.kind != DRIVE_KIND_CLOUD) entry.mountedOn = now.mountedOn;
    setEntry(index, entry);
    // Every letter that reaches here adds 200 ms, so five such drives make the refresh last at
    // least a second.
    d.clock.Sleep(200);
  }
  for (char letter : ended)
    if (!ForgetLockAsked(letter)) SayBoxEnded(letter, false);
  // Locked and key-present states take every cloud box down on each refresh.
  if (state == LOCK_STATE_LOCKED || state == LOCK_STATE_KEY_PRESENT) UnmountAllCloudSafetyboxes();
  // The list and the tray menu are built last, from the tables just filled.
  FillBoxList();
  BuildUnmountMenu();
}

int MainShellImpl::DiscoverCloudBoxes() {
  // Slots are built in this local table and published together at the end, so readers never see a
  // half-filled cloud table.
  CloudBoxEntry table[kCloudSlotCount];
  m_cloudPreferredLetter = ReadCloudMountPoint();
  // Both services are optional; a missing one counts as not mapped or as nothing detected.
  const bool mapped = services.isMappingDiskListed && services.isMappingDiskListed();
  const CloudDetectionTable detected =
      services.detectCloudSyncFolders ? services.detectCloudSyncFolders() : CloudDetectionTable{};
  const std::u16string boxName = CloudBoxFolderName();
  int processed = 0;
  bool anyDetected = false;
  for (const auto& found : detected) anyDetected = anyDetected || !found.name.empty();
  // Service slots below kFirstUserCloudSlot are looked at only when at least one detection has a
  // name.
  if (anyDetected) {
    for (int slot = 0; slot < kFirstUserCloudSlot; ++slot) {
      if (detected[slot].name.empty()) continue;
      ++processed;
      CloudBoxEntry& entry = table[slot];
      entry.service = slot;
      WCHAR name[kCloudBoxNameMax + 1] = {};
      WCHAR folder[kCloudFolderPathMax + 1] = {};
      BYTE autoMount = 0;
      int flag = 0;
      // A slot with stored settings is a created box; otherwise the detection's data is shown as a
      // service without a box.
      if (ReadCloudSlot(slot, name, folder, &autoMount, &flag)) {
        entry.name = name;
        entry.folder = folder;
        entry.folderCount = 1;
        entry.storedService = flag;
        ensureBoxFolder(entry.folder, boxName);
        // The cloud worker maps a box under its entry's name.
        if (mapped) {
          if (!LookupMappedFolder(entry.name).empty()) entry.opened = 1;
        } else if (entry.name == u"SkyDrive") {
          entry.name = u"OneDrive";
          std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
          g_cloudBoxTable[slot] = entry;
          lock.unlock();
          WriteCloudServiceSlot(slot, autoMount);
        }
        entry.autoMount = autoMount;
        entry.created = 1;
      } else {
        entry.name = detected[slot].name;
        entry.folder = detected[slot].folder;
        entry.folderCount = detected[slot].folderCount;
      }
      // Clearing the flag for an unopened slot keeps the idle check over g_cloudJobs from waiting
      // on it.
      if (!entry.opened) g_cloudJobs[slot].unmountRunning.store(false);
    }
  }
  for (int slot = kFirstUserCloudSlot; slot < kCloudSlotCount; ++slot) {
    WCHAR name[kCloudBoxNameMax + 1] = {};
    WCHAR folder[kCloudFolderPathMax + 1] = {};
    BYTE autoMount = 0;
    int flag = 0;
    if (!ReadCloudSlot(slot, name, folder, &autoMount, &flag)) continue;
    // A user slot whose folder is surely gone loses its registry tree and is left out of the
    // table.
    if (folderGone(folder)) {
      std::u16string key = u"SOFTWARE\\Quelmar\\Lockvane4\\CloudSyncSafetybox\\";
      key += CloudSlotKeyName(slot);
      DeleteRegistryTree(HKEY_LOCAL_MACHINE, key.c_str());
      continue;
    }
    CloudBoxEntry& entry = table[slot];
    entry.service = slot;
    entry.name = name;
    entry.folder = folder;
    entry.folderCount = 1;
    entry.storedService = flag;
    ensureBoxFolder(entry.folder, boxName);
    if (mapped && !LookupMappedFolder(entry.name).empty()) entry.opened = 1;
    entry.created = 1;
    entry.autoMount = autoMount;
    if (!entry.opened) g_cloudJobs[slot].unmountRunning.store(false);
  }
  std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
  for (int slot = 0; slot < kCloudSlotCount; ++slot) g_cloudBoxTable[slot] = table[slot];
  // Only detected service slots are counted; user slots are not.
  return processed;
}

void MainShellImpl::FillBoxList() {
  CreateBoxChoices choices;
  std::vector<ListItem> items;
  // Index 9 is 1 when the service reports installed, and may become 2 below.
  choices.cloudStates[9] = services.baiduInstalled && services.baiduInstalled() ? 1 : 0;
  for (int index = 0; index < kDriveTableSize; ++index) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(index);
    if (entry.letter == 0) continue;
    if (entry.kind != DRIVE_KIND_LOCAL && entry.kind != DRIVE_KIND_REMOVABLE) continue;
    const std::u16string label = DriveLabel(entry.letter);
    if (entry.imagePresent) {
      // Image 0 is local unmounted, 1 local mounted, 2 removable unmounted, 3 removable mounted;
      // cloud items use 4 closed and 5 opened.
      const int image = (entry.kind == DRIVE_KIND_REMOVABLE ? 2 : 0) + (isLetter(entry.mountedOn) ? 1 : 0);
      items.push_back(ListItem{label, index, image});
    } else {
      // A drive without a container is offered in the create dialog instead of the list.
      choices.disks.push_back(CreateBoxChoices::Disk{label, index});
    }
  }
  for (int slot = 0; slot < kCloudSlotCount; ++slot) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
    if (entry.name.empty()) continue;
    if (entry.created) {
      if (slot < kFirstUserCloudSlot)
        choices.cloudStates[slot] = 2;
      else if (entry.storedService == 254)
        choices.cloudStates[9] = 2;
      items.push_back(ListItem{FormatShellText(3099, entry.name.c_str()), 26 + slot, entry.opened ? 5 : 4});
    } else if (slot < kFirstUserCloudSlot) {
      choices.cloudStates[slot] = 1;
    }
  }
  // The choice with index 255 always comes last, after every disk.
  choices.disks.push_back(CreateBoxChoices::Disk{ShellText(3112), 255});
  m_listItems = items;
  d.view.SetListItems(items);
  int height = static_cast<int>(items.size()) * 32;
  const ControlRect frame = d.view.GetControlRect(IDC_LIST_FRAME);
  const int frameHeight = frame.bottom - frame.top;
  // Ten items ask for 320 pixels; a frame 200 high caps this at 196, and a frame with no height
  // leaves it uncapped.
  if (frameHeight > 0 && height > frameHeight - 4) height = frameHeight - 4;
  d.view.SetListHeight(height);
  d.dialogs.SetCreateBoxChoices(choices);
  if (!items.empty()) {
    // A selection past the end, after the list shrank, falls back to the first item.
    if (m_selectedIndex >= static_cast<int>(items.size())) m_selectedIndex = 0;
    d.view.SetListSelection(m_selectedIndex);
    if (d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) d.dialogs.HideTip(TipKind::TemporaryUnlock);
    if (items[m_selectedIndex].itemIndex < 26)
      ShowLocalBoxInfo(m_selectedIndex);
    else
      ShowCloudBoxInfo(m_selectedIndex);
  } else {
    ResetInfoPanel();
  }
}

void MainShellImpl::BuildUnmountMenu() {
  m_trayMenu.unmount.clear();
  for (int index = 0; index < kDriveTableSize; ++index) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(index);
    // Only a drive holding a container that is mounted somewhere gets an item, named by the
    // mounted-on letter.
    if (entry.letter == 0 || !entry.imagePresent || entry.mountedOn == 0) continue;
    std::u16string text = ShellText(3014) + u" [";
    text += static_cast<char16_t>(entry.mountedOn);
    text += u":]";
    m_trayMenu.unmount.push_back(TrayMenuItem{ID_TRAY_UNMOUNT_FIRST + index, text, true});
  }
  // An empty item keeps the menu from ever being empty when nothing is mounted.
  if (m_trayMenu.unmount.empty()) m_trayMenu.unmount.push_back(TrayMenuItem{});
  d.tray.SetMenu(m_trayMenu);
}

void MainShellImpl::SetPanelLabels() {
  for (const PanelLabel& label : kPanelLabels) d.view.SetControlText(label.id, ShellText(label.base));
}

void MainShellImpl::ResetInfoPanel() {
  // The selection is reset here, so the next fill starts from the first item.
  m_selectedIndex = 0;
  d.view.ShowControl(IDC_BUSY_ANIMATION, false);
  d.view.ShowControl(IDC_TEXT_VDISK_BUSY_STATIC, false);
  for (int id : {IDC_DELETE, IDC_OPEN, IDC_LOCK}) {
    d.view.ShowControl(id, true);
    d.view.EnableControl(id, false);
  }
  SetPanelLabels();
  for (const PanelLabel& label : kPanelLabels) d.view.SetTextColour(label.id, 0);
  d.view.SetControlText(IDC_TEXT_DRIVE_TITLE, u"");
  for (int id : {IDC_TEXT_DRIVE_TYPE2, IDC_TEXT_VDISK_STATUS2, IDC_TEXT_VDISK_MAX_SPACE2, IDC_TEXT_VDISK_FREE_SPACE2})
    d.view.SetControlText(id, u"-");
  d.view.SetTextColour(IDC_TEXT_DRIVE_TITLE, 0xFA0000);
  d.view.SetTextColour(IDC_TEXT_VDISK_TITLE, 0xFA0000);
  for (int id : {IDC_TEXT_DRIVE_TYPE2, IDC_TEXT_VDISK_MAX_SPACE2, IDC_TEXT_VDISK_FREE_SPACE2})
    d.view.SetTextColour(id, 0x505050);
  d.view.EnableControl(IDC_LETTER_COMBO, false);
  d.view.EnableControl(IDC_AUTOMOUNT_CHECK, false);
  m_shownPreferredLetter = 0;
  // Both the shown and the cloud preferred letter are cleared with the panel, until a later read
  // sets them again.
  m_cloudPreferredLetter = 0;
  FillLetterCombo(static_cast<char>(0xFF), false);
}

}  // namespace lockvane::shell
