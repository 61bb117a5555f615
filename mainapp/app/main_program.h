#pragma once
// The main program put together: the console window and its tray icon, the
// message boxes and dialogs, the shell behind them and the machine's events.
// Lockvane4 makes one and runs the window layer's loop until the shell asks
// to end; the end-to-end tests drive one in-process.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "mainapp/app/wx_dialog_host.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/views/main_window_view.h"

namespace lockvane::shell {
class MachineEvents;
}
namespace lockvane::notifyarea {
class NotificationAreaWatcher;
}

namespace lockvane::mainapp {

class MessageBoxPrompter;
class TrayView;

// The texts, pictures, templates and library hooks the program needs,
// registered once before the first window (UI thread).
void RegisterMainProgram();

class MainProgram {
 public:
  MainProgram();
  ~MainProgram();
  MainProgram(const MainProgram&) = delete;
  MainProgram& operator=(const MainProgram&) = delete;

  // UI thread, with the window layer's loop set: makes the console window
  // (hidden), starts the shell and acts on the session's logon as the
  // launcher reports it. False when the window could not be made.
  bool Start(bool startPipeServer = true);

  // True once the shell asked the program to end (a console-session change,
  // console code 11), or two minutes after a stop was asked for.
  bool ExitRequested() const;
  // Any thread, signal handlers included: the program ends the way code 11
  // ends it (open dialogs close, every box is locked). Looked at by the
  // event timer, which also runs inside a prompt's loop.
  void RequestStop() { m_stopRequested = true; }

  // Orderly end (UI thread): the shell stops its threads and workers and
  // locks the boxes, then the windows go.
  void Shutdown();

  shell::MainShell& shell() { return *m_shell; }
  MainWindowView& window() { return *m_view; }
  WxDialogHost& dialogs() { return m_dialogs; }
  TrayView& tray() { return *m_tray; }

 private:
  void beginStop();

  std::unique_ptr<MainWindowView> m_view;
  std::unique_ptr<TrayView> m_tray;
  std::unique_ptr<MessageBoxPrompter> m_prompter;
  WxDialogHost m_dialogs;
  std::unique_ptr<shell::MainShell> m_shell;
  std::unique_ptr<shell::MachineEvents> m_events;
  std::unique_ptr<notifyarea::NotificationAreaWatcher> m_notificationArea;
  class NoticeWatcher;
  std::unique_ptr<NoticeWatcher> m_noticeWatcher;
  std::atomic<bool> m_exitRequested{false};
  std::atomic<bool> m_stopRequested{false};
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_stopDeadline;
  bool m_started = false;
  bool m_shutDown = false;
};

}  // namespace lockvane::mainapp
