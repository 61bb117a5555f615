// The console window, its tips and the tray icon as a person meets them:
// the root program in-process, its windows drawn by the real desktop
// process (lv_desktopd, in the account nobody) on the test's display, and
// the person's clicks and keys as real X input (xdotool), on the bare
// display, under a window manager (openbox) and with a tray panel (trayer).
#include <gtest/gtest.h>
#include <spawn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>

#include "core/records/pc_settings.h"
#include "core/state/console_command.h"
#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_slots.h"
#include "core/state/lock_state.h"
#include "mainapp/app/tests/split_program.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/mfc/dialog_template.h"
#include "platform/module/module_file.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "testsupport/display_test.h"
#include "testsupport/hung_mount.h"
#include "testsupport/shell.h"
#include "testsupport/slow_disk.h"
#include "testsupport/temp_machine.h"
#include "testsupport/wait_until.h"

namespace lockvane::mainapp {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using shell::DialogKind;
using test::DesktopProcesses;
using test::SplitProgram;

bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
  return testing::WaitUntilEvery(done, std::chrono::milliseconds(50), std::chrono::seconds(seconds));
}

std::string Shell(const std::string& command) { return testing::ShellOutput(command + " 2>&1"); }

// A top-level X window of the desktop process and where it is.
struct XWindow {
  std::string id;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

// The client window `id`'s own place on the screen, inside any frame.
XWindow Geometry(const std::string& id) {
  XWindow w;
  w.id = id;
  std::istringstream geometry(Shell("xwininfo -id " + id));
  for (std::string line; std::getline(geometry, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const int value = std::atoi(line.c_str() + colon + 1);
    if (key.find("Absolute upper-left X") != std::string::npos) w.x = value;
    if (key.find("Absolute upper-left Y") != std::string::npos) w.y = value;
    if (key == "  Width") w.width = value;
    if (key == "  Height") w.height = value;
  }
  return w;
}

// The visible top-level windows of process `pid` (xdotool).
std::vector<XWindow> WindowsOf(pid_t pid) {
  std::vector<XWindow> windows;
  std::istringstream ids(Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name ''"));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    XWindow w = Geometry(id);
    w.name = Shell("xdotool getwindowname " + id);
    while (!w.name.empty() && w.name.back() == '\n') w.name.pop_back();
    windows.push_back(w);
  }
  return windows;
}

// The frame of X window `id` on the screen: its client area widened by what
// the window manager draws around it.
mfc::Rect FrameOf(const std::string& id) {
  const XWindow w = Geometry(id);
  int edges[4] = {0, 0, 0, 0};  // left, right, top, bottom
  const std::string out = Shell("xprop -id " + id + " _NET_FRAME_EXTENTS");
  const auto at = out.find(" = ");
  if (at != std::string::npos) std::sscanf(out.c_str() + at + 3, "%d, %d, %d, %d", &edges[0], &edges[1], &edges[2], &edges[3]);
  return mfc::Rect{w.x - edges[0], w.y - edges[2], w.width + edges[0] + edges[1], w.height + edges[2] + edges[3]};
}

// The window of `pid` named `name` (empty id when it is not shown).
XWindow Named(pid_t pid, const std::string& name) {
  for (const XWindow& w : WindowsOf(pid))
    if (w.name == name) return w;
  return {};
}

// The window of `pid` of exactly that size, as a tip is (empty id: none).
XWindow Sized(pid_t pid, int width, int height) {
  for (const XWindow& w : WindowsOf(pid))
    if (w.width == width && w.height == height) return w;
  return {};
}

std::string Describe(pid_t pid) {
  std::string out;
  for (const XWindow& w : WindowsOf(pid))
    out += "[" + w.id + " \"" + w.name + "\" " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
           std::to_string(w.width) + "x" + std::to_string(w.height) + "] ";
  return out;
}

// A helper program on the display (window manager, tray panel), ended with
// the object.
class Helper {
 public:
  explicit Helper(const std::string& command) {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setsid();
      ::execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1").c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Helper() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = -1;
};

// Whether trayer's panel is on the screen. Started before openbox, the panel
// waits for this: openbox takes in the windows already mapped as it starts,
// but a map asked for while it starts, after it has announced itself, may be
// lost, and the panel then stays unmapped.
bool PanelShown() { return !Shell("xdotool search --onlyvisible --classname '^panel$'").empty(); }

// The control's place in the console window's client area, as the
// template lays it out.
mfc::Rect TemplatePlace(int id, int templateId = shell::kMainTemplate) {
  const mfc::DialogTemplate* main = mfc::FindDialogTemplate(templateId);
  const mfc::ControlTemplate* control = main != nullptr ? mfc::FindControl(*main, id) : nullptr;
  return control != nullptr ? control->rect : mfc::Rect{};
}

class DesktopInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    ASSERT_TRUE(m_processes.Usable()) << "no account nobody, or no display";
    for (const char* tool : {"xdotool", "trayer", "openbox"})
      ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
          << tool << " is missing (scripts/install-deps.sh installs it)";
    ::chmod(m_machine.folder().c_str(), 0711);
    fs::create_directories(m_machine.folder() + "/run");
    ::chmod((m_machine.folder() + "/run").c_str(), 0711);
    std::ofstream(m_machine.folder() + "/console_user") << "nobody\n";
    test::RegisterDesktopSide();
  }
  void TearDown() override {
    if (m_program) m_program->Stop();
    m_program.reset();
    m_processes.StopAll();
  }

  // Root starts, and starts the desktop process, which connects.
  void Start() {
    m_program = std::make_unique<SplitProgram>();
    m_program->ExpectDesktop(m_processes.Uid(), [this] { m_processes.Start(); });
    ASSERT_TRUE(m_program->Start(false));
    ASSERT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().desktop().Connected(); }); }, 30))
        << "the desktop process never connected";
    m_desktop = m_processes.Newest();
  }

  // As the key's unlock leaves it: unlocked, the console window up (and,
  // with no box listed, the first-use tip beside its create button).
  void Unlock() {
    OnRoot([&] {
      impl().m_lockState = LOCK_STATE_UNLOCKED;
      impl().RefreshStateUi();
      impl().ShowMainWindow();
      return 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return !Main().id.empty(); })) << Describe(m_desktop);
  }

  template <typename F>
  auto OnRoot(F work) -> decltype(work()) {
    return m_program->OnRoot(std::move(work));
  }
  RootProgram& root() { return m_program->root(); }
  // After a program that was to end did not: what stayed up holds root's
  // loop, and goes, so that root can stop.
  void UnblockRoot() {
    if (!m_program->Ended()) OnRoot([&] {
        root().dialogs().EndAll();
        return 0;
      });
  }
  shell::MainShellImpl& impl() { return root().shell().impl(); }
  XWindow Main() { return Named(m_desktop, m_title); }

  // A new key plugged in, and its set-up's password typed twice with real
  // keys, the window (`setup`) left for Enter to set the key up.
  void TypeANewKeysPassword(XWindow* setup) {
    // The first backup goes beside the program, as installed.
    const std::string programFolder = m_machine.folder() + "/Program Files/Lockvane";
    fs::create_directories(programFolder);
    module::SetFileNameForTests((programFolder + "/Lockvane4").c_str());
    const std::string key = m_machine.folder() + "/key.img";
    ASSERT_NE(Shell(std::string(LV_MACHINE_TOOL) + " create-key '" + key + "' --letter K --unplugged; echo rc=$?").find("rc=0"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NE(Shell(std::string(LV_MACHINE_TOOL) + " plug '" + key + "' --letter K; echo rc=$?").find("rc=0"),
              std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !(*setup = Named(m_desktop, "Lockvane Password")).id.empty(); }, 60))
        << Describe(m_desktop);
    // Into the new password's field, by a click; then the keyboard.
    const mfc::Rect field = TemplatePlace(IDC_SETUP_PASSWORD, IDD_KEY_SETUP);
    Shell("xdotool mousemove " + std::to_string(setup->x + field.x + 10) + " " + std::to_string(setup->y + field.y + 5) +
          " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Shell("xdotool type --delay 20 'Plum Tree 42'");
    Shell("xdotool key Tab");
    Shell("xdotool type --delay 20 'Plum Tree 42'");
  }

  // The X window's state as the window manager keeps it ("Normal",
  // "Iconic"; empty when it keeps none).
  static std::string WmState(const std::string& id) {
    const std::string out = Shell("xprop -id " + id + " WM_STATE");
    const auto at = out.find("window state: ");
    if (at == std::string::npos) return {};
    std::string state = out.substr(at + 14);
    return state.substr(0, state.find('\n'));
  }
  static bool Viewable(const std::string& id) {
    return !id.empty() && Shell("xwininfo -id " + id).find("Map State: IsViewable") != std::string::npos;
  }

  // A window of the desktop process of that title not among `before`
  // (empty: none yet): by its title, since a notice of an earlier step may
  // come up late on a busy machine.
  std::string NewWindow(const std::set<std::string>& before, const std::string& title) {
    for (const XWindow& w : WindowsOf(m_desktop))
      if (before.count(w.id) == 0 && w.name == title) return w.id;
    return {};
  }
  // Any window of the desktop process not among `before`, where nothing
  // else can come meanwhile.
  std::string NewWindow(const std::set<std::string>& before) {
    for (const XWindow& w : WindowsOf(m_desktop))
      if (before.count(w.id) == 0) return w.id;
    return {};
  }
  // The window of the desktop process of that id as it is now (empty id:
  // not shown).
  XWindow Window(const std::string& id) {
    for (const XWindow& w : WindowsOf(m_desktop))
      if (w.id == id) return w;
    return {};
  }
  // The session of the page shown in the dialog of `session`, else 0.
  unsigned PageOf(unsigned session) {
    DesktopProxy& proxy = root().desktop().proxy();
    RemoteDialogControls* dialog = proxy.Dialog(session);
    for (unsigned page : proxy.OpenDialogs()) {
      RemoteDialogControls* controls = proxy.Dialog(page);
      DialogLogic* logic = proxy.Logic(page);
      if (dialog != nullptr && controls != nullptr && logic != nullptr && controls->IsWindowVisible() &&
          dialog->PageSession(*logic) == page)
        return page;
    }
    return 0;
  }
  // Whether the window manager stacks window `upper` above `lower`.
  static bool Above(const std::string& upper, const std::string& lower) {
    const std::string list = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> order;  // bottom first, as xdotool names them
    for (std::size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2))
      order.push_back(std::to_string(std::strtoul(list.c_str() + at, nullptr, 16)));
    const auto up = std::find(order.begin(), order.end(), upper);
    const auto low = std::find(order.begin(), order.end(), lower);
    return up != order.end() && low != order.end() && up > low;
  }

  testing::TempMachine m_machine;
  DesktopProcesses m_processes;
  std::unique_ptr<SplitProgram> m_program;
  pid_t m_desktop = 0;
  std::string m_title = "Lockvane Console";
};

