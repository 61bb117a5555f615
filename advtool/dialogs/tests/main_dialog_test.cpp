// The main window's logic over plain controls, with its pages and services
// scripted.
#include "advtool/dialogs/main_dialog.h"

#include <gtest/gtest.h>

#include "advtool/dialogs/templates/main_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/tests/fake_controls.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

// Script stands in for the pages and services, and records every hook call, in order, in calls.
// preparePage returns keys when it is called, so a test can change keys between commands. In these
// tests, 0 gives a plug-in message, -1 gives nothing, and a positive value runs the page.
struct Script {
  int keys = 1;
  bool productRunning = false;
  std::vector<std::string> calls;
  // Each hook captures this, so the Script must outlive any dialog built from these hooks.
  MainDialogHooks hooks() {
    MainDialogHooks h;
    h.preparePage = [this](int page) {
      calls.push_back("prepare " + std::to_string(page));
      return keys;
    };
    h.runPage = [this](int page) { calls.push_back("run " + std::to_string(page)); };
    h.productServiceRunning = [this] { return productRunning; };
    h.installForRescue = [this] { calls.push_back("install"); };
    h.removeInstalled = [this] { calls.push_back("remove"); };
    h.reboot = [this] { calls.push_back("reboot"); };
    h.refreshPage = [this] { calls.push_back("refresh"); };
    h.endPage = [this](int page) { calls.push_back("end " + std::to_string(page)); };
    return h;
  }
};

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdvancedToolStrings();
    g_toolLanguage = 0;
  }
};

TEST_F(MainDialogTest, PagesOpenOnlyWithKeysAndTheRescuePageInstallsFirst) {
  Script s;
  CLVAdvancedToolDlg dialog(s.hooks(), false);
  FakeControls c(MainDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.caption, u"Lockvane Advanced Tool");
  // keys is changed after InitDialog, and calls starts with the first command, so InitDialog calls
  // no hook.
  s.keys = 0;
  dialog.OnCommand(IDC_MAKE_BACKUP_KEY);
  dialog.OnCommand(IDC_FORMAT_KEY);
  ASSERT_EQ(c.boxes.size(), 2u);
  EXPECT_EQ(c.boxes[0].text, u"Plug-in a new or formatted Dongle...");
  EXPECT_EQ(c.boxes[1].text, u"Plug-in a Dongle...");
  s.keys = -1;  // busy: nothing at all
  dialog.OnCommand(IDC_FORMAT_KEY);
  s.keys = 2;   // shown, with its OK disabled by the page itself
  dialog.OnCommand(IDC_FORMAT_KEY);
  dialog.OnCommand(IDC_RECOVERY_TOOL);
  // How the trace arises: backup with 0 keys is prepare 1100 plus a message; format with 0 keys is
  // prepare 1300 plus a message; with -1 it is prepare 1300 alone; with 2 it is prepare 1300 then
  // run 1300; rescue prepares 1200, installs, then runs.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"prepare 1100", "prepare 1300", "prepare 1300", "prepare 1300",
                                               "run 1300", "prepare 1200", "install", "run 1200"}));
  EXPECT_FALSE(c.ended.has_value());
  dialog.OnCommand(IDOK);  // Enter presses nothing
  EXPECT_FALSE(c.ended.has_value());
  // Cancel calls removeInstalled last and ends the window with IDCANCEL.
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(s.calls.back(), "remove");
  EXPECT_EQ(c.ended, IDCANCEL);
}

TEST_F(MainDialogTest, WithTheProductsServiceRunningTheRescuePageInstallsNothing) {
  Script s;
  s.productRunning = true;
  CLVAdvancedToolDlg dialog(s.hooks(), false);
  FakeControls c(MainDialogTemplate());
  dialog.InitDialog(c);
  // With the service running, the rescue command shows its message before any hook; not even
  // preparePage is called.
  dialog.OnCommand(IDC_RECOVERY_TOOL);
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.boxes[0].text,
            u"Lockvane Service is running.\nPlease use [Emergency Unlock] to open the SafetyBox temporary.");
  EXPECT_TRUE(s.calls.empty());
}

TEST_F(MainDialogTest, UpdateOfficialModeOpensTheRestorePageAndClosesAfterIt) {
  Script s;
  s.keys = 0;
  CLVAdvancedToolDlg dialog(s.hooks(), true);
  FakeControls c(MainDialogTemplate());
  dialog.InitDialog(c);
  // In update-official mode with no key, the timer shows one message box and ends the tool with
  // IDCANCEL on its own.
  dialog.OnTimer(kUpdateOfficialTimer);
  EXPECT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.ended, IDCANCEL);
}

// WM_ADVTOOL_PAGE_DONE ends the tool (and the restore page, still up after a
// wrong password) only in update-official mode; a volume notice has the
// page that is up look again in either mode.
TEST_F(MainDialogTest, PageDoneEndsOnlyTheUpdateOfficialRun) {
  for (const bool official : {false, true}) {
    Script s;
    CLVAdvancedToolDlg dialog(s.hooks(), official);
    FakeControls c(MainDialogTemplate());
    dialog.InitDialog(c);
    // The device notice gives "refresh" in both modes. Only the official run turns page-done into
    // "end 1100" and ends the window.
    dialog.OnDeviceChange();
    dialog.OnPageDone();
    const std::vector<std::string> expected =
        official ? std::vector<std::string>{"refresh", "end 1100"} : std::vector<std::string>{"refresh"};
    EXPECT_EQ(s.calls, expected);
    EXPECT_EQ(c.ended.has_value(), official);
    EXPECT_TRUE(c.boxes.empty());
  }
}

// WM_ADVTOOL_REBOOT asks first; only Yes restarts.
TEST_F(MainDialogTest, TheRebootPromptRestartsOnlyOnYes) {
  for (const int answer : {IDNO, IDYES}) {
    Script s;
    CLVAdvancedToolDlg dialog(s.hooks(), false);
    FakeControls c(MainDialogTemplate());
    dialog.InitDialog(c);
    // The queued answer is what the Yes/No box returns, so only IDYES leads to the reboot hook.
    c.answers.push_back(answer);
    dialog.OnRebootPrompt();
    ASSERT_EQ(c.boxes.size(), 1u);
    EXPECT_EQ(c.boxes[0].text,
              u"Windows MUST reboot to apply the new UAC setting. Please execute the [Safetybox Recovery Tool] again "
              u"after rebooting. \n\n\nReboot the computer now?");
    EXPECT_EQ(c.boxes[0].caption, u"Message");
    EXPECT_EQ(c.boxes[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_EQ(s.calls, answer == IDYES ? std::vector<std::string>{"reboot"} : std::vector<std::string>{});
    EXPECT_FALSE(c.ended.has_value());
  }
}

}  // namespace
}  // namespace lockvane::advtool
