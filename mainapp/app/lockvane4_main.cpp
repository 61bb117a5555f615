// Lockvane4: the main program. One instance per machine, in the service
// account, on the console's display. It ends when the console session
// changes or on console code 11; SIGINT and SIGTERM take the same way
// (every box is locked first).
#include <csignal>
#include <cstdio>


#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

#include "mainapp/app/main_program.h"
#include "mainapp/shell/startup.h"
#include "platform/mfc/wx_support.h"
#include "platform/ui/message_box.h"

namespace {

lockvane::mainapp::MainProgram* g_program = nullptr;
void OnSignal(int) {
  if (g_program != nullptr) g_program->RequestStop();
}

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
  // Everything the program waits for comes as an event (posted work, its
  // timers, input): idle, the loop sleeps. No window of ours asks for idle
  // or update-UI events, so the toolkit need not send them to every window
  // each time the loop wakes.
  loop.SetIdleWait(1000);
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
  mfc::SetUiLoop(&loop);
  mainapp::RegisterMainProgram();

  int status = 0;
  if (!shell::IsServiceAccount()) {
    MessageBoxW(nullptr, shell::kWrongAccountText, shell::kWrongAccountCaption, MB_ICONERROR);
    status = 1;
  } else {
    mainapp::MainProgram program;
    g_program = &program;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (program.Start()) {
      loop.RunUntil([&] { return program.ExitRequested(); });
    } else {
      status = 1;
    }
    program.Shutdown();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_program = nullptr;
  }
  loop.Stop();
  mfc::SetUiLoop(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
