#include "mainapp/app/wx_dialog_host.h"

#include "mainapp/dialogs/backup_dialog.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/check_update_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/tip_dialogs.h"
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
  // The folder browser runs inside the asking dialog's session and lists
  // what the console user may open.
  hooks.chooseFolder = [this, kind](const std::u16string& title, const std::u16string& prompt,
                                    std::u16string* folder) {
    CFolderBrowserDlg browser;
    if (!title.empty()) browser.SetTitle(title);
    if (!prompt.empty()) browser.SetPrompt(prompt);
    if (runSession(kind, browser) != IDOK) return false;
    *folder = browser.GetResult();
    return true;
  };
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

WxDialogHost::Popup& WxDialogHost::tip(shell::TipKind kind) {
  Popup& popup = m_tips[kind];
  if (!popup.view) {
    const TipKind which = kind == shell::TipKind::Initial           ? TipKind::Initial
                          : kind == shell::TipKind::TemporaryUnlock ? TipKind::TemporaryUnlock
                                                                    : TipKind::Removable;
    popup.logic = std::make_unique<CTipDlg>(which);
    popup.view = std::make_unique<LogicDialogView>(*popup.logic);
    popup.view->Create();
  }
  return popup;
}

void WxDialogHost::ShowTip(shell::TipKind kind, int x, int y) {
  Popup& popup = tip(kind);
  if (!popup.view->HasWindow()) return;
  static_cast<CTipDlg&>(*popup.logic).PrepareToShow();
  popup.view->MoveDialogWindow(x, y);
  popup.view->ShowDialogWindow(true);
}

void WxDialogHost::HideTip(shell::TipKind kind) {
  auto it = m_tips.find(kind);
  if (it != m_tips.end() && it->second.view) it->second.view->ShowWindow(mfc::SW_HIDE);
}

bool WxDialogHost::IsTipVisible(shell::TipKind kind) {
  auto it = m_tips.find(kind);
  return it != m_tips.end() && it->second.view && it->second.view->IsWindowVisible();
}

std::pair<int, int> WxDialogHost::TipSize(shell::TipKind kind) {
  Popup& popup = tip(kind);
  const auto& logic = static_cast<CTipDlg&>(*popup.logic);
  return {logic.width(), logic.height()};
}

void WxDialogHost::AddNotification(const std::u16string& text) {
  TraceMessage("notice: %s\n", text::Utf16ToUtf8(text).c_str());
  mfc::UiLoop* loop = mfc::GetUiLoop();
  if (loop == nullptr) return;
  auto show = [this, text] {
    if (!m_notify.view) {
      m_notify.logic = std::make_unique<CNotifyMessageDlg>();
      m_notify.view = std::make_unique<LogicDialogView>(*m_notify.logic);
      m_notify.view->Create();
    }
    static_cast<CNotifyMessageDlg&>(*m_notify.logic).AddMessage(text);
  };
  if (loop->IsUiThread()) {
    show();
  } else {
    loop->Post(show);
  }
}

WxDialogHost::~WxDialogHost() { DestroyPopups(); }

void WxDialogHost::OpenUpdateCheck() {
  mfc::UiLoop* loop = mfc::GetUiLoop();
  if (loop == nullptr) return;
  auto open = [this] {
    if (!m_update.view) {
      UpdateServices services = UpdateServices::Defaults();
      // The folder browser as a nested modal window of its own.
      services.chooseFolder = [](const std::u16string& title, const std::u16string& prompt, std::u16string* folder) {
        CFolderBrowserDlg browser;
        browser.SetTitle(title);
        browser.SetPrompt(prompt);
        LogicDialogView view(browser);
        if (view.DoModal() != IDOK) return false;
        *folder = browser.GetResult();
        return !folder->empty();
      };
      m_update.logic = std::make_unique<CCheckUpdateDlg>(std::move(services));
      m_update.view = std::make_unique<LogicDialogView>(*m_update.logic);
      m_update.view->Create();
    }
    if (!m_update.view->HasWindow()) return;
    if (m_update.view->IsWindowVisible()) {
      m_update.view->BringToFront();
      return;
    }
    auto& check = static_cast<CCheckUpdateDlg&>(*m_update.logic);
    check.PlaceNearTaskbar();
    check.StartCheck();
  };
  if (loop->IsUiThread()) {
    open();
  } else {
    loop->Post(open);
  }
}

void WxDialogHost::DestroyPopups() {
  m_update.view.reset();
  m_update.logic.reset();
  for (auto& [kind, popup] : m_tips) popup.view.reset();
  m_tips.clear();
  m_notify.view.reset();
  m_notify.logic.reset();
}

}  // namespace lockvane::mainapp
