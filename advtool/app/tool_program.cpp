#include "advtool/app/tool_program.h"

#include "advtool/dialogs/file_pickers.h"
#include "advtool/dialogs/main_dialog.h"
#include "advtool/dialogs/make_new_token_dialog.h"
#include "advtool/dialogs/rescue_mount_dialog.h"
#include "advtool/dialogs/restore_token_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/dialogs/temporary_unlock_dialog.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/logic/service_install.h"
#include "advtool/logic/tool_window.h"
#include "advtool/resources/resources.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/desktop/remote_dialog.h"
#include "core/system/trace_message.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/startup.h"
#include "mainapp/shell/user_mode_pipe.h"
#include "platform/text/utf16.h"
#include "platform/drives/drive_watcher.h"
#include "platform/mfc/dialog_template.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

namespace {

int countKeys(int flag) {
  PendlinkContext* context = nullptr;
  DWORD indexes[32];
  const int n = ListFactoryKeys(&context, indexes, 32, flag);
  FreeKeyListContext(context);
  return n;
}

constexpr std::uint64_t kVolumeTimer = 0x4C5642;

mainapp::RemoteDesktop::Settings withoutConsole(mainapp::RemoteDesktop::Settings settings) {
  settings.consoleWindow = false;
  return settings;
}

}  // namespace

ToolProgram::ToolProgram(desktop::RootUiLoop& loop, mainapp::RemoteDesktop::Settings settings)
    : m_loop(loop), m_desktop(loop, withoutConsole(std::move(settings))) {}

ToolProgram::~ToolProgram() { Shutdown(); }

bool ToolProgram::Start() {
  if (m_started) return true;
  RegisterAdvancedToolStrings();
  RegisterAdvancedToolResources();
  RegisterAdvancedToolDialogs();
  // The desktop loads the windows' texts in the tool's language.
  m_desktop.proxy().SetLanguage(ToolLanguageOffset(g_toolLanguage));
  ui::SetMessageBoxPresenter([this](const ui::MessageBoxRequest& request) {
    return m_desktop.MessageBox(0, false, request.text, request.caption, request.type);
  });
  if (!m_desktop.Start()) {
    ui::SetMessageBoxPresenter({});
    return false;
  }
  m_started = true;
  return true;
}

