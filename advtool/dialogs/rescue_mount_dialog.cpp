/*
 * Runs the rescue page over a RescueMount. A loaded key backup and its password give the master
 * key, which is used to open a listed box as a drive, lock it again, or decrypt one cloud file in
 * a CDecryptProgressDlg. The page keeps no box state of its own: each action asks m_rescue, then
 * showList redraws the list and the Open and Lock buttons from it. The file dialogs, dialog runner
 * and drive opener come from the view, and each is skipped when unset.
 */
#include "advtool/dialogs/rescue_mount_dialog.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <tuple>

#include "advtool/dialogs/templates/rescue_mount_dialog.h"
#include "advtool/dialogs/decrypt_progress_dialog.h"
#include "advtool/logic/key_jobs.h"
#include "advtool/strings/advtool_strings.h"
#include "core/keys/secret_bytes.h"
#include "core/system/volume_services.h"
#include "core/system/wide_format.h"
#include "platform/clock/win32_time.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {
namespace {

// Colour of the box label when no box is listed.
constexpr std::uint32_t kGrey = 0x646464;

// Turns a tool path into the host form that std::filesystem checks. A path ToHostPath refuses
// becomes empty, which exists reports as absent, so it is treated as a missing container.
std::string hostOf(const std::u16string& path) {
  std::string host;
  return core::ToHostPath(path, &host) ? host : std::string();
}

}  // namespace

CRescueMountDlg::CRescueMountDlg(std::u16string defaultFolder)
    : DialogLogic(IDD_RESCUE_MOUNT), m_defaultFolder(std::move(defaultFolder)) {}

// Every message of this page carries an empty title.
int CRescueMountDlg::message(int base, unsigned type) {
  return controls().MessageBox(ToolText(base), u"", type, true);
}

void CRescueMountDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2017));
  for (int id : {IDC_RM_BROWSE_BACKUP, IDC_RM_BROWSE_SOURCE, IDC_RM_BROWSE_DESTINATION}) c.SetText(id, u"...");
  c.SetIcons(IDC_RM_SHOW_HINT, 159, 159, 0, mainapp::IconAlignment::Left);
  c.SetToolTip(IDC_RM_SHOW_HINT, ToolText(2040));
  mainapp::ButtonLook flat;
  flat.border = false;
  // Open and Lock get a hover icon and a disabled icon above their text, and no border.
  for (const auto& [id, hover, disabled] : {std::tuple{IDC_RM_MOUNT, 150, 152}, std::tuple{IDC_RM_UNMOUNT, 153, 155}}) {
    c.SetIcons(id, hover, hover, disabled, mainapp::IconAlignment::Above);
    c.SetButtonLook(id, flat);
  }
  mainapp::StaticLook blue;
  blue.colour = 0xFF8040;  // RGB(0x40, 0x80, 0xFF)
  blue.hasColour = true;
  c.SetLook(IDC_RM_BACKUP_INFO, blue);
  c.Show(IDC_RM_HINT_LABEL, false);
  c.Show(IDC_RM_HINT, false);
  // The backup and the box list stay from the last showing; the first one
  // starts with the newest backup of the default folder.
  if (!m_rescue.backupPath().empty()) {
    showBackup();
  } else if (!m_defaultFolder.empty()) {
    // When FindNewestBackupFile finds nothing, the page starts without a backup.
    const std::u16string newest = FindNewestBackupFile(m_defaultFolder);
    if (!newest.empty()) LoadBackup(newest);
  }
  showList();
  c.SetFocus(IDC_RM_PASSWORD);
}

// A negative code from m_rescue ends quietly, and any other non-zero code shows message 2008. Only
// 0 shows the backup, focuses the password and redraws the list.
void CRescueMountDlg::LoadBackup(const std::u16string& path) {
  const int rc = m_rescue.LoadBackup(path);
  if (rc < 0) return;
  if (rc != 0) {
    message(2008, MB_ICONERROR);
    return;
  }
  showBackup();
  controls().SetFocus(IDC_RM_PASSWORD);
  showList();
}

