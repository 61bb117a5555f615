/*
 * Runs the first-use dialog of a key. LoadKeyToken reads the token record and decides between the
 * fresh form and the existing form, and UpdateTexts lays out that form. OK runs OnSetupOk, which
 * checks or sets the password, binds the token to the PC and writes a first backup. Every call to
 * the key, the settings or the disk goes through KeySetupServices and runs inside Beside, which
 * keeps the windows answering while OnCommand ignores clicks. Copies of the password in local
 * buffers and in m_record are wiped as soon as their comparison or write is done.
 */
#include "mainapp/dialogs/key_setup_dialog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>

#include "core/records/backup_file.h"
#include "core/records/pc_settings.h"
#include "core/system/system_utils.h"
#include "core/records/token_store.h"
#include "core/system/volume_services.h"
#include "mainapp/dialogs/program_folder.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/asuser/as_user.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

constexpr std::uint32_t kRed = 0x000000FF;

// The password field is compared whole, as the record stores it.
bool SamePassword(const char* typed, const char* stored) {
  // strncmp stops at the first NUL or after TOKEN_PASSWORD_SIZE characters, so the two are equal
  // when they agree up to the terminator or over that whole length.
  return std::strncmp(typed, stored, TOKEN_PASSWORD_SIZE) == 0;
}

}  // namespace

KeySetupServices KeySetupServices::Defaults() {
  KeySetupServices s;
  s.readTokenRecord = ReadTokenRecord;
  s.setFirstKeyPassword = SetFirstKeyPassword;
  s.bindTokenToPc = BindTokenToPc;
  s.programFolder = ProgramFolder;
  s.createFolder = MakeFolder;
  s.writeBackup = WriteBackupFileFromKeyInFolder;
  // A folder the user picked: written with their rights, and theirs.
  s.writeChosenBackup = [](const char16_t* folder, PendlinkContext* context, std::u16string* written) {
    asuser::Account account;
    // With no console account the lambda returns 0, the same value a failed write gives, so
    // WriteFirstBackup reports the export as failed.
    return asuser::ConsoleAccount(&account) ? WriteBackupFileFromKeyInFolderAs(account, folder, context, written) : 0;
  };
  return s;
}

CLockvane3InitialDlg::CLockvane3InitialDlg(KeySetupServices services)
    : DialogLogic(IDD_KEY_SETUP), m_services(std::move(services)) {}

bool CLockvane3InitialDlg::LoadKeyToken(PendlinkContext* context) {
  m_context = context;
  BYTE raw[TOKEN_RECORD_SIZE] = {};
  const int read = m_services.readTokenRecord(context, raw);
  m_record = TokenRecord::Parse(raw);
  OPENSSL_cleanse(raw, sizeof raw);
  // A record with neither a password nor a hint counts as fresh. The password bytes are wiped
  // right after, because only their length was needed here.
  m_fresh = m_record.passwordLength() == 0 && m_record.hintLength() == 0 ? 1 : 0;
  OPENSSL_cleanse(m_record.password, sizeof m_record.password);
  return read != 0;
}

void CLockvane3InitialDlg::OnInitDialog() {
  DialogControls& c = controls();
  // 32 characters per field leaves room for the terminator in the 33-character hint buffer that
  // SetUpFreshKey reads into.
  c.LimitText(IDC_SETUP_PASSWORD, 32);
  c.LimitText(IDC_SETUP_CONFIRM, 32);
  c.LimitText(IDC_SETUP_HINT, 32);
  UpdateTexts();
  c.SetText(IDC_SETUP_HINT_BUTTON, u"");
  c.SetIcons(IDC_SETUP_HINT_BUTTON, IDI_HINT, 0, 0, IconAlignment::Left);
  c.SetButtonLook(IDC_SETUP_HINT_BUTTON, ButtonLook{.hoverBackShade = 20});
  c.SetToolTip(IDC_SETUP_HINT_BUTTON, Text(IDS_SHOW_HINT));
  StaticLook red;
  red.colour = kRed;
  red.hasColour = true;
  c.SetLook(IDC_SETUP_MARK1, red);
  c.SetLook(IDC_SETUP_MARK2, red);
  // The foreground timer fires every 500 ms, and OnTimer moves focus to the password field
  // whenever BringToFrontOnTimer returns true.
  c.SetTimer(kForegroundTimer, 500);
}

