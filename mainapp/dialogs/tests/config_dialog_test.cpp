/*
 * Tests drive the options dialog CConfigDlg on fake controls. The fixture saves the global
 * settings, sets known flags, language and limits, and opens the dialog with services that record
 * each posted message and each saved settings block. Each tab page lives in its own FakeControls,
 * made when the dialog creates the page and reached through window.Page. The tests cover the two
 * tabs, the password guard on the advanced page, saving on OK, and the relock slider of
 * CSetTimeoutDlg. The guard works in two steps: the dialog posts an ask message, then the test
 * answers through OnMasterPasswordChecked.
 */
#include "mainapp/dialogs/config_dialog.h"

#include "core/state/console_command.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/strings/string_ids.h"

namespace lockvane::mainapp::test {
namespace {

using namespace lockvane::shell;

class ConfigDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    // Copies the whole settings block so TearDown can put it back, since both the fixture and a
    // saved OK write the globals.
    saved = g_pcSettings;
    // Four named flags plus one bit outside them, so the save test can see which bits survive the
    // round trip.
    g_settingsFlags = QM_SETTING_TOKEN_NOTIFY | QM_SETTING_REQUIRE_TOKEN_PASS | QM_SETTING_OTP_UNLOCK_ENABLE |
                      QM_SETTING_OTP_UNLOCK_PROTECT | 0x4000;
    // Language 0 selects the first entry of the language list, checked as English when the dialog
    // opens.
    g_language = 0;
    g_otpRetryLimit = 5;
    // Both values are expected back unchanged in the saved settings. 30 is also below the slider's
    // far-right 301, so it reads as minutes.
    g_relockMinutes = 30;
  }
  void TearDown() override { g_pcSettings = saved; }

  // The services are handed to the constructor, so the callbacks are in place before InitDialog.
  // SetAdvancedAllowed also comes before InitDialog, and the tests read the tab colour straight
  // after opening.
  void Open(bool advancedAllowed) {
    ConfigServices s;
    s.post = [this](UINT message) { posted.push_back(message); };
    // Copies the settings at once rather than keeping the pointer, then answers with saveResult.
    // That is 0 by default, and the save test expects 0 to close with IDOK.
    s.save = [this](const PcSettings* settings) {
      savedSettings.push_back(*settings);
      return saveResult;
    };
    dialog = std::make_unique<CConfigDlg>(s);
    dialog->SetAdvancedAllowed(advancedAllowed);
    dialog->InitDialog(window);
  }
  // Page reports a test failure if the dialog never created this page.
  FakeControls& general() { return window.Page(dialog->general()); }
  FakeControls& advanced() { return window.Page(dialog->advanced()); }
  // Sets the selection first and only then sends the tab command, as a real click would. The
  // dialog may set the selection back, as the grey-tab test shows.
  void SelectTab(int tab) {
    window.SetCurSel(IDC_CONFIG_TABS, tab);
    dialog->OnCommand(IDC_CONFIG_TABS);
  }
  // A click on an automatic check box toggles it first.
  void ClickCheck(FakeControls& page, DialogLogic& logic, int id) {
    page.SetCheck(id, !page.GetCheck(id));
    logic.OnCommand(id);
  }

  PcSettings saved{};
  FakeControls window{ConfigDialogTemplate()};
  std::unique_ptr<CConfigDlg> dialog;
  std::vector<UINT> posted;
  std::vector<PcSettings> savedSettings;
  // Returned by every save the recorded service makes. The silent-close test sets it to nonzero
  // values.
  DWORD saveResult = 0;
};

