// Local safety boxes: create, open, lock, lock all, the Explorer queue, and
// the information panel of the selected item.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/keys/block_crypto.h"
#include "core/state/cloud_box_table.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/localbox/safety_box_container.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "platform/fileapi/file_api.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {
namespace {

// COLORREF keeps red in the low byte, so the hex reads in the reverse order of the RGB form.
constexpr COLORREF kStatusBlue = 0xFF8000;   // RGB(0, 128, 255)
constexpr COLORREF kStatusRed = 0x4646E6;    // RGB(230, 70, 70)
// Two minutes: it bounds the wait for an unmount to finish and, in LockAllSafetyboxes, the wait
// for a pending create or open.
constexpr DWORD kUnmountWaitMs = 120000;

// ASCII only; upper() subtracts 32 from 'a' to 'z' ('e' gives 'E') and returns every other char
// unchanged.
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Host 'D' yields "D:\" followed by SAFETY_BOX_FOLDER; the result is used both as the box folder
// and as a log target.
std::u16string boxFolder(char hostLetter) {
  std::u16string folder;
  folder += static_cast<char16_t>(hostLetter);
  folder += u":\\";
  folder += SAFETY_BOX_FOLDER;
  return folder;
}

void copyField(char16_t* field, std::size_t units, const std::u16string& text) {
  text::U16CopyToField(field, units, text);
}

}  // namespace

// As the shell's byte-size text reads: three significant digits.
std::u16string FormatByteSize(std::uint64_t bytes) {
  // The units start at KB because values under 1024 bytes are printed exactly; the index is capped
  // at 5 (EB).
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    // The value is divided by 1024 while it is at least 1000, so 1000 to 1023 KB is already shown
    // in MB. For example, 5,000,000 bytes is 4882.8 KB, which becomes 4.768 MB and prints as "4.76
    // MB", not "4.77".
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1000.0 && unit < 5) {
      value /= 1024.0;
      ++unit;
    }
    // Truncated, not rounded, to three significant digits.
    if (value < 10.0)
      std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(static_cast<long long>(value * 100)) / 100,
                    kUnits[unit]);
    else if (value < 100.0)
      std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(static_cast<long long>(value * 10)) / 10,
                    kUnits[unit]);
    else
      std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(value), kUnits[unit]);
  }
  return text::Utf8ToUtf16(text);
}

