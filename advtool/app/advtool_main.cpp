// LVAdvancedTool: the emergency tool, run as root like the main program.
// "-TempUnlock" shows only the emergency unlock dialog (beside a running
// tool if need be); otherwise one instance per machine shows the main window.
#include <cstdio>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "advtool/app/tool_windows.h"
#include "advtool/dialogs/file_pickers.h"
#include "advtool/dialogs/main_dialog.h"
#include "advtool/dialogs/make_new_token_dialog.h"
#include "advtool/dialogs/rescue_mount_dialog.h"
#include "advtool/dialogs/restore_token_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/dialogs/temporary_unlock_dialog.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/logic/service_install.h"
#include "advtool/logic/tool_startup.h"
#include "advtool/logic/tool_window.h"
#include "advtool/resources/resources.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/shell/startup.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/wx_support.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/ui/message_box_view.h"

namespace {

using namespace lockvane;

int countKeys(int flag) {
  PendlinkContext* context = nullptr;
  DWORD indexes[32];
  const int n = advtool::ListFactoryKeys(&context, indexes, 32, flag);
  advtool::FreeKeyListContext(context);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const advtool::ToolMode mode = advtool::ParseToolArguments(arguments);

  std::unique_ptr<shell::SingleInstance> instance;
  if (mode != advtool::ToolMode::kTempUnlock) {
    instance = std::make_unique<shell::SingleInstance>(rootsocket::SocketPath("QM_Lockvane3_Advanced_Tool.lock"));
    if (instance->alreadyRunning()) {
      // The first one comes to the front instead.
      advtool::PostToToolWindow(advtool::ToolWindowPath(), advtool::WM_ADVTOOL_BRING_TO_FRONT);
      return 0;
    }
  }

  wxApp::SetInstance(new wxApp);
  // The window layer gets no arguments: the tool's switches are its own.
  int windowArgc = 1;
  if (!wxEntryStart(windowArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "LVAdvancedTool: no display to show its window on (set DISPLAY)\n");
    return 1;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  mfc::InitWindowLayer();
  mfc::WxUiLoop loop;
  mfc::SetUiLoop(&loop);
  advtool::g_toolLanguage = advtool::ChooseToolLanguage();
  advtool::SetUpAdvancedToolWindows();

  const std::u16string toolFolder = advtool::ToolFolder();
  const advtool::DialogRun runModal = [](mainapp::DialogLogic& logic) {
    mainapp::LogicDialogView view(logic);
    return view.DoModal();
  };
  auto openBackup = [&runModal](const std::u16string& folder) {
    return advtool::ChooseFile(runModal, advtool::FileDialogKind::kOpenBackup, folder);
  };
  // The windows a second start brings to the front: the main one and the
  // page it shows. Work posted for them checks they are still up.
  struct {
    mainapp::LogicDialogView* main = nullptr;
    mainapp::LogicDialogView* page = nullptr;
  } windows;
  if (mode == advtool::ToolMode::kTempUnlock) {
    advtool::CTemporaryMountDlg logic(advtool::GetDefaultFolder(0, toolFolder));
    logic.SetFileChooser(openBackup);
    mainapp::LogicDialogView view(logic);
    view.DoModal();
  } else {
    advtool::ServiceInstaller installer(advtool::InstallPathsIn(toolFolder));
    advtool::MainDialogHooks hooks;
    advtool::CRescueMountDlg rescue(advtool::GetDefaultFolder(0, toolFolder));
    advtool::CRestoreTokenDlg restore(advtool::GetDefaultFolder(0, toolFolder));
    advtool::CMakeNewTokenDlg format(advtool::GetDefaultFolder(1, toolFolder));
    rescue.SetDialogRunner(runModal);
    rescue.SetFileChooser([&runModal](int kind, const std::u16string& folder) {
      if (kind == 1) return advtool::ChooseFile(runModal, advtool::FileDialogKind::kOpenCloudFile, u"");
      if (kind == 2) return advtool::ChooseFile(runModal, advtool::FileDialogKind::kSaveDecrypted, u"");
      return advtool::ChooseFile(runModal, advtool::FileDialogKind::kOpenBackup, folder);
    });
    restore.SetFileChooser(openBackup);
    format.SetFileChooser(
        [&runModal] { return advtool::ChooseFile(runModal, advtool::FileDialogKind::kSaveBackup, u""); });
    hooks.runPage = [&rescue, &restore, &format, &windows](int page) {
      mainapp::DialogLogic* logic = nullptr;
      if (page == advtool::PAGE_RESCUE) logic = &rescue;
      if (page == advtool::PAGE_RESTORE) logic = &restore;
      if (page == advtool::PAGE_FORMAT) logic = &format;
      if (logic == nullptr) return;
      mainapp::LogicDialogView view(*logic);
      windows.page = &view;
      view.DoModal();
      windows.page = nullptr;
    };
    hooks.preparePage = [](int page) {
      if (page == advtool::PAGE_RESTORE) return countKeys(advtool::LIST_BLANK_KEYS);
      if (page == advtool::PAGE_FORMAT) return countKeys(advtool::LIST_KEYS_WITH_PASSWORD);
      return 1;
    };
    hooks.productServiceRunning = [] {
      SERVICE_STATUS status{};
      return advtool::QueryServiceByName(u"LV4Service", &status) && status.dwCurrentState == SERVICE_RUNNING;
    };
    hooks.installForRescue = [&installer] { installer.InstallForRescue(nullptr); };
    hooks.removeInstalled = [&installer] { installer.RemoveInstalled(nullptr); };
    hooks.reboot = [] { advtool::RebootForInstallation(); };
    advtool::CLVAdvancedToolDlg logic(std::move(hooks), mode == advtool::ToolMode::kUpdateOfficial);
    mainapp::LogicDialogView view(logic);
    // Messages from other processes reach the window on the UI thread, and
    // only while it is up.
    windows.main = &view;
    advtool::ToolWindowListener listener;
    listener.Start(advtool::ToolWindowPath(), [&loop, &windows, &logic](UINT message) {
      loop.Post([&windows, &logic, message] {
        if (windows.main == nullptr) return;
        if (message == advtool::WM_ADVTOOL_REBOOT) {
          logic.OnRebootPrompt();
          return;
        }
        windows.main->BringToFront();
        if (windows.page != nullptr) windows.page->BringToFront();
      });
    });
    view.DoModal();
    windows.main = nullptr;
    listener.Stop();
  }
  loop.Stop();
  mfc::SetUiLoop(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
