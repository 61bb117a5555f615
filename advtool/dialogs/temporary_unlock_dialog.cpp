/*
 * Drives the emergency unlock page. On open it preselects the newest backup in the default folder,
 * and Browse puts in a chosen file instead. Each time a path is set, ShowBackupInfo reads that
 * backup and shows its local date and serial. OK sends the path in the edit with
 * SendTemporaryUnlockFor, keeps whether that worked for sent(), and closes either way.
 */
#include "advtool/dialogs/temporary_unlock_dialog.h"

#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/logic/console_client.h"
#include "advtool/logic/key_jobs.h"
#include "advtool/logic/tool_paths.h"
#include "advtool/strings/advtool_strings.h"
#include "core/records/backup_file.h"
#include "core/system/wide_format.h"
#include "platform/clock/win32_time.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

CTemporaryMountDlg::CTemporaryMountDlg(std::u16string defaultFolder)
    : DialogLogic(IDD_TEMPORARY_UNLOCK), m_defaultFolder(std::move(defaultFolder)) {}

void CTemporaryMountDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2042));
  c.SetText(IDC_TU_BROWSE, u"...");
  mainapp::StaticLook look;
  look.colour = 0xFF8040;  // RGB(0x40, 0x80, 0xFF)
  look.hasColour = true;
  c.SetLook(IDC_TU_BACKUP_INFO, look);
  // An empty default folder skips the search, and finding no backup leaves the path blank and the
  // info line hidden, as the template starts it.
  if (!m_defaultFolder.empty()) {
    const std::u16string newest = FindNewestBackupFile(m_defaultFolder);
    if (!newest.empty()) {
      c.SetText(IDC_TU_BACKUP_PATH, newest);
      ShowBackupInfo(newest);
    }
  }
  c.SetFocus(IDOK);
}

void CTemporaryMountDlg::ShowBackupInfo(const std::u16string& path) {
  auto& c = controls();
  BackupRecord record;
  if (ReadToolBackupFile(path, &record) != 0) return;  // no message, nothing shown
  FILETIME ft;
  // The 64-bit backupTime is split into FILETIME halves, low 32 bits then high: 0x01DB000012345678
  // gives low 0x12345678 and high 0x01DB0000.
  ft.dwLowDateTime = static_cast<DWORD>(record.backupTime);
  ft.dwHighDateTime = static_cast<DWORD>(record.backupTime >> 32);
  SYSTEMTIME utc, local;
  // An empty serial, or a time that cannot become local time, hides the line rather than showing
  // part of it.
  if (record.serialLength() == 0 || !FileTimeToSystemTime(&ft, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    c.Show(IDC_TU_BACKUP_INFO, false);
    return;
  }
  // Only serialLength() bytes are taken, so the serial need not end in a NUL.
  const std::u16string serial = text::Utf8ToUtf16(std::string(record.serial, record.serialLength()));
  c.SetText(IDC_TU_BACKUP_INFO, core::FormatU16(ToolText(2041).c_str(), local.wYear, local.wMonth, local.wDay,
                                                 serial.c_str()));
  c.Show(IDC_TU_BACKUP_INFO, true);
}

void CTemporaryMountDlg::OnCommand(int id) {
  auto& c = controls();
  if (id == IDC_TU_BROWSE) {
    // Without a chooser, Browse does nothing, the same as a cancelled choice.
    const std::u16string chosen = m_chooser ? m_chooser(m_defaultFolder) : std::u16string();
    if (chosen.empty()) return;
    c.SetText(IDC_TU_BACKUP_PATH, chosen);
    ShowBackupInfo(chosen);
  } else if (id == IDOK) {
    // Closes whatever came of it; the main program does the asking. It
    // reads what it is sent with the tool's (root's) rights, so it is sent a
    // private copy of what the person at the screen may read.
    m_sent = SendTemporaryUnlockFor(c.GetText(IDC_TU_BACKUP_PATH));
    c.EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    c.EndDialog(IDCANCEL);
  }
}

}  // namespace lockvane::advtool
