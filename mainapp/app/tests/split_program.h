#pragma once
// What the tests of the split share: the root program on a thread of its
// own with the desktop's side in-process or the real desktop process
// (lv_desktopd, in the account nobody) over the desktop socket, and
// helpers to look at the test's display. The including test defines
// LV_DESKTOPD, the desktop process's path.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include "mainapp/app/root_program.h"
#include "mainapp/desktop/desktopd/desktop_host.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/desktop/desktop_link.h"
#include "platform/desktop/root_loop.h"
#include "platform/machine/machine_folder.h"
#include "platform/mfc/ui_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_view.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp::test {

// A top-level window's X id as xwininfo prints it (gdkx.h's X11 macros
// would clash with the window layer's names).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);
inline std::string XidOf(wxWindow* window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx ", gdk_x11_window_get_xid(gtk_widget_get_window(window->GetHandle())));
  return id;
}

// The shown windows with the texts inside, so that an unexpected message
// reads whole (UI thread).
inline std::string ShownWindowsNow() {
  std::string names;
  std::function<void(wxWindow*)> texts = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      if (!child->GetLabel().empty()) names += " \"" + child->GetLabel().utf8_string() + "\"";
      texts(child);
    }
  };
  for (wxWindow* w : wxTopLevelWindows) {
    if (!w->IsShown()) continue;
    names += "[" + w->GetLabel().utf8_string();
    texts(w);
    names += "] ";
  }
  return names;
}

// The desktop's side: pictures, texts and templates (once).
inline void RegisterDesktopSide() {
  static bool registered = false;
  if (!registered) {
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    RegisterMainDialogTemplate();
  }
  registered = true;
}

// "LSAN_OPTIONS=" and the tests' own, for a process started with a clean
// environment: without the toolkit's suppressions, a sanitized desktop's exit
// spends seconds reporting what its fonts keep.
inline std::string LeakSettings() {
  const char* leaks = std::getenv("LSAN_OPTIONS");
  return "LSAN_OPTIONS=" + std::string(leaks != nullptr ? leaks : "");
}

// The real desktop process (lv_desktopd) in the account `nobody`, on the
// test's display, started as root's service manager would. Any thread.
class DesktopProcesses {
 public:
  DesktopProcesses() : m_auth("lv-desktop-auth") {
    ::chmod(m_auth.folder().c_str(), 0711);
    const passwd* account = ::getpwnam("nobody");
    if (account != nullptr) {
      m_uid = account->pw_uid;
      m_gid = account->pw_gid;
    }
    // The account's own copy of the display's cookie.
    m_cookie = m_auth.folder() + "/nobody.auth";
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    if (display != nullptr) m_display = display;
    testing::ShellOutput("install -m 0600 -o nobody /dev/null '" + m_cookie + "' && xauth -q -f '" +
                         std::string(authority != nullptr ? authority : "") + "' extract - '" + m_display +
                         "' | xauth -q -f '" + m_cookie + "' merge - && chown nobody '" + m_cookie + "' 2>&1");
  }
  ~DesktopProcesses() { StopAll(); }

  bool Usable() const { return m_uid != 0 && !m_display.empty(); }
  uid_t Uid() const { return m_uid; }
  gid_t Gid() const { return m_gid; }
  // The account's copy of the display's cookie, and the display.
  const std::string& Cookie() const { return m_cookie; }
  const std::string& Display() const { return m_display; }

  // As the service manager does: not while the one started last runs.
  void Start() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_pids.empty() && ::waitpid(m_pids.back(), nullptr, WNOHANG) == 0) return;
    }
    const std::string uid = "--reuid=" + std::to_string(m_uid);
    const std::string gid = "--regid=" + std::to_string(m_gid);
    const std::string display = "DISPLAY=" + m_display;
    const std::string authority = "XAUTHORITY=" + m_cookie;
    const std::string machine = "LOCKVANE_MACHINE=" + machine::Folder().string();
    const std::string sanitizer = LeakSettings();
    std::vector<const char*> argv = {"setpriv", uid.c_str(), gid.c_str(), "--clear-groups", "env", "-i",
                                     display.c_str(), authority.c_str(), machine.c_str(), "HOME=/nonexistent",
                                     sanitizer.c_str(), LV_DESKTOPD, nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/usr/bin/setpriv", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
      return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pids.push_back(pid);
  }
  // The newest started, 0 for none.
  pid_t Newest() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pids.empty() ? 0 : m_pids.back();
  }
  // kill -9, and the process is reaped.
  void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  void StopAll() {
    std::vector<pid_t> pids;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      pids.swap(m_pids);
    }
    for (pid_t pid : pids) Kill(pid);
  }

 private:
  testing::TempFolder m_auth;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  std::string m_display;
  std::string m_cookie;
  std::mutex m_lock;
  std::vector<pid_t> m_pids;
};

// The process owning the viewable top-level window titled `title` on the
// test's display, 0 when there is none.
inline pid_t WindowOwner(const std::string& title) {
  std::string quoted;
  for (char c : title) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string out = testing::ShellOutput(
      "id=$(xwininfo -name '" + quoted + "' 2>/dev/null | awk '/Window id:/ { print $4; exit }'); "
      "[ -n \"$id\" ] && xwininfo -id \"$id\" | grep -q 'Map State: IsViewable' && "
      "xprop -id \"$id\" _NET_WM_PID | awk '{ print $3 }'");
  return static_cast<pid_t>(std::atoi(out.c_str()));
}