TEST_F(ConfigDialogTest, OpensOnTheGeneralPageWithTheSettingsShown) {
  Open(true);
  EXPECT_EQ(window.caption, u"Option");
  EXPECT_EQ(window.ItemTexts(IDC_CONFIG_TABS), (std::vector<std::u16string>{u"General options", u"Advanced options"}));
  // The second item field holds the colour given through SetTabColour. With advanced use allowed
  // it stays 0.
  EXPECT_EQ(window.at(IDC_CONFIG_TABS).items[1].second, 0);  // not grey
  EXPECT_TRUE(general().windowVisible);
  EXPECT_FALSE(advanced().windowVisible);
  // Key notify is checked because TOKEN_NOTIFY is in the fixture's flags. Box notify is clear
  // because VDISK_NOTIFY is not, and the save test shows that checking it adds that flag.
  EXPECT_TRUE(general().at(IDC_CONFIG_KEY_NOTIFY).checked);
  EXPECT_FALSE(general().at(IDC_CONFIG_BOX_NOTIFY).checked);
  EXPECT_EQ(general().at(IDC_CONFIG_SYNC_HINT).text, u"Show the hint when cloud sync folder is changed.");
  EXPECT_EQ(general().ItemTexts(IDC_CONFIG_LANGUAGE),
            (std::vector<std::u16string>{u"English", u"\u7e41\u4e2d(Trad. Chinese)", u"\u7b80\u4e2d(Simp. Chinese)"}));
  EXPECT_EQ(general().at(IDC_CONFIG_LANGUAGE).selection, 0);
  EXPECT_TRUE(advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);
  EXPECT_FALSE(advanced().at(IDC_CONFIG_DELETE_PASSWORD).checked);
  EXPECT_EQ(advanced().at(IDC_CONFIG_INTERVAL_LABEL).text, u"\u201cContactless Unlock\u201d mode remind interval");

  SelectTab(1);
  EXPECT_TRUE(advanced().windowVisible);
  EXPECT_FALSE(general().windowVisible);
  // Switching to the advanced page also moves the focus onto its first guarded box.
  EXPECT_EQ(advanced().focus, IDC_CONFIG_UNLOCK_PASSWORD);
  SelectTab(0);
  EXPECT_TRUE(general().windowVisible);
  EXPECT_EQ(dialog->currentTab(), 0);
}

TEST_F(ConfigDialogTest, WithoutTheKeyTheAdvancedTabIsGreyAndSnapsBack) {
  Open(false);
  // Without advanced use the tab gets the grey colour 0x808080, and a click on it is undone.
  EXPECT_EQ(window.at(IDC_CONFIG_TABS).items[1].second, 0x808080);
  SelectTab(1);
  EXPECT_EQ(window.at(IDC_CONFIG_TABS).selection, 0);
  EXPECT_TRUE(general().windowVisible);
  EXPECT_FALSE(advanced().windowVisible);
}

TEST_F(ConfigDialogTest, AGuardedCheckBoxSnapsBackAsksOnceAndTogglesOnlyAfterTheRightPassword) {
  Open(true);
  SelectTab(1);
  // ClickCheck flips the box before the command, so the dialog must flip it back itself. It then
  // posts the ask message and remembers which action is pending.
  ClickCheck(advanced(), dialog->advanced(), IDC_CONFIG_UNLOCK_PASSWORD);
  EXPECT_TRUE(advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);  // snapped back
  EXPECT_EQ(posted, std::vector<UINT>{WM_ASK_OPTION_PASSWORD});
  EXPECT_EQ(dialog->advanced().pendingAction(), OPTION_ACTION_TOGGLE_UNLOCK_PASSWORD);

  // Wrong: the message, the box as it was, still unverified.
  dialog->OnMasterPasswordChecked(1);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Verification failed.");
  EXPECT_EQ(window.boxes[0].type, MB_ICONERROR);
  EXPECT_TRUE(advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);
  EXPECT_FALSE(dialog->advanced().verified());
  EXPECT_EQ(dialog->advanced().pendingAction(), OPTION_ACTION_NONE);

  // Empty: nothing shown. Then the right one toggles the box.
  ClickCheck(advanced(), dialog->advanced(), IDC_CONFIG_UNLOCK_PASSWORD);
  dialog->OnMasterPasswordChecked(-1);
  EXPECT_EQ(window.boxes.size(), 1u);
  ClickCheck(advanced(), dialog->advanced(), IDC_CONFIG_UNLOCK_PASSWORD);
  dialog->OnMasterPasswordChecked(0);
  // The box was checked, so applying the pending toggle clears it.
  EXPECT_FALSE(advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);
  EXPECT_TRUE(dialog->advanced().verified());

  // Verified: every other action goes straight on, without asking.
  posted.clear();
  // Once verified, the click keeps its new state instead of snapping back, and nothing is posted
  // to ask.
  ClickCheck(advanced(), dialog->advanced(), IDC_CONFIG_DELETE_PASSWORD);
  EXPECT_TRUE(advanced().at(IDC_CONFIG_DELETE_PASSWORD).checked);
  for (int button : {IDC_CONFIG_CHANGE, IDC_CONFIG_BACKUP, IDC_CONFIG_BIND, IDC_CONFIG_INTERVAL, IDC_CONFIG_PHONE_UNLOCK})
    dialog->advanced().OnCommand(button);
  // Each button posts its own open message, in the order clicked, with no ask message between
  // them.
  EXPECT_EQ(posted, (std::vector<UINT>{WM_OPEN_CHANGE_PASSWORD, WM_OPEN_BACKUP, WM_OPEN_EXPORT_KEY, WM_OPEN_SET_TIMEOUT,
                                       WM_OPEN_ENABLE_OTP}));
}