void CRescueMountDlg::showBackup() {
  auto& c = controls();
  const BackupRecord& record = m_rescue.backup();
  c.SetText(IDC_RM_BACKUP_PATH, m_rescue.backupPath());
  // U16Length bounds the hint to at most TOKEN_HINT_UNITS - 1 units of the record's array.
  const std::u16string hint(record.hint, text::U16Length(record.hint, TOKEN_HINT_UNITS - 1));
  c.SetText(IDC_RM_HINT, hint);
  c.Show(IDC_RM_SHOW_HINT, !hint.empty());
  // backupTime is a 64-bit FILETIME split into its two halves. The date line appears only when a
  // serial is present and both conversions to local time succeed; otherwise it is hidden.
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(record.backupTime);
  ft.dwHighDateTime = static_cast<DWORD>(record.backupTime >> 32);
  SYSTEMTIME utc, local;
  if (record.serialLength() != 0 && FileTimeToSystemTime(&ft, &utc) &&
      SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    const std::u16string serial = text::Utf8ToUtf16(std::string(record.serial, record.serialLength()));
    c.SetText(IDC_RM_BACKUP_INFO,
              core::FormatU16(ToolText(2041).c_str(), local.wYear, local.wMonth, local.wDay, serial.c_str()));
    c.Show(IDC_RM_BACKUP_INFO, true);
  } else {
    c.Show(IDC_RM_BACKUP_INFO, false);
  }
}

// Returns the item count after the list has been redrawn.
int CRescueMountDlg::ScanBoxes() {
  m_rescue.ScanBoxes();
  showList();
  return static_cast<int>(m_rescue.items().size());
}

// Item data holds each entry's index in m_rescue.items(), so commands map a selection back to its
// item. listsMounted() is one flag for the whole list. Open is enabled only for a list of closed
// boxes and Lock only for a list of open ones, and the first entry is always selected.
void CRescueMountDlg::showList() {
  auto& c = controls();
  c.ResetContent(IDC_RM_BOXES);
  for (std::size_t i = 0; i < m_rescue.items().size(); ++i)
    c.AddString(IDC_RM_BOXES, m_rescue.items()[i].label, static_cast<int>(i));
  const bool any = !m_rescue.items().empty();
  c.Enable(IDC_RM_MOUNT, any && !m_rescue.listsMounted());
  c.Enable(IDC_RM_UNMOUNT, any && m_rescue.listsMounted());
  c.Enable(IDC_RM_BOXES, any);
  mainapp::StaticLook look;
  if (!any) {
    look.colour = kGrey;
    look.hasColour = true;
    c.SetText(IDC_RM_BOX_LABEL, ToolText(2032));
  } else {
    c.SetCurSel(IDC_RM_BOXES, 0);
    c.SetText(IDC_RM_BOX_LABEL, ToolText(m_rescue.listsMounted() ? 2034 : 2033));
  }
  c.SetLook(IDC_RM_BOX_LABEL, look);
}

// Reads the password field and asks m_rescue for the backup's master key. Each failure shows its
// own message and returns false. A wrong password also clears the field, and both an empty and a
// wrong password put focus back on it.
bool CRescueMountDlg::getKey(BYTE key[32]) {
  auto& c = controls();
  mainapp::PasswordBuffer password;
  ReadPassword(IDC_RM_PASSWORD, password);
  const BackupKeyOutcome outcome = m_rescue.GetBackupMasterKey(password.chars(), key);
  switch (outcome) {
    case BackupKeyOutcome::kOk:
      return true;
    case BackupKeyOutcome::kNoBackupPath:
      message(2009, MB_ICONEXCLAMATION);
      break;
    case BackupKeyOutcome::kFileMissing:
      message(2010, MB_ICONERROR);
      break;
    case BackupKeyOutcome::kEmptyPassword:
      message(2011, MB_ICONERROR);
      c.SetFocus(IDC_RM_PASSWORD);
      break;
    case BackupKeyOutcome::kWrongPassword:
      message(2012, MB_ICONERROR);
      c.SetText(IDC_RM_PASSWORD, u"");
      c.SetFocus(IDC_RM_PASSWORD);
      break;
    case BackupKeyOutcome::kBackupDataError:
      message(2028, MB_ICONERROR);
      break;
  }
  return false;
}

bool CRescueMountDlg::unmountSelected() {
  auto& c = controls();
  const int selected = c.GetCurSel(IDC_RM_BOXES);
  if (selected < 0) return false;
  c.SetWaitCursor(true);
  // The callback gets a drive letter, which fills both placeholders of text 2043, and returns the
  // user's Cancel, Try Again or Continue answer. Try Again is the default. The list is rescanned
  // only when the unmount is done.
  const bool done = m_rescue.Unmount(static_cast<std::size_t>(c.GetItemData(IDC_RM_BOXES, selected)), [&](char letter) {
    return c.MessageBox(core::FormatU16(ToolText(2043).c_str(), letter, letter), u"Message",
                        MB_CANCELTRYCONTINUE | MB_ICONEXCLAMATION | MB_DEFBUTTON2, true);
  });
  c.SetWaitCursor(false);
  if (done) ScanBoxes();
  return done;
}

