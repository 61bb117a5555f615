#pragma once
// CTemporaryMountDlg (template 1400): picks a key backup file and asks the
// running main program, over its console pipe, to unlock with it for now.
// The main program asks for the backup's password itself.
#include <functional>
#include <string>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

class CTemporaryMountDlg : public lockvane::mainapp::DialogLogic {
 public:
  // `defaultFolder`: the data folder whose newest backup is preselected.
  explicit CTemporaryMountDlg(std::u16string defaultFolder);

  // The open-file dialog of the browse button (the view supplies it): the
  // chosen path, or empty when the user cancels.
  void SetFileChooser(std::function<std::u16string(const std::u16string& folder)> chooser) {
    m_chooser = std::move(chooser);
  }

  void OnCommand(int id) override;
  // Whether OK got the request to the main program.
  bool sent() const { return m_sent; }

 protected:
  void OnInitDialog() override;

 private:
  void ShowBackupInfo(const std::u16string& path);

  std::u16string m_defaultFolder;
  std::function<std::u16string(const std::u16string&)> m_chooser;
  bool m_sent = false;
};

}  // namespace lockvane::advtool
