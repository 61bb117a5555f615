#pragma once
// Everything the root program keeps of the desktop process, put together:
// the socket it listens on, the proxy of the open windows, the console
// window and the tray icon, and the modal runs of dialogs and message boxes
// for any thread (a dialog session: the caller waits, the root UI loop goes
// on). Without a desktop, a prompt waits until one comes and is asked then;
// when the desktop goes, it is started again.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "mainapp/desktop/desktop_proxy.h"
#include "mainapp/desktop/remote_views.h"
#include "platform/desktop/desktop_link.h"
#include "platform/desktop/root_loop.h"

namespace lockvane::mfc {
class ModalSession;
}

namespace lockvane::mainapp {

class RemoteDesktop final : private DesktopEvents {
 public:
  struct Settings {
    std::string socketPath;
    // The account the desktop must run in, asked at every connection.
    std::function<uid_t()> desktopUid;
    // Starts the desktop process (again); asked while none is connected,
    // at most every `restartMs`.
    std::function<void()> startDesktop;
    unsigned restartMs = 3000;
    // A program with no console window or tray icon (the advanced tool):
    // a new desktop is not asked for them.
    bool consoleWindow = true;
  };

  // The bytes of the desktop's messages root holds while they wait for the
  // UI thread, at most (within the link's kMaxBacklog); a desktop that sends
  // more is dropped.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;

  RemoteDesktop(desktop::RootUiLoop& loop, Settings settings);
  ~RemoteDesktop() override;

  // UI thread: listens and starts the desktop; false when it cannot listen.
  bool Start();
  // UI thread: the windows go and the desktop is let go.
  void Stop();

  // UI thread: `handler` runs (posted) when the desktop's notification area
  // came or came back, and when a desktop with one connected after an
  // earlier desktop went: the icon is added again ("TaskbarCreated").
  void SetNotificationAreaHandler(std::function<void()> handler) { m_notificationArea = std::move(handler); }

  RemoteMainView& view() { return m_view; }
  RemoteTray& tray() { return m_tray; }
  DesktopProxy& proxy() { return m_proxy; }
  desktop::RootUiLoop& loop() { return m_loop; }
  bool Connected() const { return m_link.Connected() && m_proxy.HaveDesktop(); }
  // Any thread: what root holds for the desktop now, both ways.
  std::size_t HeldBytes() const { return m_link.HeldBytes(); }

  // Any thread: runs the logic's dialog on the desktop until it ends; closes
  // with IDCANCEL once `abandoned` turns true (looked at every 100 ms) or
  // EndAll is called. IDCANCEL when the loop stops first.
  int RunModal(DialogLogic& logic, const std::function<bool()>& abandoned = {});
  // Any thread: a message box; `ownerSession` is the dialog that owns it.
  int MessageBox(unsigned ownerSession, bool ownedByMain, std::u16string_view text, std::u16string_view caption,
                 unsigned type);
  // UI thread: the logic's window on the desktop as a modeless one, hidden
  // until the logic shows it, drawn again on every new desktop until
  // CloseWindow; its timers run here. Its number, 0 when the template is
  // unknown.
  unsigned OpenWindow(DialogLogic& logic);
  // UI thread: the window goes (its logic's Destroy runs).
  void CloseWindow(unsigned session);
  // Any thread: ends every modal run with IDCANCEL (the program ends).
  void EndAll();

 private:
  void received(std::vector<std::uint8_t> message);
  void lost();
  // DesktopEvents of the console window and the tray, handed on.
  void Hello(unsigned, bool) override {}
  void DialogCommand(unsigned, int) override {}
  void DialogSelection(unsigned, int, int) override {}
  void DialogText(unsigned, int, std::u16string_view) override {}
  void DialogCheck(unsigned, int, bool) override {}
  void BoxAnswer(unsigned, int) override {}
  void MainCommand(int id) override { m_view.Command(id); }
  void MainListSelection(int index) override { m_view.ListSelection(index); }
  void MainListDoubleClick() override { m_view.ListDoubleClick(); }
  void MainComboSelection(int index) override { m_view.ComboSelection(index); }
  void MainCheck(int id, bool checked) override { m_view.Check(id, checked); }
  void MainKey(int key) override { m_view.Key(key); }
  void MainClosed() override;
  void MainMoved(int x, int y) override { m_view.Moved(x, y); }
  void MainControlPlace(int id, const mfc::ScreenRect& place) override { m_view.ControlPlaced(id, place); }
  void TrayMouse(unsigned message) override { m_tray.Mouse(message); }
  void TrayMenuCommand(int command) override { m_tray.MenuCommand(command); }
  void FolderChosen(unsigned, bool, std::u16string_view) override {}
  void MainToolTip(int id) override { m_view.ToolTip(id); }
  void NotificationAreaCreated() override;

  desktop::RootUiLoop& m_loop;
  Settings m_settings;
  desktop::DesktopLink m_link;
  DesktopProxy m_proxy;
  RemoteMainView m_view;
  RemoteTray m_tray;
  std::mutex m_lock;
  std::vector<std::weak_ptr<mfc::ModalSession>> m_runs;
  // The timers each modeless window set.
  std::map<unsigned, std::set<int>> m_windowTimers;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::atomic<unsigned> m_connection{0};  // one more for every desktop that connects
  bool m_started = false;
  std::function<void()> m_notificationArea;
  unsigned m_hellos = 0;
};

}  // namespace lockvane::mainapp
