/*
 * These tests cover how RunLibraryDialog turns a DialogRequest into a dialog and that dialog's
 * answer into a DialogResult. The fixture replaces hooks.run with a fake that builds FakeControls
 * from the dialog's template and records its id. It then calls InitDialog, lets the next queued
 * UserPart act, calls Destroy, and returns the ended code or IDCANCEL. User parts are used in
 * order, one for each window opened, so a request that opens no window consumes none. One shared
 * CVDiskCreateDlg, with only M and N free, serves every create request.
 */
#include "mainapp/dialogs/shell_dialogs.h"

#include <cstring>

#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "core/records/pc_settings.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/symantec_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp::test {
namespace {

using lockvane::shell::CreateBoxChoices;
using lockvane::shell::DialogKind;
using lockvane::shell::DialogRequest;
using lockvane::shell::DialogResult;

// Plays the user's part on each dialog the request opens, in turn.
using UserPart = std::function<void(DialogLogic&, FakeControls&)>;

class ShellDialogsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    // The second argument of run is ignored. A dialog the user part never ends counts as
    // cancelled.
    hooks.run = [this](DialogLogic& logic, const std::function<bool()>&) {
      FakeControls window{*lockvane::mfc::FindDialogTemplate(logic.templateId())};
      opened.push_back(logic.templateId());
      logic.InitDialog(window);
      // The front part is removed after it runs, so the next window opened gets the next part.
      // With none queued, the dialog opens and closes untouched.
      if (!users.empty()) {
        users.front()(logic, window);
        users.erase(users.begin());
      }
      // Destroy runs after the user part and before the code is handed back.
      logic.Destroy();
      return window.ended.value_or(IDCANCEL);
    };
    // Only M and N are free, so the letter list reads Auto, M:, N:, and index 2 is N.
    create.SetFreeLetters([](char letters[26]) {
      std::memset(letters, 0, 26);
      letters[0] = 'M';
      letters[1] = 'N';
    });
  }
  DialogResult Run(DialogKind kind, std::vector<UserPart> parts) {
    DialogRequest request;
    request.kind = kind;
    users = std::move(parts);
    return RunLibraryDialog(request, hooks, create);
  }

  ShellDialogHooks hooks;
  CVDiskCreateDlg create;
  std::vector<UserPart> users;
  std::vector<int> opened;
};

// All four password kinds open the same dialog. The hint appears in its hint box, and the typed
// text comes back in result.password.
TEST_F(ShellDialogsTest, EveryPasswordRequestIsThePasswordDialog) {
  for (DialogKind kind : {DialogKind::PluginPassword, DialogKind::OptionPassword, DialogKind::BackupFilePassword,
                          DialogKind::DeletePassword}) {
    ASSERT_TRUE(IsLibraryDialog(kind));
    DialogRequest request;
    request.kind = kind;
    request.hint = u"the hint";
    users = {[](DialogLogic& logic, FakeControls& w) {
      EXPECT_EQ(w.at(IDC_PASSWORD_HINT_EDIT).text, u"the hint");
      w.Type(IDC_PASSWORD_EDIT, u"typed pw");
      logic.OnCommand(IDOK);
    }};
    DialogResult result = RunLibraryDialog(request, hooks, create);
    EXPECT_EQ(result.result, IDOK);
    EXPECT_STREQ(result.password.c_str(), "typed pw");
  }
  // Cancel drops what was typed, leaving the password empty.
  const DialogResult cancelled = Run(DialogKind::PluginPassword, {[](DialogLogic& logic, FakeControls& w) {
                                       w.Type(IDC_PASSWORD_EDIT, u"typed pw");
                                       logic.OnCommand(IDCANCEL);
                                     }});
  EXPECT_EQ(cancelled.result, IDCANCEL);
  EXPECT_TRUE(cancelled.password.empty());
}

// With protect 1 the tries line shows 5 - 3 = 2 tries left, and value gives back the failure count
// 3. With protect 0 the line is hidden and value is 0.
TEST_F(ShellDialogsTest, ThePhoneCodeRequestCarriesTheCountBothWays) {
  DialogRequest request;
  request.kind = DialogKind::PhoneUnlock;
  request.protect = 1;
  request.failureCount = 3;
  request.retryLimit = 5;
  users = {[](DialogLogic& logic, FakeControls& w) {
    EXPECT_EQ(w.at(IDC_PIN_TRIES).text, u"(Available retry times: 2)");
    logic.OnCommand(IDCANCEL);
  }};
  DialogResult result = RunLibraryDialog(request, hooks, create);
  EXPECT_EQ(result.result, IDCANCEL);
  EXPECT_FALSE(result.flag);
  EXPECT_EQ(result.value, 3);

  request.protect = 0;
  users = {[](DialogLogic&, FakeControls& w) { EXPECT_FALSE(w.at(IDC_PIN_TRIES).visible); }};
  result = RunLibraryDialog(request, hooks, create);
  EXPECT_EQ(result.value, 0);
}

