// The whole program on a scratch machine with the real driver daemons, as a
// new user meets it (xvfb-run): a key in factory state is set up, unlocked,
// a safety box is created and written to, pulling the key locks it, and
// plugging it back with the password opens it again with the file inside;
// then the same for a cloud box in a Dropbox folder.
//
// The test body plays the user on a thread of its own and touches windows
// only through the UI thread, so that the program's prompts (nested modal
// loops on the UI thread) run exactly as they do for a person.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <openssl/evp.h>
#include <wx/button.h>
#include <wx/toplevel.h>

#include "core/records/pc_settings.h"
#include "core/records/pc_settings_record.h"
#include "core/state/cloud_box_table.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "mainapp/app/main_program.h"
#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/drives/host_path.h"
#include "platform/registry/registry.h"
#include "platform/sessions/sessions.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/text/utf16.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/module/module_file.h"
#include "platform/vdiskdriver/driver_client.h"
#include "mainapp/app/tests/dropbox_client.h"
#include "mainapp/app/tests/program_machine.h"
#include "testsupport/daemon_process.h"
#include "testsupport/display_test.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::mainapp {
namespace {

namespace fs = std::filesystem;
using shell::DialogKind;
using Clock = std::chrono::steady_clock;
using test::Machine;
using test::MountedBoxLetter;

constexpr char16_t kPassword[] = u"Plum Tree 42";
constexpr int kSetupTemplate = 2000;
constexpr int kWelcomeTemplate = 196;
constexpr int kPasswordTemplate = 1100;
constexpr int kCreateTemplate = 1700;

// The shown windows with the texts inside, so that an unexpected message
// reads whole (UI thread).
std::string ShownWindowsNow() {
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

// The host folder of the cloud box `name` on the mapping drive, empty while
// it is not open.
std::string CloudBoxFolder(const std::u16string& name) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    std::string folder;
    if (!drives::ToHostPath(std::string(1, letter) + ":\\" + text::Utf16ToUtf8(name), &folder)) continue;
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder;
  }
  return {};
}

// Selects the first line of the console window whose command `button` can
// be used (UI thread).
bool SelectBoxLine(MainProgram& program, int button) {
  MainWindowView& window = program.window();
  for (int i = 0; i < 8; ++i) {
    window.SetListSelection(i);
    if (window.GetListSelection() != i) break;
    program.shell().OnListSelChange();
    if (window.GetDlgItem(button)->Window()->IsEnabled()) return true;
  }
  return false;
}

// The user at the screen: acts on windows through the UI thread.
class User {
 public:
  explicit User(MainProgram& program) : m_program(program), m_start(Clock::now()) {}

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

  // Waits for the shown window of a dialog kind built from `templateId`.
  ::testing::AssertionResult WaitForDialog(DialogKind kind, int templateId) {
    bool shown = WaitUntil([&] {
      return OnUi([&] {
        LogicDialogView* view = m_program.dialogs().OpenView(kind);
        return view != nullptr && view->HasWindow() && view->Template() != nullptr &&
               view->Template()->id == templateId && view->IsWindowVisible();
      });
    });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dialog " << templateId << " never showed; windows up: " << ShownWindows();
  }

  void Type(DialogKind kind, int id, std::u16string_view text) {
    OnUi([&] { m_program.dialogs().OpenView(kind)->SetText(id, text); });
  }
  void Click(DialogKind kind, int id) {
    Start([this, kind, id] {
      if (LogicDialogView* view = m_program.dialogs().OpenView(kind)) view->SendCommand(id, mfc::BN_CLICKED);
    });
  }
  void Screenshot(DialogKind kind, const std::string& name) {
    OnUi([&] {
      if (LogicDialogView* view = m_program.dialogs().OpenView(kind)) {
        EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), name).empty()) << name;
      }
    });
  }

  int LockState() { return m_program.shell().impl().m_lockState.load(); }

  std::string ShownWindows() { return OnUi([] { return ShownWindowsNow(); }); }

  // Waits for a shown message box saying `text` and presses its first button.
  ::testing::AssertionResult AnswerMessageBox(const std::string& text) {
    bool answered = WaitUntil([&] {
      return OnUi([&] {
        for (wxWindow* top : wxTopLevelWindows) {
          if (!top->IsShown() || dynamic_cast<wxDialog*>(top) == nullptr) continue;
          wxButton* button = nullptr;
          bool says = false;
          for (wxWindow* child : top->GetChildren()) {
            if (child->GetLabel().utf8_string().find(text) != std::string::npos) says = true;
            if (button == nullptr) button = dynamic_cast<wxButton*>(child);
          }
          if (!says || button == nullptr) continue;
          wxCommandEvent click(wxEVT_BUTTON, button->GetId());
          click.SetEventObject(button);
          button->GetEventHandler()->AddPendingEvent(click);
          return true;
        }
        return false;
      });
    });
    if (answered) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no message \"" << text << "\"; windows up: " << ShownWindows();
  }

  // Types the password into the plug-in prompt and presses OK.
  void UnlockWithPassword(const std::string& shot) {
    ASSERT_TRUE(WaitForDialog(DialogKind::PluginPassword, kPasswordTemplate));
    if (!shot.empty()) Screenshot(DialogKind::PluginPassword, shot);
    Type(DialogKind::PluginPassword, IDC_PASSWORD_EDIT, kPassword);
    Click(DialogKind::PluginPassword, IDOK);
  }

 private:
  MainProgram& m_program;
  Clock::time_point m_start;
};

