#pragma once
// CMakeNewTokenDlg (template 1300): backs the one key with a password up,
// then turns it into a blank key with a new master key.
#include <functional>
#include <string>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

class CMakeNewTokenDlg : public lockvane::mainapp::DialogLogic {
 public:
  explicit CMakeNewTokenDlg(std::u16string backupFolder);

  // The save-file dialog used when the backup folder is not there.
  void SetFileChooser(std::function<std::u16string()> chooser) { m_chooser = std::move(chooser); }

  void OnCommand(int id) override;
  // The number of keys with a password attached, -1 while OK is handled.
  int RefreshKeyList();

 protected:
  void OnInitDialog() override;

 private:
  std::u16string m_backupFolder;
  std::function<std::u16string()> m_chooser;
  bool m_busy = false;
};

}  // namespace lockvane::advtool
