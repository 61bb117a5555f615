/*
 * Runs the shell's dialogs as modal sessions over a WindowBackend and keeps the modeless tips,
 * notification pop-up and update check. Each modal run registers a Session in m_sessions under
 * m_lock, keyed by kind, so EndDialog, EndAll, ActivateDialog, ConfigPasswordChecked and the
 * options window's visibility can find the innermost open window. A session's abandoned callback
 * polls its endRequested flag, which ending calls set. Work that touches windows goes to the UI
 * thread through the backend. Modeless windows are made on first use and torn down by
 * DestroyPopups, each window before its logic.
 */
#include "mainapp/app/window_dialog_host.h"

#include "core/system/trace_message.h"
#include "mainapp/dialogs/backup_dialog.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/tip_dialogs.h"
#include "mainapp/shell/shell_ids.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using shell::DialogKind;
using shell::DialogRequest;
using shell::DialogResult;

WindowDialogHost::WindowDialogHost(std::shared_ptr<WindowBackend> backend, HWND mainWindow, Services services)
    : m_backend(std::move(backend)), m_main(mainWindow), m_services(std::move(services)) {}

WindowDialogHost::~WindowDialogHost() { DestroyPopups(); }

// Runs the work at once when already on the UI thread; otherwise it is posted and runs later, in
// posting order.
void WindowDialogHost::onUi(std::function<void()> work) {
  if (m_backend->IsUiThread()) {
    work();
  } else {
    m_backend->Post(std::move(work));
  }
}

// The window lives only on this frame. The shared Session is held both by the table and by the
// abandoned callback, so erasing by pointer removes exactly this run even when several sessions of
// one kind are open. A nested session of the same kind is appended, which keeps back() the
// innermost.
int WindowDialogHost::runSession(DialogKind kind, DialogLogic& logic) {
  std::unique_ptr<HostWindow> window = m_backend->MakeWindow(logic);
  auto session = std::make_shared<Session>();
  session->window = window.get();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions[kind].push_back(session);
  }
  // The flag is read under m_lock because EndDialog and EndAll set it from other threads.
  const int result = window->RunModal([this, session] {
    std::lock_guard<std::mutex> lock(m_lock);
    return session->endRequested;
  });
  {
    // Gone from the table before the window goes, so that work queued on
    // the UI thread never reaches a dead window.
    std::lock_guard<std::mutex> lock(m_lock);
    auto& open = m_sessions[kind];
    std::erase(open, session);
    // Dropping an emptied vector keeps a rule the lookups rely on: a kind found in m_sessions
    // always has at least one session, so back() is never taken on an empty vector.
    if (open.empty()) m_sessions.erase(kind);
  }
  return result;
}

bool WindowDialogHost::chooseFolder(DialogKind kind, const std::u16string& title, const std::u16string& prompt,
                                    std::u16string* folder) {
  // An empty start folder is skipped below, so the browser opens with no start folder set.
  return chooseFolder(kind, title, prompt, u"", folder);
}

bool WindowDialogHost::chooseFolder(DialogKind kind, const std::u16string& title, const std::u16string& prompt,
                                    const std::u16string& start, std::u16string* folder) {
  CFolderBrowserDlg browser(m_services.folders);
  if (!title.empty()) browser.SetTitle(title);
  if (!prompt.empty()) browser.SetPrompt(prompt);
  if (!start.empty()) browser.SetStartFolder(start);
  // The browser runs under the asking dialog's kind, so it becomes that kind's innermost session:
  // EndDialog for the kind ends it too, and OpenWindow returns it.
  if (runSession(kind, browser) != IDOK) return false;
  *folder = browser.GetResult();
  return true;
}

// Kinds that are not library dialogs are traced and return a default DialogResult without running
// anything.
DialogResult WindowDialogHost::RunDialog(const DialogRequest& request) {
  if (!IsLibraryDialog(request.kind)) {
    TraceMessage("dialog kind %d is not part of this program\n", static_cast<int>(request.kind));
    return DialogResult{};
  }
  const DialogKind kind = request.kind;
  ShellDialogHooks hooks;
  // The hook's own abandoned callback is ignored; ending a run always goes through the session's
  // endRequested flag.
  hooks.run = [this, kind](DialogLogic& logic, const std::function<bool()>&) { return runSession(kind, logic); };
  // The folder browser runs inside the asking dialog's session and lists
  // what the console user may open.
  hooks.chooseFolder = [this, kind](const std::u16string& title, const std::u16string& prompt,
                                    std::u16string* folder) { return chooseFolder(kind, title, prompt, folder); };
  hooks.chooseFolderFrom = [this, kind](const std::u16string& title, const std::u16string& prompt,
                                        const std::u16string& start, std::u16string* folder) {
    return chooseFolder(kind, title, prompt, start, folder);
  };
  hooks.showMainWindow = [this] { PostMessageW(m_main, shell::WM_SHOW_MAIN_WINDOW, 0, 0); };
  hooks.openGetApp = [this] { PostMessageW(m_main, shell::WM_OPEN_GET_APP, 0, 0); };
  hooks.post = [this](UINT message) { PostMessageW(m_main, message, 0, 0); };
  // Records the options window's logic under the lock so ConfigPasswordChecked on the main thread
  // can reach it.
  hooks.configRunning = [this](CConfigDlg* config) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_config = config;
  };
  // Brackets the run so the options window is hidden for its whole length; for kinds outside
  // hideOptionsFor's list both calls do nothing.
  hideOptionsFor(kind, true);
  DialogResult result = RunLibraryDialog(request, hooks, m_create);
  hideOptionsFor(kind, false);
  return result;
}

