#pragma once
// The user of the whole program through the split, and the scratch machine
// they meet it on: what the end-to-end tests of the split share. The
// including test defines LV_DESKTOPD, LV_VDISKDRIVERD, LV_FILTERDRIVERD and
// LV_MACHINE_TOOL.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/state/console_command.h"
#include "core/state/lock_state.h"
#include "mainapp/app/tests/dropbox_client.h"
#include "mainapp/app/tests/program_machine.h"
#include "mainapp/app/tests/split_program.h"
#include "mainapp/controls/icon_list_box.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_window_view.h"
#include "platform/drives/host_path.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "testsupport/display_test.h"

namespace lockvane::mainapp::test {

namespace fs = std::filesystem;
using shell::DialogKind;
using Clock = std::chrono::steady_clock;

inline constexpr char16_t kPassword[] = u"Plum Tree 42";
inline constexpr int kSetupTemplate = 2000;
inline constexpr int kWelcomeTemplate = 196;
inline constexpr int kPasswordTemplate = 1100;
inline constexpr int kCreateTemplate = 1700;

// The host folder of the cloud box `name` on the mapping drive, empty while
// it is not open.
inline std::string CloudBoxFolder(const std::u16string& name) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    std::string folder;
    if (!drives::ToHostPath(std::string(1, letter) + ":\\" + text::Utf16ToUtf8(name), &folder)) continue;
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder;
  }
  return {};
}

// The user at the screen: acts on windows through the UI thread.
class User {
 public:
  explicit User(SplitProgram& program) : m_program(program), m_start(Clock::now()) {}

  // A line of the test's log with the time since the user began.
  void Step(const char* what) {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::printf("[%6.1f s] %s\n", seconds, what);
    std::fflush(stdout);
  }

  template <typename F>
  auto OnUi(F work) -> decltype(work()) {
    return test::OnUi(std::move(work));
  }
  // Starts work on the UI thread without waiting (a command that opens a
  // prompt returns only when the prompt ends).
  void Start(std::function<void()> work) { mfc::GetUiLoop()->Post(std::move(work)); }

  bool WaitUntil(const std::function<bool()>& done, int seconds = 60) { return test::WaitUntil(done, seconds); }

  template <typename F>
  auto OnRoot(F work) -> decltype(work()) {
    return m_program.OnRoot(std::move(work));
  }
  void StartOnRoot(std::function<void()> work) { m_program.StartOnRoot(std::move(work)); }

  // The desktop's window of the innermost open dialog of a kind (UI thread).
  LogicDialogView* View(unsigned session) { return m_program.desktop().Dialog(session); }
  unsigned Session(DialogKind kind) {
    return OnRoot([&] { return m_program.root().dialogs().OpenSession(kind); });
  }

  // Waits for the shown window of a dialog kind built from `templateId`.
  ::testing::AssertionResult WaitForDialog(DialogKind kind, int templateId) {
    bool shown = WaitUntil([&] {
      const unsigned session = Session(kind);
      return session != 0 && OnUi([&] {
        LogicDialogView* view = View(session);
        return view != nullptr && view->HasWindow() && view->Template() != nullptr &&
               view->Template()->id == templateId && view->IsWindowVisible();
      });
    });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dialog " << templateId << " never showed; windows up: " << ShownWindows();
  }

