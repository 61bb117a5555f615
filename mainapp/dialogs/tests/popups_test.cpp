// The tips, the notification pop-up and the About and phone-app windows as
// logic over plain controls.
#include <gtest/gtest.h>

#include "core/system/console_user_hive.h"
#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/dialogs/tip_dialogs.h"
#include "mainapp/strings/string_ids.h"
#include "platform/registry/registry_control.h"
#include "platform/registry/registry.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

using test::English;
using test::FakeControls;

// Registers the program's dialog templates and looks one up by id, so each window below is built
// from the template the program uses.
const mfc::DialogTemplate& templateOf(int id) {
  RegisterMainProgramDialogs();
  return *mfc::FindDialogTemplate(id);
}

// Two console users' hives; the tips write into the one of g_userHive.
class TipTest : public test::DialogTest {
 protected:
  // Registry calls go to an in-memory store. Two user hives are created under HKEY_USERS, and the
  // first becomes g_userHive.
  void SetUp() override {
    DialogTest::SetUp();
    lockvane::registry::UseMemoryStore(true);
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"anna", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &anna, nullptr), 0);
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"ben", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ben, nullptr), 0);
    g_userHive = anna;
  }
  void TearDown() override {
    // g_userHive is reset before its key is closed, and then the memory store is switched off.
    g_userHive = nullptr;
    RegCloseKey(anna);
    RegCloseKey(ben);
    lockvane::registry::UseMemoryStore(false);
  }
  // Reads a tip's switch from the program's settings key under one hive. A missing key, a failed
  // read or a value that is not REG_DWORD all give nullopt, which keeps 'nothing stored' apart
  // from a stored 0.
  static std::optional<DWORD> tipSwitch(HKEY hive, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, u"SOFTWARE\\Quelmar\\Lockvane4", 0, KEY_READ, &key) != 0) return std::nullopt;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == 0;
    RegCloseKey(key);
    if (!ok || type != REG_DWORD) return std::nullopt;
    return value;
  }
  lockvane::testing::TempMachine machine;
  HKEY anna = nullptr;
  HKEY ben = nullptr;
};

TEST_F(TipTest, EachTipShowsItsTextsAndOKHidesItStoringZeroOnlyWhenTheBoxIsTicked) {
  struct Case {
    TipKind kind;
    int text, textId, check, okText;
    const char16_t* name;
  };
  const Case cases[] = {
      {TipKind::Initial, IDC_INITIAL_TIP_TEXT, IDS_INITIAL_TIP, IDC_INITIAL_TIP_CHECK, IDS_OK, u"ShowInitialTip"},
      {TipKind::TemporaryUnlock, IDC_TEMP_UNLOCK_TIP_TEXT, IDS_TEMP_UNLOCK_TIP, IDC_TEMP_UNLOCK_TIP_CHECK, IDS_OK,
       u"ShowTempUnlockTip"},
      {TipKind::Removable, IDC_REMOVABLE_TIP_TEXT, IDS_REMOVABLE_TIP, IDC_REMOVABLE_TIP_CHECK, IDS_I_UNDERSTAND,
       u"ShowRemovableTip"},
  };
  for (const Case& c : cases) {
    CTipDlg tip(c.kind);
    // The template comes from the tip itself, and the window size is set before InitDialog, which
    // takes width() from it.
    FakeControls window(templateOf(tip.templateId()));
    window.windowWidth = 300;
    window.windowHeight = 112;
    tip.InitDialog(window);
    EXPECT_EQ(tip.width(), 300);
    EXPECT_EQ(window.roundEllipse, kTipCornerEllipse);
    EXPECT_EQ(window.at(c.text).text, English(c.textId));
    EXPECT_EQ(window.at(c.check).text, u"Do not show this tip next time.");
    EXPECT_EQ(window.at(IDOK).text, English(c.okText));
    EXPECT_EQ(tip.SwitchName(), std::u16string(c.name));

    // OK with the box clear: hidden, nothing stored; shown again later.
    tip.OnCommand(IDOK);
    EXPECT_FALSE(window.windowVisible);
    EXPECT_FALSE(tipSwitch(anna, c.name).has_value());
    window.windowVisible = true;
    window.at(c.check).checked = true;
    // PrepareToShow clears the box before each showing, so a tick left from an earlier showing
    // does not carry over.
    tip.PrepareToShow();
    EXPECT_FALSE(window.at(c.check).checked);  // every showing starts clear
    window.at(c.check).checked = true;
    tip.OnCommand(IDOK);
    EXPECT_FALSE(window.windowVisible);
    EXPECT_FALSE(window.ended.has_value());  // hidden, not ended
    // A tick followed by OK stores 0 under the tip's switch name in g_userHive only; the other
    // hive gets no value.
    EXPECT_EQ(tipSwitch(anna, c.name), 0u);
    EXPECT_FALSE(tipSwitch(ben, c.name).has_value());  // another user still sees it
  }
}

