/*
 * Drives the backup dialog and its windowless export, with every disk step going through
 * BackupServices so each can be replaced; Defaults wires them to the platform. OnInitDialog starts
 * compact, makes the program's Data folder and has BuildFileName pick the first free dated name
 * for the path edit. OnOk checks the path and, outside master-password mode, that both passwords
 * match. It then writes through WriteBeside while m_writing makes OnCommand ignore clicks, and a
 * -1 result leads to an overwrite question and one replacing write. ExportSilently repeats the
 * folder and name steps without a window.
 */
#include "mainapp/dialogs/backup_dialog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <openssl/crypto.h>

#include "core/records/backup_file.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "mainapp/dialogs/program_folder.h"
#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/asuser/as_user.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/win32/errors.h"

namespace lockvane::mainapp {

namespace {

constexpr std::uint32_t kMarkRed = 0x000000FF;  // RGB(255, 0, 0)
// Shown in the two password edits in master-password mode; never read.
constexpr char16_t kPlaceholder[] = u"fakepassword";
// The longest run of "(n)" names tried.
constexpr int kMaxNumberedNames = 9999;

// A Windows-form folder ("D:\...") takes a backslash, a host folder a slash.
std::u16string InFolder(const std::u16string& folder, const std::u16string& name) {
  // Example: "D:\Backups" gets a backslash and gives D:\Backups\name, "/home/u" gives
  // /home/u/name, a folder already ending in either separator gets none, and an empty folder
  // yields the bare name.
  std::u16string path = folder;
  const bool windowsForm = path.size() >= 2 && path[1] == u':';
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += windowsForm ? u'\\' : u'/';
  return path + name;
}

// Paths in the data folder are checked directly with symlink_status, so a dangling link still
// counts as present; any other path is inspected as the console user. A path with no host form, or
// no console account, reports the file absent.
bool HostFileExists(const std::u16string& path) {
  const std::filesystem::path host = lockvane::core::NormalHostPath(path);
  if (host.empty()) return false;
  if (InDataFolder(path)) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(host, ec));
  }
  lockvane::asuser::Account account;
  lockvane::asuser::Entry entry;
  return lockvane::asuser::ConsoleAccount(&account) &&
         lockvane::asuser::Inspect(account, host.string(), &entry) == lockvane::asuser::Result::kOk;
}

// Maps the write to the three results BackupServices::write promises: 1 written, -1 only when
// replace was false and the failure was ERROR_FILE_EXISTS, otherwise 0. GetLastError is read
// straight after the failed write, so nothing that could reset it may go in between.
int WriteAt(const std::u16string& path, const TokenInfo& token, const char16_t* hint, BOOL own, const char* password,
            bool replace) {
  int written = 0;
  if (InDataFolder(path)) {
    written = WriteBackupFileAt(path.c_str(), token, hint, own, password, replace);
  } else {
    lockvane::asuser::Account account;
    if (!lockvane::asuser::ConsoleAccount(&account)) return 0;
    written = WriteBackupFileAtAs(account, path.c_str(), token, hint, own, password, replace);
  }
  if (written == 1) return 1;
  return !replace && GetLastError() == ERROR_FILE_EXISTS ? -1 : 0;
}

SYSTEMTIME LocalToday() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

}  // namespace

// chooseFolder is left empty here, so a dialog built from Defaults alone has its browse button
// disabled.
BackupServices BackupServices::Defaults() {
  BackupServices s;
  s.programFolder = ProgramFolder;
  s.createFolder = MakeFolder;
  s.fileExists = HostFileExists;
  s.write = WriteAt;
  // The line goes in as the argument of "%s", not as the format, so a path containing % is logged
  // literally.
  s.userLog = [](const std::u16string& line) { WriteUserLog(nullptr, u"%s", line.c_str()); };
  s.today = LocalToday;
  return s;
}

CBackupTokenDlg::CBackupTokenDlg(BackupServices services) : DialogLogic(IDD_BACKUP), m_services(std::move(services)) {}

CBackupTokenDlg::~CBackupTokenDlg() = default;

bool CBackupTokenDlg::PrepareDefaultFolder() {
  const std::u16string program = m_services.programFolder ? m_services.programFolder() : std::u16string();
  if (program.empty()) return false;
  const std::u16string folder = program + u"Data";
  const int made = m_services.createFolder(folder);
  if (made != 0 && made != EEXIST) return false;
  m_defaultFolder = folder;
  return true;
}