// Creates the box image on a drive that has a letter and no image yet. It makes the hidden box
// folder, fills a trailer from the token and its master key, writes the image, marks the table
// entry, reselects the new list row and starts the create job. The do/while(false) lets each
// failure break to the wiping of the key and trailer.
BOOL MainShellImpl::CreateLocalSafetybox(int drive, int sizeMB, char letter) {
  if (drive < 0 || drive >= kDriveTableSize) return FALSE;
  const DriveTableEntry entry = DriveTableEntrySnapshot(drive);
  if (entry.letter == 0 || entry.imagePresent == 1) return FALSE;
  d.view.SetWaitCursor(true);
  BOOL result = FALSE;
  const std::u16string folder = boxFolder(entry.letter);
  std::string hostFolder;
  // The error_code overload does not throw; a failure here surfaces later when the image is
  // written.
  if (core::ToHostPath(folder, &hostFolder)) {
    std::error_code error;
    std::filesystem::create_directories(hostFolder, error);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);

  BYTE masterKey[32] = {};
  SafetyBoxTrailer trailer{};
  const std::u16string container = ContainerPath(entry.letter);
  do {
    // The master key is needed both for the trailer digest and for the create job's key.
    if (services.getTokenMasterKey(m_token, masterKey) != 1) break;
    std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, sizeof trailer.tag);
    std::memcpy(trailer.tokenIdentity, m_token.identity, sizeof trailer.tokenIdentity);
    trailer.driveKind = static_cast<DWORD>(entry.kind);
    std::memcpy(trailer.hint, m_token.hint, sizeof trailer.hint);
    std::memcpy(trailer.wrappedMasterKey, m_token.wrappedMasterKey, sizeof trailer.wrappedMasterKey);
    // If hashing fails, the digest is zeroed rather than left partly written.
    if (core::Sha1Digest(masterKey, sizeof masterKey, trailer.masterKeyDigest) != 0)
      std::memset(trailer.masterKeyDigest, 0, sizeof trailer.masterKeyDigest);
    trailer.preferredLetter = static_cast<BYTE>(letter);
    const DWORD created = services.createSafetyBoxImage(container.c_str(), static_cast<DWORD>(sizeMB), &trailer);
    if (created != 0) {
      WriteUserLog(nullptr, u"Create virtual disk image file failed. (%08x)", created);
      break;
    }
    {
      // The table is written under the exclusive lock; readers take snapshots through
      // DriveTableEntrySnapshot.
      std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
      g_driveTable[drive].imagePresent = 1;
    }
    SetFileAttributesW(container.c_str(), FILE_ATTRIBUTE_HIDDEN);
    FillBoxList();
    // FillBoxList rebuilds m_listItems, so the row holding this drive is searched for again by its
    // itemIndex.
    for (std::size_t i = 0; i < m_listItems.size(); ++i) {
      if (m_listItems[i].itemIndex != drive) continue;
      d.view.SetListSelection(static_cast<int>(i));
      m_selectedIndex = static_cast<int>(i);
      break;
    }
    // A create job already running for this drive ends the call with FALSE, even though the image
    // and the imagePresent flag are already set.
    if (IsDriveJobRunning(drive, DriveJobKind::kCreate)) break;
    BoxJob* job = NewBoxJob();
    if (job == nullptr) break;
    job->code = CONSOLE_CODE_BOX_CREATED;
    job->kind = entry.kind;
    copyField(job->containerPath, 516, container);
    std::memcpy(job->key, masterKey, sizeof job->key);
    job->preferredLetter = letter;
    // The volume label comes from text 3136, filled with the host drive letter.
    copyField(job->volumeLabel, 33, FormatShellText(3136, std::u16string(1, static_cast<char16_t>(entry.letter)).c_str()));
    copyField(job->fileSystem, 33, u"NTFS");
    if (entry.kind == DRIVE_KIND_REMOVABLE) ShowRemovableTip();
    // Only a started job sets TRUE; the tip and the info panel are refreshed after it.
    if (!services.startCreateBox(job)) break;
    if (d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) d.dialogs.HideTip(TipKind::TemporaryUnlock);
    OnListSelChange();
    result = TRUE;
  } while (false);
  OPENSSL_cleanse(masterKey, sizeof masterKey);
  OPENSSL_cleanse(&trailer, sizeof trailer);
  d.view.SetWaitCursor(false);
  return result;
}

// Combo row 0 is the text 3182 entry that FillLetterCombo puts first, read here as no preferred
// letter (0). Other rows read as their first char, so both "F:" and "F:*" give 'F'.
char MainShellImpl::ComboLetter() {
  const int selection = d.view.GetComboSelection();
  if (selection <= 0) return 0;
  const std::u16string text = d.view.GetComboItemText(selection);
  return text.empty() ? 0 : static_cast<char>(text[0]);
}

BOOL MainShellImpl::MountLocalSafetybox(int drive) {
  if (drive < 0 || drive >= kDriveTableSize) return FALSE;
  const DriveTableEntry entry = DriveTableEntrySnapshot(drive);
  if (entry.letter == 0 || !entry.imagePresent) return FALSE;
  const std::u16string container = ContainerPath(entry.letter);
  // A trailer that does not match the token is reported through OnConsoleCommand with a
  // key-mismatch status, the same route a mount report takes.
  if (!services.checkSafetyBoxTrailer(container.c_str(), &m_token)) {
    OnConsoleCommand(CONSOLE_CODE_BOX_MOUNTED,
                     static_cast<std::uint32_t>(MakeConsoleValue(entry.letter, CONSOLE_STATUS_KEY_MISMATCH)));
    return FALSE;
  }
  const char preferred = ComboLetter();
  if (IsDriveJobRunning(drive, DriveJobKind::kMount)) return FALSE;
  BoxJob* job = NewBoxJob();
  if (job == nullptr) return FALSE;
  job->code = CONSOLE_CODE_BOX_MOUNTED;
  job->kind = entry.kind;
  job->readOnly = 0;
  copyField(job->containerPath, 516, container);
  job->preferredLetter = preferred;
  copyField(job->volumeLabel, 33, FormatShellText(3136, std::u16string(1, static_cast<char16_t>(entry.letter)).c_str()));
  // If the key cannot be fetched, the job is freed here before the mount ever starts.
  if (services.getTokenMasterKey(m_token, job->key) != 1) {
    FreeBoxJob(job);
    return FALSE;
  }
  if (entry.kind == DRIVE_KIND_REMOVABLE) ShowRemovableTip();
  if (!services.startMountBox(job)) return FALSE;
  OnListSelChange();
  return TRUE;
}

