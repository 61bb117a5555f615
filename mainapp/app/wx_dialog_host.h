#pragma once
// The shell's dialog host on the window layer: the password, phone-code,
// set-up, create, warning and delete prompts, the options window with the
// dialogs it opens, the relock reminder, About and the phone app's window run
// as their dialogs in real windows (a dialog session on the UI thread for
// any calling thread); the tips, the notification pop-up and the update
// check are modeless windows made once and shown and hidden.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mainapp/dialogs/shell_dialogs.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"
#include "mainapp/views/logic_dialog_view.h"

struct TokenInfo;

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
  // Main (UI) thread: the options window's password result.
  void ConfigPasswordChecked(int result) override;

  // Main (UI) thread: a backup of the token under its own password into the
  // default folder, reported by message boxes (after a password change).
  void ExportBackupSilently(const TokenInfo& token);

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
  // The options window hides while a dialog it opened runs.
  void hideOptionsFor(shell::DialogKind kind, bool hide);

  HWND m_main;
  std::map<shell::TipKind, Popup> m_tips;
  Popup m_notify;
  Popup m_update;
  std::mutex m_lock;
  CConfigDlg* m_config = nullptr;  // the options window's logic while it runs
  // The open sessions of each kind, outermost first: the set-up's welcome
  // window runs inside the set-up's session.
  std::map<shell::DialogKind, std::vector<Session*>> m_sessions;
  CVDiskCreateDlg m_create;
};

}  // namespace lockvane::mainapp
