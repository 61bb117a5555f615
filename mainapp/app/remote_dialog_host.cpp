#include "mainapp/app/remote_dialog_host.h"

namespace lockvane::mainapp {

namespace {

// A window of root's logic that the desktop draws. Its shape travels as the
// logic's own calls do; the host's show, hide and move are calls of the
// same kind on the window's mirror.
class RemoteWindow final : public HostWindow {
 public:
  RemoteWindow(RemoteDesktop& desktop, DialogLogic& logic) : m_desktop(desktop), m_logic(logic) {}
  ~RemoteWindow() override { m_desktop.CloseWindow(m_modeless); }

  int RunModal(const std::function<bool()>& abandoned) override { return m_desktop.RunModal(m_logic, abandoned); }
  bool Create() override {
    if (m_modeless == 0) m_modeless = m_desktop.OpenWindow(m_logic);
    return m_modeless != 0;
  }
  bool HasWindow() override { return controls() != nullptr; }
  void Show(bool show) override {
    if (RemoteDialogControls* c = controls()) c->ShowDialogWindow(show);
  }
  void Raise() override {
    if (RemoteDialogControls* c = controls()) c->BringToFront();
  }
  void Move(int x, int y) override {
    if (RemoteDialogControls* c = controls()) c->MoveDialogWindow(x, y);
  }
  bool IsVisible() override {
    RemoteDialogControls* c = controls();
    return c != nullptr && c->IsWindowVisible();
  }

  unsigned session() {
    if (m_modeless != 0) return m_desktop.proxy().Logic(m_modeless) == &m_logic ? m_modeless : 0;
    for (unsigned session : m_desktop.proxy().OpenDialogs())
      if (m_desktop.proxy().Logic(session) == &m_logic) return session;
    return 0;
  }

 private:
  RemoteDialogControls* controls() {
    const unsigned open = session();
    return open == 0 ? nullptr : m_desktop.proxy().Dialog(open);
  }

  RemoteDesktop& m_desktop;
  DialogLogic& m_logic;
  unsigned m_modeless = 0;
};

}  // namespace

std::unique_ptr<HostWindow> RemoteWindows::MakeWindow(DialogLogic& logic) {
  return std::make_unique<RemoteWindow>(m_desktop, logic);
}

unsigned RemoteWindows::Session(HostWindow* window) {
  return window == nullptr ? 0 : static_cast<RemoteWindow*>(window)->session();
}

}  // namespace lockvane::mainapp