// `letter` is the mounted letter. A positive VirtualDiskStatus means it is a virtual disk and
// gives its image path. For a safety box, jobs are keyed by the host drive taken from the image
// path: a box on M: whose image lies on D: uses slot 3. If an unmount is already running, its
// worker is returned instead of a new one.
std::shared_ptr<BoxWorker> MainShellImpl::UnmountLocalSafetybox(char letter, BOOL force, BOOL wait, int allowCancel) {
  if (!isLetter(letter)) return nullptr;
  std::u16string imagePath;
  if (d.volumes.VirtualDiskStatus(letter, &imagePath) <= 0) return nullptr;
  int slot = upper(letter) - 'A';
  const DriveTableEntry entry = DriveTableEntrySnapshot(slot);
  const int kind = entry.kind;
  if (kind == DRIVE_KIND_SAFETYBOX && !imagePath.empty() && isLetter(static_cast<char>(imagePath[0])))
    slot = upper(static_cast<char>(imagePath[0])) - 'A';
  // When forced, a running unmount is stopped (waiting up to 30 s) so a new one can start below.
  if (force && IsDriveJobRunning(slot, DriveJobKind::kUnmount))
    StopDriveJob(slot, DriveJobKind::kUnmount, 30000, DeliveringWaiter());
  std::shared_ptr<BoxWorker> worker;
  if (!IsDriveJobRunning(slot, DriveJobKind::kUnmount)) {
    BoxJob* job = NewBoxJob();
    if (job == nullptr) return nullptr;
    job->code = CONSOLE_CODE_BOX_UNMOUNTED;
    job->kind = kind;
    copyField(job->containerPath, 516, imagePath);
    job->letter = letter;
    job->allowCancel = allowCancel;
    if (!services.startUnmountBox(job, slot, force, &worker)) return nullptr;
    // Each letter is recorded once, upper-cased, in m_locksAsked.
    if (m_locksAsked.find(upper(letter)) == std::string::npos) m_locksAsked += upper(letter);
    OnListSelChange();
    const std::u16string folder = boxFolder(static_cast<char>('A' + slot));
    WriteUserLog(nullptr, u"UnMount VDiskSafetyBox LocalDisk %ls on %ls", imagePath.c_str(), folder.c_str());
    // The same line is written to the general log and to the log in the box's host folder.
    WriteUserLog(folder.c_str(), u"UnMount VDiskSafetyBox LocalDisk %ls on %ls", imagePath.c_str(), folder.c_str());
  } else {
    worker = RunningDriveJob(slot, DriveJobKind::kUnmount);
  }
  // With `wait`, this blocks for up to kUnmountWaitMs; without it the caller gets the worker to
  // wait on.
  if (wait && worker) WaitForBoxWorker(worker, kUnmountWaitMs, DeliveringWaiter());
  return worker;
}

