#pragma once
// CPasswordDlg (template 1100): asks for the master password at plug-in, for
// the password that confirms an advanced option or a delete, and for the
// password of a backup file. It can show the password hint. It checks
// nothing but that a password was typed; the caller checks it.
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

class CPasswordDlg : public DialogLogic {
 public:
  CPasswordDlg();

  // Before the dialog opens: the hint, at most 32 units (longer is cut).
  // An empty hint hides the hint button.
  void SetHint(const char16_t* hint);

  void OnCommand(int id) override;
  void OnTimer(int id) override;

  // After IDOK: the typed password (1 to 32 bytes and a NUL). The edit was
  // cleared when it was read; the caller copies the password and wipes it.
  const char* password() const { return m_password.chars(); }
  void WipePassword() { m_password.wipe(); }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnPasswordOk();
  void OnHintToggle();

  char16_t m_hint[33];
  PasswordBuffer m_password;
};

}  // namespace lockvane::mainapp
