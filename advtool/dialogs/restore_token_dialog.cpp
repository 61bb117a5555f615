/*
 * Runs the restore page. A loaded key backup is kept in m_record, and the one attached blank key
 * is kept current through m_context. OK passes both, with the typed password, to
 * RestoreBackupOntoKey and shows the outcome. m_busy stops RefreshKeyList while a restore runs,
 * and m_done tells the caller each time OK or Cancel finishes, whatever came of it.
 */
#include "advtool/dialogs/restore_token_dialog.h"

#include "advtool/dialogs/templates/restore_token_dialog.h"
#include "advtool/logic/key_jobs.h"
#include "advtool/logic/tool_paths.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/strings/advtool_strings.h"
#include "core/records/backup_file.h"
#include "core/system/wide_format.h"
#include "platform/clock/win32_time.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

CRestoreTokenDlg::CRestoreTokenDlg(std::u16string defaultFolder)
    : DialogLogic(IDD_RESTORE_TOKEN), m_defaultFolder(std::move(defaultFolder)) {}

// Frees the last key list context and wipes the kept record.
CRestoreTokenDlg::~CRestoreTokenDlg() {
  FreeKeyListContext(m_context);
  m_record.wipe();
}

// Ends the page from outside, only while it is still bound to a window.
void CRestoreTokenDlg::End() {
  if (bound()) controls().EndDialog(IDCANCEL);
}

void CRestoreTokenDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2016));
  c.SetText(IDC_RT_BROWSE, u"...");
  c.SetIcons(IDC_RT_SHOW_HINT, 159, 159, 0, mainapp::IconAlignment::Left);
  c.SetToolTip(IDC_RT_SHOW_HINT, ToolText(2040));
  mainapp::StaticLook blue;
  blue.colour = 0xFF8040;  // RGB(0x40, 0x80, 0xFF)
  blue.hasColour = true;
  c.SetLook(IDC_RT_BACKUP_INFO, blue);
  if (!m_defaultFolder.empty()) {
    const std::u16string newest = FindNewestBackupFile(m_defaultFolder);
    if (!newest.empty()) LoadBackup(newest);
  }
  RefreshKeyList();
}

// A read failure shows message 2008 and keeps any earlier record and m_loaded unchanged. On
// success, the new record replaces the kept one.
void CRestoreTokenDlg::LoadBackup(const std::u16string& path) {
  auto& c = controls();
  BackupRecord record;
  if (ReadToolBackupFile(path, &record) != 0) {
    c.MessageBox(ToolText(2008), u"Message", MB_ICONERROR, true);
    return;
  }
  m_record = record;
  m_loaded = true;
  record.wipe();
  // What is shown comes from the kept record; the read copy is wiped.
  c.SetText(IDC_RT_BACKUP_PATH, path);
  const std::u16string hint(m_record.hint, text::U16Length(m_record.hint, TOKEN_HINT_UNITS - 1));
  c.SetText(IDC_RT_HINT, hint);
  c.Show(IDC_RT_SHOW_HINT, !hint.empty());
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(m_record.backupTime);
  ft.dwHighDateTime = static_cast<DWORD>(m_record.backupTime >> 32);
  SYSTEMTIME utc, local;
  // The date needs a serial and both time conversions. Otherwise the info line is hidden, and
  // whatever text it held before stays unseen.
  const bool dated = m_record.serialLength() != 0 && FileTimeToSystemTime(&ft, &utc) &&
                     SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  if (dated) {
    const std::u16string serial = text::Utf8ToUtf16(std::string(m_record.serial, m_record.serialLength()));
    c.SetText(IDC_RT_BACKUP_INFO,
              core::FormatU16(ToolText(2041).c_str(), local.wYear, local.wMonth, local.wDay, serial.c_str()));
  }
  c.Show(IDC_RT_BACKUP_INFO, dated);
  c.SetFocus(IDC_RT_PASSWORD);
}