// GTK's tray icon on a real panel: a left click shows the console window,
// a right click pops up the tray menu, whose About opens the About window.
TEST_F(DesktopInput, TheTrayIconAnswersLeftAndRightClicksOnAPanel) {
  // The panel in the display's top-left corner: its first icon is there.
  Helper panel(
      "trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 48 --margin 0 "
      "--distance 0 --SetDockType false --SetPartialStrut false --expand false --transparent false");
  ASSERT_TRUE(panel.Running());
  Start();
  ASSERT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_trayAdded; }); }, 20)) << "no icon on the panel";
  Unlock();
  OnRoot([&] {
    impl().OnHide();
    return 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return Main().id.empty(); })) << "Hide left the window up";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Shell("xdotool mousemove 24 24 click 1");
  EXPECT_TRUE(WaitUntil([&] { return !Main().id.empty(); })) << "a left click on the icon showed no window";
  OnRoot([&] {
    impl().OnHide();
    return 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return Main().id.empty(); }));

  std::set<std::string> before;
  for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
  // The menu is a window of its own: the keys wait for it. The icon's
  // tooltip, up under the pointer, is a new window too, but no menu.
  auto menuShown = [&] {
    for (const XWindow& w : WindowsOf(m_desktop))
      if (before.count(w.id) == 0 &&
          Shell("xprop -id " + w.id + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_POPUP_MENU") != std::string::npos)
        return true;
    return false;
  };
  // One right click shows the menu, and so does one whose button is held a
  // moment. The menu pops up once the program has answered the click; it
  // took the click's release, when the desktop read it only after that, for
  // a click outside it and closed at once: now and then on a loaded machine,
  // and whenever the button was held.
  Shell("xdotool mousemove 24 24 click 3");
  EXPECT_TRUE(WaitUntil(menuShown)) << "a right click on the icon showed no menu: " << Describe(m_desktop);
  Shell("xdotool key Escape");
  ASSERT_TRUE(WaitUntil([&] { return !menuShown(); })) << "Escape left the menu up";
  Shell("xdotool mousedown 3 sleep 0.2 mouseup 3");
  EXPECT_TRUE(WaitUntil(menuShown)) << "a held right click on the icon showed no menu: " << Describe(m_desktop);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Console, Options, (a line), About.
  Shell("xdotool key --delay 200 Down Down Down Return");
  EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::About) != 0; }); }))
      << "the tray menu's About opened nothing; windows: " << Describe(m_desktop);
}

// With no notification area, Hide cannot hide the window for good: it is
// minimised (the window manager keeps it in its list), or stays up where
// no window manager is; "console show" brings it back either way.
TEST_F(DesktopInput, WithoutATrayHideKeepsTheWindowWithinReach) {
  for (bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "openbox" : "no window manager");
    std::unique_ptr<Helper> wm;
    if (manager) {
      wm = std::make_unique<Helper>("openbox");
      ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 10));
    }
    Start();
    EXPECT_FALSE(OnRoot([&] { return root().desktop().tray().AreaPresent(); }));
    Unlock();
    const XWindow shown = Main();
    // The Hide button, clicked where it is on the screen.
    const mfc::Rect hide = TemplatePlace(shell::IDC_HIDE);
    const shell::ControlRect at = OnRoot([&] { return root().desktop().view().GetControlRect(0); });
    ASSERT_TRUE(WaitUntil([&] {
      return OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_HIDE).right > 0; });
    }));
    const shell::ControlRect button = OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_HIDE); });
    ASSERT_EQ(button.right - button.left, hide.width) << at.left;
    Shell("xdotool mousemove " + std::to_string(button.left + 10) + " " + std::to_string(button.top + 10) + " click 1");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (manager) {
      EXPECT_TRUE(WaitUntil([&] { return WmState(shown.id) == "Iconic"; }, 10)) << WmState(shown.id);
    } else {
      EXPECT_TRUE(Viewable(shown.id)) << "the window went with nothing to bring it back";
    }
    EXPECT_TRUE(OnRoot([&] { return root().desktop().view().IsWindowVisible(); }));
    OnRoot([&] {
      root().shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0);
      return 0;
    });
    EXPECT_TRUE(WaitUntil([&] { return Viewable(shown.id) && WmState(shown.id) != "Iconic"; }, 10))
        << "console show did not bring the window back";
    m_program->Stop();
    m_program.reset();
    m_processes.StopAll();
  }
}