TEST_F(TipTest, TheRemovableTipPlaysItsAnimation) {
  CTipDlg tip(TipKind::Removable);
  FakeControls window(templateOf(IDD_REMOVABLE_TIP));
  tip.InitDialog(window);
  EXPECT_EQ(window.at(IDC_REMOVABLE_TIP_ANIMATION).animation, 181);
  EXPECT_EQ(window.windowColour, 0x00FFFFFFu);
}

class NotifyTest : public test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The window starts hidden, so the tests can see AddMessage show it.
    window = std::make_unique<FakeControls>(templateOf(IDD_NOTIFY_MESSAGE));
    window->windowVisible = false;
    popup.InitDialog(*window);
  }
  void tick(int timer, int times) {
    // Stops as soon as the dialog kills the timer, so a count larger than needed does no harm.
    for (int i = 0; i < times && window->timers.count(timer) != 0; ++i) popup.OnTimer(timer);
  }
  CNotifyMessageDlg popup;
  std::unique_ptr<FakeControls> window;
};

TEST_F(NotifyTest, AMessageFadesInBesideTheTaskbarAndPagingShowsTheRightButtons) {
  EXPECT_EQ(window->roundEllipse, 15);
  popup.AddMessage(u"first");
  EXPECT_TRUE(window->windowVisible);
  EXPECT_EQ(window->windowX, 1615);  // a 300 x 100 pop-up over a bottom taskbar at 1040
  EXPECT_EQ(window->windowY, 935);
  // A message starts a 10 ms fade-in timer and an 8000 ms timer whose tick later begins the
  // fade-out.
  EXPECT_EQ(window->timers.at(CNotifyMessageDlg::kFadeInTimer), 10u);
  EXPECT_EQ(window->timers.at(CNotifyMessageDlg::kHideTimer), 8000u);
  // With one message there is no page line and no paging button.
  EXPECT_FALSE(window->at(IDC_NOTIFY_PAGE).visible);
  EXPECT_FALSE(window->at(IDC_NOTIFY_PREVIOUS).visible);
  EXPECT_FALSE(window->at(IDC_NOTIFY_NEXT).visible);
  tick(CNotifyMessageDlg::kFadeInTimer, 200);
  EXPECT_EQ(window->alphas.back(), 252);
  EXPECT_EQ(window->timers.count(CNotifyMessageDlg::kFadeInTimer), 0u);

  // A new message shows at once as the last page, (2/2), with only Previous visible.
  popup.AddMessage(u"second");
  EXPECT_EQ(window->at(IDC_NOTIFY_TEXT).text, u"second");
  EXPECT_EQ(window->at(IDC_NOTIFY_PAGE).text, u"(2/2)");
  EXPECT_TRUE(window->at(IDC_NOTIFY_PREVIOUS).visible);
  EXPECT_FALSE(window->at(IDC_NOTIFY_NEXT).visible);
  popup.OnCommand(IDC_NOTIFY_PREVIOUS);
  EXPECT_EQ(window->at(IDC_NOTIFY_TEXT).text, u"first");
  EXPECT_EQ(window->at(IDC_NOTIFY_PAGE).text, u"(1/2)");
  EXPECT_FALSE(window->at(IDC_NOTIFY_PREVIOUS).visible);
  EXPECT_TRUE(window->at(IDC_NOTIFY_NEXT).visible);
  // Previous on the first page leaves current() at 0.
  popup.OnCommand(IDC_NOTIFY_PREVIOUS);  // already at the first
  EXPECT_EQ(popup.current(), 0);
}