// The ten cloudStates hold one state per service. The local case picks disk 0 (item 3) and letter
// index 2, giving 'N'. The cloud case finds service 1, whose state is 0, not clickable. Service 3
// ends with item 29, which is 26 plus its index, and no letter. Customize gives 255.
TEST_F(ShellDialogsTest, TheCreateDialogHandsBackTheDiskOrServiceAndTheLetter) {
  CreateBoxChoices choices;
  choices.disks = {{u"Disk [D:]", 3}, {u"Cloud Safetybox", 255}};
  choices.cloudStates = {1, 0, 2, 1, 1, 1, 1, 1, 1, 0};
  ApplyCreateBoxChoices(create, choices);

  DialogResult local = Run(DialogKind::CreateBox, {[](DialogLogic& logic, FakeControls& w) {
                             EXPECT_EQ(w.at(IDC_CREATE_DISK_COMBO).selection, 0);
                             w.Choose(IDC_CREATE_LETTER_COMBO, 2);
                             logic.OnCommand(IDOK);
                           }});
  EXPECT_EQ(local.result, IDOK);
  EXPECT_EQ(local.item, 3);
  EXPECT_EQ(local.letter, 'N');

  DialogResult cloud = Run(DialogKind::CreateBox, {[this](DialogLogic& logic, FakeControls& w) {
                             w.Choose(IDC_CREATE_DISK_COMBO, 1);
                             // The selection change is sent explicitly after Choose, which
                             // switches the dialog into its cloud form.
                             create.OnSelectionChange(IDC_CREATE_DISK_COMBO);
                             EXPECT_FALSE(w.Clickable(IDC_CREATE_CLOUD_FIRST + 1));
                             logic.OnCommand(IDC_CREATE_CLOUD_FIRST + 3);
                           }});
  EXPECT_EQ(cloud.result, IDOK);
  EXPECT_EQ(cloud.item, 29);
  EXPECT_EQ(cloud.letter, 0);

  DialogResult custom = Run(DialogKind::CreateBox, {[this](DialogLogic& logic, FakeControls& w) {
                              w.Choose(IDC_CREATE_DISK_COMBO, 1);
                              create.OnSelectionChange(IDC_CREATE_DISK_COMBO);
                              logic.OnCommand(IDC_CREATE_CUSTOMIZE);
                            }});
  EXPECT_EQ(custom.item, 255);
}

// A TempMachine holds the CheckTime that OK writes. The warning's never-again comes back as flag.
// The delete prompt's flag is the inverse of its preserve box.
TEST_F(ShellDialogsTest, TheWarningAndTheDeletePromptAnswerInTheFlag) {
  lockvane::testing::TempMachine machine;
  DialogResult symantec = Run(DialogKind::Symantec, {[](DialogLogic& logic, FakeControls&) {
                                // The command is sent without ticking the box in the fake, yet the
                                // result still carries flag true.
                                logic.OnCommand(IDC_SYMANTEC_NEVER_AGAIN);
                                logic.OnCommand(IDOK);
                              }});
  EXPECT_EQ(symantec.result, IDOK);
  EXPECT_TRUE(symantec.flag);

  DialogResult keep = Run(DialogKind::DeleteCloudPrompt, {[](DialogLogic& logic, FakeControls& w) {
                            w.at(IDC_DELETE_PRESERVE).checked = true;
                            logic.OnCommand(IDOK);
                          }});
  EXPECT_EQ(keep.result, IDOK);
  EXPECT_FALSE(keep.flag);
  DialogResult drop = Run(DialogKind::DeleteCloudPrompt, {[](DialogLogic& logic, FakeControls&) { logic.OnCommand(IDOK); }});
  EXPECT_TRUE(drop.flag);
}

