// The tool's windows in real windows (xvfb-run), in the three languages,
// with a screenshot of each; every text fits its control in the control's
// font. The pages that change with a key are shown with keys plugged too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "advtool/dialogs/tests/install_folder.h"
#include "advtool/app/tool_windows.h"
#include "advtool/dialogs/decrypt_progress_dialog.h"
#include "advtool/dialogs/file_pickers.h"
#include "advtool/dialogs/main_dialog.h"
#include "advtool/dialogs/make_new_token_dialog.h"
#include "advtool/dialogs/rescue_mount_dialog.h"
#include "advtool/dialogs/restore_token_dialog.h"
#include "advtool/dialogs/temporary_unlock_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/resources/resources.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/strings/advtool_strings.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/tests/text_fit.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/window_texts.h"
#include "platform/mfc/wx_support.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "testsupport/display_test.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::SaveScreenshot;

struct Language {
  DWORD value;
  const char* name;
};
constexpr Language kLanguages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};

class AdvancedToolViews : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpAdvancedToolWindows();
    std::ofstream(m_machine.path() / "console_user") << "nobody\n";
    // The tool's own Data folder, as the product's install folder has it.
    ASSERT_TRUE(test::SetInstallFolder(m_machine.folder()));
    m_data = m_machine.makeFolder("Data");
  }
  void TearDown() override {
    // A desktop a test started goes with its machine (its window would
    // stay on the display otherwise).
    testing::RunShell(std::string(LVMACHINE) + " service stop LVAdvancedToolDesktop >/dev/null 2>&1");
    ui::SetMessageBoxPresenter({});
    mfc::SetTextOffsetSource({});
    g_toolLanguage = 0;
  }
  void lv(const std::string& args) {
    std::string out;
    ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " " + args + " 2>&1", &out), 0) << args << ": " << out;
  }
  // The tool's desktop service in the console user's account ("nobody"),
  // with that account's copy of the display's cookie, as the machine
  // preparation registers it.
  void registerToolDesktop() {
    for (const std::string& folder : {m_machine.folder(), m_machine.folder() + "/run"}) {
      std::filesystem::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    }
    const std::string cookie = m_machine.folder() + "/nobody.auth";
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::string out;
    ASSERT_EQ(testing::RunShell("install -m 0600 -o nobody /dev/null '" + cookie +
                                    "' && xauth -q -f \"${XAUTHORITY:-$HOME/.Xauthority}\" extract - \"$DISPLAY\" | "
                                    "xauth -q -f '" + cookie + "' merge - && chown nobody '" + cookie + "' 2>&1",
                                &out),
              0)
        << out;
    lv(std::string("service create LVAdvancedToolDesktop '\"") + LV_DESKTOPD +
       "\" --program=advtool' --type process --start demand --user nobody --env DISPLAY=" + display +
       " --env XAUTHORITY=" + cookie);
  }
  // Builds the window, photographs it as tool_<template>_<language>[_<state>]
  // and reports every text that does not fit.
  void show(mainapp::DialogLogic& logic, const Language& language, const std::string& state = "") {
    const std::string name = "tool_" + std::to_string(logic.templateId()) + "_" + language.name +
                             (state.empty() ? "" : "_" + state);
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), name).empty()) << name;
    for (const std::string& clip : mainapp::test::ClippedTexts(view)) ADD_FAILURE() << name << ": " << clip;
    view.DestroyWindow();
  }

  testing::TempMachine m_machine;
  std::string m_data;
};

TEST_F(AdvancedToolViews, EveryWindowInEveryLanguageAndItsTextsFit) {
  std::ofstream(m_data + "/LV_AAA111_20261214.lvb") << "not a backup";
  const BYTE key[32] = {};
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CLVAdvancedToolDlg main(MainDialogHooks{}, false);
    show(main, language);
    CRestoreTokenDlg restore(u"");
    show(restore, language, "nokey");
    CRescueMountDlg rescue(u"");
    show(rescue, language);
    CMakeNewTokenDlg format(u"");
    show(format, language, "nokey");
    CTemporaryMountDlg unlock(text::Utf8ToUtf16(m_data));
    show(unlock, language);
    // Photographed before its worker starts.
    struct NotStarted : CDecryptProgressDlg {
      using CDecryptProgressDlg::CDecryptProgressDlg;
      void OnTimer(int) override {}
    } progress(key, u"", u"");
    show(progress, language);
    mainapp::CFolderBrowserDlg open(ToolPickerServices());
    ConfigureFilePicker(open, FileDialogKind::kOpenBackup, text::Utf8ToUtf16(m_data));
    show(open, language, "open");
    mainapp::CFolderBrowserDlg save(ToolPickerServices());
    ConfigureFilePicker(save, FileDialogKind::kSaveDecrypted, u"");
    show(save, language, "save");
  }
}