// Collects C to Z letters that have a root directory or are network drives; A and B are never
// tried. Only letters that are virtual disks are unmounted, and cloud boxes are unmounted last.
void MainShellImpl::LockAllSafetyboxes(BOOL force) {
  // Runs on the lock helper's thread: starting each unmount happens on the
  // main thread, the wait for it here, one box after the other.
  const bool onMain = OnMainThread();
  std::string letters;
  const std::string network = d.volumes.NetworkDriveLetters();
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (d.volumes.DriveType(letter) != DRIVE_TYPE_NO_ROOT_DIR || network.find(letter) != std::string::npos)
      letters += letter;
  for (char letter : letters) {
    // An exit takes over from an unforced lock: the forced one follows.
    if (!force && m_lockAbandoned.load()) break;
    std::u16string imagePath;
    if (d.volumes.VirtualDiskStatus(letter, &imagePath) <= 0) continue;
    // On the main thread the unmount can be started and waited for directly.
    if (onMain) {
      UnmountLocalSafetybox(letter, force, TRUE, 0);
      continue;
    }
    // A box whose create or open has not reported yet still holds its
    // drive's job slot and would refuse the unmount: wait for the report.
    const int host = !imagePath.empty() && isLetter(static_cast<char>(imagePath[0]))
                         ? upper(static_cast<char>(imagePath[0])) - 'A'
                         : upper(letter) - 'A';
    const std::uint64_t until = d.clock.TickMilliseconds() + kUnmountWaitMs;
    // Polls every 50 ms; once the deadline passes, the unmount is tried anyway.
    while ((IsDriveJobRunning(host, DriveJobKind::kMount) || IsDriveJobRunning(host, DriveJobKind::kCreate)) &&
           d.clock.TickMilliseconds() < until)
      d.clock.Sleep(50);
    std::shared_ptr<BoxWorker> worker;
    // The unmount is started on the main thread without waiting, and the wait happens here, so the
    // main thread is not blocked.
    CallOnMain([&] { worker = UnmountLocalSafetybox(letter, force, FALSE, 0); });
    if (worker) WaitForBoxWorker(worker, kUnmountWaitMs);
  }
  UnmountAllCloudSafetyboxes();
}

// An item is queued at most once.
void MainShellImpl::QueueOpenAfterReport(int item) {
  for (int queued : m_openQueue)
    if (queued == item) return;
  m_openQueue.push_back(item);
}

// Items are opened in the order they were queued, and the queue is empty afterwards.
void MainShellImpl::OpenQueuedItems() {
  while (!m_openQueue.empty()) {
    const int item = m_openQueue.front();
    m_openQueue.pop_front();
    services.startOpenDrive(item);
  }
}

// Maps the list row to its itemIndex; -1 when nothing valid is selected.
int MainShellImpl::SelectedItemIndex() {
  const int selection = d.view.GetListSelection();
  if (selection < 0 || selection >= static_cast<int>(m_listItems.size())) return -1;
  return m_listItems[selection].itemIndex;
}

void MainShellImpl::OnListSelChange() {
  if (d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) d.dialogs.HideTip(TipKind::TemporaryUnlock);
  const int selection = d.view.GetListSelection();
  if (selection < 0 || selection >= static_cast<int>(m_listItems.size())) return;
  m_selectedIndex = selection;
  // itemIndex 0 to 25 is a drive-table slot and 26 and above a cloud slot, which ShowCloudBoxInfo
  // turns back by subtracting 26.
  if (m_listItems[selection].itemIndex > 25)
    ShowCloudBoxInfo(selection);
  else
    ShowLocalBoxInfo(selection);
}

// textId 0 clears and hides the busy text and animation and shows Delete, Open and Lock again; any
// other id does the reverse.
void MainShellImpl::ShowBusy(int textId) {
  const bool busy = textId != 0;
  d.view.SetControlText(IDC_TEXT_VDISK_BUSY_STATIC, busy ? ShellText(textId) : u"");
  d.view.ShowControl(IDC_BUSY_ANIMATION, busy);
  d.view.ShowControl(IDC_TEXT_VDISK_BUSY_STATIC, busy);
  for (int id : {IDC_DELETE, IDC_OPEN, IDC_LOCK}) d.view.ShowControl(id, !busy);
}

