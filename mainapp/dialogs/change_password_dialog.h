#pragma once
// CChangePasswordDlg (template 1300): the new master password, typed twice,
// a new hint, and whether a backup file follows. OK hands them to the main
// window, which changes the key and answers through ShowResult; the dialog
// ends there. The typed password never outlives the OK that read it.
#include <functional>

#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/shell/run_beside.h"

namespace lockvane::mainapp {

class CChangePasswordDlg : public DialogLogic {
 public:
  // The main window's part of OK (WM_CHANGE_PASSWORD_DONE): changes the key
  // to the password and hint, writes a backup when `backup` is 1, and says
  // whether the key was changed. Runs on the dialog's thread; what waits on
  // the disk goes through `beside`, the windows answering meanwhile and
  // this dialog's buttons doing nothing.
  using ChangeHandler =
      std::function<bool(const char* password, const char16_t* hint, int backup, const shell::RunBeside& beside)>;

  explicit CChangePasswordDlg(ChangeHandler change = {});
  ~CChangePasswordDlg() override;

  void OnCommand(int id) override;
  // Reports the change (3053 or 3054) and ends the dialog with IDOK.
  void ShowResult(bool ok);

  int backupFlag() const { return m_backup; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnOk();
  void ClearSecrets();

  ChangeHandler m_change;
  int m_backup = 0;
  bool m_changing = false;
  PasswordBuffer m_password;
  char16_t m_hint[33] = {};
};

}  // namespace lockvane::mainapp
