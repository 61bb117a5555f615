#pragma once
// Where the dialog host's windows are drawn: in this process on the window
// layer, or by the desktop process with the logic staying in root. The host
// decides when a window runs, shows or hides; the backend only makes it.
#include <functional>
#include <memory>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

// The window of one dialog logic. It is made without a window; either
// RunModal runs one for the calling thread, or Create makes a modeless one
// that lives until this object goes (UI thread).
class HostWindow {
 public:
  virtual ~HostWindow() = default;

  // Any thread: the window as a dialog session for the calling thread (the
  // caller waits, the UI loop goes on); closes with IDCANCEL once
  // `abandoned` turns true. IDCANCEL when it could not be shown.
  virtual int RunModal(const std::function<bool()>& abandoned) = 0;
  // UI thread: the modeless window, hidden; false when it cannot be made.
  virtual bool Create() = 0;

  // UI thread, while the window is up.
  virtual bool HasWindow() = 0;
  virtual void Show(bool show) = 0;
  virtual void Raise() = 0;
  virtual void Move(int x, int y) = 0;
  virtual bool IsVisible() = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Any thread: the logic's window, not made yet. The logic outlives it.
  virtual std::unique_ptr<HostWindow> MakeWindow(DialogLogic& logic) = 0;
  virtual bool IsUiThread() = 0;
  // Any thread: work for the UI thread, in the order posted.
  virtual void Post(std::function<void()> work) = 0;
  // Any thread: every modal run of this backend's, message boxes
  // included, ends with IDCANCEL (the program ends).
  virtual void EndAllRuns() {}
};

}  // namespace lockvane::mainapp