// All three buttons are disabled first and then enabled per state. A mounted box enables Lock and
// shows red text 3180 when its container is read-only. An unmounted box enables Delete, Open, the
// letter combo and auto-mount. A drive without an image empties the combo with 0xFF.
void MainShellImpl::ShowLocalBoxInfo(int listIndex) {
  if (listIndex < 0 || listIndex >= static_cast<int>(m_listItems.size())) return;
  const int drive = m_listItems[listIndex].itemIndex;
  for (int id : {IDC_DELETE, IDC_OPEN, IDC_LOCK}) d.view.EnableControl(id, false);
  const DriveTableEntry entry = DriveTableEntrySnapshot(drive);
  d.view.SetControlText(IDC_TEXT_DRIVE_TITLE, m_listItems[listIndex].text);
  if (entry.kind == DRIVE_KIND_LOCAL) d.view.SetControlText(IDC_TEXT_DRIVE_TYPE2, ShellText(3010));
  if (entry.kind == DRIVE_KIND_REMOVABLE) d.view.SetControlText(IDC_TEXT_DRIVE_TYPE2, ShellText(3011));
  const std::u16string container = ContainerPath(entry.letter);
  SafetyBoxTrailer trailer{};
  // The preferred letter is 0 when the trailer cannot be read; the trailer is wiped right after.
  const char shown = d.volumes.ReadTrailer(container, &trailer) == 0 ? static_cast<char>(trailer.preferredLetter) : 0;
  OPENSSL_cleanse(&trailer, sizeof trailer);
  m_shownPreferredLetter = shown;
  COLORREF colour = kStatusBlue;
  d.view.EnableControl(IDC_LETTER_COMBO, false);
  d.view.EnableControl(IDC_AUTOMOUNT_CHECK, false);
  d.view.SetCheck(IDC_AUTOMOUNT_CHECK, false);
  if (entry.imagePresent) {
    std::u16string status;
    if (entry.mountedOn != 0) {
      d.view.EnableControl(IDC_LOCK, true);
      const char16_t mounted = static_cast<char16_t>(entry.mountedOn);
      if (d.volumes.IsReadOnlyFile(container)) {
        colour = kStatusRed;
        status = FormatShellText(3180, mounted);
      } else {
        status = FormatShellText(3018, mounted);
      }
      FillLetterCombo(shown, true);
    } else {
      for (int id : {IDC_DELETE, IDC_OPEN, IDC_LETTER_COMBO, IDC_AUTOMOUNT_CHECK}) d.view.EnableControl(id, true);
      status = ShellText(3017);
      FillLetterCombo(shown, false);
    }
    d.view.SetTextColour(IDC_TEXT_VDISK_STATUS2, colour);
    d.view.SetControlText(IDC_TEXT_VDISK_STATUS2, status);
    // The maximum-space field shows the container file's size, and the free-space field shows the
    // host drive's free bytes.
    std::uint64_t size = 0;
    d.view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2,
                          d.volumes.FileSize(container, &size) ? FormatByteSize(size) : std::u16string(u""));
    std::uint64_t freeBytes = 0;
    std::uint64_t total = 0;
    d.view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, d.volumes.DiskSpace(entry.letter, &freeBytes, &total)
                                                          ? FormatByteSize(freeBytes)
                                                          : std::u16string(u""));
    if (entry.autoMount) d.view.SetCheck(IDC_AUTOMOUNT_CHECK, true);
  } else {
    d.view.SetTextColour(IDC_TEXT_VDISK_STATUS2, colour);
    d.view.SetControlText(IDC_TEXT_VDISK_STATUS2, ShellText(3016));
    d.view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2, u"-");
    d.view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, u"-");
    FillLetterCombo(static_cast<char>(0xFF), false);
  }
  int busy = 0;
  // Only one busy text is shown, in this order of precedence: create, delete, mount, unmount.
  if (IsDriveJobRunning(drive, DriveJobKind::kCreate))
    busy = 3132;
  else if (IsDriveJobRunning(drive, DriveJobKind::kDelete))
    busy = 3133;
  else if (IsDriveJobRunning(drive, DriveJobKind::kMount))
    busy = 3134;
  else if (IsDriveJobRunning(drive, DriveJobKind::kUnmount))
    busy = 3135;
  ShowBusy(busy);
  // Provisional and phone unlocks never allow Delete, whatever was enabled above.
  if (m_lockState == LOCK_STATE_PROVISIONAL || m_lockState == LOCK_STATE_PHONE) d.view.EnableControl(IDC_DELETE, false);
}