void CLockvane3InitialDlg::UpdateTexts() {
  DialogControls& c = controls();
  const bool isFresh = fresh();
  c.SetCaption(Text(IDS_SETUP_CAPTION));
  c.SetText(IDC_SETUP_NOTICE, Text(isFresh ? IDS_SETUP_FRESH_NOTICE : IDS_SETUP_EXISTING_NOTICE));
  c.SetText(IDC_SETUP_LABEL1, Text(isFresh ? IDS_NEW_PASSWORD_LABEL : IDS_PASSWORD_LABEL));
  c.SetText(IDC_SETUP_LABEL2, Text(isFresh ? IDS_CONFIRM_LABEL : IDS_HINT_LABEL));
  c.SetText(IDC_SETUP_MARK1, kRequiredMark);
  c.SetText(IDC_SETUP_MARK2, kRequiredMark);
  c.SetPasswordChar(IDC_SETUP_PASSWORD, u'*');
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  if (isFresh) {
    c.SetText(IDC_SETUP_LABEL3, Text(IDS_NEW_HINT_LABEL));
    c.SetPasswordChar(IDC_SETUP_CONFIRM, u'*');
    c.SetReadOnly(IDC_SETUP_CONFIRM, false);
    c.Show(IDC_SETUP_LABEL2, true);
    c.Show(IDC_SETUP_CONFIRM, true);
    c.Show(IDC_SETUP_LABEL3, true);
    c.Show(IDC_SETUP_HINT, true);
    c.Show(IDC_SETUP_MARK1, true);
    c.Show(IDC_SETUP_MARK2, true);
    c.Show(IDC_SETUP_HINT_BUTTON, false);
    return;
  }
  // The second row holds the token's hint, read-only, until "?" shows it.
  c.SetPasswordChar(IDC_SETUP_CONFIRM, 0);
  c.SetReadOnly(IDC_SETUP_CONFIRM, true);
  c.SetText(IDC_SETUP_CONFIRM, std::u16string_view(m_record.hint, m_record.hintLength()));
  c.Show(IDC_SETUP_LABEL2, false);
  c.Show(IDC_SETUP_CONFIRM, false);
  c.Show(IDC_SETUP_LABEL3, false);
  c.Show(IDC_SETUP_HINT, false);
  c.Show(IDC_SETUP_MARK1, false);
  c.Show(IDC_SETUP_MARK2, false);
  // The "?" button shows only when the token has a hint to reveal.
  c.Show(IDC_SETUP_HINT_BUTTON, m_record.hintLength() > 0);
}

void CLockvane3InitialDlg::OnCommand(int id) {
  // The key and the disk are being written, with the windows answering
  // meanwhile: the set-up ends only once that is done.
  if (m_writing) return;
  switch (id) {
    case IDOK:
      OnSetupOk();
      break;
    case IDCANCEL:
      // Cancel empties the password fields before the window ends.
      ClearPasswordEdits();
      controls().EndDialog(IDCANCEL);
      break;
    case IDC_SETUP_HINT_BUTTON:
      OnHintToggle();
      break;
    default:
      break;
  }
}

void CLockvane3InitialDlg::OnTimer(int id) {
  if (BringToFrontOnTimer(id)) controls().SetFocus(IDC_SETUP_PASSWORD);
}

void CLockvane3InitialDlg::OnHintToggle() {
  DialogControls& c = controls();
  // The hint label's visibility decides the toggle, so the hint row flips between hidden and
  // shown.
  const bool show = !c.IsVisible(IDC_SETUP_LABEL2);
  c.Show(IDC_SETUP_LABEL2, show);
  c.Show(IDC_SETUP_CONFIRM, show);
  c.SetFocus(IDC_SETUP_PASSWORD);
}

void CLockvane3InitialDlg::ClearPasswordEdits() {
  controls().SetText(IDC_SETUP_PASSWORD, u"");
  // On an existing key the second field holds the token's hint, not a typed password, so it is
  // left as it is.
  if (fresh()) controls().SetText(IDC_SETUP_CONFIRM, u"");
}

// The disk's (and the key's) part of the set-up, beside the windows.
template <class Work>
auto CLockvane3InitialDlg::Beside(Work work) -> decltype(work()) {
  // result starts default-constructed and is overwritten by the work. m_writing stays true for the
  // whole run, so OnCommand drops OK, Cancel and the hint button in the meantime.
  decltype(work()) result{};
  m_writing = true;
  controls().RunBesideWindows([&] { result = work(); });
  m_writing = false;
  return result;
}

void CLockvane3InitialDlg::OnSetupOk() {
  DialogControls& c = controls();
  c.SetWaitCursor(true);
  PasswordBuffer password;
  ReadPassword(IDC_SETUP_PASSWORD, password);
  bool goOn = false;
  if (fresh()) {
    goOn = SetUpFreshKey(password);
  } else {
    // Only 1 goes on. 0 keeps the dialog open for another try, and -1 means CheckExistingPassword
    // has already ended it.
    goOn = CheckExistingPassword(password) == 1;
  }
  password.wipe();
  if (!goOn) {
    c.SetWaitCursor(false);
    return;
  }
  ClearPasswordEdits();
  // The record is marked as a key and bound to this PC. A nonzero result from bindTokenToPc ends
  // the dialog with IDCANCEL and shows no message.
  m_record.type = TOKEN_TYPE_KEY;
  if (Beside([&] { return m_services.bindTokenToPc(&m_record); }) != 0) {
    c.SetWaitCursor(false);
    c.EndDialog(IDCANCEL);
    return;
  }
  // The dialog ends with IDOK whether or not a backup was written, and the welcome window runs
  // only after that.
  WriteFirstBackup();
  c.SetWaitCursor(false);
  c.EndDialog(IDOK);
  if (m_services.showWelcome) m_services.showWelcome();
}

