// Dialog sessions (one thread each, the dialog itself on the main thread),
// and the console window's showing and hiding.
#include "core/state/lock_state.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/shell_text.h"

namespace lockvane::shell {

bool MainShellImpl::SessionOpen(DialogKind kind) {
  auto found = m_sessions.find(kind);
  return found != m_sessions.end() && found->second.running;
}

bool MainShellImpl::OpenSession(const DialogRequest& request, std::function<void(DialogDone&)> onDone) {
  Session& session = m_sessions[request.kind];
  if (session.running) {
    d.dialogs.ActivateDialog(request.kind);
    return false;
  }
  // A finished thread is joined before its slot is reused.
  if (session.thread.joinable()) session.thread.join();
  session.running = true;
  session.closed = false;
  session.id = m_nextSession++;
  m_sessionDone[session.id] = std::move(onDone);
  const std::uint64_t id = session.id;
  HWND window = m_window;
  try {
    session.thread = std::thread([this, request, id, window] {
      auto* done = new DialogDone{request.kind, id, DialogResult{}, false};
      if (request.kind == DialogKind::PluginPassword && request.failureCount > 0 &&
          d.prompter.MessageBox(true, ShellText(3056), u"Message", MB_ICONERROR | MB_RETRYCANCEL) != IDRETRY) {
        done->retryDeclined = true;
      } else {
        done->result = d.dialogs.RunDialog(request);
      }
      {
        // Kept here until the main thread takes it, so a result that is never
        // delivered (the window closing) is still freed.
        std::lock_guard<std::mutex> guard(m_finishedLock);
        m_finished[id].reset(done);
      }
      PostMessageW(window, WM_SHELL_DIALOG_DONE, 0, static_cast<LPARAM>(id));
    });
  } catch (const std::system_error&) {
    session.running = false;
    m_sessionDone.erase(id);
    return false;
  }
  return true;
}

void MainShellImpl::CloseSession(DialogKind kind) {
  auto found = m_sessions.find(kind);
  if (found == m_sessions.end() || !found->second.running) return;
  found->second.closed = true;
  d.dialogs.EndDialog(kind, IDCANCEL);
}

void MainShellImpl::OnDialogDone(std::uint64_t id) {
  std::unique_ptr<DialogDone> owned;
  {
    std::lock_guard<std::mutex> guard(m_finishedLock);
    auto found = m_finished.find(id);
    if (found == m_finished.end()) return;
    owned = std::move(found->second);
    m_finished.erase(found);
  }
  DialogDone* done = owned.get();
  Session& session = m_sessions[done->kind];
  auto handler = m_sessionDone.find(done->session);
  std::function<void(DialogDone&)> onDone;
  if (handler != m_sessionDone.end()) {
    onDone = std::move(handler->second);
    m_sessionDone.erase(handler);
  }
  if (session.id == done->session) {
    session.running = false;
    if (session.thread.joinable()) session.thread.join();
    if (session.closed) return;  // ended by HideAndCloseDialogs: nothing to report
  }
  if (onDone) onDone(*done);
  done->result.password.wipe();
}

void MainShellImpl::JoinSessions() {
  for (auto& [kind, session] : m_sessions) {
    // Ended sessions' threads end once they have posted their result.
    if (session.thread.joinable()) session.thread.join();
    session.running = false;
  }
}

void MainShellImpl::ShowMainWindow() {
  const int state = m_lockState;
  if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) {
    m_mayShow = true;
    d.view.SetMayShow(true);
    d.view.ShowWindow(true);
    d.view.BringToFront();
    d.timers.SetTimer(TIMER_FOREGROUND, 300);
    LoadSettings();
  }
  if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PHONE) {
    DWORD showTip = 1;
    const bool read = ReadUserHiveDword(u"ShowInitialTip", &showTip);
    if (!(read && showTip != 1) && m_listItems.empty()) {
      const auto [x, y] = TipPlace(TipKind::Initial);
      d.dialogs.ShowTip(TipKind::Initial, x, y);
    }
  }
  if (state == LOCK_STATE_PROVISIONAL && d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) {
    const auto [x, y] = TipPlace(TipKind::TemporaryUnlock);
    d.dialogs.MoveTip(TipKind::TemporaryUnlock, x, y);
  }
}

