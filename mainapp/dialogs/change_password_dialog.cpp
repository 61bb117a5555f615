/*
 * Runs the change-password dialog. OnOk reads the new password twice into PasswordBuffers, checks
 * that they match, reads the hint and backup choice and empties the edits. It then calls the
 * ChangeHandler with a RunBeside that keeps the windows answering, while m_changing makes
 * OnCommand ignore the buttons. ClearSecrets wipes the password and hint buffers before reading,
 * on both exits of OnOk, on cancel, on destroy and in the destructor.
 */
#include "mainapp/dialogs/change_password_dialog.h"

#include <cstring>

#include <openssl/crypto.h>

#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {
constexpr std::uint32_t kMarkRed = 0x000000FF;  // RGB(255, 0, 0)
}

CChangePasswordDlg::CChangePasswordDlg(ChangeHandler change)
    : DialogLogic(IDD_CHANGE_PASSWORD), m_change(std::move(change)) {}

CChangePasswordDlg::~CChangePasswordDlg() { ClearSecrets(); }

void CChangePasswordDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_CHANGE_PASSWORD_CAPTION));
  c.SetText(IDC_CHANGE_GROUP, Text(IDS_RESET_PASSWORD_GROUP));
  c.SetText(IDC_CHANGE_NEW_LABEL, Text(IDS_NEW_PASSWORD_LABEL));
  c.SetText(IDC_CHANGE_CONFIRM_LABEL, Text(IDS_CONFIRM_LABEL));
  c.SetText(IDC_CHANGE_HINT_LABEL, Text(IDS_NEW_HINT_LABEL));
  c.SetText(IDC_CHANGE_BACKUP_CHECK, Text(IDS_CREATE_BACKUP_FILE));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  StaticLook red;
  red.colour = kMarkRed;
  red.hasColour = true;
  for (int mark : {IDC_CHANGE_NEW_MARK, IDC_CHANGE_CONFIRM_MARK}) {
    c.SetText(mark, u"*");
    c.SetLook(mark, red);
  }
  // A backup is offered by default.
  c.SetCheck(IDC_CHANGE_BACKUP_CHECK, true);
  c.LimitText(IDC_CHANGE_NEW_EDIT, 32);
  c.LimitText(IDC_CHANGE_CONFIRM_EDIT, 32);
  c.LimitText(IDC_CHANGE_HINT_EDIT, 32);
  c.SetFocus(IDC_CHANGE_NEW_EDIT);
}

void CChangePasswordDlg::OnCommand(int id) {
  if (m_changing) return;  // OK's change is under way: it ends the dialog
  if (id == IDOK) {
    OnOk();
  } else if (id == IDCANCEL) {
    ClearSecrets();
    controls().SetText(IDC_CHANGE_NEW_EDIT, u"");
    controls().SetText(IDC_CHANGE_CONFIRM_EDIT, u"");
    controls().EndDialog(IDCANCEL);
  }
}

void CChangePasswordDlg::OnOk() {
  DialogControls& c = controls();
  // Secrets from an earlier OK are wiped before the new values are read.
  c.SetWaitCursor(true);
  ClearSecrets();
  PasswordBuffer confirm;
  ReadPassword(IDC_CHANGE_NEW_EDIT, m_password);
  ReadPassword(IDC_CHANGE_CONFIRM_EDIT, confirm);
  // Both entries must be non-empty and of equal length before CRYPTO_memcmp compares them in
  // constant time; confirm is wiped right after, whatever the result.
  const std::size_t length = std::strlen(m_password.chars());
  const bool match = length != 0 && length == std::strlen(confirm.chars()) &&
                     CRYPTO_memcmp(m_password.chars(), confirm.chars(), length) == 0;
  confirm.wipe();
  if (!match) {
    ClearSecrets();
    c.SetWaitCursor(false);
    c.MessageBox(Text(IDS_INCORRECT_PASSWORD), kMessageCaption, MB_ICONERROR, true);
    c.SetText(IDC_CHANGE_NEW_EDIT, u"");
    c.SetText(IDC_CHANGE_CONFIRM_EDIT, u"");
    c.SetFocus(IDC_CHANGE_NEW_EDIT);
    return;
  }
  // 33 units: the 32-character edit limit plus the terminator.
  ReadField(IDC_CHANGE_HINT_EDIT, m_hint, 33);
  m_backup = c.GetCheck(IDC_CHANGE_BACKUP_CHECK) ? 1 : 0;
  // The edits hold the password no longer than needed.
  c.SetText(IDC_CHANGE_NEW_EDIT, u"");
  c.SetText(IDC_CHANGE_CONFIRM_EDIT, u"");
  m_changing = true;
  // A missing handler counts as a failed change, and ShowResult still ends the dialog.
  const bool changed =
      m_change && m_change(m_password.chars(), m_hint, m_backup,
                           [this](const std::function<void()>& work) { controls().RunBesideWindows(work); });
  m_changing = false;
  ClearSecrets();
  c.SetWaitCursor(false);
  ShowResult(changed);
}

void CChangePasswordDlg::ShowResult(bool ok) {
  DialogControls& c = controls();
  // Both outcomes use the information icon and end with IDOK; only the text tells success from
  // failure.
  c.MessageBox(Text(ok ? IDS_PASSWORD_CHANGED : IDS_PASSWORD_CHANGE_FAILED), kMessageCaption, MB_ICONINFORMATION,
               true);
  c.EndDialog(IDOK);
}

void CChangePasswordDlg::ClearSecrets() {
  m_password.wipe();
  // OPENSSL_cleanse, unlike a plain memset, is not removed by the optimizer, so the hint bytes are
  // really overwritten.
  OPENSSL_cleanse(m_hint, sizeof m_hint);
}

void CChangePasswordDlg::OnDestroy() {
  controls().SetText(IDC_CHANGE_NEW_EDIT, u"");
  controls().SetText(IDC_CHANGE_CONFIRM_EDIT, u"");
  ClearSecrets();
}

}  // namespace lockvane::mainapp