// The count rises before the dialog and falls after it, so nested dialogs keep the options window
// hidden until the last one ends: 0, 1, 2, 1, 0 shows it only at the final 0.
void WindowDialogHost::hideOptionsFor(DialogKind kind, bool hide) {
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
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_optionsHiddenFor += hide ? 1 : -1;
  }
  // Posted even on the UI thread; applyOptionsVisibility reads the count when it runs, so an older
  // post only reapplies the current state.
  m_backend->Post([this] { applyOptionsVisibility(); });
}

void WindowDialogHost::applyOptionsVisibility() {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(DialogKind::Config);
  if (it == m_sessions.end()) return;
  // back() is the innermost Config session; the table holds no empty vectors (see runSession).
  HostWindow* options = it->second.back()->window;
  if (!options->HasWindow()) return;
  const bool show = m_optionsHiddenFor == 0;
  // Nothing changes when the window is already in the wanted state, and Raise happens only when it
  // is shown.
  if (options->IsVisible() == show) return;
  options->Show(show);
  if (show) options->Raise();
}

// Returns when no options window is open or its window was not made.
void WindowDialogHost::ConfigPasswordChecked(int result) {
  CConfigDlg* config = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(DialogKind::Config);
    if (it == m_sessions.end() || !it->second.back()->window->HasWindow()) return;
    // The pointer is copied under the lock and called after the lock is released.
    config = m_config;
  }
  // The window stays while the main thread is here: it closes only on it.
  if (config != nullptr) config->OnMasterPasswordChecked(result);
}

// The backup dialog here has no window of its own; only its folder browser runs, as a Backup
// session, and its reports are owner-less message boxes.
void WindowDialogHost::ExportBackupSilently(const TokenInfo& token, const shell::RunBeside& beside) {
  // Into the default folder; when it cannot be made, into one the console
  // user picks, written with their rights (see RunBackup).
  BackupServices services = BackupServices::Defaults();
  services.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt,
                                 const std::u16string& start, std::u16string* chosen) {
    return chooseFolder(DialogKind::Backup, title, prompt, start, chosen);
  };
  CBackupTokenDlg silent(std::move(services));
  silent.SetToken(&token);
  silent.ExportSilently(
      [](const std::u16string& text, const std::u16string& caption, unsigned type) {
        return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
      },
      beside);
}

// Every open session of the kind is flagged, nested ones included; the result argument is not
// used.
void WindowDialogHost::EndDialog(DialogKind kind, int /*result*/) {
  // The window notices within its 100 ms check and closes with IDCANCEL,
  // the result every caller of this gives.
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(kind);
  if (it == m_sessions.end()) return;
  for (auto& session : it->second) session->endRequested = true;
}

// Flags every session first, then asks the backend to end all of its modal runs, message boxes
// included.
void WindowDialogHost::EndAll() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [kind, open] : m_sessions)
      for (auto& session : open) session->endRequested = true;
  }
  m_backend->EndAllRuns();
}

void WindowDialogHost::ActivateDialog(DialogKind kind) {
  // The lookup runs when the posted work runs, so a session that ended in between is skipped.
  m_backend->Post([this, kind] {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(kind);
    if (it != m_sessions.end() && it->second.back()->window->HasWindow()) it->second.back()->window->Raise();
  });
}

// The innermost window of the kind; it stays valid only while that session runs.
HostWindow* WindowDialogHost::OpenWindow(DialogKind kind) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sessions.find(kind);
  return it == m_sessions.end() ? nullptr : it->second.back()->window;
}

void WindowDialogHost::SetCreateBoxChoices(const shell::CreateBoxChoices& choices) {
  ApplyCreateBoxChoices(m_create, choices);
}

// Create's result is not checked here; every caller tests HasWindow before using the window.
void WindowDialogHost::makePopup(Popup& popup, std::unique_ptr<DialogLogic> logic) {
  popup.logic = std::move(logic);
  popup.window = m_backend->MakeWindow(*popup.logic);
  popup.window->Create();
}

// m_tips[kind] inserts an empty Popup on first use, and the window is made then. Any kind other
// than Initial and TemporaryUnlock maps to the Removable tip.
WindowDialogHost::Popup& WindowDialogHost::tip(shell::TipKind kind) {
  Popup& popup = m_tips[kind];
  if (!popup.window) {
    const TipKind which = kind == shell::TipKind::Initial           ? TipKind::Initial
                          : kind == shell::TipKind::TemporaryUnlock ? TipKind::TemporaryUnlock
                                                                    : TipKind::Removable;
    makePopup(popup, std::make_unique<CTipDlg>(which));
  }
  return popup;
}

