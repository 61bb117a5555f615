#include "mainapp/app/root_program.h"

#include <filesystem>

#include "core/records/pc_settings.h"
#include "core/state/console_command.h"
#include "mainapp/dialogs/dialog_runner.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/shell/machine_events.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/shell/shell_clock.h"
#include "mainapp/shell/volume_probe.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/drives/drive_table.h"
#include "platform/machine/machine_folder.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/prompter/unmount_retry_prompt.h"
#include "platform/ui/message_box.h"
#include "platform/watch/folder_watcher.h"

namespace lockvane::mainapp {

using namespace lockvane::shell;

namespace {

// How often the machine's drive and session events are looked for: often
// while nothing tells the program of a change, seldom while the folders
// holding the machine's change notices are watched (the look is then a
// safety net). Unwatched, watching is tried again every few looks.
constexpr int kEventPollMs = 250;
constexpr int kWatchedEventPollMs = 2000;
constexpr int kEventPollTimer = 0x4C56;
constexpr int kRewatchPolls = 8;

}  // namespace

void RegisterRootProgram(RemoteDesktop& desktop) {
  RegisterMainProgramStrings();
  RegisterMainProgramDialogs();
  ui::SetMessageBoxPresenter([&desktop](const ui::MessageBoxRequest& request) {
    return desktop.MessageBox(0, request.owner != nullptr, request.text, request.caption, request.type);
  });
  prompter::SetUnmountRetryPresenter(MakeUnmountRetryPresenter(
      [&desktop](DialogLogic& logic, const std::function<bool()>& abandoned) { return desktop.RunModal(logic, abandoned); }));
  InstallShellHooks();
}

RootProgram::RootProgram(desktop::RootUiLoop& loop, RemoteDesktop::Settings settings)
    : m_loop(loop), m_desktop(loop, std::move(settings)) {
  // The desktop's own texts (message-box buttons, "Message", the folder
  // browser's roots) follow the language the settings chose.
  m_desktop.proxy().SetLanguageSource([] { return LanguageStringOffset(g_language); });
}

RootProgram::~RootProgram() { Shutdown(); }

bool RootProgram::Start(bool startPipeServer) {
  if (m_started) return true;
  if (!m_desktop.Start()) return false;
  // The handle the shell's threads report to; the console window's own
  // messages (tray clicks, menu choices) arrive on it too.
  m_window = mfc::CreateUiMessageWindow(m_loop, [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return m_shell ? m_shell->HandleMessage(message, wParam, lParam) : 0;
  });
  m_desktop.tray().SetOwner(m_window);
  m_dialogs.SetMainWindow(m_window);

  shell::MainViewEvents events = ForwardToShell(m_shell);
  events.timer = [this](int id) {
    if (id == kEventPollTimer) {
      pollEvents();
      if (m_stopRequested && !m_stopping) {
        beginStop();
      } else if (m_stopping || (m_shell && m_shell->ExitAsked())) {
        // A prompt that came up while the boxes lock (a lock's question, a
        // key's password) waits for nobody either.
        m_dialogs.EndAll();
      }
    } else if (m_shell) {
      m_shell->OnTimer(id);
    }
  };
  RemoteMainView& view = m_desktop.view();
  view.SetEvents(std::move(events));

  m_shell = std::make_unique<MainShell>(
      ShellDeps{view, m_desktop.tray(), view, m_prompter, m_dialogs, SystemVolumeProbe(), SystemShellClock()});
  m_shell->SetExitHandler([this] { m_exitRequested = true; });
  // The backup that follows a password change, written under the new one.
  m_shell->impl().services.exportBackupSilently = [this](const TokenInfo& token, const shell::RunBeside& beside) {
    m_dialogs.ExportBackupSilently(token, beside);
  };
  m_shell->Initialize(m_window, startPipeServer);
  m_shell->StartKeyPullWatch();
  m_started = true;

  m_events = std::make_unique<MachineEvents>(m_window);
  view.SetTimer(kEventPollTimer, watchNotices() ? kWatchedEventPollMs : kEventPollMs);

  // A notification area that comes after the start, or comes back, gets
  // the icon again ("TaskbarCreated").
  m_desktop.SetNotificationAreaHandler([this] {
    if (m_shell && !m_shutDown) m_shell->OnTaskbarCreated();
  });

  // The launcher reports the console user's logon: the tray icon comes and
  // the key is looked for.
  m_loop.Post([this] {
    if (m_shell && !m_shutDown) m_shell->DeliverConsoleCommand(CONSOLE_CODE_USER_LOGON, 0);
  });
  return true;
}

bool RootProgram::ExitRequested() const {
  return m_exitRequested || (m_stopping && std::chrono::steady_clock::now() >= m_stopDeadline);
}

void RootProgram::beginStop() {
  m_stopping = true;
  m_stopDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  m_dialogs.EndAll();
  m_loop.Post([this] {
    if (m_shell && !m_shutDown) m_shell->DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
  });
}

bool RootProgram::watchNotices() {
  std::weak_ptr<bool> alive = m_alive;
  auto watcher = std::make_unique<watch::FolderWatcher>([this, alive] {
    // One look for a burst of changes.
    if (m_noticePending.exchange(true)) return;
    m_loop.Post([this, alive] {
      const auto still = alive.lock();
      if (!still || !*still) return;
      m_noticePending = false;
      if (m_events && !m_shutDown) m_events->Poll();
    });
  });
  const std::string drives = std::filesystem::path(drives::ChangeFilePath()).parent_path().string();
  if (!watcher->Start({drives, machine::Folder().string()})) return false;
  m_noticeWatcher = std::move(watcher);
  return true;
}

bool RootProgram::WatchingNotices() const { return m_noticeWatcher && m_noticeWatcher->Watching(); }

void RootProgram::pollEvents() {
  if (m_events) m_events->Poll();
  if (m_shutDown) return;
  if (m_noticeWatcher && !m_noticeWatcher->Watching()) {
    // A watched folder went away: look often until it can be watched again.
    m_noticeWatcher.reset();
    m_unwatchedPolls = 0;
    m_desktop.view().SetTimer(kEventPollTimer, kEventPollMs);
  } else if (!m_noticeWatcher && ++m_unwatchedPolls >= kRewatchPolls) {
    m_unwatchedPolls = 0;
    if (watchNotices()) m_desktop.view().SetTimer(kEventPollTimer, kWatchedEventPollMs);
  }
}

void RootProgram::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  if (!m_started) return;
  m_desktop.view().KillTimer(kEventPollTimer);
  m_desktop.SetNotificationAreaHandler({});
  m_noticeWatcher.reset();
  *m_alive = false;
  m_events.reset();
  if (m_shell) m_shell->Shutdown();
  m_desktop.tray().Remove();
  m_dialogs.DestroyPopups();
  m_desktop.Stop();
  m_shell.reset();
  if (m_window != nullptr) window::CloseMessageWindow(m_window);
  m_window = nullptr;
}

}  // namespace lockvane::mainapp