// A blank key and a key with a password plugged: the restore page offers
// the blank one, the format page the other; the rescue page with that
// key's backup loaded finds its box on drive C:.
TEST_F(AdvancedToolViews, ThePagesWithKeysPlugged) {
  const std::u16string backup = text::Utf8ToUtf16(m_data + "/LV_AAA111_20261214.lvb");
  ASSERT_NO_FATAL_FAILURE(
      test::MakeKeyWithPassword(m_machine.folder(), "a.img", 'K', "AAA111", "pw", u"the usual one", backup));
  ASSERT_NO_FATAL_FAILURE(test::PlugFactoryKey(m_machine.folder(), "b.img", 'L', "BBB222"));
  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(backup.c_str(), &record), 0u);
  const std::string c = m_machine.makeFolder("c");
  ASSERT_NO_FATAL_FAILURE(test::PutDriveC(c));
  std::ofstream(c + "/$QMLV/" + test::IdentityHex(record.identity) + ".vd") << "container";

  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CRestoreTokenDlg restore(text::Utf8ToUtf16(m_data));
    show(restore, language, "key");
    CMakeNewTokenDlg format(u"");
    show(format, language, "key");
    CRescueMountDlg rescue(text::Utf8ToUtf16(m_data));
    show(rescue, language, "key");
  }
}

// The reboot prompt is a real message box over the main window in each
// language, and its Yes restarts.
TEST_F(AdvancedToolViews, TheRebootPromptIsAWindowWhoseYesRestarts) {
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    int restarts = 0;
    MainDialogHooks hooks;
    hooks.reboot = [&restarts] { ++restarts; };
    CLVAdvancedToolDlg logic(std::move(hooks), false);
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create());
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(100);
    // As a window message would, from the window's own thread; the box
    // answers on a worker here so the test can press its button.
    auto asked = std::async(std::launch::async, [&logic] { logic.OnRebootPrompt(); });
    mfc::testing::AnswerGuard<void> guard(asked);
    // Captioned "Message" in the tool's language.
    const wxString caption = mfc::ToWx(mfc::WindowText(mfc::kTextMessageCaption, ToolLanguageOffset(language.value)));
    wxWindow* box = nullptr;
    ASSERT_TRUE(mfc::testing::PumpUntil([&] {
      box = mfc::testing::FindShownTopLevel(
          [&](wxWindow* w) { return w->GetLabel() == caption && dynamic_cast<wxTopLevelWindow*>(w) != nullptr; });
      return box != nullptr;
    })) << language.name;
    PumpEvents(100);
    EXPECT_FALSE(SaveScreenshot(box, std::string("tool_1000_") + language.name + "_reboot").empty());
    wxButton* yes = nullptr;
    for (wxWindow* child : box->GetChildren()) {
      // Yes comes first, No second.
      if (auto* b = dynamic_cast<wxButton*>(child); b != nullptr && yes == nullptr) yes = b;
    }
    ASSERT_NE(yes, nullptr) << language.name;
    wxCommandEvent click(wxEVT_BUTTON, yes->GetId());
    click.SetEventObject(yes);
    yes->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(mfc::testing::PumpUntil(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(restarts, 1) << language.name;
    view.DestroyWindow();
  }
}

