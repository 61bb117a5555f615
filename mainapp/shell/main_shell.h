#pragma once
// The console window's logic (the main dialog without its window): lock
// state and tray, key detection and unlock, drive refresh and list, reports,
// box commands and the dialogs it opens. It owns no window: the views behind
// ShellDeps show what it decides, and the window layer hands it every event.
// Everything here runs on the main thread unless a method says otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mainapp/shell/dialog_host.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/shell/prompter.h"
#include "mainapp/shell/shell_clock.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/shell/timer_host.h"
#include "mainapp/shell/tray_presenter.h"
#include "mainapp/shell/volume_probe.h"
#include "platform/window/message_window.h"

namespace lockvane::shell {

struct ShellDeps {
  MainView& view;
  TrayPresenter& tray;
  TimerHost& timers;
  Prompter& prompter;
  DialogHost& dialogs;
  VolumeProbe& volumes;
  ShellClock& clock;
};

// Keys the view passes on before its own handling.
enum class ShellKey { Enter, Escape, F5, Other };

class MainShellImpl;
class MainShell;

// What the console window reports, whichever process draws it.
struct MainViewEvents {
  std::function<void(int id)> command;  // buttons, the refresh link, the close box (as Hide)
  std::function<void()> listSelChange;
  std::function<void()> listDoubleClick;
  std::function<void()> letterComboChanged;
  std::function<void()> autoMountClicked;
  std::function<void(int id)> timer;
  std::function<bool(ShellKey key)> key;  // true: the key was taken
  std::function<std::optional<std::u16string>(int id)> toolTip;
  // The window moved (the window manager placed it, or the user dragged it).
  std::function<void()> moved;
};

// The console window's events handed to `shell` once it exists (the
// window's own set-up runs before); the timer is the program's to set.
MainViewEvents ForwardToShell(const std::unique_ptr<MainShell>& shell);

class MainShell {
 public:
  explicit MainShell(ShellDeps deps);
  ~MainShell();
  MainShell(const MainShell&) = delete;
  MainShell& operator=(const MainShell&) = delete;

  // OnInitDialog, once the view exists: `window` becomes g_mainHwnd (the
  // message window every thread reports to). Starts the console-pipe server
  // unless `startPipeServer` is false (tests).
  void Initialize(HWND window, bool startPipeServer = true);

  // Pulling the unlocking key locks every box from a thread of its own,
  // whatever the main thread is doing (the program calls it once).
  void StartKeyPullWatch();

  // The window procedure: every message sent or posted to g_mainHwnd
  // (WM_USER+101..120, WM_CONSOLE_COMMAND, WM_DEVICECHANGE, WM_POWERBROADCAST,
  // WM_WTSSESSION_CHANGE, WM_COMMAND with a tray command).
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // View events.
  void OnCommand(int id);  // buttons, the refresh link 1027, tray commands
  void OnListSelChange();
  void OnListDoubleClick();
  void OnLetterComboChanged();
  void OnAutoMountClicked();
  void OnTimer(int id);
  // true when the key was taken (Enter and Escape never close the window;
  // F5 refreshes and is passed on).
  bool OnKey(ShellKey key);
  // The window moved: the shown tips follow it.
  void OnMoving();
  // The tooltip of a control; nullopt for none.
  std::optional<std::u16string> ToolTipText(int controlId);
  // The notification area came (back): re-adds the icon (after the prompt
  // that runs, if one does).
  void OnTaskbarCreated();
  // A console command (code and value) as the pipe hands it from the
  // service account (the launcher's logon notice at start). Main thread.
  void DeliverConsoleCommand(DWORD code, DWORD value);

  // Called on the main thread when the program must end (a console-session
  // change, console code 11): the window layer leaves its loop, then calls
  // Shutdown.
  void SetExitHandler(std::function<void()> onExit);
  // True from the moment the program was asked to end (its boxes may still
  // be locking): a question that comes up now waits for nobody.
  bool ExitAsked() const;
  // Orderly exit: the pipe server and dialog threads stop, workers are
  // cancelled and joined, boxes unmounted, then the tables are freed.
  void Shutdown();

  MainShellImpl& impl() { return *m_impl; }

 private:
  std::unique_ptr<MainShellImpl> m_impl;
};

}  // namespace lockvane::shell