// m_fileName is cleared first, so a missing token, a serial BackupFileName rejects, or no free
// candidate leaves the edit empty and OnOk refuses to write. The serial is read up to its first
// NUL and never beyond sizeof - 1 bytes.
void CBackupTokenDlg::BuildFileName(const std::u16string& folder) {
  m_fileName.clear();
  if (m_token == nullptr) return;
  const std::u16string serial = lockvane::text::Utf8ToUtf16(
      std::string(m_token->deviceSerial, strnlen(m_token->deviceSerial, sizeof m_token->deviceSerial - 1)));
  const SYSTEMTIME today = m_services.today();
  // Candidates n = 0 to 9999 are tried in order and the first absent one wins; e.g. with names 0
  // and 1 taken, n = 2 is used.
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::u16string name = BackupFileName(serial, today, n);
    if (name.empty()) return;  // a serial that would leave the folder
    const std::u16string path = InFolder(folder, name);
    if (!m_services.fileExists(path)) {
      m_fileName = path;
      break;
    }
  }
  // The edit is touched only when a window is bound, which lets ExportSilently call this without
  // one.
  if (bound()) controls().SetText(IDC_BACKUP_PATH_EDIT, m_fileName);
}

void CBackupTokenDlg::OnInitDialog() {
  DialogControls& c = controls();
  // The compact height ends 10 units below the path group's bottom edge; e.g. a group at y 20 with
  // height 50 gives 80.
  m_fullHeight = BackupDialogTemplate().height;
  const ControlBox group = c.GetControlBox(IDC_BACKUP_PATH_GROUP);
  m_compactHeight = group.y + group.height + 10;

  c.SetCaption(Text(IDS_BACKUP_CAPTION));
  c.SetText(IDC_BACKUP_PATH_GROUP, Text(IDS_BACKUP_PATH_GROUP));
  c.SetText(IDC_BACKUP_PASSWORD_GROUP, Text(IDS_BACKUP_PASSWORD_GROUP));
  c.SetText(IDC_BACKUP_PASSWORD_LABEL, Text(IDS_BACKUP_PASSWORD_LABEL));
  c.SetText(IDC_BACKUP_CONFIRM_LABEL, Text(IDS_BACKUP_CONFIRM_LABEL));
  c.SetText(IDC_BACKUP_HINT_LABEL, Text(IDS_BACKUP_HINT_LABEL));
  c.SetText(IDC_BACKUP_ADVANCED, Text(IDS_ADVANCED));
  c.SetText(IDC_BACKUP_USE_MASTER, Text(IDS_USE_MASTER_PASSWORD));
  c.SetText(IDC_BACKUP_BROWSE, u"...");
  // Without a folder browser the default folder is the only choice.
  c.Enable(IDC_BACKUP_BROWSE, static_cast<bool>(m_services.chooseFolder));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  StaticLook red;
  red.colour = kMarkRed;
  red.hasColour = true;
  for (int mark : {IDC_BACKUP_PASSWORD_MARK, IDC_BACKUP_CONFIRM_MARK}) {
    c.SetText(mark, u"*");
    c.SetLook(mark, red);
  }
  // Each edit takes 32 characters; the 33-unit hint buffer in OnOk leaves room for the terminator.
  c.LimitText(IDC_BACKUP_PASSWORD_EDIT, 32);
  c.LimitText(IDC_BACKUP_CONFIRM_EDIT, 32);
  c.LimitText(IDC_BACKUP_HINT_EDIT, 32);
  c.SetFocus(IDC_BACKUP_PASSWORD_EDIT);
  // Starting compact and in master-password mode means a plain OK writes under the token's own
  // password and hint.
  c.SetCheck(IDC_BACKUP_ADVANCED, false);
  ShowAdvanced(false);
  c.SetCheck(IDC_BACKUP_USE_MASTER, true);
  ApplyMasterPasswordMode();
  if (PrepareDefaultFolder()) BuildFileName(m_defaultFolder);
}

// The password group is out of sight in the compact dialog; its controls
// are hidden too, so that the keyboard never reaches them there.
void CBackupTokenDlg::ShowAdvanced(bool advanced) {
  DialogControls& c = controls();
  c.SetClientHeight(advanced ? m_fullHeight : m_compactHeight);
  for (int id : {IDC_BACKUP_PASSWORD_GROUP, IDC_BACKUP_USE_MASTER, IDC_BACKUP_PASSWORD_LABEL, IDC_BACKUP_PASSWORD_EDIT,
                 IDC_BACKUP_PASSWORD_MARK, IDC_BACKUP_CONFIRM_LABEL, IDC_BACKUP_CONFIRM_EDIT, IDC_BACKUP_CONFIRM_MARK,
                 IDC_BACKUP_HINT_LABEL, IDC_BACKUP_HINT_EDIT})
    c.Show(id, advanced);
  // Focus moves to OK so it does not stay on a password control that was just hidden.
  if (!advanced) c.SetFocus(IDOK);
}

