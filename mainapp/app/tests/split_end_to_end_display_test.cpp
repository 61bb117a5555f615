// The whole program on a scratch machine with the real driver daemons, as a
// new user meets it (xvfb-run): a key in factory state is set up, unlocked,
// a safety box is created and written to, pulling the key locks it, and
// plugging it back with the password opens it again with the file inside;
// then the same for a cloud box in a Dropbox folder.
//
// It runs through the split: the root program (RootProgram, no toolkit) on
// a thread of its own with its own loop, the desktop's side (DesktopHost)
// on the toolkit's UI thread, the two over the desktop socket. The test body
// plays the user on a third thread: it acts on the desktop's windows only
// through the UI thread, and reads root's state only through root's loop.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <wx/toplevel.h>

#include "core/records/pc_settings.h"
#include "core/records/pc_settings_record.h"
#include "core/state/cloud_box_table.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/localbox/box_workers.h"
#include "core/localbox/safety_box_container.h"
#include "mainapp/app/root_program.h"
#include "mainapp/app/tests/dropbox_client.h"
#include "mainapp/app/tests/program_machine.h"
#include "mainapp/app/tests/split_program.h"
#include "mainapp/app/tests/split_user.h"
#include "mainapp/desktop/desktopd/desktop_host.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_dialog_template.h"
#include "mainapp/views/main_window_view.h"
#include "mainapp/views/tray_view.h"
#include "platform/desktop/desktop_link.h"
#include "platform/ui/message_box_view.h"
#include "platform/drives/host_path.h"
#include "platform/registry/registry.h"
#include "platform/sessions/sessions.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/machine/machine_folder.h"
#include "platform/module/module_file.h"
#include "platform/notifyarea/tray_manager.h"
#include "platform/vdiskdriver/driver_client.h"
#include "testsupport/daemon_process.h"
#include "testsupport/display_test.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::mainapp {
namespace {

namespace fs = std::filesystem;
using shell::DialogKind;
using test::DesktopProcesses;
using test::Machine;
using test::MountedBoxLetter;
using test::RegisterDesktopSide;
using test::ShownWindowsNow;
using test::SplitProgram;
using test::WindowOwner;
using test::XidOf;
using Clock = std::chrono::steady_clock;

using test::CloudBoxFolder;
using test::EndToEnd;
using test::kCreateTemplate;
using test::kPassword;
using test::kSetupTemplate;
using test::kWelcomeTemplate;
using test::Notices;
using test::User;

// The tray icon lives in the desktop process: a notification area that
// comes after the start, comes back after a restart, or is there when a new
// desktop connects gets the icon, as the shell adds it again.
TEST(SplitNotificationArea, ANotificationAreaThatComesLaterComesBackOrComesWithANewDesktopGetsTheIcon) {
  if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
  testing::TempMachine machine;
  std::ofstream(machine.folder() + "/console_user") << "lvuser\n";
  RegisterDesktopSide();
  notifyarea::TrayManager panel;
  SplitProgram program;
  ASSERT_TRUE(program.Start());
  // The drive and session notices are watched, not only polled.
  EXPECT_TRUE(program.OnRoot([&] { return program.root().WatchingNotices(); }));
  auto rootAdded = [&] { return program.OnRoot([&] { return program.root().shell().impl().m_trayAdded; }); };

  // The start has nowhere to put the icon: the virtual X server has no panel.
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.OnRoot([&] { return program.root().desktop().Connected(); }); }));
  mfc::testing::PumpEvents(500);
  EXPECT_EQ(program.desktop().Tray()->TimesAdded(), 0);
  EXPECT_FALSE(program.desktop().Tray()->Shown());

  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.desktop().Tray()->Shown(); }));
  EXPECT_EQ(program.desktop().Tray()->TimesAdded(), 1);
  EXPECT_EQ(program.desktop().Tray()->State().icon, shell::IDI_TRAY_LOCKED);
  EXPECT_TRUE(rootAdded());

  // The panel restarts: the icon is added to the new one.
  panel.Stop();
  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.desktop().Tray()->TimesAdded() == 2; }));
  EXPECT_TRUE(program.desktop().Tray()->Shown());

  // The desktop goes and a new one comes, with a panel: the icon is there.
  ASSERT_TRUE(program.Reconnect());
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return program.desktop().Tray() != nullptr && program.desktop().Tray()->Shown(); }));
  EXPECT_EQ(program.desktop().Tray()->State().icon, shell::IDI_TRAY_LOCKED);
  EXPECT_TRUE(rootAdded());
  program.Stop();
}

