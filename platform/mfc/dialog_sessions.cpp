#include "platform/mfc/dialog_sessions.h"

#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {

int DialogSessions::Run(int kind, const std::function<std::unique_ptr<Dialog>()>& make,
                        const std::function<void(int result, Dialog& dialog)>& done) {
  std::unique_ptr<Dialog> dialog;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open.count(kind) != 0) {
      Dialog* open = m_open[kind];
      // Activation touches the window: the UI thread does it.
      if (UiLoop* loop = GetUiLoop()) {
        loop->Post([this, kind, open] {
          std::lock_guard<std::mutex> again(m_lock);
          auto it = m_open.find(kind);
          if (it != m_open.end() && it->second == open) {
            open->BringWindowToTop();
            open->SetForegroundWindow();
          }
        });
      }
      return kAlreadyOpen;
    }
    dialog = make();
    if (!dialog) return -1;
    m_open[kind] = dialog.get();
  }
  int result = dialog->DoModal();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open.erase(kind);
  }
  if (done) done(result, *dialog);
  return result;
}

void DialogSessions::End(int kind, int result) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_open.find(kind);
  if (it != m_open.end()) it->second->EndDialog(result);
}

void DialogSessions::EndAll(int result) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [kind, dialog] : m_open) dialog->EndDialog(result);
}

void DialogSessions::Activate(int kind) {
  UiLoop* loop = GetUiLoop();
  if (loop == nullptr) return;
  loop->Post([this, kind] {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_open.find(kind);
    if (it != m_open.end()) {
      it->second->BringWindowToTop();
      it->second->SetForegroundWindow();
    }
  });
}

bool DialogSessions::IsOpen(int kind) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_open.count(kind) != 0;
}

}  // namespace lockvane::mfc