class EndToEnd : public test::ProgramMachineTest {
 protected:
  void SetUp() override {
    PrepareMachine("768m");
    if (HasFatalFailure() || IsSkipped()) return;
    MakeDropboxClient(m_machine, &m_sync);
    test::RegisterOnce();
  }


  // Runs `play` as the user while the UI thread runs the program.
  void PlayUser(MainProgram& program, const std::function<void(User&)>& play) {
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

  std::string m_sync;
};

TEST_F(EndToEnd, AFactoryKeyIsSetUpAndItsBoxesLockWithTheKeyAndOpenWithThePassword) {
  MainProgram program;
  ASSERT_TRUE(program.Start());
  char boxLetter = 0;
  PlayUser(program, [&](User& user) {
    // First use: the key goes in and its password is set on the set-up dialog.
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kSetupTemplate));
    user.Type(DialogKind::KeySetup, IDC_SETUP_PASSWORD, kPassword);
    user.Type(DialogKind::KeySetup, IDC_SETUP_CONFIRM, kPassword);
    user.Screenshot(DialogKind::KeySetup, "2000_en_setup");
    user.Click(DialogKind::KeySetup, IDOK);
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kWelcomeTemplate));
    user.Screenshot(DialogKind::KeySetup, "196_en_welcome");
    user.Click(DialogKind::KeySetup, IDC_WELCOME_START);

    user.Step("set-up done");
    // Bound now; by default the key alone unlocks.
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_UNLOCKED; })) << user.ShownWindows();

    user.OnUi([&] { program.shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    user.OnUi([&] { mfc::testing::SaveScreenshot(program.window().WxWindow(), "1000_en_app_unlocked"); });

    user.Step("unlocked");
    // A box on C: from the create dialog.
    user.Start([&] { program.shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    bool chosen = user.OnUi([&] { return test::ChooseCreateDrive(program.dialogs().OpenView(DialogKind::CreateBox), u"C:"); });
    ASSERT_TRUE(chosen) << "no C: in the create dialog";
    // The dialog changes its height with the choice: let it settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    user.Screenshot(DialogKind::CreateBox, "1700_en_local");
    user.Click(DialogKind::CreateBox, IDOK);
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 180)) << user.ShownWindows();
    user.Step("box created and open");
    boxLetter = MountedBoxLetter();
    std::string folder;
    ASSERT_TRUE(user.WaitUntil([&] { return drives::ToHostPath(std::string(1, boxLetter) + ":\\", &folder); }));
    std::ofstream(folder + "/note.txt") << "kept under lock\n";
    user.OnUi([&] { mfc::testing::SaveScreenshot(program.window().WxWindow(), "1000_en_app_box_open"); });

    // The box is locked from its line, set to open when unlocked, and
    // opened again; the password is asked at every plug-in from now on
    // (the options window's switch, written as it would).
    user.Step("file written");
    ASSERT_TRUE(user.OnUi([&] { return SelectBoxLine(program, shell::IDC_LOCK); })) << "no open box listed";
    user.Start([&] { program.shell().OnCommand(shell::IDC_LOCK); });
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() == 0; }, 120)) << user.ShownWindows();
    // The line shows the box locked once the lock's refresh ran; it is then
    // selected once, so a selection the program ignored fails here.
    ASSERT_TRUE(user.WaitUntil([&] {
      return user.OnUi([&] { return test::ListsBoxLine(program.shell().impl().m_listItems, false, false); });
    })) << user.ShownWindows();
    ASSERT_TRUE(user.OnUi([&] { return SelectBoxLine(program, shell::IDC_OPEN); }));
    user.OnUi([&] {
      program.window().SetCheck(shell::IDC_AUTOMOUNT_CHECK, true);
      program.shell().OnAutoMountClicked();
    });
    EXPECT_TRUE(user.OnUi([&] {
      std::shared_lock<std::shared_mutex> lock(g_driveTableLock);
      return g_driveTable['C' - 'A'].autoMount == 1;
    }));
    user.OnUi([&] { mfc::testing::SaveScreenshot(program.window().WxWindow(), "1000_en_app_box_locked"); });
    user.Step("box locked, set to open when unlocked");
    user.Start([&] { program.shell().OnCommand(shell::IDC_OPEN); });
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 120)) << user.ShownWindows();
    ASSERT_EQ(user.OnUi([] {
      g_pcSettings.flags |= QM_SETTING_REQUIRE_TOKEN_PASS;
      return SavePcSettings(&g_pcSettings);
    }), 0u);

    user.Step("box open again");
    // Pulling the key locks every box.
    ASSERT_TRUE(Machine("unplug K"));
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() == 0; }, 120)) << user.ShownWindows();
    EXPECT_EQ(user.LockState(), LOCK_STATE_LOCKED);

    user.Step("key pulled, box locked");
    // Back in, the password opens it again.
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    user.UnlockWithPassword("1100_en_plugin");
    const auto ok = Clock::now();
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 120)) << user.ShownWindows();
    std::string again;
    ASSERT_TRUE(user.WaitUntil([&] { return drives::ToHostPath(std::string(1, MountedBoxLetter()) + ":\\note.txt", &again); }));
    ASSERT_TRUE(user.WaitUntil([&] { return fs::exists(again); }, 30));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ok).count();
    std::printf("local box: %lld ms from the password's OK to the box's folder being listable\n",
                static_cast<long long>(ms));
    std::ifstream in(again);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "kept under lock");

    // A cloud box in the Dropbox folder, from the same dialog.
    user.Step("cloud: create");
    user.Start([&] { program.shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    ASSERT_TRUE(user.OnUi([&] { return test::ChooseCreateCloud(program.dialogs().OpenView(DialogKind::CreateBox)); }))
        << "no cloud item in the create dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    user.Screenshot(DialogKind::CreateBox, "1700_en_cloud");
    user.Click(DialogKind::CreateBox, IDC_CREATE_CLOUD_FIRST + CLOUD_SERVICE_DROPBOX);
    std::string cloudFolder;
    ASSERT_TRUE(user.WaitUntil([&] { return (cloudFolder = CloudBoxFolder(u"Dropbox")) != ""; }, 120))
        << user.ShownWindows();
    user.Step("cloud: box created and open");
    std::ofstream(cloudFolder + "/cloud.txt") << "kept in the cloud\n";
    // The sync folder holds the box's folder, and no plain text in it.
    bool sealed = false;
    for (const auto& entry : fs::recursive_directory_iterator(m_sync)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream raw(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(raw)), {});
      EXPECT_EQ(bytes.find("kept in the cloud"), std::string::npos) << entry.path();
      sealed = true;
    }
    EXPECT_TRUE(sealed) << "nothing reached the sync folder";
    user.OnUi([&] { program.shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    bool ticked = user.OnUi([&] {
      MainWindowView& window = program.window();
      for (int i = 0; i < 8; ++i) {
        window.SetListSelection(i);
        if (window.GetListSelection() != i) break;
        program.shell().OnListSelChange();
        if (program.shell().impl().SelectedItemIndex() <= 25) continue;
        window.SetCheck(shell::IDC_AUTOMOUNT_CHECK, true);
        program.shell().OnAutoMountClicked();
        mfc::testing::SaveScreenshot(window.WxWindow(), "1000_en_app_cloud");
        return true;
      }
      return false;
    });
    ASSERT_TRUE(ticked) << "no cloud line";

    ASSERT_TRUE(Machine("unplug K"));
    ASSERT_TRUE(user.WaitUntil([&] { return CloudBoxFolder(u"Dropbox").empty() && MountedBoxLetter() == 0; }, 120))
        << user.ShownWindows();
    user.Step("cloud: key pulled, boxes locked");
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    user.UnlockWithPassword("");
    const auto cloudOk = Clock::now();
    ASSERT_TRUE(user.WaitUntil([&] { return fs::exists(CloudBoxFolder(u"Dropbox") + "/cloud.txt"); }, 120))
        << user.ShownWindows();
    const auto cloudMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cloudOk).count();
    std::printf("cloud box: %lld ms from the password's OK to the box's folder being listable\n",
                static_cast<long long>(cloudMs));
    std::ifstream cloudIn(CloudBoxFolder(u"Dropbox") + "/cloud.txt");
    std::getline(cloudIn, line);
    EXPECT_EQ(line, "kept in the cloud");
  });
  // Console code 11 locks every box and ends the program.
  program.shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return program.ExitRequested(); }, 120000)) << ShownWindowsNow();
  program.Shutdown();
  EXPECT_EQ(MountedBoxLetter(), 0);
}

