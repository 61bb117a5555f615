// Lockvane4: the main program. One instance per machine, in the service
// account. It draws nothing itself: its windows are the desktop process's,
// in the console user's account (mainapp/desktop), so no toolkit code ever
// runs here. It ends when the console session changes or on console code
// 11; SIGINT and SIGTERM take the same way (every box is locked first).
#include <csignal>
#include <cstdio>

#include "mainapp/app/root_program.h"
#include "mainapp/shell/startup.h"
#include "platform/desktop/desktop_account.h"
#include "platform/desktop/desktop_link.h"
#include "platform/desktop/own_desktop_box.h"
#include "platform/desktop/root_loop.h"
#include "platform/mfc/ui_loop.h"
#include "platform/module/module_file.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace {

lockvane::mainapp::RootProgram* g_program = nullptr;
void OnSignal(int) {
  if (g_program != nullptr) g_program->RequestStop();
}

}  // namespace

int main() {
  using namespace lockvane;
  shell::SingleInstance instance(shell::SingleInstance::DefaultPath());
  if (instance.alreadyRunning()) {
    // No window, as a second start ends; but a line says why, since the
    // holder may be a program that stopped answering.
    if (instance.holder() > 0) {
      std::fprintf(stderr, "Lockvane4: already running (process %ld holds %s); this start ends\n", instance.holder(),
                   shell::SingleInstance::DefaultPath().c_str());
    } else {
      std::fprintf(stderr, "Lockvane4: already running (%s is held); this start ends\n",
                   shell::SingleInstance::DefaultPath().c_str());
    }
    return 0;
  }

  if (!shell::IsServiceAccount()) {
    // Said on the screen, by the desktop program in this same account (this
    // program draws nothing), and on the terminal it may have come from.
    std::fprintf(stderr, "Lockvane4: %s\n", text::Utf16ToUtf8(shell::kWrongAccountText).c_str());
    char program[4096] = {};
    if (GetModuleFileNameA(nullptr, program, sizeof program) != 0)
      desktop::ShowBoxInOwnDesktop(desktop::DesktopProgramBeside(program), shell::kWrongAccountText,
                                   shell::kWrongAccountCaption, MB_ICONERROR);
    return 1;
  }

  desktop::RootUiLoop loop;
  mfc::SetUiLoop(&loop);
  mainapp::RemoteDesktop::Settings settings;
  settings.socketPath = desktop::DesktopSocketPath();
  settings.desktopUid = [] { return desktop::DesktopUid(); };
  settings.startDesktop = [] { desktop::StartDesktopService(); };

  int status = 0;
  {
    mainapp::RootProgram program(loop, std::move(settings));
    mainapp::RegisterRootProgram(program.desktop());
    g_program = &program;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (program.Start()) {
      // A stop asked for by a signal is looked at by the event timer.
      loop.RunUntil([&] { return program.ExitRequested(); });
    } else {
      std::fprintf(stderr, "Lockvane4: cannot listen for the desktop on %s\n", desktop::DesktopSocketPath().c_str());
      status = 1;
    }
    program.Shutdown();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_program = nullptr;
    ui::SetMessageBoxPresenter({});
  }
  loop.Stop();
  mfc::SetUiLoop(nullptr);
  return status;
}
