// Lockvane4: the main program. One instance per machine, in the service
// account, on the console's display. It ends when the console session
// changes, on console code 11, or on SIGINT/SIGTERM (after an orderly
// shutdown that locks every box).
#include <csignal>
#include <cstdio>

#include <atomic>

#include <wx/app.h>
#include <wx/init.h>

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