// Under a window manager the window stands where the manager put it; the
// first-use tip stands beside the create button there, and when the user
// drags the window by its client area the tip goes with it and stays above
// it.
TEST_F(DesktopInput, TheFirstUseTipFollowsTheWindowWhereTheManagerPutItAndWhereItIsDragged) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 10));
  Start();
  Unlock();
  const auto tipSize = OnRoot([&] { return root().dialogs().TipSize(shell::TipKind::Initial); });
  const int tipWidth = tipSize.first, tipHeight = tipSize.second;
  const mfc::Rect create = TemplatePlace(shell::IDC_CREATE);
  // Where the tip must stand for the window as it is on the screen.
  auto tipBesideCreate = [&](std::string* seen) {
    const XWindow window = Main();
    const XWindow tip = Sized(m_desktop, tipWidth, tipHeight);
    *seen = Describe(m_desktop);
    if (window.id.empty() || tip.id.empty()) return false;
    const int wantX = window.x + create.x - tipWidth - 5;
    const int wantY = window.y + create.y - 6;
    return std::abs(tip.x - wantX) <= 2 && std::abs(tip.y - wantY) <= 2;
  };
  std::string seen;
  EXPECT_TRUE(WaitUntil([&] { return tipBesideCreate(&seen); }, 10)) << seen;

  // Dragged by a point of the client area that is no control (between the
  // program's mark and the list, away from the tip).
  const XWindow before = Main();
  const int grabX = before.x + 40, grabY = before.y + 68;
  Shell("xdotool mousemove " + std::to_string(grabX) + " " + std::to_string(grabY) + " mousedown 1 sleep 0.2 mousemove " +
        std::to_string(grabX - 60) + " " + std::to_string(grabY + 40) + " sleep 0.2 mousemove " +
        std::to_string(grabX - 120) + " " + std::to_string(grabY + 80) + " sleep 0.3 mouseup 1");
  EXPECT_TRUE(WaitUntil([&] {
    const XWindow after = Main();
    return std::abs(after.x - (before.x - 120)) <= 3 && std::abs(after.y - (before.y + 80)) <= 3;
  }, 10)) << "the window was not dragged by its client area: " << Describe(m_desktop);
  EXPECT_TRUE(WaitUntil([&] { return tipBesideCreate(&seen); }, 10)) << "the tip stayed behind: " << seen;
  // The press that dragged the window raised it; the tip belongs to it and
  // comes back above it (once the manager has restacked, which on a busy
  // machine lands a moment after the move).
  const XWindow tip = Sized(m_desktop, tipWidth, tipHeight);
  EXPECT_TRUE(WaitUntil([&] { return Above(tip.id, Main().id); }, 10))
      << "the tip went behind the window: " << Shell("xprop -root _NET_CLIENT_LIST_STACKING") << Describe(m_desktop);
}

// Every window closes when the program is asked to end, whatever is up:
// the create dialog (on root's main thread), the About window (on a
// session's thread) and a message box; by console code 11 and by SIGTERM.
// A new key's set-up at the screen, under a window manager: the password
// typed and OK pressed by keyboard, the welcome shows and the emptied set-up
// window is gone at once. Left on the screen under the welcome it took one
// click on its edge to come back over the welcome, and looked as if OK had
// done nothing.
TEST_F(DesktopInput, TheSetUpWindowGoesAtOkAndTheWelcomeStartsTheProgram) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  XWindow setup;
  ASSERT_NO_FATAL_FAILURE(TypeANewKeysPassword(&setup));
  Shell("xdotool key Return");
  XWindow welcome;
  ASSERT_TRUE(WaitUntil([&] { return !(welcome = Sized(m_desktop, 480, 320)).id.empty(); }, 30)) << Describe(m_desktop);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Viewable(setup.id)) << "the set-up window stayed on the screen: " << Describe(m_desktop);
  // Where its lower edge stood below the welcome, a click brings nothing
  // back over it.
  Shell("xdotool mousemove " + std::to_string(setup.x + setup.width / 2) + " " +
        std::to_string(setup.y + setup.height - 2) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Viewable(setup.id)) << Describe(m_desktop);
  EXPECT_TRUE(Viewable(welcome.id));
  // Start use, from the keyboard: the focus is on it. The key waits for the
  // keyboard to be the welcome's: after the click on the bare screen the
  // window manager has no active window, and windowactivate's --sync gives up
  // on that at once, so a key sent with it went to the manager's own window.
  Shell("xdotool windowactivate " + welcome.id);
  EXPECT_TRUE(WaitUntil([&] { return Shell("xdotool getwindowfocus") == welcome.id + "\n"; }))
      << Shell("xdotool getwindowfocus") << Describe(m_desktop);
  Shell("xdotool key space");
  EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_lockState.load() == LOCK_STATE_UNLOCKED; }); }, 30));
  EXPECT_TRUE(WaitUntil([&] { return !Main().id.empty(); })) << Describe(m_desktop);
  module::SetFileNameForTests("");
}

// A message box over a dialog gives the keyboard back to the dialog's
// control when it goes: what is typed lands there, and Esc cancels. Until
// the dialog set the focus itself, keys went nowhere.
TEST_F(DesktopInput, AMessageBoxKeepsTheKeyboardAndAfterItTheKeyboardIsBackInItsDialog) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  Start();
  Unlock();
  m_program->StartOnRoot([this] {
    shell::DialogRequest request;
    request.kind = DialogKind::UserDefinedCloud;
    request.cloudKind = 255;
    root().dialogs().RunDialog(request);
  });
  XWindow dialog;
  ASSERT_TRUE(WaitUntil([&] { return !(dialog = Named(m_desktop, "Create a safetybox")).id.empty(); }))
      << Describe(m_desktop);
  const mfc::Rect name = TemplatePlace(IDC_USER_CLOUD_NAME, IDD_USER_CLOUD_BOX);
  Shell("xdotool mousemove " + std::to_string(dialog.x + name.x + 10) + " " + std::to_string(dialog.y + name.y + 5) +
        " click 1");
  // The console's bring-to-front, due a moment after its show, may come
  // only now: the dialog keeps the keyboard.
  OnRoot([&] {
    impl().OnTimer(shell::TIMER_FOREGROUND);
    return 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Enter with nothing typed: the box says a name and a folder are needed.
  std::set<std::string> before;
  for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
  Shell("xdotool key Return");
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = NewWindow(before)).empty(); }))
      << "no message box: " << Describe(m_desktop);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A click on the dialog it belongs to, beside the box, leaves the
  // keyboard with the box: Enter answers it.
  Shell("xdotool mousemove " + std::to_string(dialog.x + 4) + " " + std::to_string(dialog.y + 4) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell("xdotool key Return");
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(box); })) << "Enter after a click on the dialog did not reach the box";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell("xdotool type --delay 20 Notes");
  EXPECT_TRUE(WaitUntil([&] {
    return OnRoot([&] {
      RemoteDialogControls* controls =
          root().desktop().proxy().Dialog(root().dialogs().OpenSession(DialogKind::UserDefinedCloud));
      return controls != nullptr && controls->GetText(IDC_USER_CLOUD_NAME) == u"Notes";
    });
  }, 5)) << "the typing went elsewhere";
  Shell("xdotool key Escape");
  EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::UserDefinedCloud) == 0; }); }))
      << "Esc did not reach the dialog: " << Describe(m_desktop);
  // Otherwise Cancel, as a click would, so that the program can end.
  OnRoot([&] {
    if (const unsigned session = root().dialogs().OpenSession(DialogKind::UserDefinedCloud))
      root().desktop().proxy().DialogCommand(session, IDCANCEL);
    return 0;
  });
}

