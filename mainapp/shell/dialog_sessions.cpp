// Dialog sessions (one thread each, the dialog itself on the main thread),
// and the closing of every dialog when the program locks.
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
