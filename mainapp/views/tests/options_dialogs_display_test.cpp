// The options window and the dialogs it opens, and the relock reminder, in
// real windows (xvfb-run): every control of each template built, the pages
// switched by their tab strip, the keyboard's Tab order, Enter and Esc, and
// a screenshot of each.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "core/keys/token_record.h"
#include "core/records/pc_settings.h"
#include "mainapp/controls/my_tab_ctrl.h"
#include "mainapp/dialogs/backup_dialog.h"
#include "mainapp/dialogs/change_password_dialog.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/views/tests/text_fit.h"
#include "mainapp/dialogs/phone_dialogs.h"
#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/phone_dialogs.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/mfc/dialog_template.h"
#include "platform/mfc/wx_support.h"
#include "platform/module/module_file.h"
#include "platform/ui/message_box.h"
#include "testsupport/display_test.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;
using mfc::testing::SaveScreenshot;
using mfc::testing::WaitForFocusIn;

class OptionsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    // The global settings record is copied before the test changes any settings values, and
    // TearDown puts the copy back, so a language or interval set by one test does not reach the
    // next.
    saved = g_pcSettings;
    // Every test starts from the same values: OTP unlock is enabled on top of the defaults, the
    // language is 0, and the relock interval is 30 minutes. The interval test reads that 30 back
    // as "30 min".
    g_settingsFlags = QM_SETTING_DEFAULTS | QM_SETTING_OTP_UNLOCK_ENABLE;
    g_language = 0;
    g_otpRetryLimit = 5;
    g_relockMinutes = 30;
  }
  void TearDown() override { g_pcSettings = saved; }

  // Every addressed control of the template (and of its pages) exists.
  static void ExpectEveryControl(LogicDialogView& view, int templateId) {
    // The template is looked up by id, so a template that is not registered fails here before any
    // control is checked.
    const mfc::DialogTemplate* spec = mfc::FindDialogTemplate(templateId);
    ASSERT_NE(spec, nullptr);
    for (const mfc::ControlTemplate& c : spec->controls) {
      // Template entries carrying this id are not checked. Every other id must resolve to a built
      // control, and a failure message names the template and the id.
      if (c.id == 0xFFFF) continue;
      EXPECT_NE(view.GetDlgItem(c.id), nullptr) << templateId << " " << c.id;
    }
  }
  static void Show(LogicDialogView& view) {
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    // Gives the toolkit 150 ms of event processing so the window is mapped and laid out before
    // callers measure it, move focus in it or photograph it.
    PumpEvents(150);
  }
  // The controls Tab visits from `first`, in order.
  static std::vector<int> TabOrder(LogicDialogView& view, int first, int count, LogicDialogView* page = nullptr) {
    std::vector<int> order;
    // The start control is looked up in the page when one is given. Focus is still awaited within
    // the outer window, since the page is inside it.
    mfc::Control* start = (page != nullptr ? page : &view)->GetDlgItem(first);
    // When the start control is missing, or never takes focus, the result is an empty vector, and
    // the caller's comparison with its expected list then fails.
    if (start == nullptr || !WaitForFocusIn(view.WxWindow(), start->Window())) return order;
    wxUIActionSimulator input;
    for (int i = 0; i < count; ++i) {
      wxWindow* focus = wxWindow::FindFocus();
      // The focused id is recorded before each Tab press, so the first entry is `first` itself and
      // `count` presses yield `count` ids. A 0 is recorded when nothing has focus.
      order.push_back(focus != nullptr ? focus->GetId() : 0);
      input.Char(WXK_TAB);
      // Each press is followed by 80 ms of events so the focus has moved before the next read.
      PumpEvents(80);
    }
    return order;
  }

  PcSettings saved{};
};