// The desktop process dies (kill -9) while a prompt is up and a box is open:
// root keeps the box, starts a new desktop, and the console window and the
// prompt come back on it; the prompt still answers.
TEST_F(EndToEnd, TheDesktopKilledDuringAPromptComesBackWithTheWindowAndThePromptAndTheBoxStaysOpen) {
  DesktopProcesses processes;
  ASSERT_TRUE(processes.Usable()) << "no account nobody, or no display";
  // The desktop's account passes through the machine folder to its socket.
  ::chmod(m_machine.folder().c_str(), 0711);
  fs::create_directories(m_machine.folder() + "/run");
  ::chmod((m_machine.folder() + "/run").c_str(), 0711);
  SplitProgram program;
  ASSERT_TRUE(program.Start());
  PlayUser(program, [&](User& user) {
    // A key set up and a box open, on the desktop in this process.
    ASSERT_TRUE(Machine("plug '" + m_key + "' --letter K"));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kSetupTemplate));
    user.Type(DialogKind::KeySetup, IDC_SETUP_PASSWORD, kPassword);
    user.Type(DialogKind::KeySetup, IDC_SETUP_CONFIRM, kPassword);
    user.Click(DialogKind::KeySetup, IDOK);
    ASSERT_TRUE(user.WaitForDialog(DialogKind::KeySetup, kWelcomeTemplate));
    user.Click(DialogKind::KeySetup, IDC_WELCOME_START);
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_UNLOCKED; })) << user.ShownWindows();
    // The first-use tip stands just left of the create button as the
    // desktop drew it (root knows the button's place only from the desktop).
    ASSERT_TRUE(user.WaitUntil([&] {
      return user.OnUi([&] {
        MainWindowView* window = program.desktop().Main();
        if (window == nullptr || !window->IsWindowVisible()) return false;
        const shell::ControlRect create = window->GetControlRect(shell::IDC_CREATE);
        for (unsigned session = 1; session < 64; ++session) {
          LogicDialogView* tip = program.desktop().Dialog(session);
          if (tip == nullptr || tip->Template() == nullptr || tip->Template()->id != IDD_INITIAL_TIP ||
              !tip->IsWindowVisible()) {
            continue;
          }
          const wxRect at = tip->WxWindow()->GetScreenRect();
          return at.GetRight() < create.left && at.GetRight() >= create.left - 10 && at.y <= create.top &&
                 at.y >= create.top - 10;
        }
        return false;
      });
    })) << user.ShownWindows();
    // The shell raises the console window again a moment after showing it;
    // the tip stays above it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [tipXid, mainXid] = user.OnUi([&] {
      std::pair<std::string, std::string> ids;
      for (unsigned session = 1; session < 64; ++session) {
        LogicDialogView* tip = program.desktop().Dialog(session);
        if (tip != nullptr && tip->Template() != nullptr && tip->Template()->id == IDD_INITIAL_TIP) {
          ids.first = XidOf(tip->WxWindow());
        }
      }
      ids.second = XidOf(program.desktop().Main()->WxWindow());
      return ids;
    });
    const std::string stacking = testing::ShellOutput("xwininfo -root -children");  // top first
    EXPECT_LT(stacking.find(tipXid), stacking.find(mainXid)) << stacking;
    user.StartOnRoot([&] { program.root().shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    const unsigned first = user.Session(DialogKind::CreateBox);
    ASSERT_TRUE(user.OnUi([&] { return test::ChooseCreateDrive(user.View(first), u"C:"); }))
        << "no C: in the create dialog";
    user.Click(DialogKind::CreateBox, IDOK);
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 180)) << user.ShownWindows();
    const char letter = MountedBoxLetter();
    user.Step("box open");

    // The console window and a prompt up: the create dialog again.
    user.OnRoot([&] { program.root().shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    user.StartOnRoot([&] { program.root().shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    const unsigned prompt = user.Session(DialogKind::CreateBox);
    ASSERT_TRUE(user.WaitUntil([&] {
      return user.OnUi([&] { return program.desktop().Main() != nullptr && program.desktop().Main()->IsWindowVisible(); });
    }, 10));
    const std::string mainTitle = user.OnUi([&] { return program.desktop().Main()->WxWindow()->GetLabel().utf8_string(); });
    const std::string promptTitle = user.OnUi([&] { return user.View(prompt)->WxWindow()->GetLabel().utf8_string(); });
    ASSERT_FALSE(mainTitle.empty());
    ASSERT_FALSE(promptTitle.empty());

    // From now on the desktop is the real process, in another account: this
    // process's desktop goes, and root starts one.
    program.ExpectDesktop(processes.Uid(), [&processes] { processes.Start(); });
    user.OnUi([&] {
      program.desktop().Close();
      return 0;
    });
    const auto drawnBy = [&](pid_t pid) {
      return user.WaitUntil([&] { return WindowOwner(mainTitle) == pid && WindowOwner(promptTitle) == pid; }, 60);
    };
    ASSERT_TRUE(user.WaitUntil([&] { return processes.Newest() != 0; }, 30)) << "root started no desktop";
    const pid_t firstDesktop = processes.Newest();
    ASSERT_TRUE(drawnBy(firstDesktop)) << "the desktop process did not draw the window and the prompt";
    user.Step("drawn by the desktop process");

    processes.Kill(firstDesktop);
    user.Step("desktop killed");
    EXPECT_EQ(MountedBoxLetter(), letter);
    ASSERT_TRUE(user.WaitUntil([&] { return processes.Newest() != firstDesktop; }, 30)) << "root started no new desktop";
    const pid_t secondDesktop = processes.Newest();
    EXPECT_TRUE(drawnBy(secondDesktop)) << "the window and the prompt did not come back";
    user.Step("drawn again by a new desktop");
    // The box stayed open and the prompt is the one that was up.
    EXPECT_EQ(MountedBoxLetter(), letter);
    EXPECT_EQ(user.Session(DialogKind::CreateBox), prompt);

    // The prompt still answers: back on this process's desktop, Cancel.
    program.ExpectDesktop(::geteuid(), {});
    processes.StopAll();
    ASSERT_TRUE(user.OnUi([&] { return program.Reconnect(); }));
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    EXPECT_EQ(user.Session(DialogKind::CreateBox), prompt);
    user.Click(DialogKind::CreateBox, IDCANCEL);
    EXPECT_TRUE(user.WaitUntil([&] { return user.Session(DialogKind::CreateBox) == 0; }, 30));
    EXPECT_EQ(MountedBoxLetter(), letter);
  });
  processes.StopAll();
  std::atomic<bool> ended{false};
  std::thread exiter([&] {
    program.OnRoot([&] {
      program.root().shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
      return 0;
    });
    while (!program.OnRoot([&] { return program.root().ExitRequested(); }))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = true;
  });
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return ended.load(); }, 120000)) << ShownWindowsNow();
  exiter.join();
  program.Stop();
  EXPECT_EQ(MountedBoxLetter(), 0);
}

