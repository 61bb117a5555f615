#include "mainapp/app/main_program.h"

#include <filesystem>
#include <optional>

#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/fswatcher.h>

#include "core/state/console_command.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/shell/console_pipe.h"
#include "mainapp/shell/machine_events.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_dialog_template.h"
#include "mainapp/views/message_box_prompter.h"
#include "mainapp/views/tray_view.h"
#include "platform/drives/drive_table.h"
#include "platform/machine/machine_folder.h"
#include "platform/mfc/ui_loop.h"
#include "platform/notifyarea/notification_area.h"
#include "platform/ui/message_box_view.h"

namespace lockvane::mainapp {

using namespace lockvane::shell;

namespace {

// How often the machine's drive and session events are looked for, on a
// timer of the console window the shell does not use: often while nothing
// tells the program of a change, seldom once the folders holding the
// machine's change notices are watched (the look then is a safety net).
constexpr int kEventPollMs = 250;
constexpr int kWatchedEventPollMs = 2000;
constexpr int kEventPollTimer = 0x4C56;

}  // namespace

// The folders where the drive table's change notice and the session events
// are written; a change there makes the program look at once.
class MainProgram::NoticeWatcher {
 public:
  explicit NoticeWatcher(std::function<void()> changed) {
    m_watcher.Bind(wxEVT_FSWATCHER, [changed](wxFileSystemWatcherEvent& event) {
      if (event.GetChangeType() != wxFSW_EVENT_WARNING && event.GetChangeType() != wxFSW_EVENT_ERROR) changed();
    });
  }
  bool Start() {
    const int kinds = wxFSW_EVENT_CREATE | wxFSW_EVENT_RENAME | wxFSW_EVENT_MODIFY | wxFSW_EVENT_DELETE;
    const std::string drives = std::filesystem::path(drives::ChangeFilePath()).parent_path().string();
    return m_watcher.Add(wxFileName::DirName(wxString::FromUTF8(drives)), kinds) &&
           m_watcher.Add(wxFileName::DirName(wxString::FromUTF8(machine::Folder().string())), kinds);
  }

 private:
  wxFileSystemWatcher m_watcher;
};

void RegisterMainProgram() {
  RegisterMainProgramResources();
  RegisterMainProgramStrings();
  TemplateTextsFollowLanguageSetting();
  RegisterMainProgramDialogs();
  RegisterMainDialogTemplate();
  ui::InstallMessageBoxView();
  InstallUnmountRetryView();
  InstallShellHooks();
}

MainProgram::MainProgram() : m_view(std::make_unique<MainWindowView>()) {}

MainProgram::~MainProgram() { Shutdown(); }

bool MainProgram::Start(bool startPipeServer) {
  if (m_started) return true;
  MainWindowEvents events{ForwardToShell(m_shell), {}};
  events.timer = [this](int id) {
    if (id == kEventPollTimer) {
      if (m_events) m_events->Poll();
      if (m_stopRequested && !m_stopping) beginStop();
    } else if (m_shell) {
      m_shell->OnTimer(id);
    }
  };
  events.message = [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return m_shell ? m_shell->HandleMessage(message, wParam, lParam) : 0;
  };
  m_view->SetEvents(std::move(events));
  if (!m_view->Create()) return false;
  const HWND window = m_view->GetSafeHwnd();

  m_tray = std::make_unique<TrayView>(window);
  m_prompter = std::make_unique<MessageBoxPrompter>(window);
  m_dialogs.SetMainWindow(window);
  m_shell = std::make_unique<MainShell>(
      ShellDeps{*m_view, *m_tray, *m_view, *m_prompter, m_dialogs, SystemVolumeProbe(), SystemShellClock()});
  m_shell->SetExitHandler([this] { m_exitRequested = true; });
  // The backup that follows a password change, written under the new one.
  m_shell->impl().services.exportBackupSilently = [this](const TokenInfo& token, const shell::RunBeside& beside) {
    m_dialogs.ExportBackupSilently(token, beside);
  };
  m_shell->Initialize(window, startPipeServer);
  m_shell->StartKeyPullWatch();
  m_started = true;

  m_events = std::make_unique<MachineEvents>(window);
  m_view->SetTimer(kEventPollTimer, kEventPollMs);
  {
    // The watcher hooks into the toolkit's loop, which it looks up as it is
    // made; before the program's loop runs a stand-in is made the active one.
    std::unique_ptr<wxGUIEventLoop> standIn;
    std::optional<wxEventLoopActivator> activate;
    if (wxEventLoopBase::GetActive() == nullptr) {
      standIn = std::make_unique<wxGUIEventLoop>();
      activate.emplace(standIn.get());
    }
    auto watcher = std::make_unique<NoticeWatcher>([this] {
      if (m_events && !m_shutDown) m_events->Poll();
    });
    if (watcher->Start()) {
      m_noticeWatcher = std::move(watcher);
      m_view->SetTimer(kEventPollTimer, kWatchedEventPollMs);
    }
  }
  // A notification area that comes after the start, or comes back after a
  // restart, gets the icon again ("TaskbarCreated").
  m_notificationArea = std::make_unique<notifyarea::NotificationAreaWatcher>([this] {
    if (m_shell && !m_shutDown) m_shell->OnTaskbarCreated();
  });

  // The launcher starts the program at the console user's logon and says
  // so as it would through the console pipe: the tray icon comes and the
  // key is looked for.
  mfc::GetUiLoop()->Post([this] {
    if (m_shell && !m_shutDown) m_shell->DeliverConsoleCommand(CONSOLE_CODE_USER_LOGON, 0);
  });
  return true;
}

bool MainProgram::ExitRequested() const {
  return m_exitRequested || (m_stopping && std::chrono::steady_clock::now() >= m_stopDeadline);
}

void MainProgram::beginStop() {
  m_stopping = true;
  m_stopDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Prompts first: commands wait while one is up.
  m_dialogs.EndAll();
  mfc::GetUiLoop()->Post([this] {
    if (m_shell && !m_shutDown) m_shell->DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
  });
}

void MainProgram::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  if (m_view && m_view->HasWindow()) m_view->KillTimer(kEventPollTimer);
  m_notificationArea.reset();
  m_noticeWatcher.reset();
  m_events.reset();
  if (m_shell) m_shell->Shutdown();
  m_dialogs.DestroyPopups();
  if (m_tray) m_tray->Remove();
  if (m_view) m_view->DestroyWindow();
  m_shell.reset();
}

}  // namespace lockvane::mainapp