void CBackupTokenDlg::ApplyMasterPasswordMode() {
  DialogControls& c = controls();
  // Master mode shows the placeholder read-only in both password edits and the token's hint,
  // bounded to TOKEN_HINT_UNITS units. Leaving it empties all three edits so a new password and
  // hint must be typed.
  if (c.GetCheck(IDC_BACKUP_USE_MASTER)) {
    c.SetText(IDC_BACKUP_PASSWORD_EDIT, kPlaceholder);
    c.SetText(IDC_BACKUP_CONFIRM_EDIT, kPlaceholder);
    c.SetReadOnly(IDC_BACKUP_PASSWORD_EDIT, true);
    c.SetReadOnly(IDC_BACKUP_CONFIRM_EDIT, true);
    const char16_t* hint = m_token != nullptr ? m_token->hint : u"";
    c.SetText(IDC_BACKUP_HINT_EDIT,
              std::u16string(hint, m_token != nullptr ? lockvane::text::U16Length(hint, TOKEN_HINT_UNITS) : 0));
  } else {
    c.SetText(IDC_BACKUP_PASSWORD_EDIT, u"");
    c.SetText(IDC_BACKUP_CONFIRM_EDIT, u"");
    c.SetText(IDC_BACKUP_HINT_EDIT, u"");
    c.SetReadOnly(IDC_BACKUP_PASSWORD_EDIT, false);
    c.SetReadOnly(IDC_BACKUP_CONFIRM_EDIT, false);
    c.SetFocus(IDC_BACKUP_PASSWORD_EDIT);
  }
}

void CBackupTokenDlg::OnCommand(int id) {
  // The backup is being written, with the windows answering meanwhile: the
  // dialog ends only once that is done.
  if (m_writing) return;
  switch (id) {
    case IDC_BACKUP_BROWSE: OnBrowse(); return;
    case IDC_BACKUP_ADVANCED: ShowAdvanced(controls().GetCheck(IDC_BACKUP_ADVANCED)); return;
    case IDC_BACKUP_USE_MASTER: ApplyMasterPasswordMode(); return;
    case IDOK: OnOk(); return;
    case IDCANCEL:
      // Typed passwords are cleared before the dialog ends.
      ClearPasswordEdits();
      controls().EndDialog(IDCANCEL);
      return;
    default: return;
  }
}

void CBackupTokenDlg::OnBrowse() {
  if (!m_services.chooseFolder) return;
  std::u16string chosen;
  // The browser opens in the default folder only when that folder was made and still exists;
  // otherwise its start is empty.
  const std::u16string start = !m_defaultFolder.empty() && m_services.fileExists(m_defaultFolder) ? m_defaultFolder : u"";
  if (!m_services.chooseFolder(Text(IDS_FOLDERS), Text(IDS_SELECT_BACKUP_FOLDER), start, &chosen)) return;
  // OK with no folder selected names none: a bare file name would be no
  // place to write, so the name shown stays.
  if (chosen.empty()) return;
  BuildFileName(chosen);
}

void CBackupTokenDlg::OnOk() {
  DialogControls& c = controls();
  // The path is read back from the edit rather than from m_fileName; empty means no default folder
  // or no free name was found.
  const std::u16string path = c.GetText(IDC_BACKUP_PATH_EDIT);
  if (path.empty() || m_token == nullptr) {
    c.MessageBox(Text(IDS_CHOOSE_BACKUP_PATH), kMessageCaption, MB_ICONWARNING, true);
    return;
  }
  bool replace = false;
  // An existing file needs the user's yes; replace then lets the write overwrite it.
  if (m_services.fileExists(path)) {
    if (c.MessageBox(Text(IDS_OVERWRITE_BACKUP), kMessageCaption, MB_ICONQUESTION | MB_YESNO, true) != IDYES) return;
    replace = true;
  }
  const BOOL useMaster = c.GetCheck(IDC_BACKUP_USE_MASTER) ? TRUE : FALSE;
  PasswordBuffer password;
  if (!useMaster) {
    PasswordBuffer confirm;
    ReadPassword(IDC_BACKUP_PASSWORD_EDIT, password);
    ReadPassword(IDC_BACKUP_CONFIRM_EDIT, confirm);
    // Both entries must be non-empty and of equal length before CRYPTO_memcmp compares them in
    // constant time. On a mismatch both edits are emptied and the dialog stays open.
    const std::size_t length = std::strlen(password.chars());
    const bool match = length != 0 && length == std::strlen(confirm.chars()) &&
                       CRYPTO_memcmp(password.chars(), confirm.chars(), length) == 0;
    if (!match) {
      c.MessageBox(Text(IDS_INCORRECT_PASSWORD), kMessageCaption, MB_ICONERROR, true);
      c.SetText(IDC_BACKUP_PASSWORD_EDIT, u"");
      c.SetText(IDC_BACKUP_CONFIRM_EDIT, u"");
      c.SetFocus(IDC_BACKUP_PASSWORD_EDIT);
      return;
    }
  }
  char16_t hint[33];
  ReadField(IDC_BACKUP_HINT_EDIT, hint, 33);
  c.SetWaitCursor(true);
  // In master mode no password is passed, and useMaster tells the write to use the token's own.
  int written = WriteBeside(path, hint, useMaster, useMaster ? nullptr : password.chars(), replace);
  c.SetWaitCursor(false);
  // The name was taken between the check and the write: ask as for a name
  // that existed.
  if (written == -1 &&
      c.MessageBox(Text(IDS_OVERWRITE_BACKUP), kMessageCaption, MB_ICONQUESTION | MB_YESNO, true) == IDYES) {
    c.SetWaitCursor(true);
    written = WriteBeside(path, hint, useMaster, useMaster ? nullptr : password.chars(), true);
    c.SetWaitCursor(false);
  } else if (written == -1) {
    password.wipe();
    return;
  }
  // Any other outcome ends the dialog: 1 reports success and logs the path, while 0, including a
  // failed second write, reports failure.
  password.wipe();
  ClearPasswordEdits();
  if (written == 1) {
    c.MessageBox(Text(IDS_BACKUP_EXPORTED), kMessageCaption, MB_ICONINFORMATION, true);
    if (m_services.userLog) m_services.userLog(u"User back up file on " + path);
  } else {
    c.MessageBox(Text(IDS_BACKUP_EXPORT_FAILED), kMessageCaption, MB_ICONERROR, true);
  }
  c.EndDialog(IDOK);
}