void MainShellImpl::ShowCloudBoxInfo(int listIndex) {
  if (listIndex < 0 || listIndex >= static_cast<int>(m_listItems.size())) return;
  // List items for cloud boxes carry slot + 26.
  const int slot = m_listItems[listIndex].itemIndex - 26;
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  for (int id : {IDC_DELETE, IDC_OPEN, IDC_LOCK}) d.view.EnableControl(id, false);
  d.view.SetControlText(IDC_TEXT_DRIVE_TITLE, entry.name);
  d.view.SetControlText(IDC_TEXT_DRIVE_TYPE2, ShellText(3077));
  d.view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, ShellText(3254));
  d.view.SetTextColour(IDC_TEXT_VDISK_STATUS2, kStatusBlue);
  d.view.EnableControl(IDC_LETTER_COMBO, false);
  d.view.EnableControl(IDC_AUTOMOUNT_CHECK, false);
  d.view.SetCheck(IDC_AUTOMOUNT_CHECK, false);
  if (entry.created) {
    std::u16string status;
    if (entry.opened) {
      d.view.EnableControl(IDC_LOCK, true);
      status = FormatShellText(3018, static_cast<char16_t>(CloudDriveLetterSnapshot()));
      FillLetterCombo(m_cloudPreferredLetter, true);
    } else {
      for (int id : {IDC_DELETE, IDC_OPEN, IDC_LETTER_COMBO, IDC_AUTOMOUNT_CHECK}) d.view.EnableControl(id, true);
      status = ShellText(3017);
      FillLetterCombo(m_cloudPreferredLetter, false);
    }
    d.view.SetControlText(IDC_TEXT_VDISK_STATUS2, status);
    std::uint64_t freeBytes = 0;
    std::uint64_t total = 0;
    // The size of the volume the sync folder lives on.
    d.view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2, !entry.folder.empty() &&
                                                             d.volumes.FolderDiskSpace(entry.folder, &freeBytes, &total)
                                                         ? FormatByteSize(total)
                                                         : std::u16string(u""));
    if (entry.autoMount) d.view.SetCheck(IDC_AUTOMOUNT_CHECK, true);
  } else {
    d.view.SetControlText(IDC_TEXT_VDISK_STATUS2, ShellText(3016));
    d.view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2, u"-");
    d.view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, u"-");
  }
  int busy = 0;
  // The slot is checked before g_cloudJobs is indexed; only mount and unmount can show as busy for
  // a cloud box.
  if (IsCloudSlot(slot)) {
    if (g_cloudJobs[slot].mountRunning.load())
      busy = 3134;
    else if (g_cloudJobs[slot].unmountRunning.load())
      busy = 3135;
  }
  ShowBusy(busy);
  if (m_lockState == LOCK_STATE_PROVISIONAL || m_lockState == LOCK_STATE_PHONE) d.view.EnableControl(IDC_DELETE, false);
}

// 0xFF empties the combo. Otherwise row 0 is text 3182, followed by up to 26 "X:" rows, and the
// row matching `letter` (in either case) is selected. A letter not in the list is appended as
// "X:*" and selected. For example, 'G' with the list "EFH" gives [3182, E:, F:, H:, G:*] with row
// 4 selected; letter 0 keeps row 0.
void MainShellImpl::FillLetterCombo(char letter, bool lettersInUse) {
  std::vector<std::u16string> items;
  if (static_cast<unsigned char>(letter) == 0xFF) {
    d.view.SetComboItems(items);
    return;
  }
  const std::string letters = d.volumes.DriveLetters(lettersInUse);
  items.push_back(ShellText(3182));
  int selection = 0;
  for (std::size_t i = 0; i < letters.size() && i < 26; ++i) {
    std::u16string item(1, static_cast<char16_t>(letters[i]));
    item += u":";
    items.push_back(item);
    if (upper(letters[i]) == upper(letter) && letter != 0) selection = static_cast<int>(items.size()) - 1;
  }
  if (selection == 0 && isLetter(letter)) {
    std::u16string item(1, static_cast<char16_t>(letter));
    item += u":*";
    items.push_back(item);
    selection = static_cast<int>(items.size()) - 1;
  }
  d.view.SetComboItems(items);
  d.view.SetComboSelection(selection);
}

}  // namespace lockvane::shell