// Pulling the key locks the open box once: one unmount in the box's log and
// one notice, that it was locked, never a failure before it.
TEST_F(EndToEnd, PullingTheKeyWithABoxOpenLocksItOnceAndSaysOnlyThat) {
  Notices notices;
  // A forced unmount that cannot succeed says so within the wait below.
  boxjobs::BoxWorkerDelays delays = boxjobs::GetBoxWorkerDelays();
  const boxjobs::BoxWorkerDelays saved = delays;
  delays.forceRetryMs = 300;
  boxjobs::SetBoxWorkerDelays(delays);
  SplitProgram program;
  ASSERT_TRUE(program.Start());
  PlayUser(program, [&](User& user) {
    SetUpKeyAndCreateBox(program, user, false);
    if (::testing::Test::HasFatalFailure()) return;
    const char letter = MountedBoxLetter();
    // The box's own log and the program's.
    const std::string boxLog = m_c + "/" + text::Utf16ToUtf8(SAFETY_BOX_FOLDER) + "/UserLogfile.log";
    const std::string programLog = m_machine.folder() + "/Program Files/Lockvane/UserLogfile.log";
    auto unmountLines = [&] {
      int count = 0;
      for (const std::string& log : {boxLog, programLog}) {
        // UTF-16 of ASCII: the text without its zero bytes.
        std::ifstream in(log, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::erase(bytes, '\0');
        for (std::size_t at = 0; (at = bytes.find("UnMount VDiskSafetyBox", at)) != std::string::npos; ++at) ++count;
      }
      return count;
    };
    const int before = unmountLines();
    // The create's own notice is in before the pull.
    ASSERT_TRUE(user.WaitUntil([&] { return !notices.Texts().empty(); }, 30));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    notices.Clear();
    ASSERT_TRUE(Machine("unplug K"));
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() == 0; }, 60)) << user.ShownWindows();
    ASSERT_TRUE(user.WaitUntil([&] { return user.LockState() == LOCK_STATE_LOCKED; }, 10));
    // A second unmount's failure would come within its retries.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    char locked[64];
    std::snprintf(locked, sizeof locked, "Safetybox [%c:] is locked successfully.", letter);
    // The boxes' notices (the key's own, that it went, may be among them).
    std::vector<std::string> texts;
    std::string all;
    for (const std::string& text : notices.Texts()) {
      all += "\n  " + text;
      if (text.rfind("Safetybox [", 0) == 0) texts.push_back(text);
    }
    EXPECT_EQ(texts, std::vector<std::string>{locked}) << all;
    // One line in each log, as for a lock from the window.
    EXPECT_EQ(unmountLines() - before, 2);
  });
  program.Stop();
  boxjobs::SetBoxWorkerDelays(saved);
}