// Clicks arriving while RunBesideWindows keeps the windows answering hit OnCommand with m_writing
// true and are dropped; the flag is cleared before the result returns.
int CBackupTokenDlg::WriteBeside(const std::u16string& path, const char16_t* hint, BOOL useMaster, const char* password,
                                 bool replace) {
  // The write waits on the disk (the file is synced): the windows go on
  // answering meanwhile.
  int written = 0;
  m_writing = true;
  controls().RunBesideWindows([&] { written = m_services.write(path, *m_token, hint, useMaster, password, replace); });
  m_writing = false;
  return written;
}

// With no default name found, a notice and the folder browser (when a chooseFolder service exists)
// give a second chance. The write uses master mode with the token's own hint and never replaces.
// On -1 the name is rebuilt in the same folder, for at most three writes in all.
bool CBackupTokenDlg::ExportSilently(const BackupMessageBox& messageBox, const shell::RunBeside& beside) {
  // Without a window this object is no one else's: the disk's part may run
  // on another thread. The boxes and the browser stay on the caller's.
  shell::RunBesideOrHere(beside, [this] {
    if (PrepareDefaultFolder()) BuildFileName(m_defaultFolder);
  });
  if (m_fileName.empty()) {
    messageBox(Text(IDS_BACKUP_NOTICE), u"", MB_ICONINFORMATION);
    std::u16string chosen;
    if (m_services.chooseFolder && m_services.chooseFolder(Text(IDS_FOLDERS), Text(IDS_SELECT_BACKUP_FOLDER), u"", &chosen) &&
        !chosen.empty())
      shell::RunBesideOrHere(beside, [&] { BuildFileName(chosen); });
  }
  int written = 0;
  if (!m_fileName.empty() && m_token != nullptr) {
    shell::RunBesideOrHere(beside, [&] {
      // A name taken since it was built gets the next free one.
      for (int tries = 0; tries < 3; ++tries) {
        written = m_services.write(m_fileName, *m_token, m_token->hint, TRUE, nullptr, false);
        if (written != -1) break;
        // The folder is everything before the last separator; e.g. D:\Data\X.bak gives D:\Data.
        const std::u16string folder = m_fileName.substr(0, m_fileName.find_last_of(u"\\/"));
        BuildFileName(folder);
      }
    });
  }
  // Any result but 1, including -1 after three tries or no name at all, is reported as failure.
  if (written == 1) {
    messageBox(Text(IDS_BACKUP_EXPORTED), u"", MB_ICONINFORMATION);
    return true;
  }
  messageBox(Text(IDS_BACKUP_EXPORT_FAILED), u"", MB_ICONERROR);
  return false;
}

// In master mode the edits hold only the placeholder and are left alone; with no bound window
// there is nothing to clear.
void CBackupTokenDlg::ClearPasswordEdits() {
  if (!bound() || controls().GetCheck(IDC_BACKUP_USE_MASTER)) return;
  controls().SetText(IDC_BACKUP_PASSWORD_EDIT, u"");
  controls().SetText(IDC_BACKUP_CONFIRM_EDIT, u"");
}

void CBackupTokenDlg::OnDestroy() { ClearPasswordEdits(); }

}  // namespace lockvane::mainapp
