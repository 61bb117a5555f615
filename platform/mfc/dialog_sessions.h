#pragma once
// Dialogs that run one at a time per kind, as the console window opens them:
// a second request for a kind that is open brings the open one to the front
// instead of opening another. Run may be called on any thread (a dialog
// session, see dialog.h); End and Activate too. Kinds are the caller's
// numbers.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/mfc/dialog.h"

namespace lockvane::mfc {

class DialogSessions {
 public:
  // The result of Run when the kind was already open (it was brought to the
  // front instead).
  static constexpr int kAlreadyOpen = -2;

  // Makes the dialog with `make`, runs it modal for the calling thread and
  // hands it to `done` (on the calling thread) before it is deleted.
  int Run(int kind, const std::function<std::unique_ptr<Dialog>()>& make,
          const std::function<void(int result, Dialog& dialog)>& done = {});
  // Ends the open dialog of that kind; nothing when none is open.
  void End(int kind, int result);
  // Ends every open dialog (HideAndCloseDialogs).
  void EndAll(int result);
  void Activate(int kind);
  bool IsOpen(int kind);

 private:
  struct State {
    std::mutex lock;
    std::map<int, Dialog*> open;
  };
  // Activation touches the window: the UI thread does it, if the dialog is
  // still the open one of its kind by then (any, for a null `expected`).
  static void postActivation(const std::shared_ptr<State>& state, int kind, const Dialog* expected);
  // Shared with the work posted to the UI thread, which may run after this
  // object is gone.
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace lockvane::mfc
