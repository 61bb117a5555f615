#pragma once
// The desktop process's side: the windows root asks for, built on the window
// layer from the same templates, texts and pictures, and the user's events
// sent back. It runs in the console user's account and decides nothing: a
// click is reported, not acted on. The text of a password edit goes to root
// only with the commands root names as reading it (OK unless it says
// otherwise), and the copy made for it is wiped.
//
// UI thread only, except Connect's reader, which posts what it reads.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/gdicmn.h>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/desktop/desktop_protocol.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"

namespace lockvane::mfc {
class Dialog;
class UiLoop;
}
namespace lockvane::notifyarea {
class NotificationAreaWatcher;
class NotificationServiceWatcher;
}

namespace lockvane::mainapp {

class LogicDialogView;
class MainWindowView;
class TrayView;

class DesktopHost final : public DesktopRequests {
 public:
  // `loop` is the window layer's loop (the toolkit's); `boxes` shows the
  // message boxes (empty: MessageBoxW).
  explicit DesktopHost(mfc::UiLoop& loop, ui::MessageBoxPresenter boxes = {});
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Serves root over `fd` (connected, root checked): says Hello and applies
  // every message; `ended` runs on the UI thread once root is gone or sent
  // something the desktop cannot apply.
  void Serve(int fd, std::function<void()> ended);
  // Closes every window and the connection.
  void Close();

  // The open windows (UI thread; tests).
  LogicDialogView* Dialog(unsigned session);
  MainWindowView* Main() { return m_main.get(); }
  TrayView* Tray() { return m_tray.get(); }

  // DesktopRequests
  void SetLanguage(int textOffset) override;
  void OpenDialog(unsigned session, int templateId, unsigned ownerSession) override;
  void ShowDialog(unsigned session) override;
  void CloseDialog(unsigned session) override;
  void OpenBox(unsigned box, unsigned ownerSession, bool ownedByMain, std::u16string_view text,
               std::u16string_view caption, unsigned type) override;
  void CloseBox(unsigned box) override;
  void CreateMainWindow() override;
  void ChooseFolder(unsigned box, std::u16string_view title, std::u16string_view prompt) override;
  void SetMainToolTip(int id, bool has, std::u16string_view text) override;

 private:
  class Forwarder;
  class Target;
  struct Window;
  // Root's tree items of a window's trees, as the desktop's items.
  struct Trees {
    std::map<int, std::map<unsigned, std::uintptr_t>> toLocal;
    std::map<int, std::map<std::uintptr_t, unsigned>> toRoot;
  };
  void send(const std::vector<std::uint8_t>& message);
  void reportState(unsigned session, bool withSecrets);
  // The window, the dialog around it and all their pages.
  void reportFamily(unsigned session, bool withSecrets);
  void reportWindow(unsigned session);
  void reportDisplay(LogicDialogView* view);
  // Where the console window is on the screen and, with `controls`, where
  // its controls lie in it: root places the tips beside them.
  void reportMainPlace(bool controls);
  void raisePopups();
  // A prompt up over the console keeps the keyboard when the console is
  // brought to the front.
  void passFrontToPrompt();
  void applyOwnerState();
  void keepAbove(Window& window);
  // The program's window the person sees last: the prompt root showed last
  // that is still up, else the console window when it is up.
  mfc::Dialog* frontWindow();
  // The dialog window a session (a dialog's or a page's) belongs to.
  Window* topWindow(unsigned session);
  void forgetPages(unsigned session);
  // A click on `command` brings the window's password texts along.
  bool carriesPasswords(unsigned session, int command) const;

  mfc::UiLoop& m_loop;
  ui::MessageBoxPresenter m_boxPresenter;
  int m_fd = -1;
  std::mutex m_sendLock;
  std::thread m_reader;
  std::atomic<bool> m_closing{false};
  DesktopWindows m_windows;
  std::unique_ptr<Target> m_target;
  // Root's calls being applied: a change they make is root's own, not
  // reported back.
  bool m_applying = false;
  std::map<unsigned, std::unique_ptr<Window>> m_dialogs;
  unsigned m_shownCount = 0;
  std::map<unsigned, unsigned> m_pageOwner;  // page session: the session whose window hosts it
  std::map<unsigned, Trees> m_trees;
  std::map<unsigned, std::vector<int>> m_passwordCommands;  // as root named them, per session
  std::unique_ptr<MainWindowView> m_main;
  wxPoint m_mainAt{-1, -1};  // the client area's origin last reported
  std::map<int, std::optional<std::u16string>> m_tips;  // the console window's, as root last gave them
  std::unique_ptr<TrayView> m_tray;
  HWND m_trayOwner = nullptr;
  struct BoxThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<BoxThread> m_boxes;
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<notifyarea::NotificationAreaWatcher> m_notificationArea;
  std::unique_ptr<notifyarea::NotificationServiceWatcher> m_notificationService;
};

}  // namespace lockvane::mainapp
