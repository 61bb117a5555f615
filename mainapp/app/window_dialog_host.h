#pragma once
// The shell's dialog host over a window backend (in-process windows, or the
// desktop process's): the password, phone-code, set-up, create, warning and
// delete prompts, the options window with the dialogs it opens, the relock
// reminder, About and the phone app's window run as dialog sessions for any
// calling thread; the folder browser runs inside the asking dialog's
// session; the tips, the notification pop-up and the update check are
// modeless windows made once, shown and hidden until the program ends.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mainapp/app/window_backend.h"
#include "mainapp/dialogs/check_update_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/shell_dialogs.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"

struct TokenInfo;

namespace lockvane::mainapp {

// What the host's folder browsers list and what its update check asks;
// tests give their own. The update check's post and chooseFolder are the
// host's.
struct DialogHostServices {
  FolderBrowserServices folders = FolderBrowserServices::Defaults();
  UpdateServices update = UpdateServices::Defaults();
};

class WindowDialogHost : public shell::DialogHost {
 public:
  using Services = DialogHostServices;

  // `mainWindow` receives the welcome window's two links and the options
  // window's questions as posted messages.
  WindowDialogHost(std::shared_ptr<WindowBackend> backend, HWND mainWindow, Services services = {});
  ~WindowDialogHost() override;
  WindowDialogHost(const WindowDialogHost&) = delete;
  WindowDialogHost& operator=(const WindowDialogHost&) = delete;

  void SetMainWindow(HWND mainWindow) { m_main = mainWindow; }

  shell::DialogResult RunDialog(const shell::DialogRequest& request) override;
  void EndDialog(shell::DialogKind kind, int result) override;
  void ActivateDialog(shell::DialogKind kind) override;
  // Ends every open session with IDCANCEL (the program is asked to end).
  void EndAll() override;
  void SetCreateBoxChoices(const shell::CreateBoxChoices& choices) override;

  // The tips and the pop-up: UI thread (the shell's own).
  void ShowTip(shell::TipKind kind, int x, int y) override;
  void HideTip(shell::TipKind kind) override;
  bool IsTipVisible(shell::TipKind kind) override;
  std::pair<int, int> TipSize(shell::TipKind kind) override;
  void MoveTip(shell::TipKind kind, int x, int y) override;
  shell::ControlRect WorkArea() override;
  // Any thread.
  void AddNotification(const std::u16string& text) override;
  void OpenUpdateCheck() override;
  // Main (UI) thread: the options window's password result.
  void ConfigPasswordChecked(int result) override;
  // Destroys the modeless windows (UI thread, before the program's end).
  void DestroyPopups();

  // Main (UI) thread: a backup of the token under its own password into the
  // default folder, reported by message boxes (after a password change).
  void ExportBackupSilently(const TokenInfo& token, const shell::RunBeside& beside);

  // The open window of a kind, the innermost when one runs inside another
  // (UI thread; tests), or nullptr.
  HostWindow* OpenWindow(shell::DialogKind kind);
  // The modeless windows once made (UI thread; tests), or nullptr.
  HostWindow* TipWindow(shell::TipKind kind);
  HostWindow* NotificationWindow() { return m_notify.window.get(); }
  // The texts the notification pop-up holds now, oldest first (UI thread; tests).
  std::vector<std::u16string> NotificationTexts();
  HostWindow* UpdateWindow() { return m_update.window.get(); }

 protected:
  WindowBackend& backend() { return *m_backend; }

 private:
  struct Session {
    HostWindow* window = nullptr;
    bool endRequested = false;
  };
  struct Popup {
    std::unique_ptr<DialogLogic> logic;
    std::unique_ptr<HostWindow> window;
  };
  int runSession(shell::DialogKind kind, DialogLogic& logic);
  // The folder browser as a modal window of the kind's session.
  bool chooseFolder(shell::DialogKind kind, const std::u16string& title, const std::u16string& prompt,
                    std::u16string* folder);
  // Opened at `start` (a folder of the console user's or a drive path; empty: none).
  bool chooseFolder(shell::DialogKind kind, const std::u16string& title, const std::u16string& prompt,
                    const std::u16string& start, std::u16string* folder);
  Popup& tip(shell::TipKind kind);
  void makePopup(Popup& popup, std::unique_ptr<DialogLogic> logic);
  // The options window hides while a dialog it opened runs. The count
  // changes on the asking thread and the window follows it on the UI
  // thread, so a show posted late never undoes a later hide.
  void hideOptionsFor(shell::DialogKind kind, bool hide);
  void applyOptionsVisibility();
  void onUi(std::function<void()> work);

  std::shared_ptr<WindowBackend> m_backend;
  HWND m_main;
  Services m_services;
  std::map<shell::TipKind, Popup> m_tips;
  Popup m_notify;
  Popup m_update;
  std::mutex m_lock;
  CConfigDlg* m_config = nullptr;  // the options window's logic while it runs
  int m_optionsHiddenFor = 0;      // dialogs of the options window that run
  // The open sessions of each kind, outermost first: the set-up's welcome
  // window runs inside the set-up's session.
  std::map<shell::DialogKind, std::vector<std::shared_ptr<Session>>> m_sessions;
  CVDiskCreateDlg m_create;
};

}  // namespace lockvane::mainapp