// Every window of the options in every language: photographed, and every
// text fits its control in the control's font (both pages of the options).
TEST_F(OptionsDialogs, EveryWindowInEveryLanguageFitsItsTexts) {
  TemplateTextsFollowLanguageSetting();
  const struct {
    DWORD setting;
    const char* tag;
  } languages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};
  TokenInfo token{};
  std::strcpy(token.deviceSerial, "SN-DISPLAY");
  for (const auto& language : languages) {
    // The language is set before any dialog of this round is built, so every window below is
    // created with that setting.
    g_language = language.setting;
    // Shows the window and asserts that its screenshot was written. It then reports each clipped
    // text as its own failure, so one round lists every text that does not fit.
    auto check = [&](LogicDialogView& view, const std::string& name) {
      Show(view);
      EXPECT_FALSE(SaveScreenshot(view.WxWindow(), name).empty()) << name;
      for (const std::string& clip : test::ClippedTexts(view)) ADD_FAILURE() << name << ": " << clip;
    };
    const std::string tag = language.tag;
    {
      ConfigServices services;
      // Posting does nothing and saving returns a fixed value, so no settings are written while
      // the window is photographed.
      services.post = [](UINT) {};
      services.save = [](const PcSettings*) { return DWORD{2}; };
      CConfigDlg logic(services);
      logic.SetAdvancedAllowed(true);
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "1200_" + tag + "_1217");
      // ClippedTexts walks only a dialog's own template and the children of its client window.
      // Each page therefore has to be measured through its own view, the hidden advanced page
      // included.
      for (DialogLogic* page : {static_cast<DialogLogic*>(&logic.general()), static_cast<DialogLogic*>(&logic.advanced())}) {
        LogicDialogView* pageView = view.PageView(*page);
        ASSERT_NE(pageView, nullptr);
        for (const std::string& clip : test::ClippedTexts(*pageView)) ADD_FAILURE() << page->templateId() << "_" << tag << ": " << clip;
      }
      view.DestroyWindow();
    }
    {
      // The change callback only returns false. It is not expected to run, since no button is
      // pressed in this round.
      CChangePasswordDlg logic([](const char*, const char16_t*, int, const shell::RunBeside&) { return false; });
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "1300_" + tag);
    }
    {
      BackupServices services = BackupServices::Defaults();
      // Stubs replace the folder and file services: a fixed folder path, folder creation returning
      // 0 and no existing files. The dialog builds its path without touching the disk.
      services.programFolder = [] { return std::u16string(u"/nonexistent-lockvane-folder/"); };
      services.createFolder = [](const std::u16string&) { return 0; };
      services.fileExists = [](const std::u16string&) { return false; };
      CBackupTokenDlg logic(services);
      logic.SetToken(&token);
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      // Checking the box alone does not change the layout. The command that follows makes the
      // dialog expand, so the advanced part is measured and photographed.
      view.GetDlgItem(IDC_BACKUP_ADVANCED)->SetCheck(mfc::BST_CHECKED);
      view.SendCommand(IDC_BACKUP_ADVANCED);
      check(view, "1600_" + tag + "_advanced");
    }
    {
      CSetTimeoutDlg logic;
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "2840_" + tag);
    }
    {
      CExportKeyDlg logic({}, [](const TokenInfo&, const char*, std::string*) { return 1; });
      logic.SetToken(&token);
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "2710_" + tag);
    }
    {
      CContactlessUnlockNotify logic;
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "2860_" + tag);
    }
    {
      CEnableOtpUnlockDlg logic;
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      check(view, "2870_" + tag);
    }
  }
  // Puts the language back to English for whatever runs after the loop.
  g_language = 0;
}

