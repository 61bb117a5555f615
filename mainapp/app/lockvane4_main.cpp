// Lockvane4: the main program. One instance per machine, in the service
// account, on the console's display. It ends when the console session
// changes or on console code 11; SIGINT and SIGTERM take the same way
// (every box is locked first).
#include <csignal>
#include <cstdio>

#include <atomic>
#include <chrono>

#include <wx/app.h>
#include <wx/init.h>

#include "core/state/console_command.h"
#include "mainapp/app/main_program.h"
#include "mainapp/shell/startup.h"
#include "platform/mfc/wx_support.h"
#include "platform/ui/message_box.h"

namespace {

std::atomic<bool> g_signalled{false};
void OnSignal(int) { g_signalled = true; }

}  // namespace

int main(int argc, char** argv) {
  using namespace lockvane;
  shell::SingleInstance instance(shell::SingleInstance::DefaultPath());
  if (instance.alreadyRunning()) return 0;

  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "Lockvane4: no display to show its window on (set DISPLAY)\n");
    return 1;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  mfc::InitWindowLayer();
  mfc::WxUiLoop loop;
  mfc::SetUiLoop(&loop);
  mainapp::RegisterMainProgram();

  int status = 0;
  if (!shell::IsServiceAccount()) {
    MessageBoxW(nullptr, shell::kWrongAccountText, shell::kWrongAccountCaption, MB_ICONERROR);
    status = 1;
  } else {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    mainapp::MainProgram program;
    if (program.Start()) {
      loop.RunUntil([&] { return program.ExitRequested() || g_signalled.load(); });
      if (!program.ExitRequested()) {
        program.shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        loop.RunUntil([&] { return program.ExitRequested() || std::chrono::steady_clock::now() >= until; });
      }
    } else {
      status = 1;
    }
    program.Shutdown();
  }
  loop.Stop();
  mfc::SetUiLoop(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