  void Type(DialogKind kind, int id, std::u16string_view text) {
    const unsigned session = Session(kind);
    OnUi([&] { View(session)->SetText(id, text); });
  }
  void Click(DialogKind kind, int id) {
    const unsigned session = Session(kind);
    Start([this, session, id] {
      if (LogicDialogView* view = View(session)) view->SendCommand(id, mfc::BN_CLICKED);
    });
  }
  void Screenshot(DialogKind kind, const std::string& name) {
    const unsigned session = Session(kind);
    OnUi([&] {
      if (LogicDialogView* view = View(session)) {
        EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), name).empty()) << name;
      }
    });
  }
  // The console window as the desktop shows it, once root showed it.
  void ScreenshotMain(const std::string& name) {
    ASSERT_TRUE(WaitUntil([&] {
      return OnUi([&] { return m_program.desktop().Main() != nullptr && m_program.desktop().Main()->IsWindowVisible(); });
    }, 10));
    // What root sent before is drawn once a call made now has come back.
    OnRoot([] { return 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    OnUi([&] { EXPECT_FALSE(mfc::testing::SaveScreenshot(m_program.desktop().Main()->WxWindow(), name).empty()) << name; });
  }

  // Selects the first line of the console window (of a cloud box, with
  // `cloud`) whose command `button` can be used, as the user clicks lines.
  bool SelectBoxLine(int button, bool cloud = false) {
    for (int i = 0; i < 8; ++i) {
      const bool selected = OnUi([&] {
        MainWindowView* window = m_program.desktop().Main();
        window->SetListSelection(i);
        if (window->GetListSelection() != i) return false;
        window->SendCommand(shell::IDC_BOX_LIST, mfc::LBN_SELCHANGE);
        return true;
      });
      if (!selected) return false;
      if (!WaitUntil([&] { return OnRoot([&] { return m_program.root().desktop().view().GetListSelection() == i; }); }, 5))
        return false;
      if (OnRoot([&] {
            return m_program.root().desktop().view().ControlEnabled(button) &&
                   (m_program.root().shell().impl().SelectedItemIndex() > 25) == cloud;
          }))
        return true;
    }
    return false;
  }
  // Waits until root lists a box line of that kind (cloud or local) in that
  // state, and the console shows just the lines root listed: a line is then
  // selected once, and a selection root ignores shows as a failure.
  ::testing::AssertionResult WaitForBoxLine(bool opened, bool cloud = false, int seconds = 30) {
    std::vector<shell::ListItem> listed;
    const bool shown = WaitUntil([&] {
      listed = OnRoot([&] { return m_program.root().shell().impl().m_listItems; });
      return ListsBoxLine(listed, opened, cloud) && OnUi([&] {
        MainWindowView* window = m_program.desktop().Main();
        CIconListBox* list = window != nullptr ? CIconListBox::From(window->GetDlgItem(shell::IDC_BOX_LIST)) : nullptr;
        if (list == nullptr || list->GetCount() != static_cast<int>(listed.size())) return false;
        for (int i = 0; i < list->GetCount(); ++i) {
          const auto* record = reinterpret_cast<const ListItemRecord*>(list->GetItemData(i));
          if (record == nullptr || record->itemIndex != listed[i].itemIndex ||
              record->imageIndex != listed[i].imageIndex)
            return false;
        }
        return true;
      });
    }, seconds);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << (opened ? "opened " : "locked ") << (cloud ? "cloud" : "local")
                                         << " line shown; root lists " << listed.size() << " lines; windows up: "
                                         << ShownWindows();
  }
  // A button of the console window.
  void ClickMain(int id) {
    Start([this, id] {
      if (MainWindowView* window = m_program.desktop().Main()) window->SendCommand(id, mfc::BN_CLICKED);
    });
  }
  // Ticks the open-when-unlocked box of the selected line.
  void TickAutoMount() {
    OnUi([&] {
      MainWindowView* window = m_program.desktop().Main();
      window->SetCheck(shell::IDC_AUTOMOUNT_CHECK, true);
      window->SendCommand(shell::IDC_AUTOMOUNT_CHECK, mfc::BN_CLICKED);
    });
  }

  int LockState() { return m_program.root().shell().impl().m_lockState.load(); }

  std::string ShownWindows() { return OnUi([] { return ShownWindowsNow(); }); }

  // Types the password into the plug-in prompt and presses OK.
  void UnlockWithPassword(const std::string& shot) {
    ASSERT_TRUE(WaitForDialog(DialogKind::PluginPassword, kPasswordTemplate));
    if (!shot.empty()) Screenshot(DialogKind::PluginPassword, shot);
    Type(DialogKind::PluginPassword, IDC_PASSWORD_EDIT, kPassword);
    Click(DialogKind::PluginPassword, IDOK);
  }

 private:
  SplitProgram& m_program;
  Clock::time_point m_start;
};

class EndToEnd : public test::ProgramMachineTest {
 protected:
  void SetUp() override {
    PrepareMachine("768m");
    if (HasFatalFailure() || IsSkipped()) return;
    MakeDropboxClient(m_machine, &m_sync);
    RegisterDesktopSide();
  }

  // Runs `play` as the user while the UI thread runs the program.
  void PlayUser(SplitProgram& program, const std::function<void(User&)>& play) {
    User user(program);
    std::atomic<bool> done{false};
    std::thread player([&] {
      play(user);
      done = true;
    });
    mfc::testing::PumpUntil([&] { return done.load(); }, 10 * 60 * 1000);
    ASSERT_TRUE(done.load()) << "the user's part did not finish";
    player.join();
  }

  // First use: the key goes in, its password is set on the set-up dialog
  // (by default the key alone unlocks then), and a box is created on C:
  // from the create dialog; it is open once this returns.
  void SetUpKeyAndCreateBox(SplitProgram& program, User& user, bool shots) {
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kSetupTemplate));
    user.Type(DialogKind::KeySetup, IDC_SETUP_PASSWORD, kPassword);
    user.Type(DialogKind::KeySetup, IDC_SETUP_CONFIRM, kPassword);
    if (shots) user.Screenshot(DialogKind::KeySetup, "2000_en_setup");
    user.Click(DialogKind::KeySetup, IDOK);
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kWelcomeTemplate));
    if (shots) user.Screenshot(DialogKind::KeySetup, "196_en_welcome");
    user.Click(DialogKind::KeySetup, IDC_WELCOME_START);

    user.Step("set-up done");
    // Bound now; by default the key alone unlocks.
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_UNLOCKED; })) << user.ShownWindows();

    user.OnRoot([&] { program.root().shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    if (shots) user.ScreenshotMain("1000_en_app_unlocked");

    user.Step("unlocked");
    // A box on C: from the create dialog.
    user.StartOnRoot([&] { program.root().shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    const unsigned createSession = user.Session(DialogKind::CreateBox);
    bool chosen = user.OnUi([&] { return test::ChooseCreateDrive(user.View(createSession), u"C:"); });
    ASSERT_TRUE(chosen) << "no C: in the create dialog";
    // The dialog changes its height with the choice: let it settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (shots) user.Screenshot(DialogKind::CreateBox, "1700_en_local");
    user.Click(DialogKind::CreateBox, IDOK);
    // Open once its file system is: the letter comes first, on the raw disk
    // the box is formatted on.
    ASSERT_TRUE(user.WaitUntil([&] {
      std::string root;
      const char letter = MountedBoxLetter();
      return letter != 0 && drives::ToHostPath(std::string(1, letter) + ":\\", &root);
    }, 180)) << user.ShownWindows();
    user.Step("box created and open");
  }

  std::string m_sync;
};

// The box-operation notices the root program hands its pop-up, as they come.
class Notices {
 public:
  Notices() {
    trace::SetSink([this](std::string_view line) {
      constexpr std::string_view kPrefix = "notice: ";
      if (line.substr(0, kPrefix.size()) != kPrefix) return;
      line.remove_prefix(kPrefix.size());
      while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      std::lock_guard<std::mutex> guard(m_lock);
      m_texts.emplace_back(line);
    });
  }
  ~Notices() { trace::SetSink({}); }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_texts.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_texts;
};

}  // namespace lockvane::mainapp::test