std::vector<int> CRescueMountDlg::PasswordCommands() const { return {IDC_RM_MOUNT, IDC_RM_DECRYPT}; }

void CRescueMountDlg::OnCommand(int id) {
  auto& c = controls();
  switch (id) {
    case IDC_RM_BROWSE_BACKUP: {
      const std::u16string chosen = m_chooser ? m_chooser(0, m_defaultFolder) : std::u16string();
      if (!chosen.empty()) LoadBackup(chosen);
      break;
    }
    case IDC_RM_SHOW_HINT: {
      const bool show = !c.IsVisible(IDC_RM_HINT);
      c.Show(IDC_RM_HINT_LABEL, show);
      c.Show(IDC_RM_HINT, show);
      c.SetFocus(IDC_RM_PASSWORD);
      break;
    }
    // Checks run in order: a selection, a list of closed boxes, an index in range, the container
    // on disk, and only then the password.
    case IDC_RM_MOUNT: {
      const int selected = c.GetCurSel(IDC_RM_BOXES);
      if (selected < 0 || m_rescue.listsMounted()) break;
      const std::size_t item = static_cast<std::size_t>(c.GetItemData(IDC_RM_BOXES, selected));
      if (item >= m_rescue.items().size()) break;
      std::error_code ec;
      if (!std::filesystem::exists(hostOf(m_rescue.items()[item].containerPath), ec)) {
        message(2027, MB_ICONERROR);
        break;
      }
      // Here getKey only proves that the password opens the backup. The key is wiped at once, and
      // Mount is given the password read again, not the key.
      SecretBytes<32> key;
      if (!getKey(key.data())) break;
      key.wipe();
      c.SetWaitCursor(true);
      mainapp::PasswordBuffer password;
      ReadPassword(IDC_RM_PASSWORD, password);
      char letter = 0;
      const RescueMountOutcome outcome = m_rescue.Mount(item, password.chars(), &letter);
      c.SetWaitCursor(false);
      if (outcome == RescueMountOutcome::kContainerMissing) {
        message(2027, MB_ICONERROR);
      } else if (outcome == RescueMountOutcome::kUnmatchedKey) {
        message(2029, MB_ICONERROR);
      } else if (outcome == RescueMountOutcome::kOpened) {
        // The drive letter becomes a root such as "E:\" for both the message and the drive opener.
        const std::u16string root{static_cast<char16_t>(letter), u':', u'\\'};
        c.MessageBox(core::FormatU16(ToolText(2030).c_str(), root.c_str()), u"", MB_ICONINFORMATION, true);
        if (m_openDrive) m_openDrive(root);
      } else if (outcome == RescueMountOutcome::kOpenFailed) {
        message(2031, MB_ICONERROR);
      }
      // The list is redrawn after every outcome, since a mount changes which button applies.
      showList();
      break;
    }
    case IDC_RM_UNMOUNT:
      unmountSelected();
      break;
    case IDC_RM_BROWSE_SOURCE: {
      const std::u16string chosen = m_chooser ? m_chooser(1, m_defaultFolder) : std::u16string();
      if (!chosen.empty()) c.SetText(IDC_RM_SOURCE, chosen);
      break;
    }
    case IDC_RM_BROWSE_DESTINATION: {
      const std::u16string chosen = m_chooser ? m_chooser(2, m_defaultFolder) : std::u16string();
      if (!chosen.empty()) c.SetText(IDC_RM_DESTINATION, chosen);
      break;
    }
    case IDC_RM_DECRYPT: {
      const std::u16string source = c.GetText(IDC_RM_SOURCE);
      const std::u16string destination = c.GetText(IDC_RM_DESTINATION);
      // Both paths must be filled before any password check.
      if (source.empty() || destination.empty()) {
        message(2061, MB_ICONEXCLAMATION);
        break;
      }
      c.SetWaitCursor(true);
      SecretBytes<32> key;
      // The password is checked under a wait cursor. The progress window then takes its own copy
      // of the key, and the local key is wiped right after that copy exists.
      const bool haveKey = getKey(key.data());
      c.SetWaitCursor(false);
      if (!haveKey) break;
      CDecryptProgressDlg progress(key.data(), source, destination);
      key.wipe();
      // Without a runner, the progress dialog is built and dropped without being shown.
      if (m_run) m_run(progress);
      break;
    }
    case IDCANCEL:
      // Leaving the page first offers to lock the open box.
      if (m_rescue.listsMounted() && !unmountSelected()) break;
      c.EndDialog(IDCANCEL);
      break;
    case IDOK:
      break;  // Enter does nothing here
    default:
      break;
  }
}

}  // namespace lockvane::advtool
