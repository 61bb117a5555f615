#pragma once
// The shell's dialog host when the windows are the desktop process's: the
// password, phone-code, set-up, create, warning and delete prompts run as
// their dialogs on the desktop, as a dialog session for any calling thread;
// their logic stays in the root program. The other windows of the console
// are not part of this program yet: asking for one ends at once with
// IDCANCEL.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mainapp/desktop/remote_desktop.h"
#include "mainapp/dialogs/shell_dialogs.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"

namespace lockvane::mainapp {

class RemoteDialogHost final : public shell::DialogHost {
 public:
  RemoteDialogHost(RemoteDesktop& desktop, HWND mainWindow) : m_desktop(desktop), m_main(mainWindow) {}
  void SetMainWindow(HWND mainWindow) { m_main = mainWindow; }

  shell::DialogResult RunDialog(const shell::DialogRequest& request) override;
  void EndDialog(shell::DialogKind kind, int result) override;
  void ActivateDialog(shell::DialogKind kind) override;
  void EndAll();
  void SetCreateBoxChoices(const shell::CreateBoxChoices& choices) override;

  void ShowTip(shell::TipKind, int, int) override {}
  void HideTip(shell::TipKind) override {}
  bool IsTipVisible(shell::TipKind) override { return false; }
  std::pair<int, int> TipSize(shell::TipKind) override { return {0, 0}; }
  void AddNotification(const std::u16string& text) override;
  void OpenUpdateCheck() override {}
  void ConfigPasswordChecked(int) override {}

  // The open dialog session of a kind, the innermost first (UI thread;
  // tests): its number in the desktop proxy, 0 when none is open.
  unsigned OpenSession(shell::DialogKind kind);

 private:
  struct Session {
    DialogLogic* logic = nullptr;
    bool endRequested = false;
  };
  int runSession(shell::DialogKind kind, DialogLogic& logic);

  RemoteDesktop& m_desktop;
  HWND m_main;
  std::mutex m_lock;
  std::map<shell::DialogKind, std::vector<std::shared_ptr<Session>>> m_sessions;
  CVDiskCreateDlg m_create;
};

}  // namespace lockvane::mainapp
