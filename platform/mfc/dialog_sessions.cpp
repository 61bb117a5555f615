/*
 * Keeps at most one running dialog per kind in a map shared, under a lock, with work posted to the
 * UI thread. Run registers the dialog before DoModal and erases it afterwards, so End, EndAll,
 * Activate and IsOpen only reach dialogs whose modal run is under way. Activation is posted and
 * checks again, on the UI thread, that the dialog is still the open one of its kind.
 */
#include "platform/mfc/dialog_sessions.h"

#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {

void DialogSessions::postActivation(const std::shared_ptr<State>& state, int kind, const Dialog* expected) {
  UiLoop* loop = GetUiLoop();
  if (loop == nullptr) return;
  // Capturing the shared_ptr keeps the state alive for this posted work even after the
  // DialogSessions object is deleted.
  loop->Post([state, kind, expected] {
    std::lock_guard<std::mutex> guard(state->lock);
    auto it = state->open.find(kind);
    if (it == state->open.end() || (expected != nullptr && it->second != expected)) return;
    it->second->BringWindowToTop();
    it->second->SetForegroundWindow();
  });
}

int DialogSessions::Run(int kind, const std::function<std::unique_ptr<Dialog>()>& make,
                        const std::function<void(int result, Dialog& dialog)>& done) {
  std::unique_ptr<Dialog> dialog;
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    auto it = m_state->open.find(kind);
    if (it != m_state->open.end()) {
      postActivation(m_state, kind, it->second);
      return kAlreadyOpen;
    }
    // `make` runs under the lock, so two Runs of one kind cannot both pass the find; `make` must
    // not call back into these sessions.
    dialog = make();
    if (!dialog) return -1;
    m_state->open[kind] = dialog.get();
  }
  // The lock is released here so End, EndAll and activations from other threads can take it while
  // the dialog runs.
  int result = dialog->DoModal();
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->open.erase(kind);
  }
  if (done) done(result, *dialog);
  return result;
}

void DialogSessions::End(int kind, int result) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  auto it = m_state->open.find(kind);
  if (it != m_state->open.end()) it->second->EndDialog(result);
}

void DialogSessions::EndAll(int result) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  for (auto& [kind, dialog] : m_state->open) dialog->EndDialog(result);
}

void DialogSessions::Activate(int kind) { postActivation(m_state, kind, nullptr); }

bool DialogSessions::IsOpen(int kind) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->open.count(kind) != 0;
}

}  // namespace lockvane::mfc