void ToolProgram::Run(ToolMode mode) {
  const std::u16string toolFolder = ToolFolder();
  const DialogRun runModal = [this](mainapp::DialogLogic& logic) { return runOver(logic); };
  auto openBackup = [&runModal](const std::u16string& folder) {
    return ChooseFile(runModal, FileDialogKind::kOpenBackup, folder);
  };
  if (mode == ToolMode::kTempUnlock) {
    CTemporaryMountDlg logic(GetDefaultFolder(0, toolFolder));
    logic.SetFileChooser(openBackup);
    m_desktop.RunModal(logic);
    return;
  }
  ServiceInstaller installer(InstallPathsIn(toolFolder));
  MainDialogHooks hooks;
  CRescueMountDlg rescue(GetDefaultFolder(0, toolFolder));
  CRestoreTokenDlg restore(GetDefaultFolder(0, toolFolder));
  CMakeNewTokenDlg format(GetDefaultFolder(1, toolFolder));
  rescue.SetDialogRunner(runModal);
  rescue.SetDriveOpener([](const std::u16string& root) {
    // As the main program opens a box: by the agent in the user's session,
    // on the folder the drive shows, never by root itself.
    std::string host;
    if (!core::ToHostPath(root, &host)) return;
    const std::u16string target = text::Utf8ToUtf16(host);
    shell::SendUserModePipeMessage(shell::USERPIPE_OPEN_URL, 0, &target);
  });
  rescue.SetFileChooser([&runModal](int kind, const std::u16string& folder) {
    if (kind == 1) return ChooseFile(runModal, FileDialogKind::kOpenCloudFile, u"");
    if (kind == 2) return ChooseFile(runModal, FileDialogKind::kSaveDecrypted, u"");
    return ChooseFile(runModal, FileDialogKind::kOpenBackup, folder);
  });
  restore.SetFileChooser(openBackup);
  format.SetFileChooser([&runModal] { return ChooseFile(runModal, FileDialogKind::kSaveBackup, u""); });
  hooks.runPage = [this, &rescue, &restore, &format](int page) {
    mainapp::DialogLogic* logic = nullptr;
    if (page == PAGE_RESCUE) logic = &rescue;
    if (page == PAGE_RESTORE) logic = &restore;
    if (page == PAGE_FORMAT) logic = &format;
    if (logic != nullptr) runOver(*logic);
  };
  hooks.preparePage = [](int page) {
    if (page == PAGE_RESTORE) return countKeys(LIST_BLANK_KEYS);
    if (page == PAGE_FORMAT) return countKeys(LIST_KEYS_WITH_PASSWORD);
    return 1;
  };
  hooks.productServiceRunning = [] {
    // The product's service, or here the main program itself: it holds its
    // single-instance lock while it runs, and locks a box it did not open.
    SERVICE_STATUS status{};
    if (QueryServiceByName(u"LV4Service", &status) && status.dwCurrentState == SERVICE_RUNNING) return true;
    return shell::SingleInstance::IsHeld(shell::SingleInstance::DefaultPath());
  };
  hooks.installForRescue = [&installer] { installer.InstallForRescue(nullptr); };
  hooks.removeInstalled = [&installer] { installer.RemoveInstalled(nullptr); };
  hooks.reboot = [] { RebootForInstallation(); };
  hooks.refreshPage = [&rescue, &restore, &format] {
    // Only a page that is up: the others look again when next shown.
    if (rescue.bound()) rescue.ScanBoxes();
    if (restore.bound()) restore.RefreshKeyList();
    if (format.bound()) format.RefreshKeyList();
  };
  hooks.endPage = [&restore](int page) {
    if (page == PAGE_RESTORE) restore.End();
  };
  CLVAdvancedToolDlg logic(std::move(hooks), mode == ToolMode::kUpdateOfficial);
  // Messages from other processes reach the windows on the UI thread, and
  // only while the main one is up.
  m_main = &logic;
  auto alive = std::make_shared<bool>(true);
  std::weak_ptr<bool> weak = alive;
  // WM_ADVTOOL_PAGE_DONE: posted, so the page finishes its OK first.
  restore.SetOnDone([this, weak] {
    m_loop.Post([this, weak] {
      if (weak.lock() && m_main != nullptr) m_main->OnPageDone();
    });
  });
  ToolWindowListener listener;
  listener.Start(ToolWindowPath(), [this, weak](UINT message) {
    m_loop.Post([this, weak, message] {
      const auto still = weak.lock();
      if (!still || m_main == nullptr) return;
      if (message == WM_ADVTOOL_REBOOT) {
        RebootPrompt();
      } else if (message == WM_ADVTOOL_BRING_TO_FRONT) {
        BringToFront();
      }
    });
  });
  // Volumes arriving and leaving (keys plugged, boxes opened and locked by
  // anyone), as the window would be told of them.
  drives::DriveWatcher volumes([](char, drives::DriveEvent) {});
  m_loop.SetTimer(kVolumeTimer, 300, [this, &volumes] {
    if (volumes.Poll() && m_main != nullptr) m_main->OnDeviceChange();
  });
  m_desktop.RunModal(logic);
  m_loop.KillTimer(kVolumeTimer);
  if (m_stopping) {
    // Nobody answers now: what would be a message box goes to the trace.
    ui::SetMessageBoxPresenter([](const ui::MessageBoxRequest& request) {
      TraceMessage("LVAdvancedTool: %s", text::Utf16ToUtf8(request.text).c_str());
      return IDOK;
    });
    rescue.LockOpened();
    installer.RemoveInstalled(nullptr);
  }
  m_main = nullptr;
  alive.reset();
  listener.Stop();
}

int ToolProgram::runOver(mainapp::DialogLogic& logic) {
  if (m_stopping) return IDCANCEL;  // nothing new opens while the tool ends
  // What is up now waits for this window, as a modal window's owner does:
  // the user's clicks on it (its close box included) are not taken.
  const std::vector<unsigned> covered = m_desktop.proxy().OpenDialogs();
  for (unsigned session : covered) m_desktop.proxy().Cover(session);
  const int result = m_desktop.RunModal(logic);
  for (unsigned session : covered) m_desktop.proxy().Uncover(session);
  return result;
}

void ToolProgram::EndAll() { m_desktop.EndAll(); }

void ToolProgram::Stop() {
  m_stopping = true;
  m_desktop.EndAll();
}

void ToolProgram::BringToFront() {
  // Sessions are numbered as they opened: the main window first, then the
  // page above it and whatever that page opened.
  for (unsigned session : m_desktop.proxy().OpenDialogs()) {
    if (mainapp::RemoteDialogControls* controls = m_desktop.proxy().Dialog(session)) controls->BringToFront();
  }
}

void ToolProgram::RebootPrompt() {
  if (m_main != nullptr) m_main->OnRebootPrompt();
}

void ToolProgram::Shutdown() {
  if (!m_started) return;
  m_started = false;
  m_desktop.Stop();
  ui::SetMessageBoxPresenter({});
}

}  // namespace lockvane::advtool