// A message box stays above the window it holds, whichever window of the
// program that is: the console, the options window (a box its page asks),
// and a dialog over a dialog (the change of password over the options,
// with the box of no owner the backup after the change asks). A click on
// that window leaves the box above it and the keyboard with it: Enter
// answers the box, and the window is still there.
TEST_F(DesktopInput, AMessageBoxStaysAboveTheWindowItHoldsWhenThatWindowIsClicked) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  Start();
  Unlock();
  auto open = [this](DialogKind kind) {
    m_program->StartOnRoot([this, kind] {
      shell::DialogRequest request;
      request.kind = kind;
      root().dialogs().RunDialog(request);
    });
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(kind) != 0; }); }));
  };
  auto close = [this](DialogKind kind) {
    OnRoot([&] {
      if (const unsigned session = root().dialogs().OpenSession(kind))
        root().desktop().proxy().DialogCommand(session, IDCANCEL);
      return 0;
    });
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(kind) == 0; }); }));
  };
  struct Owner {
    const char* name;
    std::vector<DialogKind> windows;  // opened in turn; the last one holds the box
    std::function<void()> ask;        // on root's loop
  };
  const std::map<DialogKind, std::string> titles = {{DialogKind::Config, "Option"},
                                                    {DialogKind::ChangePassword, "Change Master Password"}};
  const Owner owners[] = {
      {"console", {}, [this] { impl().Ask(true, u"Over the console", u"Message", MB_OK); }},
      {"options page", {DialogKind::Config},
       [this] {
         const unsigned options = root().dialogs().OpenSession(DialogKind::Config);
         if (RemoteDialogControls* page = root().desktop().proxy().Dialog(PageOf(options)))
           page->MessageBox(u"Over the options", u"Message", MB_OK, true);
       }},
      {"dialog over a dialog", {DialogKind::Config, DialogKind::ChangePassword},
       [] { MessageBoxW(nullptr, u"Backup file exported", u"Message", MB_OK); }},
  };
  for (const Owner& owner : owners) {
    SCOPED_TRACE(owner.name);
    // The console may not be mapped yet right after the unlock.
    std::string holder;
    ASSERT_TRUE(WaitUntil([&] { return !(holder = Main().id).empty(); })) << Describe(m_desktop);
    for (DialogKind kind : owner.windows) {
      std::set<std::string> before;
      for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
      open(kind);
      ASSERT_TRUE(WaitUntil([&] { return !(holder = NewWindow(before, titles.at(kind))).empty(); }))
          << Describe(m_desktop);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::set<std::string> before;
    for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
    m_program->StartOnRoot(owner.ask);
    std::string box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = NewWindow(before, "Message")).empty(); }))
        << "no message box: " << Describe(m_desktop);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A click on the window the box holds, at a corner the box leaves free.
    const XWindow held = Window(holder);
    ASSERT_FALSE(held.id.empty()) << "the box's window went: " << Describe(m_desktop);
    Shell("xdotool mousemove " + std::to_string(held.x + 4) + " " + std::to_string(held.y + 4) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Above(box, holder)) << "the box went behind its window: " << Shell("xprop -root _NET_CLIENT_LIST_STACKING")
                                    << Describe(m_desktop);
    Shell("xdotool key Return");
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(box); })) << "Enter after a click on its window did not reach the box";
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_modalDepth == 0; }); }, 5)) << "the box is still asked";
    EXPECT_TRUE(Viewable(holder)) << "the window the box held went";
    // After a failure above, root ends what it asks, so that the windows
    // can close.
    if (Viewable(box)) OnRoot([&] {
      root().desktop().EndAll();
      return 0;
    });
    for (auto kind = owner.windows.rbegin(); kind != owner.windows.rend(); ++kind) close(*kind);
  }
}

// A dialog opens centred on the window that opened it, wherever the person
// moved that, frame on frame as the window manager draws them: the create
// dialog ("+") and the options window on the console, moved about, and the
// folder's dialog on the create dialog. The window manager may tell the
// desktop where the console went late, and says how it frames a new dialog
// only once that is mapped: now and then an opening stood half a title bar
// or more too low, so the console is moved and the dialogs opened a dozen
// times.
TEST_F(DesktopInput, ADialogOpensCentredOnTheWindowThatOpenedItWhereverThatWasMoved) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  Start();
  Unlock();
  // Opens a dialog, waits until it is centred on `opener`'s frame (a few
  // seconds at most: the manager's answers come late on a busy machine) and
  // says how far off it stands.
  auto openCentred = [&](const std::string& opener, const std::string& title, const std::function<void()>& open) {
    std::set<std::string> before;
    for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
    open();
    std::string opened;
    EXPECT_TRUE(WaitUntil([&] { return !(opened = NewWindow(before, title)).empty(); })) << Describe(m_desktop);
    mfc::Rect dialog, owner;
    auto offset = [&] {
      dialog = FrameOf(opened);
      owner = FrameOf(opener);
      return std::max(std::abs((dialog.x + dialog.width / 2) - (owner.x + owner.width / 2)),
                      std::abs((dialog.y + dialog.height / 2) - (owner.y + owner.height / 2)));
    };
    WaitUntil([&] { return offset() <= 1; }, 5);
    EXPECT_LE(offset(), 1) << "dialog frame " << dialog.x << "," << dialog.y << " " << dialog.width << "x"
                           << dialog.height << " on " << owner.x << "," << owner.y << " " << owner.width << "x"
                           << owner.height << ": " << Describe(m_desktop);
    return opened;
  };
  auto close = [&](DialogKind kind) {
    OnRoot([&] {
      if (const unsigned session = root().dialogs().OpenSession(kind))
        root().desktop().proxy().DialogCommand(session, IDCANCEL);
      return 0;
    });
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(kind) == 0; }); }));
  };
  auto moveTo = [&](const std::string& id, int left, int top) {
    Shell("xdotool windowmove " + id + " " + std::to_string(left) + " " + std::to_string(top));
    ASSERT_TRUE(WaitUntil([&] {
      const mfc::Rect moved = FrameOf(id);
      return moved.x == left && moved.y == top;
    })) << "the window manager did not move it: " << Describe(m_desktop);
  };
  struct Opening {
    const char* name;
    int button;  // of the console, clicked
    const char* title;
    DialogKind kind;
  };
  const Opening openings[] = {
      {"create dialog", shell::IDC_CREATE, "Create a safetybox", DialogKind::CreateBox},
      {"options", shell::IDC_OPTIONS, "Option", DialogKind::Config},
  };
  const std::string console = Main().id;
  const std::pair<int, int> places[] = {{60, 80},  {500, 400}, {300, 100}, {60, 80}, {120, 300}, {500, 400},
                                        {0, 0},    {60, 80},   {400, 200}, {60, 80}, {500, 400}, {200, 40}};
  for (const auto& [left, top] : places) {
    for (const Opening& opening : openings) {
      SCOPED_TRACE(std::string(opening.name) + " on the console moved to " + std::to_string(left) + "," +
                   std::to_string(top));
      ASSERT_NO_FATAL_FAILURE(moveTo(console, left, top));
      openCentred(console, opening.title, [&] {
        const shell::ControlRect at = OnRoot([&] { return root().desktop().view().GetControlRect(opening.button); });
        Shell("xdotool mousemove " + std::to_string(at.left + 5) + " " + std::to_string(at.top + 5) + " click 1");
      });
      close(opening.kind);
    }
  }
  // The folder's dialog on the create dialog, moved.
  const std::string create = openCentred(console, "Create a safetybox", [&] {
    m_program->StartOnRoot([this] {
      shell::DialogRequest request;
      request.kind = DialogKind::CreateBox;
      root().dialogs().RunDialog(request);
    });
  });
  ASSERT_NO_FATAL_FAILURE(moveTo(create, 700, 500));
  openCentred(create, "Create a safetybox", [&] {
    m_program->StartOnRoot([this] {
      shell::DialogRequest request;
      request.kind = DialogKind::UserDefinedCloud;
      request.cloudKind = 255;
      root().dialogs().RunDialog(request);
    });
  });
  for (DialogKind kind : {DialogKind::UserDefinedCloud, DialogKind::CreateBox}) close(kind);
}

// The phone-code prompt after a wrong code typed and answered with real
// keys: while its field and OK are greyed, the line under the field says
// why, as the desktop draws it; once the wait is over the line goes and the
// field takes keys again. The line was left empty.
TEST_F(DesktopInput, ThePhoneCodePromptSaysWhyItsFieldWaitsAfterAWrongCode) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  Start();
  m_program->StartOnRoot([this] {
    shell::DialogRequest request;
    request.kind = DialogKind::PhoneUnlock;
    // Three wrong codes before: the next one waits 8 s, long enough to look
    // on a busy machine. No phone is bound: every code is wrong.
    request.protect = 1;
    request.failureCount = 3;
    request.retryLimit = 10;
    root().dialogs().RunDialog(request);
  });
  XWindow dialog;
  ASSERT_TRUE(WaitUntil([&] { return !(dialog = Named(m_desktop, "Mobile Unlock PIN")).id.empty(); })) << Describe(m_desktop);
  auto controls = [&] {
    return root().desktop().proxy().Dialog(root().dialogs().OpenSession(DialogKind::PhoneUnlock));
  };
  // Dark pixels of the line under the field, as the screen shows it, left
  // of where the tries left stand.
  const mfc::Rect line = TemplatePlace(IDC_PIN_WAIT, IDD_OTP_UNLOCK);
  const int triesLeft = TemplatePlace(IDC_PIN_TRIES, IDD_OTP_UNLOCK).x;
  auto inked = [&](const std::string& shot) {
    const std::string png = std::string(LV_SCREENSHOTS) + "/2810_en_desktop_" + shot + ".png";
    Shell("import -window " + dialog.id + " '" + png + "'");
    const wxImage image(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
    int dark = 0;
    for (int y = line.y; image.IsOk() && y < line.y + line.height; ++y)
      for (int x = line.x; x < triesLeft; ++x)
        if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300) ++dark;
    return dark;
  };
  const mfc::Rect field = TemplatePlace(IDC_PIN_EDIT, IDD_OTP_UNLOCK);
  Shell("xdotool mousemove " + std::to_string(dialog.x + field.x + 10) + " " + std::to_string(dialog.y + field.y + 5) +
        " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::set<std::string> before;
  for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
  Shell("xdotool type --delay 20 999999");
  Shell("xdotool key Return");
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = NewWindow(before)).empty(); }))
      << "no message box: " << Describe(m_desktop);
  // The wait begins once the box is answered: read the line at once.
  Shell("xdotool windowfocus --sync " + box + " key Return");
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(box); })) << "Enter did not answer the box";
  // Read as the desktop paints it, late on a busy machine.
  EXPECT_TRUE(WaitUntil([&] { return inked("waiting") > 20; }, 5)) << "the line under the greyed field says nothing";
  EXPECT_TRUE(OnRoot([&] {
    RemoteDialogControls* c = controls();
    return c != nullptr && !c->IsEnabled(IDC_PIN_EDIT) && c->GetText(IDC_PIN_WAIT).starts_with(u"Wrong unlock PIN. Try again in ");
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return OnRoot([&] {
      RemoteDialogControls* c = controls();
      return c != nullptr && c->IsEnabled(IDC_PIN_EDIT);
    });
  }, 30)) << "the field stayed greyed";
  EXPECT_TRUE(OnRoot([&] { return controls() != nullptr && controls()->GetText(IDC_PIN_TRIES) == u"(Available retry times: 6)"; }));
  EXPECT_TRUE(WaitUntil([&] { return inked("waited") == 0; }, 5)) << "the line stayed after the wait";
  OnRoot([&] {
    if (const unsigned session = root().dialogs().OpenSession(DialogKind::PhoneUnlock))
      root().desktop().proxy().DialogCommand(session, IDCANCEL);
    return 0;
  });
  EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::PhoneUnlock) == 0; }); }));
}

