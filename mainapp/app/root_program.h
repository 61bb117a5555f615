#pragma once
// The main program as root runs it: the shell, its workers and sessions, and
// every window drawn by the desktop process in the console user's account
// (mainapp/desktop). Nothing of a toolkit is loaded here. Lockvane4 makes
// one and runs the root UI loop until the shell asks to end; the end-to-end
// tests drive one in-process with a real desktop process.
#include <atomic>
#include <chrono>
#include <memory>

#include "mainapp/app/remote_dialog_host.h"
#include "mainapp/desktop/remote_desktop.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/shell/prompter.h"
#include "platform/desktop/root_loop.h"

namespace lockvane::shell {
class MachineEvents;
}
namespace lockvane::watch {
class FolderWatcher;
}

namespace lockvane::mainapp {

// The texts, templates and library hooks the root program needs, and the
// message boxes and unmount prompts of every thread sent to `desktop`.
void RegisterRootProgram(RemoteDesktop& desktop);

class RootProgram {
 public:
  RootProgram(desktop::RootUiLoop& loop, RemoteDesktop::Settings settings);
  ~RootProgram();
  RootProgram(const RootProgram&) = delete;
  RootProgram& operator=(const RootProgram&) = delete;

  // UI thread, with the loop set (mfc::SetUiLoop): listens for the desktop,
  // starts it and the shell. False when it cannot listen.
  bool Start(bool startPipeServer = true);
  bool ExitRequested() const;
  // Any thread, signal handlers included.
  void RequestStop() { m_stopRequested = true; }
  void Shutdown();

  shell::MainShell& shell() { return *m_shell; }
  RemoteDesktop& desktop() { return m_desktop; }
  RemoteDialogHost& dialogs() { return m_dialogs; }
  HWND window() const { return m_window; }
  // Whether the machine's change notices are watched (UI thread).
  bool WatchingNotices() const;

 private:
  class BoxPrompter final : public shell::Prompter {
   public:
    explicit BoxPrompter(RemoteDesktop& desktop) : m_desktop(desktop) {}
    int MessageBox(bool ownedByMain, const std::u16string& text, const std::u16string& caption,
                   unsigned type) override {
      return m_desktop.MessageBox(0, ownedByMain, text, caption, type);
    }

   private:
    RemoteDesktop& m_desktop;
  };
  void beginStop();
  void pollEvents();
  // Watches the folders of the machine's change notices; false when it cannot.
  bool watchNotices();

  desktop::RootUiLoop& m_loop;
  RemoteDesktop m_desktop;
  HWND m_window = nullptr;
  BoxPrompter m_prompter{m_desktop};
  RemoteDialogHost m_dialogs{m_desktop, nullptr};
  std::unique_ptr<shell::MainShell> m_shell;
  std::unique_ptr<shell::MachineEvents> m_events;
  std::unique_ptr<watch::FolderWatcher> m_noticeWatcher;
  std::atomic<bool> m_noticePending{false};
  int m_unwatchedPolls = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::atomic<bool> m_exitRequested{false};
  std::atomic<bool> m_stopRequested{false};
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_stopDeadline;
  bool m_started = false;
  bool m_shutDown = false;
};

}  // namespace lockvane::mainapp