bool CLockvane3InitialDlg::SetUpFreshKey(const PasswordBuffer& password) {
  DialogControls& c = controls();
  PasswordBuffer confirmation;
  ReadPassword(IDC_SETUP_CONFIRM, confirmation);
  // An empty first field never matches, even when the confirmation is empty too.
  const bool matches = password.chars()[0] != 0 && SamePassword(password.chars(), confirmation.chars());
  confirmation.wipe();
  if (!matches) {
    c.MessageBox(Text(IDS_INCORRECT_PASSWORD), kMessageCaption, MB_ICONERROR, true);
    ClearPasswordEdits();
    c.SetFocus(IDC_SETUP_PASSWORD);
    return false;
  }
  char16_t hint[33];
  ReadField(IDC_SETUP_HINT, hint, 33);
  BYTE raw[TOKEN_RECORD_SIZE] = {};
  // The key is read again just before its password is set, and a failed read ends the set-up with
  // IDCANCEL.
  const int read = Beside([&] { return m_services.readTokenRecord(m_context, raw); });
  if (read != 0) m_record = TokenRecord::Parse(raw);
  OPENSSL_cleanse(raw, sizeof raw);
  OPENSSL_cleanse(m_record.password, sizeof m_record.password);
  if (read == 0) {
    ClearPasswordEdits();
    c.MessageBox(Text(IDS_KEY_READ_ERROR), kMessageCaption, MB_ICONERROR, true);
    c.EndDialog(IDCANCEL);
    return false;
  }
  // A return of 0 from setFirstKeyPassword means the password and hint were not stored, and the
  // dialog then ends with IDCANCEL.
  if (Beside([&] { return m_services.setFirstKeyPassword(m_context, password.chars(), hint); }) == 0) {
    ClearPasswordEdits();
    c.MessageBox(Text(IDS_KEY_UPDATE_ERROR), kMessageCaption, MB_ICONERROR, true);
    c.EndDialog(IDCANCEL);
    return false;
  }
  return true;
}

int CLockvane3InitialDlg::CheckExistingPassword(const PasswordBuffer& password) {
  DialogControls& c = controls();
  BYTE raw[TOKEN_RECORD_SIZE] = {};
  const int read = Beside([&] { return m_services.readTokenRecord(m_context, raw); });
  if (read != 0) m_record = TokenRecord::Parse(raw);
  OPENSSL_cleanse(raw, sizeof raw);
  if (read == 0) {
    OPENSSL_cleanse(m_record.password, sizeof m_record.password);
    ClearPasswordEdits();
    c.MessageBox(Text(IDS_KEY_READ_ERROR), kMessageCaption, MB_ICONERROR, true);
    c.EndDialog(IDCANCEL);
    return -1;
  }
  // The record's copy of the password is needed for this comparison only.
  const bool same = SamePassword(password.chars(), m_record.password);
  OPENSSL_cleanse(m_record.password, sizeof m_record.password);
  if (!same) {
    c.MessageBox(Text(IDS_VERIFICATION_FAILED), kMessageCaption, MB_ICONERROR, true);
    c.SetText(IDC_SETUP_PASSWORD, u"");
    c.SetFocus(IDC_SETUP_PASSWORD);
    return 0;
  }
  return 1;
}

bool CLockvane3InitialDlg::WriteFirstBackup() {
  DialogControls& c = controls();
  // programFolder ends in a separator, so Data becomes its subfolder. A createFolder result of 0
  // or EEXIST sends the backup there through writeBackup.
  std::u16string folder = m_services.programFolder() + u"Data";
  const int made = Beside([&] { return m_services.createFolder(folder); });
  auto write = m_services.writeBackup;
  // Any other error turns to the user: first a notice, then the folder chooser. With no chooser
  // set, or when the user cancels, no backup is written and false returns.
  if (made != 0 && made != EEXIST) {
    c.MessageBox(Text(IDS_BACKUP_NOTICE), kMessageCaption, MB_ICONINFORMATION, true);
    std::u16string chosen;
    if (!m_services.chooseFolder || !m_services.chooseFolder(Text(IDS_FOLDERS), Text(IDS_SELECT_BACKUP_FOLDER), &chosen))
      return false;
    folder = chosen;
    // A chosen folder is written with writeChosenBackup when it is set, and otherwise with the
    // same writeBackup used for the Data folder.
    if (m_services.writeChosenBackup) write = m_services.writeChosenBackup;
  }
  std::u16string written;
  if (Beside([&] { return write(folder.c_str(), m_context, &written); }) == 0) {
    c.MessageBox(Text(IDS_BACKUP_EXPORT_FAILED), kMessageCaption, MB_ICONERROR, true);
    return false;
  }
  return true;
}

// The password fields are also cleared when the window is destroyed, however it closed.
void CLockvane3InitialDlg::OnDestroy() { ClearPasswordEdits(); }

}  // namespace lockvane::mainapp
