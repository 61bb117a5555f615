#pragma once
// The shell's dialog host with its windows in this process, on the window
// layer: the shared host (window_dialog_host.h) over LogicDialogView
// windows, a dialog session on the UI thread for any calling thread.
#include <memory>

#include "mainapp/app/window_dialog_host.h"
#include "mainapp/views/logic_dialog_view.h"

namespace lockvane::mainapp {

// The window layer's windows for the host.
class ViewWindows final : public WindowBackend {
 public:
  std::unique_ptr<HostWindow> MakeWindow(DialogLogic& logic) override;
  bool IsUiThread() override;
  void Post(std::function<void()> work) override;
};

class WxDialogHost final : public WindowDialogHost {
 public:
  explicit WxDialogHost(HWND mainWindow = nullptr, Services services = {})
      : WindowDialogHost(std::make_shared<ViewWindows>(), mainWindow, std::move(services)) {}

  // The open window of a kind, the innermost when one runs inside another
  // (UI thread; tests), or nullptr.
  LogicDialogView* OpenView(shell::DialogKind kind);
  // A modeless window's view once made (UI thread; tests), or nullptr.
  static LogicDialogView* View(HostWindow* window);
};

}  // namespace lockvane::mainapp