TEST_F(NotifyTest, TheMouseDuringTheFadeOutMakesItOpaqueAgainAndTheFadeOutEmptiesTheQueue) {
  popup.AddMessage(u"one");
  tick(CNotifyMessageDlg::kFadeInTimer, 200);
  popup.OnTimer(CNotifyMessageDlg::kHideTimer);
  // The hide tick starts a 20 ms fade-out timer.
  EXPECT_EQ(window->timers.at(CNotifyMessageDlg::kFadeOutTimer), 20u);
  tick(CNotifyMessageDlg::kFadeOutTimer, 30);
  EXPECT_LT(popup.step(), 100);
  // Moving the mouse during the fade-out makes the window opaque, stops the fade-out and starts
  // the 8000 ms hide timer afresh.
  popup.OnMouseMove();
  EXPECT_EQ(window->alphas.back(), 255);
  EXPECT_EQ(window->timers.count(CNotifyMessageDlg::kFadeOutTimer), 0u);
  EXPECT_EQ(window->timers.at(CNotifyMessageDlg::kHideTimer), 8000u);

  popup.OnTimer(CNotifyMessageDlg::kHideTimer);
  tick(CNotifyMessageDlg::kFadeOutTimer, 200);
  // A completed fade-out hides the window, drops every queued message and leaves no timer running.
  EXPECT_FALSE(window->windowVisible);
  EXPECT_TRUE(popup.queue().empty());
  EXPECT_EQ(window->alphas.back(), 0);
  EXPECT_TRUE(window->timers.empty());
  // The next message shows as the only one.
  popup.AddMessage(u"again");
  EXPECT_EQ(popup.queue().size(), 1u);
  EXPECT_FALSE(window->at(IDC_NOTIFY_PAGE).visible);
}

TEST_F(NotifyTest, ClosingDuringTheFadeInLeavesItHiddenAndFullyTransparent) {
  popup.AddMessage(u"one");
  tick(CNotifyMessageDlg::kFadeInTimer, 10);
  // Close during the fade-in stops it, leaves alpha at 0 and empties the text.
  popup.OnCommand(IDC_NOTIFY_CLOSE);
  EXPECT_FALSE(window->windowVisible);
  EXPECT_EQ(window->alphas.back(), 0);
  EXPECT_TRUE(window->timers.empty());
  EXPECT_EQ(window->at(IDC_NOTIFY_TEXT).text, u"");
}