// The desktop's own texts follow the language the settings chose: a box
// root asks in Traditional Chinese has its caption and buttons in it.
TEST_F(DesktopInput, AMessageBoxSpeaksTheLanguageTheSettingsChose) {
  Start();
  Unlock();
  const DWORD was = g_language;
  OnRoot([&] {
    g_language = 1;
    return 0;
  });
  m_program->StartOnRoot([this] { impl().Ask(true, u"Still here?", u"Message", MB_YESNO); });
  XWindow box;
  EXPECT_TRUE(WaitUntil([&] { return !(box = Named(m_desktop, "\xe8\xa8\x8a\xe6\x81\xaf")).id.empty(); }))
      << "no box captioned in Traditional Chinese: " << Describe(m_desktop);
  OnRoot([&] {
    g_language = was;
    return 0;
  });
  // Yes, the default button, ends it.
  if (!box.id.empty()) Shell("xdotool windowfocus --sync " + box.id + " key Return");
  EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_modalDepth == 0; }); })) << Describe(m_desktop);
}

// Whatever is up, at whatever depth (a dialog, a message box of root's, a
// box a dialog's own logic asks over the options or over a dialog the
// options opened, which this thread runs nested), an exit or a SIGTERM
// closes it and the program ends.
TEST_F(DesktopInput, TheProgramEndsWithAnyPromptUpOnAnExitOrOnSigterm) {
  // Each step is started on root's thread (it may not return until its
  // window goes), then waited for.
  struct Step {
    std::function<void()> open;
    std::function<bool()> up;
  };
  auto session = [this](DialogKind kind) {
    return [this, kind] { return OnRoot([&] { return root().dialogs().OpenSession(kind) != 0; }); };
  };
  auto boxUp = [this] { return Viewable(Named(m_desktop, "Message").id); };
  const Step options{[this] { impl().OpenConfigDialog(); }, session(DialogKind::Config)};
  struct Prompt {
    const char* name;
    std::vector<Step> steps;
  };
  const Prompt prompts[] = {
      {"create", {{[this] { impl().OnCommand(shell::IDC_CREATE); }, session(DialogKind::CreateBox)}}},
      {"about", {{[this] { impl().OnCommand(shell::IDC_ABOUT); }, session(DialogKind::About)}}},
      {"message box",
       {{[this] { impl().Ask(true, u"Still here?", u"Message", MB_YESNO); },
         [this] { return OnRoot([&] { return impl().m_modalDepth > 0; }); }}}},
      // A wrong password for an advanced option: the options say so.
      {"options' message box", {options, {[this] { root().dialogs().ConfigPasswordChecked(1); }, boxUp}}},
      // OK with no new password in the change-password dialog the options opened.
      {"message box of a dialog the options opened",
       {options,
        {[this] { impl().HandleMessage(shell::WM_OPEN_CHANGE_PASSWORD, 0, 0); }, session(DialogKind::ChangePassword)},
        {[this] {
           root().desktop().proxy().DialogCommand(root().dialogs().OpenSession(DialogKind::ChangePassword), IDOK);
         },
         boxUp}}},
  };
  for (const Prompt& prompt : prompts) {
    for (bool signal : {false, true}) {
      SCOPED_TRACE(std::string(prompt.name) + (signal ? ", SIGTERM" : ", console exit"));
      Start();
      m_program->EndOnExit();
      Unlock();
      for (const Step& step : prompt.steps) {
        m_program->StartOnRoot(step.open);
        ASSERT_TRUE(WaitUntil(step.up)) << Describe(m_desktop);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto asked = Clock::now();
      if (signal) {
        root().RequestStop();  // what Lockvane4's SIGTERM handler does
      } else {
        OnRoot([&] {
          shell::ConsolePipeMessage message;
          message.header = {CONSOLE_CODE_EXIT, 0};
          root().shell().HandleMessage(shell::WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
          return 0;
        });
      }
      // Ended as Lockvane4's main sees it: its loop returned, the program shut down.
      EXPECT_TRUE(WaitUntil([&] { return m_program->Ended(); }, 30))
          << "the program did not end; windows: " << Describe(m_desktop);
      const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
      EXPECT_LT(seconds, 20.0);
      UnblockRoot();
      m_program->Stop();
      m_program.reset();
      m_processes.StopAll();
    }
  }
}

// A question that comes up after the exit was asked, while the boxes lock,
// waits for nobody either: the program still ends.
TEST_F(DesktopInput, AQuestionAskedWhileTheExitLocksTheBoxesDoesNotHoldTheProgram) {
  Start();
  m_program->EndOnExit();
  Unlock();
  m_program->StartOnRoot([this] {
    root().shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
    impl().Ask(true, u"Still here?", u"Message", MB_YESNO);
  });
  EXPECT_TRUE(WaitUntil([&] { return m_program->Ended(); }, 30))
      << "the program did not end; windows: " << Describe(m_desktop);
  UnblockRoot();
}

// On a session with no notification service (the bare display), the lock
// state's notices would be lost as desktop notifications: the program's own
// pop-up shows them, "Unlocked" at the unlock and, after the console's
// Eject (clicked), that the key is out and every box locked.
TEST_F(DesktopInput, WithoutANotificationServiceTheUnlockAndEjectNoticesShowInThePopUp) {
  Start();
  EXPECT_FALSE(OnRoot([&] { return root().desktop().tray().NotificationsShown(); }));
  std::set<std::string> before;
  for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
  Unlock();
  auto popUpHolds = [&](const std::u16string& text) {
    return OnRoot([&] {
      HostWindow* popUp = root().dialogs().NotificationWindow();
      const std::vector<std::u16string> texts = root().dialogs().NotificationTexts();
      return popUp != nullptr && popUp->IsVisible() && !texts.empty() && texts.back() == text;
    });
  };
  EXPECT_TRUE(WaitUntil([&] { return popUpHolds(u"Unlocked"); }, 10));
  // Drawn by the desktop: a window of its own beside the console.
  std::string shown;
  EXPECT_TRUE(WaitUntil([&] {
    for (const XWindow& w : WindowsOf(m_desktop))
      if (before.count(w.id) == 0 && w.name != m_title) {
        shown = w.id;
        return true;
      }
    return false;
  })) << Describe(m_desktop);

  // Its buttons are bare icons over its colour, the pointer on one or not.
  const XWindow popUp = Window(shown);
  const mfc::Rect close = TemplatePlace(IDC_NOTIFY_CLOSE, IDD_NOTIFY_MESSAGE);
  const wxColour back(kNotifyBackground & 0xFF, (kNotifyBackground >> 8) & 0xFF, (kNotifyBackground >> 16) & 0xFF);
  // The close button's corners that are not the pop-up's colour, as the
  // screen shows them now.
  auto off = [&](const std::string& png) {
    Shell("import -window " + shown + " '" + png + "'");
    const wxImage image(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) return std::string("no picture");
    std::string seen;
    for (const wxPoint& p : {wxPoint(close.x, close.y), wxPoint(close.x + close.width - 1, close.y),
                             wxPoint(close.x, close.y + close.height - 1),
                             wxPoint(close.x + close.width - 1, close.y + close.height - 1)}) {
      const wxColour colour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
      if (colour != back)
        seen += std::to_string(p.x) + "," + std::to_string(p.y) + " " + colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string() + "; ";
    }
    return seen;
  };
  for (bool pointed : {false, true}) {
    const int x = pointed ? popUp.x + close.x + close.width / 2 : popUp.x - 40;
    const int y = pointed ? popUp.y + close.y + close.height / 2 : popUp.y - 40;
    Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string png = std::string(LV_SCREENSHOTS) + (pointed ? "/2300_en_desktop_hover.png" : "/2300_en_desktop_unlocked.png");
    // A busy desktop may paint late.
    std::string seen;
    WaitUntil([&] { return (seen = off(png)).empty(); }, 5);
    EXPECT_EQ(seen, "") << (pointed ? "under the pointer, " : "") << "the close button's corners are not the pop-up's colour";
  }

  ASSERT_TRUE(WaitUntil([&] {
    return OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_EJECT).right > 0; });
  }));
  const shell::ControlRect eject = OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_EJECT); });
  Shell("xdotool mousemove " + std::to_string(eject.left + 8) + " " + std::to_string(eject.top + 8) + " click 1");
  EXPECT_TRUE(WaitUntil([&] { return popUpHolds(u"Dongle is ejected, and all Safetyboxes are locked out automatically."); }, 20))
      << "after Eject nothing said the key may go; windows: " << Describe(m_desktop);
  if (!shown.empty())
    Shell("import -window " + shown + " '" LV_SCREENSHOTS "/2300_en_ejected.png'");
}