TEST_F(OptionsDialogs, TheOptionsWindowSwitchesItsPagesByItsTabs) {
  ConfigServices services;
  services.post = [](UINT) {};
  services.save = [](const PcSettings*) { return DWORD{2}; };
  CConfigDlg logic(services);
  logic.SetAdvancedAllowed(true);
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  // The outer window is checked against its own template and each page against its own, because
  // each page is a separate view with its own controls.
  ExpectEveryControl(view, IDD_CONFIG);
  LogicDialogView* general = view.PageView(logic.general());
  LogicDialogView* advanced = view.PageView(logic.advanced());
  ASSERT_NE(general, nullptr);
  ASSERT_NE(advanced, nullptr);
  ExpectEveryControl(*general, IDD_CONFIG_GENERAL);
  ExpectEveryControl(*advanced, IDD_CONFIG_ADVANCED);
  Show(view);
  EXPECT_TRUE(general->IsWindowVisible());
  EXPECT_FALSE(advanced->IsWindowVisible());
  // The pages lie inside the strip, below its tabs.
  const wxRect strip = view.GetDlgItem(IDC_CONFIG_TABS)->Window()->GetRect();
  const wxRect page = general->ClientWindow()->GetRect();
  EXPECT_TRUE(strip.Contains(page)) << page.x << "," << page.y << " " << page.width << "x" << page.height;
  // The page's top must sit more than 20 pixels below the strip's top, which leaves the row of
  // tabs uncovered.
  EXPECT_GT(page.y, strip.y + 20);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1200_en_1217").empty());

  // A click on the second tab shows the advanced page.
  auto* tabs = CMyTabCtrl::From(view.GetDlgItem(IDC_CONFIG_TABS));
  ASSERT_NE(tabs, nullptr);
  // GetItemRect is relative to the tab control. Adding the control's screen position gives the
  // screen point at the centre of the second tab for the simulated mouse.
  const wxRect second = tabs->GetItemRect(1);
  wxUIActionSimulator input;
  input.MouseMove(tabs->GetScreenPosition() + second.GetPosition() + wxPoint(second.width / 2, second.height / 2));
  // The move is given time to be processed before the click, so the click lands on the tab under
  // the pointer.
  PumpEvents(80);
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return advanced->IsWindowVisible() != FALSE; }));
  EXPECT_FALSE(general->IsWindowVisible());
  EXPECT_EQ(logic.currentTab(), 1);
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1200_en_1216").empty());

  // Tab walks from the strip through the page's controls, then the
  // window's buttons; Left and Right on the strip switch the pages.
  const std::vector<int> order = TabOrder(view, IDC_CONFIG_TABS, 10);
  EXPECT_EQ(order, (std::vector<int>{IDC_CONFIG_TABS, IDC_CONFIG_UNLOCK_PASSWORD, IDC_CONFIG_DELETE_PASSWORD,
                                     IDC_CONFIG_CHANGE, IDC_CONFIG_BACKUP, IDC_CONFIG_BIND, IDC_CONFIG_PHONE_UNLOCK,
                                     IDC_CONFIG_INTERVAL, IDOK, IDCANCEL}));
  // After the walk the focus rests elsewhere, so it is put back on the strip before the arrow keys
  // are pressed.
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow(), tabs));
  input.Char(WXK_LEFT);
  ASSERT_TRUE(PumpUntil([&] { return general->IsWindowVisible() != FALSE; }));
  EXPECT_EQ(logic.currentTab(), 0);
  // The page shown takes the focus, as on a click.
  EXPECT_EQ(wxWindow::FindFocus(), general->GetDlgItem(IDC_CONFIG_KEY_NOTIFY)->Window());
  // Left moved the focus into the general page, so the strip must take it again before Right can
  // switch the page back.
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow(), tabs));
  input.Char(WXK_RIGHT);
  ASSERT_TRUE(PumpUntil([&] { return advanced->IsWindowVisible() != FALSE; }));
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, WithoutTheKeyTheAdvancedTabIsGreyAndStaysShut) {
  ConfigServices services;
  services.post = [](UINT) {};
  // SetAdvancedAllowed is not called here, unlike the other options tests.
  CConfigDlg logic(services);
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  Show(view);
  view.SendCommand(IDC_CONFIG_TABS);  // as a click would, with tab 0 still selected
  auto* tabs = CMyTabCtrl::From(view.GetDlgItem(IDC_CONFIG_TABS));
  // Forcing the selection to the second tab and sending the strip's command imitates a click on
  // it. The logic must put the selection back on tab 0 and keep the general page shown.
  tabs->SetCurSel(1);
  view.SendCommand(IDC_CONFIG_TABS);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(view.PageView(logic.general())->IsWindowVisible());
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1200_en_no_key").empty());
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, ChangePasswordTabsThroughItsFieldsAndEscCancels) {
  bool changed = false;
  // The flag records whether the change callback ran at all. It must not run when the dialog is
  // left with Esc.
  CChangePasswordDlg logic([&](const char*, const char16_t*, int, const shell::RunBeside&) { return changed = true; });
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  ExpectEveryControl(view, IDD_CHANGE_PASSWORD);
  Show(view);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1300_en").empty());
  EXPECT_EQ(TabOrder(view, IDC_CHANGE_NEW_EDIT, 6),
            (std::vector<int>{IDC_CHANGE_NEW_EDIT, IDC_CHANGE_CONFIRM_EDIT, IDC_CHANGE_HINT_EDIT,
                              IDC_CHANGE_BACKUP_CHECK, IDOK, IDCANCEL}));
  // The Tab walk left the focus on Cancel, so it is returned to the first field before typing.
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_CHANGE_NEW_EDIT)->Window()));
  wxUIActionSimulator input;
  // Text is typed first so that Esc has something to discard. The field must read empty once the
  // dialog is cancelled.
  input.Text("abc");
  PumpEvents(80);
  input.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return view.IsWindowVisible() == FALSE; }));
  EXPECT_FALSE(changed);
  EXPECT_EQ(view.GetDlgItemText(IDC_CHANGE_NEW_EDIT), u"");
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, BackupIsCompactUntilAdvancedIsChecked) {
  TokenInfo token{};
  std::strcpy(token.deviceSerial, "SN-DISPLAY");
  BackupServices services = BackupServices::Defaults();
  services.programFolder = [] { return std::u16string(u"/nonexistent-lockvane-folder/"); };
  services.createFolder = [](const std::u16string&) { return 0; };
  services.fileExists = [](const std::u16string&) { return false; };
  CBackupTokenDlg logic(services);
  logic.SetToken(&token);
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  ExpectEveryControl(view, IDD_BACKUP);
  Show(view);
  const wxRect group = view.GetDlgItem(IDC_BACKUP_PATH_GROUP)->Window()->GetRect();
  // GetBottom is y + height - 1, so adding 1 gives the group's lower edge, and 10 more is the
  // margin below it. A group at y 100 with height 50 gives 149 + 1 + 10 = 160 as the compact
  // client height.
  EXPECT_EQ(view.WxWindow()->GetClientSize().y, group.GetBottom() + 1 + 10);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1600_en").empty());
  // The path is longer than its field: the field shows its end, the file's name.
  auto* path = dynamic_cast<wxTextCtrl*>(view.GetDlgItem(IDC_BACKUP_PATH_EDIT)->Window());
  ASSERT_NE(path, nullptr);
  // The path must be wider than the field's client area, or the next check would prove nothing
  // about scrolling to the end.
  EXPECT_GT(path->GetTextExtent(path->GetValue()).x, path->GetClientSize().x);
  // The insertion point sits at the last position, so the visible part of the field is the end of
  // the path.
  EXPECT_EQ(path->GetInsertionPoint(), path->GetLastPosition());
  view.GetDlgItem(IDC_BACKUP_ADVANCED)->SetCheck(mfc::BST_CHECKED);
  view.SendCommand(IDC_BACKUP_ADVANCED);
  PumpEvents(150);
  // Once expanded, the client height is the full height of the backup template.
  EXPECT_EQ(view.WxWindow()->GetClientSize().y, BackupDialogTemplate().height);
  EXPECT_TRUE(view.GetDlgItem(IDC_BACKUP_PASSWORD_EDIT)->IsWindowVisible());
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1600_en_advanced").empty());
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, TheRelockIntervalFollowsItsSliderFromTheKeyboard) {
  CSetTimeoutDlg logic;
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  ExpectEveryControl(view, IDD_SET_TIMEOUT);
  Show(view);
  // The label shows the 30 minutes set in SetUp.
  EXPECT_EQ(view.GetDlgItemText(IDC_TIMEOUT_VALUE), u"30 min");
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2840_en").empty());
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_TIMEOUT_SLIDER)->Window()));
  wxUIActionSimulator input;
  // End moves the slider to its last position. The test expects that position to be kManualRelock,
  // both in the logic and on the slider.
  input.Char(WXK_END);
  ASSERT_TRUE(PumpUntil([&] { return logic.minutes() == kManualRelock; }));
  EXPECT_EQ(view.GetDlgItemText(IDC_TIMEOUT_VALUE), u"[lock manually]");
  EXPECT_EQ(view.GetDlgItem(IDC_TIMEOUT_SLIDER)->GetPos(), kManualRelock);
  PumpEvents(200);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2840_en_manual").empty());
  // Enter closes the dialog, unlike in the binding dialog, which stays open.
  input.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return view.IsWindowVisible() == FALSE; }));
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, BindingShowsItsQrCodeAndEnterLeavesItOpen) {
  TokenInfo token{};
  // The export callback fills the output with fixed filler text of two lines and returns 0. This
  // gives the QR code content to encode.
  CExportKeyDlg logic({}, [](const TokenInfo&, const char*, std::string* text) {
    *text = std::string(64, 'K') + "\n" + std::string(22, 'k') + "==\n";
    return 0;
  });
  logic.SetToken(&token);
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  ExpectEveryControl(view, IDD_EXPORT_KEY);
  Show(view);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2710_en").empty());
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_EXPORT_CODE)->Window()));
  wxUIActionSimulator input;
  input.Text("12a3456");  // the edit takes digits only, six at most
  // The result of this wait is not asserted. The next check reports the field's text if the
  // filtering failed.
  PumpUntil([&] { return view.GetDlgItemText(IDC_EXPORT_CODE) == u"123456"; });
  EXPECT_EQ(view.GetDlgItemText(IDC_EXPORT_CODE), u"123456");
  // Enter with a complete code must leave the window open. The QR code is produced only by the
  // generate command that follows.
  input.Char(WXK_RETURN);
  PumpEvents(150);
  EXPECT_TRUE(view.IsWindowVisible());
  view.SendCommand(IDC_EXPORT_GENERATE);
  PumpEvents(150);
  mfc::Control* picture = view.GetDlgItem(IDC_EXPORT_QR_PICTURE);
  EXPECT_TRUE(picture->IsWindowVisible());
  const wxRect frame = view.GetDlgItem(IDC_EXPORT_QR_FRAME)->Window()->GetRect();
  const wxRect qr = picture->Window()->GetRect();
  // The picture is inset 10 pixels on each side of its frame. A frame at x 40 and 200 wide gives a
  // picture at x 50 and 180 wide.
  EXPECT_EQ(qr.width, frame.width - 20);
  EXPECT_EQ(qr.x, frame.x + 10);
  EXPECT_TRUE(view.GetDlgItem(IDC_EXPORT_COMPLETE)->IsWindowEnabled());
  const std::string shot = SaveScreenshot(view.WxWindow(), "2710_en_qr");
  ASSERT_FALSE(shot.empty());
  // The code reads from the screen as the phone app reads it.
  FILE* pipe = popen(("zbarimg --raw -q '" + shot + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string read;
  char buffer[512];
  // All output is read in chunks of 512 bytes until fread returns 0.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) read.append(buffer, n);
  pclose(pipe);
  // rfind with start 0 matches only at the beginning, so this checks that the decoded text starts
  // with "$".
  EXPECT_EQ(read.rfind("$", 0), 0u) << read;
  EXPECT_GT(read.size(), 20u) << read;
  view.DestroyWindow();
}

TEST_F(OptionsDialogs, TheReminderIgnoresEnterAndEscAndPhoneUnlockBuilds) {
  CContactlessUnlockNotify reminder;
  LogicDialogView view(reminder);
  ASSERT_TRUE(view.Create());
  ExpectEveryControl(view, IDD_LOCK_REMINDER);
  Show(view);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2860_en").empty());
  // No control is named, so this waits only for the focus to be somewhere inside the reminder
  // window.
  ASSERT_TRUE(WaitForFocusIn(view.WxWindow()));
  wxUIActionSimulator input;
  input.Char(WXK_ESCAPE);
  input.Char(WXK_RETURN);
  PumpEvents(200);
  EXPECT_TRUE(view.IsWindowVisible());
  // The reminder keeps running after the keys: its seconds left must drop below 300 within 3
  // seconds.
  ASSERT_TRUE(PumpUntil([&] { return reminder.secondsLeft() < 300; }, 3000));
  view.DestroyWindow();

  CEnableOtpUnlockDlg otp;
  LogicDialogView otpView(otp);
  ASSERT_TRUE(otpView.Create());
  ExpectEveryControl(otpView, IDD_ENABLE_OTP);
  Show(otpView);
  // With OTP unlock enabled in SetUp, the limit control is enabled and the slider is not.
  EXPECT_TRUE(otpView.GetDlgItem(IDC_OTP_LIMIT)->IsWindowEnabled());
  EXPECT_FALSE(otpView.GetDlgItem(IDC_OTP_SLIDER)->IsWindowEnabled());
  EXPECT_FALSE(SaveScreenshot(otpView.WxWindow(), "2870_en").empty());
  otpView.DestroyWindow();
}

// The language chosen on the general page goes into the sealed settings
// value LV4_DATA; the program reads it back at start and its next window
// speaks that language. The confirmation already speaks it.
TEST_F(OptionsDialogs, TheLanguageChosenInTheOptionsIsStoredAndTheNextWindowSpeaksIt) {
  lockvane::testing::TempMachine machine;
  // The program's file name is placed in a fresh folder of the temporary machine, so the settings'
  // log lines stay inside it.
  const std::string program = machine.makeFolder("program") + "/Lockvane4";
  module::SetFileNameForTests(program.c_str());  // the settings' log lines go beside it
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  TokenRecord token;
  std::memcpy(token.tag, "QMLV4_TK", 8);
  std::memset(token.identity, 0x5A, sizeof(token.identity));
  // Binding a token is done before loading. The token's tag and identity are filled with fixed
  // bytes.
  ASSERT_EQ(BindTokenToPc(&token), 0u);
  ASSERT_EQ(LoadPcSettings(), 0u);
  // Loading the freshly written defaults yields language 0.
  ASSERT_EQ(g_language, 0u);

  std::vector<ui::MessageBoxRequest> boxes;
  // Message boxes are captured instead of shown, and each is answered with OK. The previous
  // presenter is kept and restored at the end.
  ui::MessageBoxPresenter previous = ui::SetMessageBoxPresenter([&](const ui::MessageBoxRequest& box) {
    boxes.push_back(box);
    return IDOK;
  });
  const struct {
    DWORD setting;
    const char16_t* caption;
    const char16_t* language;
    const char16_t* changed;
    const char16_t* ok;
    const char16_t* cancel;
  } cases[] = {
      {1, u"選項", u"語言", u"設定已變更。", u"確定", u"取消"},
      {2, u"选项", u"语言", u"设置已更改。", u"确定", u"取消"},
      {0, u"Option", u"Language", u"Settings are changed successfully.", u"OK", u"Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The user picks the language and presses OK.
    {
      // Default services are used here, with only posting stubbed, so OK goes through the real
      // save into the temporary machine.
      CConfigDlg logic(ConfigServices::Defaults([](UINT) {}));
      LogicDialogView view(logic);
      ASSERT_TRUE(view.Create());
      Show(view);
      LogicDialogView* general = view.PageView(logic.general());
      ASSERT_NE(general, nullptr);
      general->SetCurSel(IDC_CONFIG_LANGUAGE, static_cast<int>(c.setting));
      boxes.clear();
      view.SendCommand(IDOK);
      ASSERT_TRUE(PumpUntil([&] { return !view.IsWindowVisible(); }));
      // OK must produce exactly one box, the confirmation, already in the chosen language.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.changed);
      EXPECT_EQ(boxes[0].caption, c.caption);
      view.DestroyWindow();
    }
    // The stored value holds it.
    PcSettingsRecord record{};
    ASSERT_EQ(ReadPcSettings(&record), 0u);
    EXPECT_EQ(record.dwLanguage, c.setting);
    // The program starts again: it reads the setting, and its windows follow.
    g_pcSettings = PcSettings{};
    g_language = 7;
    ASSERT_EQ(LoadPcSettings(), 0u);
    EXPECT_EQ(g_language, c.setting);
    CConfigDlg logic(ConfigServices::Defaults([](UINT) {}));
    LogicDialogView view(logic);
    ASSERT_TRUE(view.Create());
    Show(view);
    EXPECT_EQ(mfc::FromWx(view.WxWindow()->GetTitle()), c.caption);
    EXPECT_EQ(view.GetDlgItemText(IDOK), c.ok);
    EXPECT_EQ(view.GetDlgItemText(IDCANCEL), c.cancel);
    LogicDialogView* general = view.PageView(logic.general());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->GetDlgItemText(IDC_CONFIG_LANGUAGE_LABEL), c.language);
    // The reopened general page also preselects the stored language in its list.
    EXPECT_EQ(general->GetCurSel(IDC_CONFIG_LANGUAGE), static_cast<int>(c.setting));
    view.DestroyWindow();
  }
  // The message box presenter and the program file name are restored, so later tests see the usual
  // behaviour.
  ui::SetMessageBoxPresenter(previous);
  module::SetFileNameForTests(nullptr);
}

}  // namespace
}  // namespace lockvane::mainapp