TEST(AboutDialog, TheTokenSourceDecidesTheBackupLinesAndTheLinkGoesToTheUsersSession) {
  RegisterMainProgramStrings();
  struct Case {
    int source;
    std::u16string line3, line4;
  };
  // Source 0 shows neither backup line, source 1 only the original-dongle line, and source 2 both
  // lines.
  const Case cases[] = {
      {0, u"", u""},
      {1, u"", u"Original Dongle :QM-ORIGINAL"},
      {2, u"Dongle backup file", u"Original Dongle :QM-ORIGINAL"},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> opened;
    CAboutDlg about([&](const std::u16string& page) { opened.push_back(page); });
    // The key info is set before InitDialog, which writes the serial and backup lines from it.
    about.SetAboutDialogKeyInfo("QM-DEVICE-1", "QM-ORIGINAL", c.source);
    FakeControls window(templateOf(IDD_ABOUT));
    about.InitDialog(window);
    EXPECT_EQ(window.caption, u"About");
    EXPECT_EQ(window.at(IDC_ABOUT_VERSION).text, u"Version: 4.2.14.909 (x64)");
    EXPECT_EQ(window.at(IDC_ABOUT_SERIAL).text, u"QM-DEVICE-1");
    EXPECT_EQ(window.at(IDC_ABOUT_SOURCE).text, c.line3);
    EXPECT_EQ(window.at(IDC_ABOUT_ORIGINAL).text, c.line4);
    EXPECT_TRUE(window.at(IDC_ABOUT_LINK).look.link);
    EXPECT_EQ(window.at(IDC_ABOUT_LINK).look.colour, 0x00FF0000u);
    // The link opens kMakerWebSite through the callback given to the constructor.
    about.OnCommand(IDC_ABOUT_LINK);
    EXPECT_EQ(opened, std::vector<std::u16string>{kMakerWebSite});
    about.OnCommand(IDOK);
    EXPECT_EQ(window.ended, IDOK);
  }
}

TEST(AboutDialog, ASerialIsCutAt63Characters) {
  RegisterMainProgramStrings();
  CAboutDlg about({});
  const std::string longSerial(80, 'S');
  // An 80-character serial shows as its first 63 characters.
  about.SetAboutDialogKeyInfo(longSerial.c_str(), "", 0);
  FakeControls window(templateOf(IDD_ABOUT));
  about.InitDialog(window);
  EXPECT_EQ(window.at(IDC_ABOUT_SERIAL).text, std::u16string(63, u'S'));
}

TEST(GetAppDialog, TheQrCodesComeAfter200MsAndTheStoreButtonsOpenTheirPagesInTheUsersSession) {
  RegisterMainProgramStrings();
  std::vector<std::u16string> opened;
  CGetLockvaneAppDlg app([&](const std::u16string& page) { opened.push_back(page); });
  FakeControls window(templateOf(IDD_GET_APP));
  app.InitDialog(window);
  EXPECT_EQ(window.caption, u"Download Lockvane Viewer");
  EXPECT_EQ(window.at(IDC_APP_TITLE_IPHONE).text, u"For iPhone/iPad");
  EXPECT_EQ(window.at(IDC_APP_STORE_WINPHONE).text, u"Download on Windows Phone Store");
  EXPECT_FALSE(window.at(IDC_APP_QR_ANDROID).visible);
  // Timer 100 is due after 200 ms; its one tick reveals the three QR pictures and kills the timer.
  EXPECT_EQ(window.timers.at(100), 200u);
  app.OnTimer(100);
  EXPECT_EQ(window.timers.count(100), 0u);
  for (int id : {IDC_APP_QR_ANDROID, IDC_APP_QR_IPHONE, IDC_APP_QR_WINPHONE}) {
    EXPECT_TRUE(window.at(id).visible);
    // Each picture is kQrFrameSide - 6 wide.
    EXPECT_EQ(window.at(id).width, kQrFrameSide - 6);
  }
  app.OnCommand(IDC_APP_STORE_ANDROID);
  app.OnCommand(IDC_APP_STORE_IPHONE);
  app.OnCommand(IDC_APP_STORE_WINPHONE);
  // Each store button opens its own page through the callback, in the order the buttons are
  // pressed.
  EXPECT_EQ(opened, (std::vector<std::u16string>{kAndroidStorePage, kIPhoneStorePage, kWindowsPhoneStorePage}));
  app.OnCommand(IDC_APP_CLOSE);
  // Close ends the dialog with IDCANCEL.
  EXPECT_EQ(window.ended, IDCANCEL);
}

}  // namespace
}  // namespace lockvane::mainapp
