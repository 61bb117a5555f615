/*
 * Implements the WindowBackend on the in-process window layer: each HostWindow wraps a
 * LogicDialogView around its logic, and thread checks and posting go to the global UI loop.
 * WxDialogHost's accessors for tests cast a HostWindow back to this wrapper to reach its view.
 */
#include "mainapp/app/wx_dialog_host.h"

#include "platform/mfc/dialog_session.h"
#include "platform/mfc/ui_loop.h"

namespace lockvane::mainapp {

namespace {

class ViewWindow final : public HostWindow {
 public:
  explicit ViewWindow(DialogLogic& logic) : m_view(logic) {}

  int RunModal(const std::function<bool()>& abandoned) override {
    if (abandoned) m_view.SetAbandoned(abandoned);
    const int result = m_view.DoModal();
    // A failed modal session is reported as IDCANCEL, as the HostWindow contract requires.
    return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
  }
  bool Create() override { return m_view.Create() != FALSE; }
  bool HasWindow() override { return m_view.HasWindow(); }
  void Show(bool show) override { m_view.ShowDialogWindow(show); }
  void Raise() override { m_view.BringToFront(); }
  void Move(int x, int y) override { m_view.MoveDialogWindow(x, y); }
  bool IsVisible() override { return m_view.IsWindowVisible(); }

  LogicDialogView& view() { return m_view; }

 private:
  LogicDialogView m_view;
};

}  // namespace

std::unique_ptr<HostWindow> ViewWindows::MakeWindow(DialogLogic& logic) { return std::make_unique<ViewWindow>(logic); }

// False while no UI loop exists.
bool ViewWindows::IsUiThread() {
  mfc::UiLoop* loop = mfc::GetUiLoop();
  return loop != nullptr && loop->IsUiThread();
}

void ViewWindows::Post(std::function<void()> work) {
  // Work posted while no UI loop exists is dropped.
  if (mfc::UiLoop* loop = mfc::GetUiLoop()) loop->Post(std::move(work));
}

LogicDialogView* WxDialogHost::View(HostWindow* window) {
  // The cast holds only for windows made by ViewWindows::MakeWindow.
  return window == nullptr ? nullptr : &static_cast<ViewWindow*>(window)->view();
}

LogicDialogView* WxDialogHost::OpenView(shell::DialogKind kind) { return View(OpenWindow(kind)); }

}  // namespace lockvane::mainapp