// Never creates: nullptr until tip() has made the kind's window.
HostWindow* WindowDialogHost::TipWindow(shell::TipKind kind) {
  auto it = m_tips.find(kind);
  return it == m_tips.end() ? nullptr : it->second.window.get();
}

void WindowDialogHost::ShowTip(shell::TipKind kind, int x, int y) {
  Popup& popup = tip(kind);
  if (!popup.window->HasWindow()) return;
  static_cast<CTipDlg&>(*popup.logic).PrepareToShow();
  popup.window->Move(x, y);
  popup.window->Show(true);
}

void WindowDialogHost::HideTip(shell::TipKind kind) {
  HostWindow* window = TipWindow(kind);
  if (window != nullptr && window->HasWindow()) window->Show(false);
}

bool WindowDialogHost::IsTipVisible(shell::TipKind kind) {
  HostWindow* window = TipWindow(kind);
  return window != nullptr && window->HasWindow() && window->IsVisible();
}

// Makes the tip on first use and reads the size from its logic, even when its window could not be
// made.
std::pair<int, int> WindowDialogHost::TipSize(shell::TipKind kind) {
  Popup& popup = tip(kind);
  const auto& logic = static_cast<CTipDlg&>(*popup.logic);
  return {logic.width(), logic.height()};
}

void WindowDialogHost::MoveTip(shell::TipKind kind, int x, int y) {
  HostWindow* window = TipWindow(kind);
  if (window != nullptr && window->HasWindow() && window->IsVisible()) window->Move(x, y);
}

// Reads the work area through the Removable tip's logic; an empty rect when that window cannot be
// made.
shell::ControlRect WindowDialogHost::WorkArea() {
  // The tips are the display's windows too: one of them says where it is.
  Popup& popup = tip(shell::TipKind::Removable);
  if (!popup.window->HasWindow()) return {};
  const mfc::ScreenRect work = static_cast<CTipDlg&>(*popup.logic).WorkArea();
  return {work.left, work.top, work.right, work.bottom};
}

void WindowDialogHost::AddNotification(const std::u16string& text) {
  TraceMessage("notice: %s\n", text::Utf16ToUtf8(text).c_str());
  // The text is captured by value because posted work may run after the caller returns. The pop-up
  // is made on the first notification, on the UI thread.
  onUi([this, text] {
    if (!m_notify.window) makePopup(m_notify, std::make_unique<CNotifyMessageDlg>());
    if (m_notify.window->HasWindow()) static_cast<CNotifyMessageDlg&>(*m_notify.logic).AddMessage(text);
  });
}

std::vector<std::u16string> WindowDialogHost::NotificationTexts() {
  // Empty until the first notification has made the pop-up's logic.
  if (!m_notify.logic) return {};
  return static_cast<CNotifyMessageDlg&>(*m_notify.logic).queue();
}

// Services are built only on the first call. A later call while the window is visible only raises
// it; otherwise the window is placed and a new check starts.
void WindowDialogHost::OpenUpdateCheck() {
  onUi([this] {
    if (!m_update.window) {
      UpdateServices services = m_services.update;
      // The check's thread reports through the backend, which outlives
      // the window (a report after the window went is dropped).
      std::weak_ptr<WindowBackend> backend = m_backend;
      services.post = [backend](std::function<void()> work) {
        if (auto alive = backend.lock()) alive->Post(std::move(work));
      };
      // The folder browser as a nested modal window of its own.
      services.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt,
                                     std::u16string* folder) {
        CFolderBrowserDlg browser(m_services.folders);
        browser.SetTitle(title);
        browser.SetPrompt(prompt);
        // An empty abandoned callback, and this browser has no entry in m_sessions, so EndDialog
        // and EndAll never flag it.
        if (m_backend->MakeWindow(browser)->RunModal({}) != IDOK) return false;
        *folder = browser.GetResult();
        // OK with an empty folder still counts as no choice.
        return !folder->empty();
      };
      makePopup(m_update, std::make_unique<CCheckUpdateDlg>(std::move(services)));
    }
    if (!m_update.window->HasWindow()) return;
    if (m_update.window->IsVisible()) {
      m_update.window->Raise();
      return;
    }
    auto& check = static_cast<CCheckUpdateDlg&>(*m_update.logic);
    check.PlaceNearTaskbar();
    check.StartCheck();
  });
}

// A window refers to its logic (MakeWindow's logic outlives the window), so each window is reset
// first; clearing m_tips then destroys the tip logics.
void WindowDialogHost::DestroyPopups() {
  // Each window goes before its logic.
  m_update.window.reset();
  m_update.logic.reset();
  for (auto& [kind, popup] : m_tips) popup.window.reset();
  m_tips.clear();
  m_notify.window.reset();
  m_notify.logic.reset();
}

}  // namespace lockvane::mainapp