// The root program on a thread of its own and the desktop's side on the UI
// thread, joined by the desktop socket as the two processes are.
class SplitProgram {
 public:
  SplitProgram() : m_boxes(TakeBoxView()), m_desktop(std::make_unique<DesktopHost>(*mfc::GetUiLoop(), m_boxes)) {}
  ~SplitProgram() { Stop(); }

  // UI thread: starts root, waits until it listens, and connects the
  // desktop's side in-process unless `connect` is false (root then starts
  // the desktop ExpectDesktop names).
  bool Start(bool connect = true) {
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    m_root = std::thread([this, &started] {
      desktop::RootUiLoop loop;
      RemoteDesktop::Settings settings;
      settings.socketPath = desktop::DesktopSocketPath();
      settings.desktopUid = [this] { return m_desktopUid.load(); };
      settings.startDesktop = [this] {
        std::lock_guard<std::mutex> lock(m_starterLock);
        if (m_starter) m_starter();
      };
      RootProgram program(loop, std::move(settings));
      RegisterRootProgram(program.desktop());
      m_loop = &loop;
      m_program = &program;
      const bool ok = program.Start();
      started.set_value(ok);
      // As Lockvane4's main runs it, when asked: until the program asks to
      // end, which only this outermost loop sees.
      if (ok) loop.RunUntil([this, &program] { return m_quit.load() || (m_endOnExit && program.ExitRequested()); });
      loop.KillTimer(kEndQuestionsTimer);
      program.Shutdown();
      m_program = nullptr;
      m_loop = nullptr;
      loop.Stop();
      m_ended = true;
    });
    if (!ready.get()) return false;
    return !connect || Connect();
  }

  // UI thread: the desktop goes, as when its process ends, and a new one
  // connects (with none of the old one's windows).
  bool Reconnect() {
    m_desktop->Close();
    m_desktop = std::make_unique<DesktopHost>(*mfc::GetUiLoop(), m_boxes);
    return Connect();
  }

  // UI thread: the desktop goes, then root (after the program ended). What
  // root still asks (a dialog, a message box: a run nested in its loop, which
  // would hold it until answered, as after a failed test) ends as at the
  // program's exit, and so does any question asked after that.
  void Stop() {
    if (!m_root.joinable()) return;
    m_desktop->Close();
    if (desktop::RootUiLoop* loop = m_loop.load()) {
      loop->Post([this, loop] {
        m_quit = true;
        auto endQuestions = [this] {
          if (RootProgram* program = m_program.load()) program->dialogs().EndAll();
        };
        endQuestions();
        loop->SetTimer(kEndQuestionsTimer, 100, endQuestions);
      });
    } else {
      m_quit = true;
    }
    m_root.join();
    ui::SetMessageBoxPresenter({});
  }

  // Root's side: run on root's loop, waited for (any thread but root's).
  template <typename F>
  auto OnRoot(F work) -> decltype(work()) {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> done = task->get_future();
    desktop::RootUiLoop* loop = m_loop.load();
    if (loop == nullptr || !loop->Post([task] { (*task)(); })) throw std::runtime_error("root's loop stopped");
    return done.get();
  }
  // Root's side, not waited for (a command that opens a prompt returns only
  // when the prompt ends).
  void StartOnRoot(std::function<void()> work) {
    if (desktop::RootUiLoop* loop = m_loop.load()) loop->Post(std::move(work));
  }

  // Root takes desktops of `uid` from now on, and starts one with `starter`
  // (on root's loop) while none is connected; empty: the test connects them.
  void ExpectDesktop(uid_t uid, std::function<void()> starter) {
    std::lock_guard<std::mutex> lock(m_starterLock);
    m_desktopUid = uid;
    m_starter = std::move(starter);
  }

  // Any thread: from now on root's loop returns, and the program shuts
  // down, once the program asks to end; Ended says it did (root's side is
  // then gone: OnRoot throws).
  void EndOnExit() { m_endOnExit = true; }
  bool Ended() const { return m_ended; }

  RootProgram& root() { return *m_program; }
  DesktopHost& desktop() { return *m_desktop; }
  bool Running() const { return m_program != nullptr; }

 private:
  // The desktop shows its boxes with the window layer's own message box;
  // root's MessageBoxW goes to the desktop.
  static ui::MessageBoxPresenter TakeBoxView() {
    ui::InstallMessageBoxView();
    return ui::SetMessageBoxPresenter({});
  }

  bool Connect() {
    const int fd = desktop::ConnectToRoot(desktop::DesktopSocketPath());
    if (fd < 0) return false;
    m_desktop->Serve(fd, [] {});
    return true;
  }

  // A key of root's loop that none of the program's timers uses.
  static constexpr std::uint64_t kEndQuestionsTimer = (std::uint64_t{1} << 61) | 1;

  ui::MessageBoxPresenter m_boxes;
  std::atomic<uid_t> m_desktopUid{::geteuid()};
  std::mutex m_starterLock;
  std::function<void()> m_starter;
  std::unique_ptr<DesktopHost> m_desktop;
  std::thread m_root;
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RootProgram*> m_program{nullptr};
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_endOnExit{false};
  std::atomic<bool> m_ended{false};
};

}  // namespace lockvane::mainapp::test
