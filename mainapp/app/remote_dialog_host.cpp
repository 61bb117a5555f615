#include "mainapp/app/remote_dialog_host.h"

#include "core/system/trace_message.h"
#include "mainapp/shell/shell_ids.h"
#include "platform/text/utf16.h"

namespace lockvane::mainapp {

using shell::DialogKind;
using shell::DialogRequest;
using shell::DialogResult;

int RemoteDialogHost::runSession(DialogKind kind, DialogLogic& logic) {
  auto session = std::make_shared<Session>();
  session->logic = &logic;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions[kind].push_back(session);
  }
  const int result = m_desktop.RunModal(logic, [this, session] {
    std::lock_guard<std::mutex> lock(m_lock);
    return session->endRequested;
  });
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto& open = m_sessions[kind];
    std::erase(open, session);
    if (open.empty()) m_sessions.erase(kind);
  }
  return result;
}

DialogResult RemoteDialogHost::RunDialog(const DialogRequest& request) {
  if (!IsLibraryDialog(request.kind)) {
    TraceMessage("dialog kind %d is not part of this program\n", static_cast<int>(request.kind));
    return DialogResult{};
  }
  const DialogKind kind = request.kind;
  ShellDialogHooks hooks;
  hooks.run = [this, kind](DialogLogic& logic, const std::function<bool()>&) { return runSession(kind, logic); };
  hooks.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt, std::u16string* folder) {
    return m_desktop.ChooseFolder(title, prompt, folder);
  };
  hooks.showMainWindow = [this] { PostMessageW(m_main, shell::WM_SHOW_MAIN_WINDOW, 0, 0); };
  hooks.openGetApp = [this] { PostMessageW(m_main, shell::WM_OPEN_GET_APP, 0, 0); };
  return RunLibraryDialog(request, hooks, m_create);
}

void RemoteDialogHost::EndDialog(DialogKind kind, int /*result*/) {
  // The session notices within its 100 ms check and closes with IDCANCEL,
  // the result every caller of this gives.
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(kind);
  if (it == m_sessions.end()) return;
  for (auto& session : it->second) session->endRequested = true;
}

void RemoteDialogHost::EndAll() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [kind, open] : m_sessions)
      for (auto& session : open) session->endRequested = true;
  }
  m_desktop.EndAll();
}

void RemoteDialogHost::ActivateDialog(DialogKind kind) {
  m_desktop.loop().Post([this, kind] {
    const unsigned session = OpenSession(kind);
    if (RemoteDialogControls* controls = m_desktop.proxy().Dialog(session)) controls->BringToFront();
  });
}

unsigned RemoteDialogHost::OpenSession(DialogKind kind) {
  DialogLogic* logic = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(kind);
    if (it == m_sessions.end() || it->second.empty()) return 0;
    logic = it->second.back()->logic;
  }
  for (unsigned session : m_desktop.proxy().OpenDialogs())
    if (m_desktop.proxy().Logic(session) == logic) return session;
  return 0;
}

void RemoteDialogHost::SetCreateBoxChoices(const shell::CreateBoxChoices& choices) {
  ApplyCreateBoxChoices(m_create, choices);
}

void RemoteDialogHost::AddNotification(const std::u16string& text) {
  TraceMessage("notice: %s\n", text::Utf16ToUtf8(text).c_str());
}

}  // namespace lockvane::mainapp
