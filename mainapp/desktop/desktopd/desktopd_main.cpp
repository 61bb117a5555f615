// lv_desktopd: the windows of the main program, in the console user's
// account (the service manager starts it for the session with that user's
// display). It connects to the root program's desktop socket, checks that
// root listens there, draws what root asks and reports what the user does.
// It ends when root goes; root starts it again when it needs it.
//
// "--program=advtool" draws the advanced tool's windows instead, from the
// tool's socket: the two programs' template numbers overlap, so each has a
// desktop process of its own. "--program=advtool-unlock" does the same for
// the tool's emergency unlock, which may run beside the tool.
//
// "--message-box TYPE CAPTION TEXT" shows one message box for a program in
// the same account that has no root program to go through (Lockvane4
// started in an account that may not run it), and ends with the answer as
// its exit status (0: no box could be shown).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>

#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/resources/resources.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/desktop/desktopd/desktop_host.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/desktop/desktop_link.h"
#include "platform/desktop/own_desktop_box.h"
#include "platform/mfc/wx_support.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box_view.h"

namespace {
constexpr int kClosingSliceMs = 20;

// The window layer on the display, with its UI loop; false without a display.
bool startWindowLayer(char** argv, lockvane::mfc::WxUiLoop** loop) {
  wxApp::SetInstance(new wxApp);
  // The window layer gets no arguments: the switches are this program's.
  int windowArgc = 1;
  if (!wxEntryStart(windowArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "lv_desktopd: no display to draw on (set DISPLAY)\n");
    return false;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  lockvane::mfc::InitWindowLayer();
  *loop = new lockvane::mfc::WxUiLoop;
  lockvane::mfc::SetUiLoop(*loop);
  return true;
}

void stopWindowLayer(lockvane::mfc::WxUiLoop* loop) {
  loop->Stop();
  lockvane::mfc::SetUiLoop(nullptr);
  delete loop;
  wxTheApp->OnExit();
  wxEntryCleanup();
}

// One message box, as --message-box asks; the answer, 0 when none.
int showOneBox(int argc, char** argv) {
  using namespace lockvane;
  if (argc != 5) {
    std::fprintf(stderr, "lv_desktopd: %s TYPE CAPTION TEXT\n", desktop::kMessageBoxSwitch);
    return 0;
  }
  char* end = nullptr;
  const unsigned long type = std::strtoul(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || type > 0xFFFFFFFFul) return 0;
  mfc::WxUiLoop* loop = nullptr;
  if (!startWindowLayer(argv, &loop)) return 0;
  mainapp::RegisterMainProgramResources();
  ui::InstallMessageBoxView();
  const std::u16string caption = text::Utf8ToUtf16(argv[3]);
  const std::u16string body = text::Utf8ToUtf16(argv[4]);
  const int answer = MessageBoxW(nullptr, body.c_str(), caption.c_str(), static_cast<unsigned>(type));
  ui::SetMessageBoxPresenter({});
  stopWindowLayer(loop);
  return answer;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace lockvane;
  if (geteuid() == 0) {
    // The toolkit reads what the display's other clients publish: never as root.
    std::fprintf(stderr, "lv_desktopd: refuses to run as root\n");
    return 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], desktop::kMessageBoxSwitch) == 0) return showOneBox(argc, argv);
  std::string path = desktop::DesktopSocketPath();
  bool tool = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program=advtool") == 0) {
      tool = true;
      path = desktop::ToolDesktopSocketPath();
    } else if (std::strcmp(argv[i], "--program=advtool-unlock") == 0) {
      tool = true;
      path = desktop::ToolUnlockDesktopSocketPath();
    } else if (std::strcmp(argv[i], "--program=main") != 0) {
      std::fprintf(stderr, "lv_desktopd: unknown argument %s (--program=main, advtool or advtool-unlock)\n", argv[i]);
      return 2;
    }
  }
  int fd = -1;
  for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
    fd = desktop::ConnectToRoot(path);
    if (fd < 0 && errno == EPERM) break;
    if (fd < 0) usleep(200 * 1000);
  }
  if (fd < 0) {
    std::fprintf(stderr, "lv_desktopd: no root program listens on %s\n", path.c_str());
    return 1;
  }
  mfc::WxUiLoop* ui = nullptr;
  if (!startWindowLayer(argv, &ui)) return 1;
  mfc::WxUiLoop& loop = *ui;
  if (tool) {
    advtool::RegisterAdvancedToolResources();
    advtool::RegisterAdvancedToolStrings();
    advtool::RegisterAdvancedToolDialogs();
  } else {
    mainapp::RegisterMainProgramResources();
    mainapp::RegisterMainProgramStrings();
    mainapp::RegisterMainProgramDialogs();
    mainapp::RegisterMainDialogTemplate();
  }
  ui::InstallMessageBoxView();
  bool ended = false;
  mfc::OnStopSignal([&] { ended = true; });

  {
    mainapp::DesktopHost host(loop);
    host.Serve(fd, [&] { ended = true; });
    // Root's messages (posted by the reader), input, the windows' timers and
    // the stop signals are all events: the loop sleeps until one comes and
    // looks at `ended` after each.
    loop.SetIdleWait(mfc::WxUiLoop::kUntilEvent);
    loop.RunUntil([&] { return ended; });
    // Closing waits for the message boxes' threads, which end without an
    // event: look at them often.
    loop.SetIdleWait(kClosingSliceMs);
    host.Close();
  }
  mfc::OnStopSignal({});
  stopWindowLayer(ui);
  return 0;
}