TEST_F(EndToEnd, AFactoryKeyIsSetUpAndItsBoxesLockWithTheKeyAndOpenWithThePassword) {
  SplitProgram program;
  ASSERT_TRUE(program.Start());
  char boxLetter = 0;
  PlayUser(program, [&](User& user) {
    SetUpKeyAndCreateBox(program, user, true);
    if (::testing::Test::HasFatalFailure()) return;
    boxLetter = MountedBoxLetter();
    std::string folder;
    ASSERT_TRUE(user.WaitUntil([&] { return drives::ToHostPath(std::string(1, boxLetter) + ":\\", &folder); }));
    std::ofstream(folder + "/note.txt") << "kept under lock\n";
    user.ScreenshotMain("1000_en_app_box_open");

    // The box is locked from its line, set to open when unlocked, and
    // opened again; the password is asked at every plug-in from now on
    // (the options window's switch, written as it would).
    user.Step("file written");
    ASSERT_TRUE(user.WaitForBoxLine(true));
    ASSERT_TRUE(user.SelectBoxLine(shell::IDC_LOCK)) << "no open box listed";
    user.ClickMain(shell::IDC_LOCK);
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() == 0; }, 120)) << user.ShownWindows();
    ASSERT_TRUE(user.WaitForBoxLine(false));
    ASSERT_TRUE(user.SelectBoxLine(shell::IDC_OPEN));
    user.TickAutoMount();
    EXPECT_TRUE(user.WaitUntil([&] {
      return user.OnRoot([&] {
        std::shared_lock<std::shared_mutex> lock(g_driveTableLock);
        return g_driveTable['C' - 'A'].autoMount == 1;
      });
    }, 10));
    user.ScreenshotMain("1000_en_app_box_locked");
    user.Step("box locked, set to open when unlocked");
    user.ClickMain(shell::IDC_OPEN);
    ASSERT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 120)) << user.ShownWindows();
    ASSERT_EQ(user.OnRoot([] {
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
    user.StartOnRoot([&] { program.root().shell().OnCommand(shell::IDC_CREATE); });
    ASSERT_TRUE(user.WaitForDialog(DialogKind::CreateBox, kCreateTemplate));
    const unsigned cloudSession = user.Session(DialogKind::CreateBox);
    ASSERT_TRUE(user.OnUi([&] { return test::ChooseCreateCloud(user.View(cloudSession)); }))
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

    // The cloud line: its open-when-unlocked box can be ticked only while
    // the box is locked (root refuses a tick the window did not offer), so
    // the user locks it from its line, ticks it and opens it again.
    user.OnRoot([&] { program.root().shell().DeliverConsoleCommand(CONSOLE_CODE_SHOW_WINDOW, 0); });
    ASSERT_TRUE(user.WaitForBoxLine(true, true));
    ASSERT_TRUE(user.SelectBoxLine(shell::IDC_LOCK, true)) << "no open cloud line";
    user.ClickMain(shell::IDC_LOCK);
    ASSERT_TRUE(user.WaitUntil([&] { return CloudBoxFolder(u"Dropbox").empty(); }, 120)) << user.ShownWindows();
    user.Step("cloud: locked from its line");
    ASSERT_TRUE(user.WaitForBoxLine(false, true));
    ASSERT_TRUE(user.SelectBoxLine(shell::IDC_OPEN, true)) << "no locked cloud line";
    const int slot = user.OnRoot([&] { return program.root().shell().impl().SelectedItemIndex() - 26; });
    ASSERT_TRUE(IsCloudSlot(slot));
    user.TickAutoMount();
    EXPECT_TRUE(user.WaitUntil([&] {
      return user.OnRoot([&] {
        std::shared_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
        return g_cloudBoxTable[slot].autoMount == 1;
      });
    }, 10));
    user.ScreenshotMain("1000_en_app_cloud");
    user.ClickMain(shell::IDC_OPEN);
    ASSERT_TRUE(user.WaitUntil([&] { return fs::exists(CloudBoxFolder(u"Dropbox") + "/cloud.txt"); }, 120))
        << user.ShownWindows();
    user.Step("cloud: open again, set to open when unlocked");

    // Pulling the key locks both boxes even while root's UI thread is held
    // up (a stuck read, a slow desktop); the password opens them again.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    user.StartOnRoot([released, &held] {
      held = true;
      released.wait();
    });
    ASSERT_TRUE(user.WaitUntil([&] { return held.load(); }));
    ASSERT_TRUE(Machine("unplug K"));
    const bool locked =
        user.WaitUntil([&] { return CloudBoxFolder(u"Dropbox").empty() && MountedBoxLetter() == 0; }, 120);
    EXPECT_EQ(user.LockState(), LOCK_STATE_LOCKED);
    release.set_value();
    ASSERT_TRUE(locked) << "the boxes stayed open while the UI thread was held; " << user.ShownWindows();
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
    EXPECT_TRUE(user.WaitUntil([&] { return MountedBoxLetter() != 0; }, 120)) << "the local box set to open when unlocked stayed shut";
  });
  // Console code 11 locks every box and ends the program.
  std::atomic<bool> ended{false};
  std::thread exiter([&] {
    program.OnRoot([&] {
      program.root().shell().DeliverConsoleCommand(CONSOLE_CODE_EXIT, 0);
      return 0;
    });
    while (!program.OnRoot([&] { return program.root().ExitRequested(); }))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = true;
  });
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return ended.load(); }, 120000)) << ShownWindowsNow();
  exiter.join();
  program.Stop();
  EXPECT_EQ(MountedBoxLetter(), 0);
}

}  // namespace
}  // namespace lockvane::mainapp