std::pair<int, int> MainShellImpl::TipPlace(TipKind kind) {
  const auto [width, height] = d.dialogs.TipSize(kind);
  switch (kind) {
    case TipKind::Initial: {
      const ControlRect create = d.view.GetControlRect(IDC_CREATE);
      return {create.left - width - 5, create.top - 6};
    }
    case TipKind::TemporaryUnlock: {
      const ControlRect list = d.view.GetControlRect(IDC_BOX_LIST);
      return {list.right - 10, list.top - 5};
    }
    case TipKind::Removable:
    default: {
      // 0: the window itself, in screen pixels.
      const ControlRect around = d.view.IsWindowVisible() ? d.view.GetControlRect(0) : d.dialogs.WorkArea();
      return {around.left + (around.right - around.left - width) / 2,
              around.top + (around.bottom - around.top - height) / 2};
    }
  }
}

// The window moved (placed by the window manager, or dragged): the shown
// tips keep to what they point at.
void MainShellImpl::OnMoving() {
  for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable}) {
    if (!d.dialogs.IsTipVisible(tip)) continue;
    const auto [x, y] = TipPlace(tip);
    d.dialogs.MoveTip(tip, x, y);
  }
}

void MainShellImpl::HideWindowAndTips() {
  for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable})
    if (d.dialogs.IsTipVisible(tip)) d.dialogs.HideTip(tip);
  m_mayShow = false;
  d.view.SetMayShow(false);
  d.view.ShowWindow(false);
  d.timers.KillTimer(TIMER_REFRESH);
}

void MainShellImpl::OnHide() {
  if (!m_trayAdded || !d.tray.AreaPresent()) {
    // No notification area to bring the window back from: it is minimised
    // instead, and stays within reach.
    for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable})
      if (d.dialogs.IsTipVisible(tip)) d.dialogs.HideTip(tip);
    d.view.Minimize();
    return;
  }
  HideWindowAndTips();
  if (m_lockState == LOCK_STATE_PROVISIONAL && m_trayAdded) {
    // Shown whatever the notification settings say.
    TrayIconState state = m_trayIcon;
    state.balloon = FormatShellText(3141, ShellText(3127).c_str());
    d.tray.Modify(state);
  }
}

void MainShellImpl::HideAndCloseDialogs(BOOL keepDialogs) {
  if (!OnMainThread()) {
    CallOnMain([this, keepDialogs] { HideAndCloseDialogs(keepDialogs); });
    return;
  }
  HideWindowAndTips();
  if (!keepDialogs) {
    static constexpr DialogKind kOrder[] = {
        DialogKind::PluginPassword, DialogKind::OptionPassword, DialogKind::ChangePassword, DialogKind::Backup,
        DialogKind::Config,         DialogKind::About,          DialogKind::ExportKey,      DialogKind::PhoneUnlock,
        DialogKind::GetApp,         DialogKind::SetTimeout,     DialogKind::LockReminder,   DialogKind::EnableOtp};
    for (DialogKind kind : kOrder) {
      CloseSession(kind);
    }
    m_pluginPromptRunning = false;
  }
  // The prompts Create and Delete run on this thread offer what a lock
  // takes away (a box to make on the token's behalf, a cloud box to
  // remove): they close too, a folder browser open in them with them.
  for (DialogKind kind : {DialogKind::CreateBox, DialogKind::UserDefinedCloud, DialogKind::DeleteCloudPrompt})
    d.dialogs.EndDialog(kind, IDCANCEL);
}

}  // namespace lockvane::shell