// The pop-up stands 5 pixels above a taskbar at the bottom of the screen,
// at its right end, wherever the work area the desktop's display has: also
// when the program started with the key in, so that its unlock and its
// "Unlocked" came before the desktop process, which draws the pop-up then.
TEST_F(DesktopInput, TheUnlockPopUpStandsBesideTheTaskbarAlsoWhenItCameBeforeTheDesktop) {
  // A panel along the bottom that keeps windows off its band, on the screen
  // before the window manager starts (a lost map left the work area whole).
  Helper panel(
      "trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 40 --margin 0 "
      "--distance 0 --SetDockType true --SetPartialStrut true --expand false --transparent false");
  ASSERT_TRUE(WaitUntil(PanelShown)) << "the panel never showed";
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  int screenWidth = 0, workBottom = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const std::string area = Shell("xprop -root _NET_WORKAREA");
    int x = 0, y = 0;
    if (std::sscanf(area.c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &x, &y, &screenWidth, &workBottom) != 4)
      return false;
    return workBottom > 0 && workBottom < std::atoi(Shell("xwininfo -root | awk '/Height:/ { print $2 }'").c_str());
  })) << Shell("xprop -root _NET_WORKAREA");

  for (bool desktopFirst : {true, false}) {
    SCOPED_TRACE(desktopFirst ? "desktop up before the unlock" : "unlocked before the desktop came");
    if (desktopFirst) {
      Start();
      Unlock();
    } else {
      // Root starts no desktop by itself here: the test starts it after the unlock.
      m_program = std::make_unique<SplitProgram>();
      m_program->ExpectDesktop(m_processes.Uid(), {});
      ASSERT_TRUE(m_program->Start(false));
      OnRoot([&] {
        impl().m_lockState = LOCK_STATE_UNLOCKED;
        impl().RefreshStateUi();
        impl().ShowMainWindow();
        return 0;
      });
    }
    // The pop-up stays up however long the desktop takes to come (as it
    // does while the pointer is over it).
    const unsigned popUp = OnRoot([&] {
      DesktopProxy& proxy = root().desktop().proxy();
      for (unsigned session : proxy.OpenDialogs())
        if (proxy.Logic(session) != nullptr && proxy.Logic(session)->templateId() == IDD_NOTIFY_MESSAGE) {
          proxy.Dialog(session)->KillTimer(CNotifyMessageDlg::kHideTimer);
          return session;
        }
      return 0u;
    });
    ASSERT_NE(popUp, 0u) << "the unlock showed no pop-up";
    if (!desktopFirst) {
      m_processes.Start();
      ASSERT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().desktop().Connected(); }); }, 30))
          << "the desktop process never connected";
      m_desktop = m_processes.Newest();
    }
    EXPECT_TRUE(OnRoot([&] { return root().desktop().proxy().Dialog(popUp)->IsWindowVisible(); }));
    // Its size as the desktop built it.
    int width = 0, height = 0;
    ASSERT_TRUE(WaitUntil([&] {
      OnRoot([&] {
        root().desktop().proxy().Dialog(popUp)->GetWindowSize(&width, &height);
        return 0;
      });
      return !Sized(m_desktop, width, height).id.empty();
    })) << width << "x" << height << " " << Describe(m_desktop);
    const int wantX = screenWidth - width - 5, wantY = workBottom - height - 5;
    EXPECT_TRUE(WaitUntil([&] {
      const XWindow shown = Sized(m_desktop, width, height);
      return shown.x == wantX && shown.y == wantY;
    }, 10)) << "wanted at " << wantX << "," << wantY << ": " << Describe(m_desktop);
    if (!desktopFirst) Shell("import -window root '" LV_SCREENSHOTS "/2300_en_after_restart.png'");
    m_program->Stop();
    m_program.reset();
    m_processes.StopAll();
  }
}

// The desktop sleeps until an event comes; a SIGTERM is one. It ends at
// once and cleanly, idle or with a message box up on a thread of its own.
TEST_F(DesktopInput, TheDesktopEndsOnSigtermIdleOrWithAMessageBoxUp) {
  for (bool box : {false, true}) {
    SCOPED_TRACE(box ? "message box up" : "idle");
    Start();
    Unlock();
    if (box) {
      m_program->StartOnRoot([this] { impl().Ask(true, u"Still here?", u"Message", MB_YESNO); });
      ASSERT_TRUE(WaitUntil([&] { return !Named(m_desktop, "Message").id.empty(); })) << Describe(m_desktop);
    }
    // Idle for a while first: nothing else would wake it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(::kill(m_desktop, SIGTERM), 0);
    siginfo_t info{};
    // Looked at without reaping: the processes' owner reaps it.
    EXPECT_TRUE(WaitUntil([&] {
      info = {};
      return ::waitid(P_PID, static_cast<id_t>(m_desktop), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == m_desktop;
    }, 10)) << "the desktop did not end on SIGTERM; windows: " << Describe(m_desktop);
    // Ended by itself, not by the signal's default action (under the
    // sanitizers its status reports the toolkit's leaks).
    EXPECT_EQ(info.si_code, CLD_EXITED);
    // Root's question is still up (on the desktop it started again): the
    // program's stop ends it.
    root().RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().ExitRequested(); }); }, 30));
    m_program->Stop();
    m_program.reset();
    m_processes.StopAll();
  }
}

