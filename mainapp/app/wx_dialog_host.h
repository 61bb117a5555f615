#pragma once
// The shell's dialog host on the window layer: the password, phone-code,
// set-up, create, warning, delete, About and phone-app windows run as their
// dialogs in real windows (a dialog session on the UI thread for any calling
// thread); the tips and the notification pop-up are modeless windows made
// once and shown and hidden. The options, backup and other windows of the
// console are not part of this program yet: asking for one ends at once
// with IDCANCEL.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mainapp/dialogs/shell_dialogs.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"
#include "mainapp/views/logic_dialog_view.h"

namespace lockvane::mainapp {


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

  // The tips and the pop-up: UI thread (the shell's own).
  void ShowTip(shell::TipKind kind, int x, int y) override;
  void HideTip(shell::TipKind kind) override;
  bool IsTipVisible(shell::TipKind kind) override;
  std::pair<int, int> TipSize(shell::TipKind kind) override;
  void AddNotification(const std::u16string& text) override;
  // Destroys the modeless windows (UI thread, before the program's end).
  void DestroyPopups();
  ~WxDialogHost() override;
  void OpenUpdateCheck() override;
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

  struct Popup {
    std::unique_ptr<DialogLogic> logic;
    std::unique_ptr<LogicDialogView> view;
  };
  // The tip of a kind, made on first use.
  Popup& tip(shell::TipKind kind);

  HWND m_main;
  std::map<shell::TipKind, Popup> m_tips;
  Popup m_notify;
  Popup m_update;
  std::mutex m_lock;
  // The open sessions of each kind, outermost first: the set-up's welcome
  // window runs inside the set-up's session.
  std::map<shell::DialogKind, std::vector<Session*>> m_sessions;
  CVDiskCreateDlg m_create;
};

}  // namespace lockvane::mainapp
