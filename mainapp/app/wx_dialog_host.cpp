#include "mainapp/app/wx_dialog_host.h"

#include <wx/dirdlg.h>

#include "mainapp/dialogs/backup_dialog.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/mfc/dialog_session.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/wx_support.h"
#include "core/system/trace_message.h"
#include "platform/text/utf16.h"

namespace lockvane::mainapp {

using shell::DialogKind;
using shell::DialogRequest;
using shell::DialogResult;

namespace {

// The folder browser of the set-up dialog; it runs on the UI thread inside
// that dialog's session.
bool ChooseFolder(const std::u16string& title, const std::u16string& prompt, std::u16string* folder) {
  wxDirDialog dialog(nullptr, mfc::ToWx(prompt.empty() ? title : prompt), wxEmptyString,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  *folder = mfc::FromWx(dialog.GetPath());
  return true;
}

}  // namespace

int WxDialogHost::runSession(DialogKind kind, DialogLogic& logic) {
  LogicDialogView view(logic);
  Session session{&view, false};
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions[kind].push_back(&session);
  }
  view.SetAbandoned([this, &session] {
    std::lock_guard<std::mutex> lock(m_lock);
    return session.endRequested;
  });
  int result = view.DoModal();
  {
    // Gone from the table before the window object goes, so that a raise
    // queued on the UI thread never reaches a dead window.
    std::lock_guard<std::mutex> lock(m_lock);
    auto& open = m_sessions[kind];
    std::erase(open, &session);
    if (open.empty()) m_sessions.erase(kind);
  }
  return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
}

DialogResult WxDialogHost::RunDialog(const DialogRequest& request) {
  if (!IsLibraryDialog(request.kind)) {
    TraceMessage("dialog kind %d is not part of this program\n", static_cast<int>(request.kind));
    return DialogResult{};
  }
  const DialogKind kind = request.kind;
  ShellDialogHooks hooks;
  hooks.run = [this, kind](DialogLogic& logic, const std::function<bool()>&) { return runSession(kind, logic); };
  hooks.chooseFolder = ChooseFolder;
  hooks.showMainWindow = [this] { PostMessageW(m_main, shell::WM_SHOW_MAIN_WINDOW, 0, 0); };
  hooks.openGetApp = [this] { PostMessageW(m_main, shell::WM_OPEN_GET_APP, 0, 0); };
  hooks.post = [this](UINT message) { PostMessageW(m_main, message, 0, 0); };
  hooks.configRunning = [this](CConfigDlg* config) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_config = config;
  };
  hideOptionsFor(kind, true);
  DialogResult result = RunLibraryDialog(request, hooks, m_create);
  hideOptionsFor(kind, false);
  return result;
}

void WxDialogHost::hideOptionsFor(DialogKind kind, bool hide) {
  switch (kind) {
    case DialogKind::OptionPassword:
    case DialogKind::ChangePassword:
    case DialogKind::Backup:
    case DialogKind::ExportKey:
    case DialogKind::SetTimeout:
    case DialogKind::EnableOtp:
      break;
    default:
      return;
  }
  mfc::UiLoop* loop = mfc::GetUiLoop();
  if (loop == nullptr) return;
  loop->Post([this, hide] {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(DialogKind::Config);
    if (it == m_sessions.end() || !it->second.back()->view->HasWindow()) return;
    LogicDialogView* options = it->second.back()->view;
    options->ShowWindow(hide ? mfc::SW_HIDE : mfc::SW_SHOW);
    if (!hide) options->BringToFront();
  });
}

void WxDialogHost::ConfigPasswordChecked(int result) {
  CConfigDlg* config = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(DialogKind::Config);
    if (it == m_sessions.end() || !it->second.back()->view->HasWindow()) return;
    config = m_config;
  }
  // The window stays while the main thread is here: it closes only on it.
  if (config != nullptr) config->OnMasterPasswordChecked(result);
}

void WxDialogHost::ExportBackupSilently(const TokenInfo& token) {
  // Into the default folder only (see RunBackup).
  CBackupTokenDlg silent(BackupServices::Defaults());
  silent.SetToken(&token);
  silent.ExportSilently([](const std::u16string& text, const std::u16string& caption, unsigned type) {
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
  });
}

void WxDialogHost::EndDialog(DialogKind kind, int /*result*/) {
  // The window notices within its 100 ms check and closes with IDCANCEL,
  // the result every caller of this gives.
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(kind);
  if (it == m_sessions.end()) return;
  for (Session* session : it->second) session->endRequested = true;
}

void WxDialogHost::EndAll() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& [kind, open] : m_sessions)
    for (Session* session : open) session->endRequested = true;
}

void WxDialogHost::ActivateDialog(DialogKind kind) {
  mfc::UiLoop* loop = mfc::GetUiLoop();
  if (loop == nullptr) return;
  loop->Post([this, kind] {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(kind);
    if (it != m_sessions.end() && it->second.back()->view->HasWindow()) it->second.back()->view->BringToFront();
  });
}

LogicDialogView* WxDialogHost::OpenView(DialogKind kind) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(kind);
  return it == m_sessions.end() ? nullptr : it->second.back()->view;
}

void WxDialogHost::SetCreateBoxChoices(const shell::CreateBoxChoices& choices) {
  ApplyCreateBoxChoices(m_create, choices);
}

void WxDialogHost::AddNotification(const std::u16string& text) {
  TraceMessage("notice: %s\n", text::Utf16ToUtf8(text).c_str());
}

}  // namespace lockvane::mainapp
