// The main program's shell with its real windows and dialog host:
// - a notification area that comes after the start, or comes back after a
//   restart, gets the tray icon;
// - on a scratch machine with the real driver daemons: the backup file the
//   key's set-up wrote unlocks provisionally (console code 9, state 3) and a
//   box opens with it; then the relock time runs out and, the reminder not
//   answering, every box is locked.
//
// The test body plays the user on a thread of its own and touches windows
// only through the UI thread, so that the program's prompts (nested modal
// loops on the UI thread) run as they do for a person.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/state/console_command.h"
#include "core/state/lock_state.h"
#include "mainapp/app/main_program.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/shell/console_pipe.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/tray_view.h"
#include "platform/drives/host_path.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/module/module_file.h"
#include "platform/notifyarea/tray_manager.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/driver_client.h"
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
using namespace test;

constexpr char16_t kPassword[] = u"Quince 7 Tree";
constexpr int kSetupTemplate = 2000;
constexpr int kWelcomeTemplate = 196;
constexpr int kPasswordTemplate = 1100;
// The relock reminder's "Lock Immediately" button (template 2860).
constexpr int kReminderLockNow = 2863;

// Runs `play` on a thread of its own while the UI thread runs the program.
void PlayUser(const std::function<void()>& play) {
  std::atomic<bool> done{false};
  std::thread player([&] {
    play();
    done = true;
  });
  mfc::testing::PumpUntil([&] { return done.load(); }, 10 * 60 * 1000);
  ASSERT_TRUE(done.load()) << "the user's part did not finish";
  player.join();
}

TEST(ShellNotificationArea, ANotificationAreaThatComesLaterOrComesBackGetsTheIcon) {
  testing::TempMachine machine;
  std::ofstream(machine.folder() + "/console_user") << "lvuser\n";
  RegisterOnce();
  notifyarea::TrayManager panel;
  MainProgram program;
  ASSERT_TRUE(program.Start(false));
  // The start has nowhere to put the icon: the virtual X server has no panel.
  mfc::testing::PumpEvents(300);
  EXPECT_EQ(program.tray().TimesAdded(), 0);
  EXPECT_FALSE(program.tray().Shown());

  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.tray().Shown(); }));
  EXPECT_EQ(program.tray().TimesAdded(), 1);
  EXPECT_EQ(program.tray().State().icon, shell::IDI_TRAY_LOCKED);

  // The panel restarts: the icon is added to the new one.
  panel.Stop();
  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.tray().TimesAdded() == 2; }));
  EXPECT_TRUE(program.tray().Shown());
  program.Shutdown();
}

class ProvisionalUnlock : public test::ProgramMachineTest {
 protected:
  void SetUp() override {
    PrepareMachine("256m");
    RegisterOnce();
  }

  ::testing::AssertionResult WaitForDialog(MainProgram& program, DialogKind kind, int templateId) {
    const bool shown = WaitUntil([&] {
      return OnUi([&] {
        LogicDialogView* view = program.dialogs().OpenView(kind);
        return view != nullptr && view->HasWindow() && view->Template() != nullptr &&
               view->Template()->id == templateId && view->IsWindowVisible();
      });
    });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dialog " << templateId << " never showed";
  }
  static void Type(MainProgram& program, DialogKind kind, int id, std::u16string_view text) {
    OnUi([&] { program.dialogs().OpenView(kind)->SetText(id, text); });
  }
  static void Click(MainProgram& program, DialogKind kind, int id) {
    mfc::GetUiLoop()->Post([&program, kind, id] {
      if (LogicDialogView* view = program.dialogs().OpenView(kind)) view->SendCommand(id, mfc::BN_CLICKED);
    });
  }
  static int State(MainProgram& program) { return program.shell().impl().m_lockState.load(); }

  // The backup file the set-up wrote, empty when there is none.
  std::string BackupFile() {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_programFolder, error))
      if (entry.path().extension() == ".lvb") return entry.path().string();
    return {};
  }

};

