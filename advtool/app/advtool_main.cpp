// LVAdvancedTool: the emergency tool, run as root like the main program.
// "-TempUnlock" shows only the emergency unlock dialog (beside a running
// tool if need be); otherwise one instance per machine shows the main window.
// It draws nothing itself: its windows are drawn by the tool's desktop
// process (lv_desktopd --program=advtool) in the console user's account, so
// no toolkit code runs as root.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "advtool/app/tool_program.h"
#include "advtool/logic/tool_startup.h"
#include "advtool/logic/tool_window.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/shell/startup.h"
#include "platform/desktop/desktop_account.h"
#include "platform/desktop/desktop_link.h"
#include "platform/desktop/root_loop.h"
#include "platform/mfc/ui_loop.h"
#include "platform/rootsocket/root_socket.h"

namespace {

// A stop asked for by a signal, looked at by a timer of the loop: every
// window then ends with Cancel and the tool ends as its Exit ends it.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }
constexpr std::uint64_t kStopTimer = 0x4C5641;

}  // namespace

int main(int argc, char** argv) {
  using namespace lockvane;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const advtool::ToolMode mode = advtool::ParseToolArguments(arguments);

  // The emergency unlock may run beside the tool: its desktop is another.
  const bool unlock = mode == advtool::ToolMode::kTempUnlock;
  const std::string socketPath = unlock ? desktop::ToolUnlockDesktopSocketPath() : desktop::ToolDesktopSocketPath();
  std::unique_ptr<shell::SingleInstance> instance;
  if (!unlock) {
    instance = std::make_unique<shell::SingleInstance>(rootsocket::SocketPath("QM_Lockvane3_Advanced_Tool.lock"));
    if (instance->alreadyRunning()) {
      // The first one comes to the front instead.
      advtool::PostToToolWindow(advtool::ToolWindowPath(), advtool::WM_ADVTOOL_BRING_TO_FRONT);
      return 0;
    }
  } else {
    // One emergency unlock at a time: a second would take the first one's
    // desktop socket away.
    instance = std::make_unique<shell::SingleInstance>(rootsocket::SocketPath("LVAdvancedToolUnlock.lock"));
    if (instance->alreadyRunning()) {
      std::fprintf(stderr, "LVAdvancedTool: the emergency unlock is already open\n");
      return 1;
    }
  }

  desktop::RootUiLoop loop;
  mfc::SetUiLoop(&loop);
  advtool::g_toolLanguage = advtool::ChooseToolLanguage();
  mainapp::RemoteDesktop::Settings settings;
  settings.socketPath = socketPath;
  settings.desktopUid = [unlock] {
    return desktop::DesktopUid(unlock ? desktop::kToolUnlockDesktopService : desktop::kToolDesktopService);
  };
  settings.startDesktop = [unlock] {
    desktop::StartDesktopService(unlock ? desktop::kToolUnlockDesktopService : desktop::kToolDesktopService);
  };

  int status = 0;
  {
    advtool::ToolProgram program(loop, std::move(settings));
    if (!program.Start()) {
      std::fprintf(stderr, "LVAdvancedTool: cannot listen for its desktop on %s\n", socketPath.c_str());
      status = 1;
    } else {
      std::signal(SIGINT, OnSignal);
      std::signal(SIGTERM, OnSignal);
      loop.SetTimer(kStopTimer, 200, [&program] {
        if (g_stop) program.Stop();
      });
      program.Run(mode);
      loop.KillTimer(kStopTimer);
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
    }
    program.Shutdown();
  }
  loop.Stop();
  mfc::SetUiLoop(nullptr);
  return status;
}