TEST_F(ConfigDialogTest, AGuardedButtonOpensItsDialogOnceThePasswordIsRightAndANewWindowAsksAgain) {
  const struct {
    int button;
    UINT message;
  } cases[] = {{IDC_CONFIG_CHANGE, WM_OPEN_CHANGE_PASSWORD}, {IDC_CONFIG_BACKUP, WM_OPEN_BACKUP},
               {IDC_CONFIG_BIND, WM_OPEN_EXPORT_KEY},        {IDC_CONFIG_INTERVAL, WM_OPEN_SET_TIMEOUT},
               {IDC_CONFIG_PHONE_UNLOCK, WM_OPEN_ENABLE_OTP}};
  for (const auto& c : cases) {
    // Every case builds a new window and dialog, so verified starts false each time. This shows
    // that verification does not carry over to a new dialog.
    FakeControls w{ConfigDialogTemplate()};
    posted.clear();
    ConfigServices s;
    s.post = [this](UINT message) { posted.push_back(message); };
    // Only post is set: OK is never pressed, so save is not needed.
    CConfigDlg fresh(s);
    fresh.SetAdvancedAllowed(true);
    fresh.InitDialog(w);
    fresh.advanced().OnCommand(c.button);
    EXPECT_EQ(posted, std::vector<UINT>{WM_ASK_OPTION_PASSWORD});
    fresh.OnMasterPasswordChecked(0);
    EXPECT_EQ(posted, (std::vector<UINT>{WM_ASK_OPTION_PASSWORD, c.message}));
    // Destroy ends the dialog before the next case builds another on a new window.
    fresh.Destroy();
  }
}

TEST_F(ConfigDialogTest, SaveKeepsThePhoneFlagsDropsOthersAndReportsInTheNewLanguage) {
  Open(true);
  // Set directly rather than clicked, since the general page's boxes are read only on OK.
  general().SetCheck(IDC_CONFIG_BOX_NOTIFY, true);
  general().Choose(IDC_CONFIG_LANGUAGE, 2);
  dialog->OnCommand(IDOK);
  ASSERT_EQ(savedSettings.size(), 1u);
  // Box notify adds VDISK_NOTIFY. The OTP unlock flags have no box on the general page, yet they
  // are carried over. The unnamed 0x4000 bit is not.
  const DWORD expected = QM_SETTING_TOKEN_NOTIFY | QM_SETTING_VDISK_NOTIFY | QM_SETTING_REQUIRE_TOKEN_PASS |
                         QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT;
  EXPECT_EQ(savedSettings[0].flags, expected);  // 0x4000 dropped
  EXPECT_EQ(savedSettings[0].language, 2u);
  EXPECT_EQ(savedSettings[0].created, 0u);
  EXPECT_EQ(savedSettings[0].otpRetryLimit, 5);
  EXPECT_EQ(savedSettings[0].relockMinutes, 30);
  EXPECT_EQ(g_settingsFlags, expected);
  EXPECT_EQ(g_language, 2u);
  EXPECT_EQ(posted, std::vector<UINT>{WM_UPDATE_STATE_UI});
  ASSERT_EQ(window.boxes.size(), 1u);
  // The confirmation text and caption come from language 2, the language just chosen, not the 0
  // that was in force when the dialog opened.
  EXPECT_EQ(window.boxes[0].text, LoadMainText(IDS_SETTINGS_CHANGED, 2));
  EXPECT_EQ(window.boxes[0].caption, LoadMainText(IDS_OPTION_CAPTION, 2));
  EXPECT_EQ(window.ended, IDOK);
}