TEST_F(ProvisionalUnlock, TheSetUpsBackupOpensABoxWithoutTheKeyUntilTheRelockTimeIsUp) {
  MainProgram program;
  ASSERT_TRUE(program.Start(false));
  PlayUser([&] {
    // The key's set-up, which writes the backup file.
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(WaitForDialog(program, DialogKind::KeySetup, kSetupTemplate));
    Type(program, DialogKind::KeySetup, IDC_SETUP_PASSWORD, kPassword);
    Type(program, DialogKind::KeySetup, IDC_SETUP_CONFIRM, kPassword);
    Click(program, DialogKind::KeySetup, IDOK);
    ASSERT_TRUE(WaitForDialog(program, DialogKind::KeySetup, kWelcomeTemplate));
    Click(program, DialogKind::KeySetup, IDC_WELCOME_START);
    ASSERT_TRUE(WaitUntil([&] { return State(program) == LOCK_STATE_UNLOCKED; }));
    const std::string backup = BackupFile();
    ASSERT_FALSE(backup.empty()) << "the set-up wrote no backup file";

    // A small box on C:, opened, with a file in it.
    ASSERT_TRUE(OnUi([&] { return program.shell().impl().CreateLocalSafetybox('C' - 'A', 64, 0) != FALSE; }));
    ASSERT_TRUE(WaitUntil([&] { return MountedBoxLetter() != 0; }, 180));
    std::string folder;
    ASSERT_TRUE(WaitUntil([&] { return drives::ToHostPath(std::string(1, MountedBoxLetter()) + ":\\", &folder); }));
    std::ofstream(folder + "/note.txt") << "kept without the key\n";

    // The key goes: every box locks.
    ASSERT_TRUE(Machine("unplug K"));
    ASSERT_TRUE(WaitUntil([&] { return MountedBoxLetter() == 0 && State(program) == LOCK_STATE_LOCKED; }, 120));

    // Console code 9 with the backup file; its password in the prompt.
    mfc::GetUiLoop()->Post([&program, backup] {
      shell::ConsolePipeMessage message;
      message.header = {CONSOLE_CODE_PROVISIONAL_UNLOCK, 0};
      message.path = text::Utf8ToUtf16(backup);
      message.backupFile = shell::ReadBackupFileBytes(message.path);
      program.shell().HandleMessage(shell::WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
    });
    ASSERT_TRUE(WaitForDialog(program, DialogKind::BackupFilePassword, kPasswordTemplate));
    OnUi([&] {
      mfc::testing::SaveScreenshot(program.dialogs().OpenView(DialogKind::BackupFilePassword)->WxWindow(),
                                   "1100_en_backup_file");
    });
    Type(program, DialogKind::BackupFilePassword, IDC_PASSWORD_EDIT, kPassword);
    Click(program, DialogKind::BackupFilePassword, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return State(program) == LOCK_STATE_PROVISIONAL; }));

    // The box opens with the backup's master key, its file inside.
    ASSERT_TRUE(OnUi([&] {
      MainWindowView& window = program.window();
      for (int i = 0; i < 8; ++i) {
        window.SetListSelection(i);
        if (window.GetListSelection() != i) break;
        program.shell().OnListSelChange();
        if (program.shell().impl().SelectedItemIndex() == 'C' - 'A') return true;
      }
      return false;
    })) << "the box is not listed";
    OnUi([&] { program.shell().OnCommand(shell::IDC_OPEN); });
    ASSERT_TRUE(WaitUntil([&] { return MountedBoxLetter() != 0; }, 120));
    std::string note;
    ASSERT_TRUE(WaitUntil([&] { return drives::ToHostPath(std::string(1, MountedBoxLetter()) + ":\\note.txt", &note); }));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(note); }, 30));
    std::string line;
    {
      std::ifstream in(note);
      std::getline(in, line);
    }
    EXPECT_EQ(line, "kept without the key");
    // The picture shows the time left, which the first second's count fills in.
    EXPECT_TRUE(WaitUntil([&] {
      return OnUi([&] { return !program.window().GetDlgItemText(shell::IDC_REMAINTIME_STATIC).empty(); });
    }));
    OnUi([&] { mfc::testing::SaveScreenshot(program.window().WxWindow(), "1000_en_provisional"); });

    // The relock time is up. The reminder is asked of the real dialog host;
    // when it cannot show one, the boxes lock at once. (When it can, its
    // lock button is pressed as a user would.)
    OnUi([&] { program.shell().OnTimer(shell::TIMER_RELOCK); });
    ASSERT_TRUE(WaitUntil([&] {
      return OnUi([&] {
        if (LogicDialogView* reminder = program.dialogs().OpenView(DialogKind::LockReminder))
          reminder->SendCommand(kReminderLockNow, mfc::BN_CLICKED);
        return MountedBoxLetter() == 0 && State(program) == LOCK_STATE_LOCKED;
      });
    }, 120)) << "state " << State(program) << ", box on " << MountedBoxLetter();
  });
  program.shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return program.ExitRequested(); }, 120000));
  program.Shutdown();
  EXPECT_EQ(MountedBoxLetter(), 0);
}

}  // namespace
}  // namespace lockvane::mainapp