TEST_F(ShellDialogsTest, EveryKindOfTheConsoleIsThisLibrarys) {
  for (DialogKind kind : {DialogKind::About, DialogKind::GetApp, DialogKind::SelectSyncFolder,
                           DialogKind::UserDefinedCloud, DialogKind::Config, DialogKind::Backup,
                           DialogKind::ExportKey, DialogKind::SetTimeout})
    EXPECT_TRUE(IsLibraryDialog(kind));
}

// The link and the iPhone store button each pass a page to openWebPage. The opened list shows both
// templates ran, in request order.
TEST_F(ShellDialogsTest, AboutShowsTheRequestsTokenAndItsLinkAndTheStoreButtonsGoThroughTheWebPageHook) {
  std::vector<std::u16string> pages;
  hooks.openWebPage = [&](const std::u16string& page) { pages.push_back(page); };
  DialogRequest request;
  request.kind = DialogKind::About;
  std::strcpy(request.token.deviceSerial, "QM42");
  std::strcpy(request.token.recordSerial, "QM41");
  request.token.source = 2;
  users = {[](DialogLogic& logic, FakeControls& window) {
    EXPECT_EQ(window.at(IDC_ABOUT_SERIAL).text, u"QM42");
    EXPECT_EQ(window.at(IDC_ABOUT_ORIGINAL).text, u"Original Dongle :QM41");
    logic.OnCommand(IDC_ABOUT_LINK);
    logic.OnCommand(IDOK);
  }};
  EXPECT_EQ(RunLibraryDialog(request, hooks, create).result, IDOK);
  Run(DialogKind::GetApp, {[](DialogLogic& logic, FakeControls&) {
        logic.OnCommand(IDC_APP_STORE_IPHONE);
        logic.OnCommand(IDCANCEL);
      }});
  EXPECT_EQ(opened, (std::vector<int>{IDD_ABOUT, IDD_GET_APP}));
  EXPECT_EQ(pages, (std::vector<std::u16string>{kMakerWebSite, kIPhoneStorePage}));
}

// folderExists drops D:\gone before the list is filled, so index 1 of the shown list is D:\b. With
// no existing folder, IDCANCEL comes back and no window opens.
TEST_F(ShellDialogsTest, TheSyncFolderChoiceAndTheUserDefinedBoxHandTheirAnswersBack) {
  hooks.folderExists = [](const std::u16string& folder) { return folder != u"D:\\gone"; };
  hooks.checkSyncFolder = [](const std::u16string&) { return std::u16string(); };
  DialogRequest choose;
  choose.kind = DialogKind::SelectSyncFolder;
  choose.folders = {u"D:\\gone", u"D:\\a", u"D:\\b"};
  users = {[](DialogLogic& logic, FakeControls& window) {
    window.Choose(IDC_SYNC_FOLDER_LIST, 1);
    logic.OnCommand(IDOK);
  }};
  DialogResult chosen = RunLibraryDialog(choose, hooks, create);
  EXPECT_EQ(chosen.result, IDOK);
  EXPECT_EQ(chosen.folder, u"D:\\b");
  // None there: no window at all.
  opened.clear();
  choose.folders = {u"D:\\gone"};
  EXPECT_EQ(RunLibraryDialog(choose, hooks, create).result, IDCANCEL);
  EXPECT_TRUE(opened.empty());

  // chooseFolder stands in for the folder picker. Its trailing backslash is removed in the result,
  // and the name follows the request's cloud kind.
  hooks.chooseFolder = [](const std::u16string&, const std::u16string&, std::u16string* folder) {
    *folder = u"E:\\Sync\\";
    return true;
  };
  DialogRequest own;
  own.kind = DialogKind::UserDefinedCloud;
  own.cloudKind = CLOUD_KIND_BAIDU;
  users = {[](DialogLogic& logic, FakeControls&) {
    logic.OnCommand(IDC_USER_CLOUD_BROWSE);
    logic.OnCommand(IDOK);
  }};
  DialogResult named = RunLibraryDialog(own, hooks, create);
  EXPECT_EQ(named.result, IDOK);
  EXPECT_EQ(named.name, u"Baidu");
  EXPECT_EQ(named.folder, u"E:\\Sync");
}

