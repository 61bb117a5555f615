#pragma once
// CBackupTokenDlg (template 1600): writes a backup file of the unlocked
// token. By default one OK writes it into the program's "Data" folder under
// the token's own password and hint; under "Advanced" a backup password of
// its own protects it. ExportSilently writes one without the window, right
// after the master password was changed.
//
// A file is written only under the name the dialog showed: a new name is
// claimed atomically; a name that exists (or was taken meanwhile) is
// replaced only after the user agreed to overwrite it.
#include <functional>
#include <string>

#include "core/keys/token_info.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/shell/run_beside.h"
#include "platform/clock/win32_time.h"

namespace lockvane::mainapp {

struct BackupServices {
  // The program's folder, ending in a separator.
  std::function<std::u16string()> programFolder;
  // 0 when the folder was made, EEXIST when it is there already, else the error.
  std::function<int(const std::u16string&)> createFolder;
  // The folder browser of the console user's folders (title, prompt,
  // starting folder or empty): false when the user cancelled. Without one
  // the browse button is disabled and only the default folder serves.
  std::function<bool(const std::u16string& title, const std::u16string& prompt, const std::u16string& start,
                     std::u16string* chosen)>
      chooseFolder;
  std::function<bool(const std::u16string& path)> fileExists;
  // 1 when written; 0 when not, with `replace` false and the name taken
  // meanwhile: -1.
  std::function<int(const std::u16string& path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                    const char* backupPassword, bool replace)>
      write;
  std::function<void(const std::u16string& line)> userLog;
  std::function<SYSTEMTIME()> today;

  static BackupServices Defaults();
};

// Message boxes of the silent export (owned by the foreground window).
using BackupMessageBox = std::function<int(const std::u16string& text, const std::u16string& caption, unsigned type)>;

class CBackupTokenDlg : public DialogLogic {
 public:
  explicit CBackupTokenDlg(BackupServices services = BackupServices::Defaults());
  ~CBackupTokenDlg() override;

  // Set before the dialog runs; the token stays the caller's.
  void SetToken(const TokenInfo* token) { m_token = token; }

  void OnCommand(int id) override;

  // Writes a backup of the token under its own password and hint into the
  // default folder (or one the user chooses when that cannot be made), and
  // reports by message boxes. The disk's part runs through `beside`. True
  // when written.
  bool ExportSilently(const BackupMessageBox& messageBox, const shell::RunBeside& beside = {});

  const std::u16string& fileName() const { return m_fileName; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  // The default folder, made when missing; false when it cannot be made.
  bool PrepareDefaultFolder();
  // The first free name of today in `folder` into the file-name member.
  void BuildFileName(const std::u16string& folder);
  void ShowAdvanced(bool advanced);
  void ApplyMasterPasswordMode();
  void OnBrowse();
  void OnOk();
  // m_services.write, run beside the windows (see OnOk).
  int WriteBeside(const std::u16string& path, const char16_t* hint, BOOL useMaster, const char* password, bool replace);
  void ClearPasswordEdits();

  BackupServices m_services;
  const TokenInfo* m_token = nullptr;
  int m_fullHeight = 0;
  int m_compactHeight = 0;
  std::u16string m_defaultFolder;
  std::u16string m_fileName;
  bool m_writing = false;
};

}  // namespace lockvane::mainapp
