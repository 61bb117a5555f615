#pragma once
// The shell's dialog host when the windows are the desktop process's: the
// shared host (window_dialog_host.h) over windows the desktop draws while
// their logic stays in the root program. Prompts run as dialog sessions for
// any calling thread; the tips, the notification pop-up and the update
// check are windows kept open on the desktop (hidden while not wanted)
// until the program ends, drawn again on a new desktop.
#include <memory>

#include "mainapp/app/window_dialog_host.h"
#include "mainapp/desktop/remote_desktop.h"

namespace lockvane::mainapp {

// The desktop's windows for the host.
class RemoteWindows final : public WindowBackend {
 public:
  explicit RemoteWindows(RemoteDesktop& desktop) : m_desktop(desktop) {}
  std::unique_ptr<HostWindow> MakeWindow(DialogLogic& logic) override;
  bool IsUiThread() override { return m_desktop.loop().IsUiThread(); }
  void Post(std::function<void()> work) override { m_desktop.loop().Post(std::move(work)); }
  void EndAllRuns() override { m_desktop.EndAll(); }

  // The window's number in the desktop proxy, 0 when it is not open (UI thread).
  unsigned Session(HostWindow* window);

 private:
  RemoteDesktop& m_desktop;
};

class RemoteDialogHost final : public WindowDialogHost {
 public:
  RemoteDialogHost(RemoteDesktop& desktop, HWND mainWindow, Services services = {})
      : WindowDialogHost(std::make_shared<RemoteWindows>(desktop), mainWindow, std::move(services)) {}

  // The open dialog session of a kind, the innermost first (UI thread;
  // tests): its number in the desktop proxy, 0 when none is open.
  unsigned OpenSession(shell::DialogKind kind) { return windows().Session(OpenWindow(kind)); }
  // A modeless window's number in the desktop proxy (UI thread; tests).
  unsigned WindowSession(HostWindow* window) { return windows().Session(window); }

 private:
  RemoteWindows& windows() { return static_cast<RemoteWindows&>(backend()); }
};

}  // namespace lockvane::mainapp