// A cloud box whose sync folder the person swapped for a link, and one on a
// file system that never answers: Delete and Open each say once, in a box
// the desktop draws in the program's language, what is wrong there (never
// the access question), and nothing where the link leads is touched.
TEST_F(DesktopInput, ASyncFolderThatCannotBeUsedIsSaidOnceInTheDesktopsBox) {
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  Start();
  Unlock();
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // A link in place of the sync folder, to a folder of the person's with a
  // box in it; and a sync folder that never answers.
  const std::string elsewhere = m_machine.folder() + "/Elsewhere";
  const std::string box = elsewhere + "/$LockvaneSafetybox_";
  fs::create_directories(box);
  std::ofstream(box + "/kept.LVCFS") << "kept";
  for (const std::string& path : {elsewhere, box, box + "/kept.LVCFS"})
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The boxes as made, in real folders of the person's; then swapped.
  const std::string link = m_machine.folder() + "/MySync";
  const std::string hung = m_machine.folder() + "/HungSync";
  for (const std::string& path : {link, hung}) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_TRUE(OnRoot([&] {
    return AddUserCloudSlot(CLOUD_SERVICE_CUSTOM, u"MySync", text::Utf8ToUtf16(link).c_str()) > 0 &&
           AddUserCloudSlot(CLOUD_SERVICE_CUSTOM, u"HungSync", text::Utf8ToUtf16(hung).c_str()) > 0;
  }));
  fs::remove(link);
  fs::create_symlink(elsewhere, link);
  testing::HungMount stuck(hung, nobody->pw_uid, nobody->pw_gid);
  ASSERT_TRUE(stuck.mounted()) << std::strerror(errno);
  OnRoot([&] {
    impl().RefreshDrives();
    return 0;
  });
  struct Step {
    const char* name;
    const char* line;  // the box's name
    int button;
    DWORD language;
    const char* screenshot;
  };
  const Step steps[] = {
      {"Delete with a link in place of the sync folder", "MySync", shell::IDC_DELETE, 0, "en_sync_folder_link"},
      {"Open with a sync folder that never answers", "HungSync", shell::IDC_OPEN, 0, "en_sync_folder_not_answering"},
      {"Open with a link, in Simplified Chinese", "MySync", shell::IDC_OPEN, 2, "zh-Hans_sync_folder_link"},
      {"Open with a link, in Traditional Chinese", "MySync", shell::IDC_OPEN, 1, "zh-Hant_sync_folder_link"},
  };
  const DWORD was = g_language;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    OnRoot([&] {
      g_language = step.language;
      return 0;
    });
    ASSERT_TRUE(OnRoot([&] {
      for (std::size_t i = 0; i < impl().m_listItems.size(); ++i) {
        const int slot = impl().m_listItems[i].itemIndex - 26;
        if (slot < 0 || CloudBoxEntrySnapshot(slot).name != text::Utf8ToUtf16(step.line)) continue;
        root().desktop().view().SetListSelection(static_cast<int>(i));
        impl().OnListSelChange();
        return true;
      }
      return false;
    }));
    ASSERT_TRUE(WaitUntil([&] {
      return OnRoot([&] { return root().desktop().view().GetControlRect(step.button).right > 0; });
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::set<std::string> before;
    for (const XWindow& w : WindowsOf(m_desktop)) before.insert(w.id);
    const shell::ControlRect button = OnRoot([&] { return root().desktop().view().GetControlRect(step.button); });
    Shell("xdotool mousemove " + std::to_string((button.left + button.right) / 2) + " " +
          std::to_string((button.top + button.bottom) / 2) + " click 1");
    const auto clicked = Clock::now();
    std::string said;
    ASSERT_TRUE(WaitUntil([&] { return !(said = NewWindow(before, "Warning")).empty(); }))
        << "no box captioned Warning: " << Describe(m_desktop);
    std::printf("%s: said %lld ms after the click\n", step.name,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Shell("import -window " + said + " '" LV_SCREENSHOTS "/messagebox_" + step.screenshot + ".png'");
    Shell("xdotool windowfocus --sync " + said + " key Return");
    ASSERT_TRUE(WaitUntil([&] { return !Viewable(said); })) << Describe(m_desktop);
    if (step.button == shell::IDC_DELETE) {
      // Then the delete's own question, and no other box before it.
      ASSERT_TRUE(WaitUntil([&] {
        return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::DeleteCloudPrompt) != 0; });
      })) << Describe(m_desktop);
      EXPECT_EQ(NewWindow(before, "Warning"), "") << "asked again: " << Describe(m_desktop);
      OnRoot([&] {
        root().desktop().proxy().DialogCommand(root().dialogs().OpenSession(DialogKind::DeleteCloudPrompt), IDCANCEL);
        return 0;
      });
    }
    EXPECT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_modalDepth == 0; }); }, 10))
        << "still asking: " << Describe(m_desktop);
  }
  OnRoot([&] {
    g_language = was;
    return 0;
  });
  EXPECT_TRUE(fs::exists(box + "/kept.LVCFS"));
}