// m_context is kept only when exactly one blank key is attached. It is then the handle OK writes
// through, with that key made current. Zero or several keys free it, so m_context is null, OK and
// the list are disabled, and the label turns grey.
int CRestoreTokenDlg::RefreshKeyList() {
  if (m_busy) return -1;
  auto& c = controls();
  c.SetWaitCursor(true);
  c.ResetContent(IDC_RT_KEYS);
  FreeKeyListContext(m_context);
  m_context = nullptr;
  DWORD indexes[32];
  const int count = ListFactoryKeys(&m_context, indexes, 32, LIST_BLANK_KEYS);
  mainapp::StaticLook look;
  if (count == 1) {
    QM_SetCurrentDrive(m_context, indexes[0]);
    c.AddString(IDC_RT_KEYS, text::Utf8ToUtf16(KeySerial(m_context)), static_cast<int>(indexes[0]));
    c.SetCurSel(IDC_RT_KEYS, 0);
    c.SetText(IDC_RT_KEY_LABEL, ToolText(2005));
  } else {
    // Only the one blank key is ever written to.
    FreeKeyListContext(m_context);
    m_context = nullptr;
    look.colour = 0x646464;
    look.hasColour = true;
    c.SetText(IDC_RT_KEY_LABEL, ToolText(2006));
  }
  c.SetLook(IDC_RT_KEY_LABEL, look);
  c.Enable(IDOK, count == 1);
  c.Enable(IDC_RT_KEYS, count == 1);
  c.SetWaitCursor(false);
  return count;
}

void CRestoreTokenDlg::OnCommand(int id) {
  auto& c = controls();
  if (id == IDC_RT_BROWSE) {
    const std::u16string chosen = m_chooser ? m_chooser(m_defaultFolder) : std::u16string();
    if (!chosen.empty()) LoadBackup(chosen);
  } else if (id == IDC_RT_SHOW_HINT) {
    const bool show = !c.IsVisible(IDC_RT_HINT);
    c.Show(IDC_RT_HINT_LABEL, show);
    c.Show(IDC_RT_HINT, show);
    c.SetFocus(IDC_RT_PASSWORD);
  } else if (id == IDOK) {
    // Enter is refused while OK is disabled, that is, unless exactly one blank key was listed.
    if (!c.IsEnabled(IDOK)) return;
    m_busy = true;
    c.SetWaitCursor(true);
    mainapp::PasswordBuffer password;
    ReadPassword(IDC_RT_PASSWORD, password);
    // The key the list shows: no other is written to, even when more came since.
    const int selected = c.GetCurSel(IDC_RT_KEYS);
    PendlinkContext* key = nullptr;
    // With no context or no selection, the key stays null, and RestoreBackupOntoKey gets no key to
    // write to.
    if (m_context != nullptr && selected >= 0) {
      QM_SetCurrentDrive(m_context, static_cast<DWORD>(c.GetItemData(IDC_RT_KEYS, selected)));
      key = m_context;
    }
    // The path comes from the shown field. The record is passed only once a backup has loaded;
    // before that, null is passed.
    const RestoreOutcome outcome =
        RestoreBackupOntoKey(c.GetText(IDC_RT_BACKUP_PATH), m_loaded ? &m_record : nullptr, password.chars(), key);
    password.wipe();
    c.SetWaitCursor(false);
    struct Shown {
      RestoreOutcome outcome;
      int text;
      unsigned type;
    };
    // Maps each outcome to its message text and icon. An outcome missing from the table shows no
    // message.
    static constexpr Shown kShown[] = {
        {RestoreOutcome::kNoBackupPath, 2009, MB_ICONEXCLAMATION}, {RestoreOutcome::kFileMissing, 2010, MB_ICONERROR},
        {RestoreOutcome::kEmptyPassword, 2011, MB_ICONERROR},      {RestoreOutcome::kWrongPassword, 2012, MB_ICONERROR},
        {RestoreOutcome::kWriteFailed, 2013, MB_ICONERROR},
        {RestoreOutcome::kDone, 2014, MB_ICONINFORMATION},
    };
    for (const Shown& s : kShown)
      if (s.outcome == outcome) c.MessageBox(ToolText(s.text), u"Message", s.type, true);
    if (outcome == RestoreOutcome::kWrongPassword) c.SetText(IDC_RT_PASSWORD, u"");
    if (outcome == RestoreOutcome::kWrongPassword || outcome == RestoreOutcome::kEmptyPassword)
      c.SetFocus(IDC_RT_PASSWORD);
    m_busy = false;
    // m_done runs after every OK, before the dialog can end. Only kDone closes the page, so other
    // outcomes leave it open for another try.
    if (m_done) m_done();
    if (outcome == RestoreOutcome::kDone) c.EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    if (m_done) m_done();
    c.EndDialog(IDCANCEL);
  }
}

}  // namespace lockvane::advtool