// The tool itself, started twice: the second start ends at once and brings
// the first one's window above a window that covered it (the X server's
// stacking order). The window is drawn by the tool's desktop process, which
// the tool starts as its service in the console user's account, with that
// account's copy of the display's cookie.
TEST_F(AdvancedToolViews, ASecondStartBringsTheFirstToTheFront) {
  registerToolDesktop();
  const std::string title = "Lockvane Advanced Tool";
  // Windows are told apart by their X ids, not by their titles in a
  // listing: the cases above built the tool's main window in this process,
  // and the toolkit drops such windows lazily, so one of them may still be
  // in the X server's list when this case begins.
  auto toolWindows = [&] {
    std::vector<unsigned long> found;
    for (const auto& w : mfc::testing::TopLevelWindowsTopFirst())
      if (w.shown && w.title == title && w.pid != getpid()) found.push_back(w.id);
    return found;
  };
  auto above = [](unsigned long upper, unsigned long lower) {
    for (const auto& w : mfc::testing::TopLevelWindowsTopFirst()) {
      if (w.id == upper) return true;
      if (w.id == lower) return false;
    }
    return false;
  };
  auto listing = [] {
    std::ostringstream out;
    for (const auto& w : mfc::testing::TopLevelWindowsTopFirst())
      out << std::hex << w.id << std::dec << (w.shown ? " shown" : " hidden") << " pid " << w.pid << " \""
          << w.title << "\"\n";
    return out.str();
  };
  auto start = [] {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(LVADVANCEDTOOL, LVADVANCEDTOOL, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  // The tool's English title; the test's own setting comes back after.
  const char* lang = std::getenv("LANG");
  struct LangBack {
    bool had;
    std::string value;
    ~LangBack() {
      if (had)
        setenv("LANG", value.c_str(), 1);
      else
        unsetenv("LANG");
    }
  } langBack{lang != nullptr, lang != nullptr ? lang : ""};
  setenv("LANG", "C", 1);
  const pid_t first = start();
  ASSERT_GT(first, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{first};
  unsigned long tool = 0;
  ASSERT_TRUE(mfc::testing::PumpUntil(
      [&] {
        const auto found = toolWindows();
        tool = found.empty() ? 0 : found.front();
        return tool != 0;
      },
      20000))
      << listing();

  wxFrame cover(nullptr, wxID_ANY, "lockvane-cover", wxPoint(0, 0), wxSize(1200, 1000));
  cover.Show();
  cover.Raise();
  unsigned long covering = 0;
  ASSERT_TRUE(mfc::testing::PumpUntil(
      [&] { return (covering = mfc::testing::XidOf(&cover)) != 0 && above(covering, tool); }, 5000))
      << listing();

  const pid_t second = start();
  ASSERT_GT(second, 0);
  int status = -1;
  bool ended = false;
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return ended || (ended = waitpid(second, &status, WNOHANG) == second); },
                                      10000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!mfc::testing::PumpUntil([&] { return above(tool, covering); }, 5000)) {
    // Whether it came late or not at all.
    const std::string then = listing();
    const bool late = mfc::testing::PumpUntil([&] { return above(tool, covering); }, 20000);
    ADD_FAILURE() << "the tool's window " << std::hex << tool << " was not above the cover " << covering << std::dec
                  << " 5 s after the second start ended; "
                  << (late ? "it came later" : "it did not come within 20 s more") << "\n"
                  << then;
  }
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first one still runs
  EXPECT_EQ(toolWindows(), std::vector<unsigned long>{tool}) << listing();  // and no second window came
  cover.Destroy();
}

// The tool itself ended by a signal while its rescue page is up (opened by a
// real click, which installed the virtual-disk driver and LV4AdvService):
// it ends as its Exit would, removing both, for SIGTERM and SIGINT alike.
TEST_F(AdvancedToolViews, ASignalEndsTheToolAsItsExitDoes) {
  registerToolDesktop();
  const char* lang = std::getenv("LANG");
  struct LangBack {
    bool had;
    std::string value;
    ~LangBack() {
      if (had)
        setenv("LANG", value.c_str(), 1);
      else
        unsetenv("LANG");
    }
  } langBack{lang != nullptr, lang != nullptr ? lang : ""};
  setenv("LANG", "C", 1);  // the English title
  const std::string title = "Lockvane Advanced Tool";
  auto registered = [](const char* service) {
    return testing::ShellOutput(std::string(LVMACHINE) + " service show " + service + " 2>/dev/null");
  };
  const std::string search = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // Windows of that name an earlier test left are not this tool's.
    const std::string before = testing::ShellOutput(search);
    const pid_t tool = fork();
    if (tool == 0) {
      execl(LVADVANCEDTOOL, LVADVANCEDTOOL, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(tool, 0);
    struct Reaper {
      pid_t pid;
      ~Reaper() {
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
      }
    } reaper{tool};
    std::string window;
    ASSERT_TRUE(mfc::testing::PumpUntil(
        [&] {
          std::istringstream found(testing::ShellOutput(search));
          for (std::string id; std::getline(found, id);)
            if (!id.empty() && before.find(id + "\n") == std::string::npos) window = id;
          return !window.empty();
        },
        20000))
        << "before: " << before << "now: " << testing::ShellOutput(search)
        << testing::ShellOutput("xwininfo -root -children | grep -i lockvane");
    PumpEvents(500);
    // The rescue tool's button: the third row's icon, at the middle of its
    // place in the window's template.
    std::string out;
    ASSERT_EQ(testing::RunShell("xdotool mousemove --window " + window + " 68 310 click 1 2>&1", &out), 0) << out;
    ASSERT_TRUE(mfc::testing::PumpUntil(
        [&] {
          return registered("LV4AdvService").find("state running") != std::string::npos &&
                 registered("QMVirtualDisk").find("state running") != std::string::npos;
        },
        20000))
        << registered("LV4AdvService");

    ASSERT_EQ(kill(tool, signal), 0);
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return ended || (ended = waitpid(tool, &status, WNOHANG) == tool); },
                                        20000));
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(registered("LV4AdvService"), "") << "the advanced service it installed is removed";
    EXPECT_EQ(registered("QMVirtualDisk"), "") << "the driver it installed is removed";
    testing::RunShell(std::string(LVMACHINE) + " service stop LVAdvancedToolDesktop >/dev/null 2>&1");
  }
}

}  // namespace
}  // namespace lockvane::advtool