TEST_F(EndToEnd, TheOptionsWindowChangesTheMasterPasswordAndTheNewOneUnlocks) {
  constexpr char16_t kNewPassword[] = u"Pear Tree 7";
  MainProgram program;
  ASSERT_TRUE(program.Start());
  PlayUser(program, [&](User& user) {
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kSetupTemplate));
    user.Type(DialogKind::KeySetup, IDC_SETUP_PASSWORD, kPassword);
    user.Type(DialogKind::KeySetup, IDC_SETUP_CONFIRM, kPassword);
    user.Click(DialogKind::KeySetup, IDOK);
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kWelcomeTemplate));
    user.Click(DialogKind::KeySetup, IDC_WELCOME_START);
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_UNLOCKED; })) << user.ShownWindows();
    const std::string data = m_machine.folder() + "/Program Files/Lockvane/Data";
    const auto backupsBefore = fs::exists(data) ? std::distance(fs::directory_iterator(data), {}) : 0;

    // The console's Options: the real options window, its advanced page.
    user.Step("options");
    user.OnUi([&] { program.shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    user.Start([&] { program.shell().OnCommand(shell::IDC_OPTIONS); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::Config, IDD_CONFIG));
    user.Screenshot(DialogKind::Config, "1200_en_app");
    ASSERT_TRUE(user.OnUi([&] {
      LogicDialogView* view = program.dialogs().OpenView(DialogKind::Config);
      view->SetCurSel(IDC_CONFIG_TABS, 1);
      view->SendCommand(IDC_CONFIG_TABS);
      LogicDialogView* page = view->PageView(IDD_CONFIG_ADVANCED);
      return page != nullptr && page->IsWindowVisible();
    }));
    // "Change": the master password first, then the change dialog.
    user.Start([&] {
      LogicDialogView* view = program.dialogs().OpenView(DialogKind::Config);
      if (view != nullptr) view->PageView(IDD_CONFIG_ADVANCED)->SendCommand(IDC_CONFIG_CHANGE);
    });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::OptionPassword, kPasswordTemplate));
    user.Type(DialogKind::OptionPassword, IDC_PASSWORD_EDIT, kPassword);
    user.Click(DialogKind::OptionPassword, IDOK);
    ASSERT_TRUE(user.WaitForDialog(DialogKind::ChangePassword, IDD_CHANGE_PASSWORD));
    // The options window waits out of sight.
    EXPECT_TRUE(user.WaitUntil(
        [&] { return user.OnUi([&] { return program.dialogs().OpenView(DialogKind::Config)->IsWindowVisible() == FALSE; }); },
        5));
    user.Screenshot(DialogKind::ChangePassword, "1300_en_app");
    user.Type(DialogKind::ChangePassword, IDC_CHANGE_NEW_EDIT, kNewPassword);
    user.Type(DialogKind::ChangePassword, IDC_CHANGE_CONFIRM_EDIT, kNewPassword);
    user.Type(DialogKind::ChangePassword, IDC_CHANGE_HINT_EDIT, u"fruit");
    user.Click(DialogKind::ChangePassword, IDOK);
    ASSERT_TRUE(user.AnswerMessageBox("Backup file exported successfully."));
    ASSERT_TRUE(user.AnswerMessageBox("Password changed successfully."));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::Config, IDD_CONFIG));
    user.Click(DialogKind::Config, IDCANCEL);
    ASSERT_TRUE(user.WaitUntil([&] { return !user.OnUi([&] { return program.dialogs().OpenView(DialogKind::Config) != nullptr; }); }));

    // The backup of the new password: one more file, for its owner only.
    ASSERT_TRUE(fs::exists(data));
    EXPECT_EQ(std::distance(fs::directory_iterator(data), {}), backupsBefore + 1);
    for (const auto& entry : fs::directory_iterator(data))
      EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The new password unlocks; the hint is the new one.
    ASSERT_EQ(user.OnUi([] {
      g_pcSettings.flags |= QM_SETTING_REQUIRE_TOKEN_PASS;
      return SavePcSettings(&g_pcSettings);
    }), 0u);
    ASSERT_TRUE(Machine("unplug K"));
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_LOCKED; })) << user.ShownWindows();
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::PluginPassword, kPasswordTemplate));
    user.Type(DialogKind::PluginPassword, IDC_PASSWORD_EDIT, kNewPassword);
    user.Click(DialogKind::PluginPassword, IDOK);
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_UNLOCKED; })) << user.ShownWindows();
    EXPECT_EQ(std::u16string(program.shell().impl().m_token.hint), u"fruit");
  });
  program.shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return program.ExitRequested(); }, 120000)) << ShownWindowsNow();
  program.Shutdown();
}

}  // namespace
}  // namespace lockvane::mainapp
