#pragma once
// The shell's dialog host on the window layer: the password, phone-code,
// set-up, create, warning and delete prompts run as their dialogs in real
// windows (a dialog session on the UI thread for any calling thread). The
// options, backup, about and other windows of the console are not part of
// this program yet: asking for one ends at once with IDCANCEL.
#include <map>
#include <mutex>
#include <vector>

#include "mainapp/dialogs/shell_dialogs.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"

namespace lockvane::mainapp {

class LogicDialogView;

class WxDialogHost final : public shell::DialogHost {
 public:
  // `mainWindow` receives the welcome window's two links as posted
  // messages (show the console, the phone app's page).
  explicit WxDialogHost(HWND mainWindow = nullptr) : m_main(mainWindow) {}
  void SetMainWindow(HWND mainWindow) { m_main = mainWindow; }

  shell::DialogResult RunDialog(const shell::DialogRequest& request) override;
  void EndDialog(shell::DialogKind kind, int result) override;
  void ActivateDialog(shell::DialogKind kind) override;
  // Ends every open session with IDCANCEL (the program is asked to end).
  void EndAll();
  void SetCreateBoxChoices(const shell::CreateBoxChoices& choices) override;

  // The tip windows are not built: nothing shows.
  void ShowTip(shell::TipKind, int, int) override {}
  void HideTip(shell::TipKind) override {}
  bool IsTipVisible(shell::TipKind) override { return false; }
  std::pair<int, int> TipSize(shell::TipKind) override { return {0, 0}; }

  // The pop-up window is not built: notices go to the trace.
  void AddNotification(const std::u16string& text) override;
  void OpenUpdateCheck() override {}
  void ConfigPasswordChecked(int) override {}

  // The open window of a kind, the innermost when one runs inside another
  // (UI thread; tests), or nullptr.
  LogicDialogView* OpenView(shell::DialogKind kind);

 private:
  struct Session {
    LogicDialogView* view = nullptr;
    bool endRequested = false;
  };
  int runSession(shell::DialogKind kind, DialogLogic& logic);

  HWND m_main;
  std::mutex m_lock;
  // The open sessions of each kind, outermost first: the set-up's welcome
  // window runs inside the set-up's session.
  std::map<shell::DialogKind, std::vector<Session*>> m_sessions;
  CVDiskCreateDlg m_create;
};

}  // namespace lockvane::mainapp
