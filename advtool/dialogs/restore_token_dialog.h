#pragma once
// CRestoreTokenDlg (template 1100): writes a key backup onto the one blank
// key attached, after checking the backup's password.
#include <functional>
#include <string>

#include "core/records/backup_record.h"
#include "platform/pendlink/pendlink.h"
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

class CRestoreTokenDlg : public lockvane::mainapp::DialogLogic {
 public:
  explicit CRestoreTokenDlg(std::u16string defaultFolder);
  ~CRestoreTokenDlg() override;

  void SetFileChooser(std::function<std::u16string(const std::u16string& folder)> chooser) {
    m_chooser = std::move(chooser);
  }
  // Told when the page ends (the main window closes in update-official mode).
  void SetOnDone(std::function<void()> done) { m_done = std::move(done); }

  void OnCommand(int id) override;
  // Ends the page, when it is up, without telling anyone.
  void End();
  // The number of blank keys attached, -1 while OK is being handled.
  int RefreshKeyList();

 protected:
  void OnInitDialog() override;

 private:
  void LoadBackup(const std::u16string& path);

  std::u16string m_defaultFolder;
  std::function<std::u16string(const std::u16string&)> m_chooser;
  std::function<void()> m_done;
  bool m_busy = false;
  // The listing's context while it lists exactly one blank key (its drive
  // is the combo box's item), and the backup loaded last.
  PendlinkContext* m_context = nullptr;
  BackupRecord m_record;
  bool m_loaded = false;
};

}  // namespace lockvane::advtool