TEST_F(ShellDialogsTest, TheOptionsWindowAndItsDialogsAnswerTheirRequests) {
  // The global settings are saved here and restored at the end, since these dialogs write them.
  const PcSettings kept = g_pcSettings;
  // The options window: its logic reachable while it runs, its posts sent on.
  std::vector<UINT> posted;
  CConfigDlg* running = nullptr;
  bool seenRunning = false;
  hooks.post = [&](UINT m) { posted.push_back(m); };
  // configRunning receives the dialog while it runs and nullptr once it closes, which the test
  // checks on both sides.
  hooks.configRunning = [&](CConfigDlg* c) { running = c; };
  DialogRequest config;
  config.kind = DialogKind::Config;
  config.advancedAllowed = true;
  users = {[&](DialogLogic& logic, FakeControls& w) {
    seenRunning = running == &logic;
    auto& dialog = static_cast<CConfigDlg&>(logic);
    // A command on the advanced page sends WM_ASK_OPTION_PASSWORD through the post hook, which
    // records it.
    dialog.advanced().OnCommand(1210);
    w.Page(dialog.advanced());
    logic.OnCommand(IDCANCEL);
  }};
  EXPECT_EQ(RunLibraryDialog(config, hooks, create).result, IDCANCEL);
  EXPECT_TRUE(seenRunning);
  EXPECT_EQ(running, nullptr);
  EXPECT_EQ(posted, std::vector<UINT>{lockvane::shell::WM_ASK_OPTION_PASSWORD});

  // The password change reaches the request's handler with what was typed.
  DialogRequest change;
  change.kind = DialogKind::ChangePassword;
  std::string gotPassword;
  bool gotBackup = false;
  // The handler receives the text typed into both edits, and backup comes back true without any
  // box being touched.
  change.changePassword = [&](const lockvane::shell::PasswordText& p, const std::u16string&, bool backup,
                              const lockvane::shell::RunBeside&) {
    gotPassword = p.c_str();
    gotBackup = backup;
    return true;
  };
  users = {[](DialogLogic& logic, FakeControls& w) {
    w.Type(1305, u"s3cret");
    w.Type(1306, u"s3cret");
    logic.OnCommand(IDOK);
  }};
  EXPECT_EQ(RunLibraryDialog(change, hooks, create).result, IDOK);
  EXPECT_EQ(gotPassword, "s3cret");
  EXPECT_TRUE(gotBackup);

  // Interval, reminder, phone unlock and binding hand back their choices.
  g_relockMinutes = 20;
  DialogResult timeout = Run(DialogKind::SetTimeout, {[](DialogLogic& logic, FakeControls& w) {
                               w.Slide(logic, 2843, 45);
                               logic.OnCommand(IDOK);
                             }});
  EXPECT_EQ(timeout.result, IDOK);
  EXPECT_EQ(timeout.value, 45);
  // One reminder button answers flag false with the slider's minutes. The other answers flag true.
  DialogResult later = Run(DialogKind::LockReminder, {[](DialogLogic& logic, FakeControls& w) {
                             w.Slide(logic, 2865, 10);
                             logic.OnCommand(2862);
                           }});
  EXPECT_EQ(later.result, IDOK);
  EXPECT_FALSE(later.flag);
  EXPECT_EQ(later.value, 10);
  DialogResult lockNow = Run(DialogKind::LockReminder, {[](DialogLogic& logic, FakeControls&) { logic.OnCommand(2863); }});
  EXPECT_TRUE(lockNow.flag);
  // Flags are cleared and the limit set to 5 first, so flag, flag2 and value 8 can only come from
  // the clicks and the slider.
  g_settingsFlags = 0;
  g_otpRetryLimit = 5;
  DialogResult otp = Run(DialogKind::EnableOtp, {[](DialogLogic& logic, FakeControls& w) {
                           w.SetCheck(2871, true);
                           logic.OnCommand(2871);
                           w.SetCheck(2872, true);
                           logic.OnCommand(2872);
                           w.Slide(logic, 2873, 8);
                           logic.OnCommand(IDOK);
                         }});
  EXPECT_TRUE(otp.flag);
  EXPECT_TRUE(otp.flag2);
  EXPECT_EQ(otp.value, 8);
  // Clearing the box before the final command makes the result's flag false.
  DialogResult bind = Run(DialogKind::ExportKey, {[](DialogLogic& logic, FakeControls& w) {
                            w.Type(2718, u"123456");
                            logic.OnCommand(2719);
                            w.SetCheck(2720, false);
                            logic.OnCommand(2721);
                          }});
  EXPECT_EQ(bind.result, IDOK);
  EXPECT_FALSE(bind.flag);
  g_pcSettings = kept;
}

}  // namespace
}  // namespace lockvane::mainapp::test