// The machine folder on a disk whose flushes take seconds, with another
// program's writes syncing on it all the while.
class SlowDiskInput : public DesktopInput {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the slow disk is a loop device";
    m_disk = std::make_unique<testing::SlowDisk>(LV_SLOW_DISK, m_machine.folder(), 96u << 20);
    ASSERT_TRUE(m_disk->Mounted()) << m_disk->Error();
    DesktopInput::SetUp();
  }
  void TearDown() override {
    DesktopInput::TearDown();
    m_disk.reset();
  }

  // Far beyond what a click's round trip takes on a loaded machine, so that
  // a click that waits on the disk shows plainly past the second it has.
  static constexpr std::chrono::milliseconds kFlushDelay{3000};
  static constexpr std::chrono::milliseconds kClickActs{1000};
  // A click's own round trip beside the whole suite has taken 2.3 s; one
  // that waits on the disk takes a whole flush.
  static constexpr std::chrono::milliseconds kClickLands = kFlushDelay;

  // Press and release at once, as xdotool's click does; how long until
  // `acted` holds (kClickActs * 10 at most).
  // How long the click took to act; m_rootSlowest is the longest root took
  // meanwhile to answer a look at it (`acted` looks through OnRoot): near a
  // whole flush, root waited on the disk; short, the time went elsewhere.
  std::chrono::milliseconds ClickAt(int x, int y, int button, const std::function<bool()>& acted) {
    const pid_t ui = OnRoot([] { return static_cast<pid_t>(::gettid()); });
    RootWaits waits(ui);
    Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
    const auto clicked = Clock::now();
    m_rootSlowest = std::chrono::milliseconds(0);
    testing::WaitUntilEvery(
        [&] {
          const auto asked = Clock::now();
          const bool done = acted();
          m_rootSlowest =
              std::max(m_rootSlowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
          return done;
        },
        std::chrono::milliseconds(10), kClickActs * 10);
    m_rootWaits = waits.Busiest();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked);
    std::printf("click at %d,%d acted in %lld ms%s\n", x, y, static_cast<long long>(took.count()), RootSlowest().c_str());
    return took;
  }
  std::string RootSlowest() const {
    return "; root's slowest answer meanwhile " + std::to_string(m_rootSlowest.count()) +
           " ms; where root's UI thread was in the kernel most: " + m_rootWaits;
  }

  // Samples where a thread of this process is in the kernel, every 20 ms
  // while it lives: a slow click then says what root waited on.
  class RootWaits {
   public:
    explicit RootWaits(pid_t tid)
        : m_path("/proc/self/task/" + std::to_string(tid)), m_thread([this] {
            while (!m_stop.load()) {
              std::ifstream stat(m_path + "/stat");
              std::string line;
              std::getline(stat, line);
              const std::size_t close = line.rfind(')');
              const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
              std::ifstream stack(m_path + "/stack");
              std::string frame, top;
              for (int i = 0; i < 4 && std::getline(stack, frame); ++i) {
                const std::size_t name = frame.find("] ");
                top += (i ? " < " : "") + frame.substr(name == std::string::npos ? 0 : name + 2);
              }
              {
                std::lock_guard<std::mutex> lock(m_lock);
                ++m_seen[std::string(1, state) + " " + top];
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }) {}
    ~RootWaits() {
      m_stop = true;
      m_thread.join();
    }
    // The three places sampled most, with their counts.
    std::string Busiest() {
      std::lock_guard<std::mutex> lock(m_lock);
      std::vector<std::pair<int, std::string>> places;
      for (const auto& [place, count] : m_seen) places.emplace_back(count, place);
      std::sort(places.rbegin(), places.rend());
      std::string out;
      for (std::size_t i = 0; i < places.size() && i < 3; ++i)
        out += "[" + std::to_string(places[i].first) + "x " + places[i].second + "] ";
      return out;
    }

   private:
    std::string m_path;
    std::mutex m_lock;
    std::map<std::string, int> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
  };

  std::unique_ptr<testing::SlowDisk> m_disk;
  std::chrono::milliseconds m_rootSlowest{0};
  std::string m_rootWaits;
};

// Every click on the program's windows acts once, within a second, however
// slow the disk: the set-up's welcome, a console button, a message box's
// button and the tray icon. Waiting on the disk while the set-up wrote the
// key, the registry and the backup, the program answered nothing for half a
// minute, and clicks on "Start use" seemed lost.
TEST_F(SlowDiskInput, EveryClickActsWithinASecondWhileTheDiskIsSlow) {
  Helper panel(
      "trayer --edge top --align left --widthtype pixel --width 48 --heighttype pixel --height 48 --margin 0 "
      "--distance 0 --SetDockType false --SetPartialStrut false --expand false --transparent false");
  ASSERT_TRUE(panel.Running());
  ASSERT_TRUE(WaitUntil(PanelShown)) << "the panel never showed";
  Helper wm("openbox");
  ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  XWindow setup;
  ASSERT_NO_FATAL_FAILURE(TypeANewKeysPassword(&setup));
  // From here on the disk is slow.
  ASSERT_TRUE(m_disk->SetFlushDelay(kFlushDelay));
  Shell("xdotool key Return");
  XWindow welcome;
  // While the set-up writes the key, the registry and the backup, the
  // program answers at once: it waited on the disk for all of it, deaf for
  // half a minute to the console's show and to any click.
  std::chrono::milliseconds slowest{0};
  for (const auto asked = Clock::now();
       Sized(m_desktop, 480, 320).id.empty() && Clock::now() - asked < std::chrono::seconds(120);) {
    const auto call = Clock::now();
    OnRoot([] { return 0; });
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(slowest, kClickActs) << "the program stopped answering while the set-up wrote";
  ASSERT_TRUE(WaitUntil([&] { return !(welcome = Sized(m_desktop, 480, 320)).id.empty(); }, 120)) << Describe(m_desktop);
  // The set-up's writes landed before the welcome came: a flush has just
  // ended, and the next may end only after the last click, which a quiet
  // machine reaches in less than a flush. The disk is slow meanwhile when a
  // flush not landed by now has begun by the end.
  const unsigned flushed = m_disk->Flushes();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const mfc::Rect start = TemplatePlace(IDC_WELCOME_START, IDD_WELCOME);
  auto consoleUp = [&] { return OnRoot([&] { return root().desktop().view().IsWindowVisible(); }); };
  EXPECT_LT(ClickAt(welcome.x + start.x + start.width / 2, welcome.y + start.y + start.height / 2, 1, [&] {
              return OnRoot([&] { return root().desktop().view().IsWindowVisible() && !impl().m_keySetupPending; });
            }),
            kClickLands)
      << "Start use; windows: " << Describe(m_desktop) << RootSlowest();
  ASSERT_TRUE(WaitUntil([&] { return OnRoot([&] { return impl().m_lockState.load() == LOCK_STATE_UNLOCKED; }); }, 60));
  module::SetFileNameForTests("");
  ASSERT_TRUE(WaitUntil([&] { return !Main().id.empty(); })) << Describe(m_desktop);
  ASSERT_TRUE(WaitUntil([&] {
    return OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_ABOUT).right > 0; });
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // A button of the console's header.
  const shell::ControlRect about = OnRoot([&] { return root().desktop().view().GetControlRect(shell::IDC_ABOUT); });
  EXPECT_LT(ClickAt((about.left + about.right) / 2, (about.top + about.bottom) / 2, 1,
                    [&] { return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::About) != 0; }); }),
            kClickLands)
      << "About; windows: " << Describe(m_desktop) << RootSlowest();
  OnRoot([&] {
    if (const unsigned session = root().dialogs().OpenSession(DialogKind::About))
      root().desktop().proxy().DialogCommand(session, IDCANCEL);
    return 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return OnRoot([&] { return root().dialogs().OpenSession(DialogKind::About) == 0; }); }));

  // A message box's button: its only one, OK, in its lower right corner.
  std::atomic<int> answer{0};
  m_program->StartOnRoot([this, &answer] { answer = impl().Ask(true, u"Still here?", u"Message", MB_OK); });
  XWindow box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = Named(m_desktop, "Message")).id.empty(); })) << Describe(m_desktop);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(ClickAt(box.x + box.width - 14 - 44, box.y + box.height - 14 - 12, 1, [&] { return answer.load() != 0; }),
            kClickLands)
      << "the box's OK; windows: " << Describe(m_desktop) << RootSlowest();
  EXPECT_EQ(answer.load(), IDOK);

  // The tray icon, left: the console comes back; right: its menu.
  OnRoot([&] {
    impl().OnHide();
    return 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return Main().id.empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(ClickAt(24, 24, 1, consoleUp), kClickLands) << "left on the icon; windows: " << Describe(m_desktop) << RootSlowest();
  EXPECT_LT(ClickAt(24, 24, 3, [] { return !mfc::testing::MappedPopupMenus().empty(); }), kClickLands)
      << "right on the icon; windows: " << Describe(m_desktop) << RootSlowest();
  Shell("xdotool key Escape");
  // The disk was slow all along: the clicks came while it flushed.
  EXPECT_GT(m_disk->FlushesBegun(), flushed);
}

// Started in an account that may not run it, the program says so in a box
// captioned "Error" that the desktop program draws in that same account
// (the program itself draws nothing); the box's OK, pressed on the
// keyboard, ends it.
TEST(WrongAccount, AStartInAnotherAccountSaysSoInTheDesktopsBoxAndEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "the test starts the program in another account";
  DesktopProcesses account;  // nobody, with its own copy of the display's cookie
  ASSERT_TRUE(account.Usable()) << "no account nobody, or no display";
  testing::TempMachine machine;
  const std::string uid = "--reuid=" + std::to_string(account.Uid());
  const std::string gid = "--regid=" + std::to_string(account.Gid());
  const std::string display = "DISPLAY=" + account.Display();
  const std::string authority = "XAUTHORITY=" + account.Cookie();
  const std::string folder = "LOCKVANE_MACHINE=" + machine.folder();
  const std::string sanitizer = test::LeakSettings();
  std::vector<const char*> argv = {"setpriv", uid.c_str(), gid.c_str(), "--clear-groups", "env", "-i",
                                   display.c_str(), authority.c_str(), folder.c_str(), "HOME=/nonexistent",
                                   sanitizer.c_str(), LV_LOCKVANE4, nullptr};
  pid_t program = -1;
  ASSERT_EQ(::posix_spawn(&program, "/usr/bin/setpriv", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ),
            0);
  int status = -1;
  auto ended = [&] { return status != -1 || ::waitpid(program, &status, WNOHANG) == program; };
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reaper{program};

  std::string box;
  ASSERT_TRUE(WaitUntil([&] {
    box = Shell("xdotool search --onlyvisible --name '^Error$' | head -n1");
    while (!box.empty() && box.back() == '\n') box.pop_back();
    return !box.empty() || ended();
  }, 60)) << "no box came";
  ASSERT_FALSE(box.empty()) << "the program ended with no box, status " << status;
  // The desktop program drew it, asked for this text, caption and icon.
  const pid_t drawer = std::atoi(Shell("xdotool getwindowpid " + box).c_str());
  ASSERT_GT(drawer, 0);
  EXPECT_NE(drawer, program);
  std::error_code error;
  EXPECT_EQ(fs::canonical("/proc/" + std::to_string(drawer) + "/exe", error), fs::canonical(LV_DESKTOPD));
  std::ifstream cmdline("/proc/" + std::to_string(drawer) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[1], "--message-box");
  EXPECT_EQ(std::strtoul(args[2].c_str(), nullptr, 10), MB_ICONERROR);
  EXPECT_EQ(args[3], "Error");
  EXPECT_EQ(args[4], "You don't have permission to run this program.");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shell("import -window " + box + " '" LV_SCREENSHOTS "/messagebox_en_wrong_account.png'");
  EXPECT_FALSE(ended()) << "the program did not wait for the box";

  Shell("xdotool windowfocus --sync " + box + " key Return");
  ASSERT_TRUE(WaitUntil(ended, 20)) << "OK did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(Shell("xdotool search --onlyvisible --name '^Error$'"), "");
}

}  // namespace
}  // namespace lockvane::mainapp
