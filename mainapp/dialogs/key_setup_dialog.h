#pragma once
// CLockvane3InitialDlg (template 2000): first use of a key still in factory
// state. On a fresh key the user sets the master password (typed twice) and
// may give a hint; on a key that already has a password (set on another PC)
// the user types it. Either way OK binds the token to this PC, writes a
// first backup file and shows the welcome window. Cancel changes nothing.
#include <functional>
#include <string>

#include "core/keys/token_record.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "platform/pendlink/pendlink.h"

namespace lockvane::mainapp {

// What the set-up does outside its window. The defaults are the key, the
// settings and the file system of the program; tests replace them.
struct KeySetupServices {
  std::function<int(PendlinkContext*, BYTE*)> readTokenRecord;
  std::function<int(PendlinkContext*, const char*, const char16_t*)> setFirstKeyPassword;
  std::function<DWORD(const TokenRecord*)> bindTokenToPc;
  // The program's folder, ending in a separator.
  std::function<std::u16string()> programFolder;
  // 0 when the folder was made, EEXIST when it is there already, else the error.
  std::function<int(const std::u16string&)> createFolder;
  // Writes the key's backup under the first free name of today; 1 on success.
  std::function<int(const char16_t*, PendlinkContext*, std::u16string*)> writeBackup;
  // Into a folder the user picked (with their rights); writeBackup when unset.
  std::function<int(const char16_t*, PendlinkContext*, std::u16string*)> writeChosenBackup;
  // The folder browser: false when the user cancelled.
  std::function<bool(const std::u16string& title, const std::u16string& prompt, std::u16string* folder)> chooseFolder;
  // Runs the welcome window modally; called after the dialog ended with IDOK.
  std::function<void()> showWelcome;

  static KeySetupServices Defaults();
};

class CLockvane3InitialDlg : public DialogLogic {
 public:
  explicit CLockvane3InitialDlg(KeySetupServices services = KeySetupServices::Defaults());

  // Before the dialog opens: the key's open context (owned by the caller,
  // open for the dialog's life). Reads its token record; false when that
  // failed (the dialog then reports the failure at OK).
  bool LoadKeyToken(PendlinkContext* context);

  // Texts and controls of the current form.
  void UpdateTexts();
  // The first backup file; false when none was written.
  bool WriteFirstBackup();

  void OnCommand(int id) override;
  void OnTimer(int id) override;

  bool fresh() const { return m_fresh != 0; }
  const TokenRecord& record() const { return m_record; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnSetupOk();
  // False with the dialog ended when the set-up cannot go on.
  bool SetUpFreshKey(const PasswordBuffer& password);
  // 1 when the typed password is the key's, 0 when not (dialog stays), -1
  // when the dialog ended.
  int CheckExistingPassword(const PasswordBuffer& password);
  void OnHintToggle();
  void ClearPasswordEdits();
  template <class Work>
  auto Beside(Work work) -> decltype(work());

  KeySetupServices m_services;
  int m_fresh = 0;
  PendlinkContext* m_context = nullptr;
  TokenRecord m_record;
  bool m_writing = false;
};

}  // namespace lockvane::mainapp