TEST_F(ConfigDialogTest, NothingChangedOrAFailedSaveClosesSilently) {
  // Both nonzero save results must end the same way: IDCANCEL, no message box, no post, and the
  // global flags untouched.
  for (DWORD result : {DWORD{2}, DWORD{5}}) {
    FakeControls w{ConfigDialogTemplate()};
    saveResult = result;
    posted.clear();
    ConfigServices s;
    s.post = [this](UINT message) { posted.push_back(message); };
    s.save = [this](const PcSettings*) { return saveResult; };
    const DWORD before = g_settingsFlags;
    CConfigDlg fresh(s);
    fresh.InitDialog(w);
    // Clearing key notify makes the flags differ from the stored ones, so OK reaches the save
    // service.
    w.Page(fresh.general()).SetCheck(IDC_CONFIG_KEY_NOTIFY, false);
    fresh.OnCommand(IDOK);
    EXPECT_EQ(w.ended, IDCANCEL);
    EXPECT_TRUE(w.boxes.empty());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(g_settingsFlags, before);
    fresh.Destroy();
  }
}

TEST_F(ConfigDialogTest, TheRelockSliderMapsToMinutesAndItsFarRightLocksByHand) {
  // 30 lies inside the slider's 1 to 301 range and shows as minutes. 301 and 500 both show the
  // far-right position, and minutes() reports 301 for either, so larger stored values collapse to
  // 301.
  for (WORD stored : {WORD{30}, WORD{301}, WORD{500}}) {
    g_relockMinutes = stored;
    CSetTimeoutDlg timeout;
    FakeControls w{SetTimeoutDialogTemplate()};
    timeout.InitDialog(w);
    EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).minimum, 1);
    EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).maximum, 301);
    if (stored < 301) {
      EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).position, 30);
      EXPECT_EQ(w.at(IDC_TIMEOUT_VALUE).text, u"30 min");
    } else {
      EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).position, 301);
      EXPECT_EQ(w.at(IDC_TIMEOUT_VALUE).text, u"[lock manually]");
      EXPECT_EQ(timeout.minutes(), 301);
    }
  }
  CSetTimeoutDlg timeout;
  FakeControls w{SetTimeoutDialogTemplate()};
  timeout.InitDialog(w);
  EXPECT_EQ(w.caption, u"\u201cContactless Unlock\u201d mode remind interval");
  // Slide moves the fake slider and then calls OnScroll, so the label follows the new position.
  w.Slide(timeout, IDC_TIMEOUT_SLIDER, 1);
  EXPECT_EQ(w.at(IDC_TIMEOUT_VALUE).text, u"1 min");
  // The fake SetPos clamps 0 up to the minimum 1 before OnScroll runs, so the dialog sees 1.
  w.Slide(timeout, IDC_TIMEOUT_SLIDER, 0);  // the slider keeps to its range
  EXPECT_EQ(timeout.minutes(), 1);
  w.Slide(timeout, IDC_TIMEOUT_SLIDER, 301);
  EXPECT_EQ(w.at(IDC_TIMEOUT_VALUE).text, u"[lock manually]");
  // OK ends the dialog with IDOK and keeps the far-right 301 as the chosen minutes.
  timeout.OnCommand(IDOK);
  EXPECT_EQ(w.ended, IDOK);
  EXPECT_EQ(timeout.minutes(), 301);
}

}  // namespace
}  // namespace lockvane::mainapp::test
