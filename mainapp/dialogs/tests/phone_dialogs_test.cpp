/*
 * Tests three dialogs over FakeControls windows. The binding dialog checks a six-digit code, gets
 * a record text from an injected builder and shows it as a QR picture. The phone-unlock settings
 * dialog turns its enable box, limit box and slider into enable(), protect() and retryLimit(). The
 * relock reminder counts down 300 seconds and reports whether to lock. Settings are read from
 * globals set before InitDialog, and the fixture restores g_pcSettings after each test.
 */
#include "mainapp/dialogs/phone_dialogs.h"

#include "core/records/pc_settings.h"
#include "mainapp/dialogs/templates/phone_dialogs.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/shell/shell_ids.h"

namespace lockvane::mainapp::test {
namespace {

class PhoneDialogsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // This copy is put back in TearDown, so changes a test makes to g_pcSettings do not reach the
    // next test.
    saved = g_pcSettings;
  }
  void TearDown() override { g_pcSettings = saved; }
  PcSettings saved{};
};

// ---- binding

class ExportKeyTest : public PhoneDialogsTest {
 protected:
  void Open() {
    // The first callback records each message the dialog posts. The second receives the typed
    // code, logs it, fills the record text and returns buildResult.
    dialog = std::make_unique<CExportKeyDlg>(
        [this](UINT m) { posted.push_back(m); },
        [this](const TokenInfo&, const char* code, std::string* text) {
          codes.push_back(code);
          *text = recordText;
          return buildResult;
        });
    dialog->SetToken(&token);
    dialog->InitDialog(window);
  }
  void Generate(std::u16string_view code) {
    window.Type(IDC_EXPORT_CODE, code);
    dialog->OnCommand(IDC_EXPORT_GENERATE);
  }

  TokenInfo token{};
  FakeControls window{ExportKeyDialogTemplate()};
  std::unique_ptr<CExportKeyDlg> dialog;
  std::vector<UINT> posted;
  std::vector<std::string> codes;
  std::string recordText = std::string(64, 'Q') + "\n" + std::string(24, 'R') + "\n";
  int buildResult = 0;
};

TEST_F(ExportKeyTest, OpensWithTheCodeFocusedTheQrHiddenAndCompleteDisabled) {
  Open();
  EXPECT_EQ(window.caption, u"Bind to Lockvane Viewer");
  EXPECT_EQ(window.at(IDC_EXPORT_CODE_LABEL).look.colour, 0xB45A32u);
  EXPECT_TRUE(window.at(IDC_EXPORT_DOWNLOAD).look.link);
  EXPECT_TRUE(window.at(IDC_EXPORT_DOWNLOAD).look.underline);
  EXPECT_EQ(window.at(IDC_EXPORT_DOWNLOAD).look.colour, 0xF00000u);
  EXPECT_EQ(window.at(IDC_EXPORT_QR_LABEL).look.colour, 0x505050u);
  EXPECT_TRUE(window.at(IDC_EXPORT_ENABLE).checked);
  EXPECT_FALSE(window.at(IDC_EXPORT_QR_PICTURE).visible);
  EXPECT_FALSE(window.at(IDC_EXPORT_COMPLETE).enabled);
  EXPECT_EQ(window.at(IDC_EXPORT_CODE).limit, 6);
  EXPECT_EQ(window.focus, IDC_EXPORT_CODE);
  // Enter does nothing; the link asks the main window for the app's page.
  dialog->OnCommand(IDOK);
  EXPECT_FALSE(window.ended.has_value());
  dialog->OnCommand(IDC_EXPORT_DOWNLOAD);
  EXPECT_EQ(posted, std::vector<UINT>{lockvane::shell::WM_OPEN_GET_APP});
}

TEST_F(ExportKeyTest, OnlySixDigitsMakeACode) {
  Open();
  // Too few digits, no digits and a letter among six characters are all refused. Each refusal
  // empties the edit and never reaches the builder.
  for (const char16_t* bad : {u"12345", u"", u"12a456"}) {
    window.boxes.clear();
    Generate(bad);
    ASSERT_EQ(window.boxes.size(), 1u) << std::u16string(bad).size();
    EXPECT_EQ(window.boxes[0].text, u"Incorrect input! The format of binding code is a six digits number.");
    EXPECT_EQ(window.boxes[0].caption, u"");
    EXPECT_EQ(window.boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(window.at(IDC_EXPORT_CODE).text, u"");
  }
  EXPECT_TRUE(codes.empty());
  EXPECT_FALSE(window.at(IDC_EXPORT_COMPLETE).enabled);
}

TEST_F(ExportKeyTest, GenerateShowsTheRecordAsAQrCodeCentredInItsFrame) {
  Open();
  Generate(u"012345");
  EXPECT_EQ(codes, std::vector<std::string>{"012345"});
  // The payload is '$' followed by the built text.
  EXPECT_EQ(dialog->payload(), "$" + recordText);
  const FakeControl& picture = window.at(IDC_EXPORT_QR_PICTURE);
  const FakeControl& frame = window.at(IDC_EXPORT_QR_FRAME);
  EXPECT_TRUE(picture.visible);
  ASSERT_FALSE(picture.picture.empty());
  EXPECT_EQ(picture.picture[0], 'B');
  // The picture is inset 10 units from every side of its frame.
  EXPECT_EQ(picture.width, frame.width - 20);
  EXPECT_EQ(picture.height, frame.height - 20);
  EXPECT_EQ(picture.x, frame.x + 10);
  EXPECT_EQ(picture.y, frame.y + 10);
  EXPECT_TRUE(window.at(IDC_EXPORT_COMPLETE).enabled);
}

TEST_F(ExportKeyTest, WithoutARecordTheCodeHoldsOnlyTheMark) {
  // A builder result of -1 leaves the payload as just '$', yet the picture still shows and
  // Complete is enabled.
  buildResult = -1;
  Open();
  Generate(u"999999");
  EXPECT_EQ(dialog->payload(), "$");
  EXPECT_TRUE(window.at(IDC_EXPORT_QR_PICTURE).visible);
  EXPECT_TRUE(window.at(IDC_EXPORT_COMPLETE).enabled);
}

TEST_F(ExportKeyTest, CompleteBindingReportsTheEnableBox) {
  for (bool enable : {true, false}) {
    FakeControls w{ExportKeyDialogTemplate()};
    CExportKeyDlg d({}, [](const TokenInfo&, const char*, std::string* t) {
      *t = "x";
      return 0;
    });
    d.InitDialog(w);
    w.Type(IDC_EXPORT_CODE, u"123456");
    d.OnCommand(IDC_EXPORT_GENERATE);
    // The enable box is ticked or cleared after the code is generated and is read when Complete is
    // pressed.
    w.SetCheck(IDC_EXPORT_ENABLE, enable);
    d.OnCommand(IDC_EXPORT_COMPLETE);
    EXPECT_EQ(w.ended, IDOK);
    EXPECT_EQ(d.enableFlag(), enable ? 1 : 0);
  }
}

// ---- phone unlock settings

class EnableOtpTest : public PhoneDialogsTest {
 protected:
  void Open(DWORD flags, WORD limit) {
    g_settingsFlags = flags;
    g_otpRetryLimit = limit;
    dialog = std::make_unique<CEnableOtpUnlockDlg>();
    dialog->InitDialog(window);
  }
  void Click(int id) {
    // Toggling the check before sending the command mirrors a real click, so the handler sees the
    // box's new state.
    window.SetCheck(id, !window.GetCheck(id));
    dialog->OnCommand(id);
  }
  FakeControls window{EnableOtpDialogTemplate()};
  std::unique_ptr<CEnableOtpUnlockDlg> dialog;
};

TEST_F(EnableOtpTest, OffOpensBothUncheckedAndEnablingOffersOnlyTheLimitBox) {
  Open(0, 5);
  EXPECT_EQ(window.caption, u"Mobile Unlock PIN");
  EXPECT_FALSE(window.at(IDC_OTP_ENABLE).checked);
  EXPECT_FALSE(window.at(IDC_OTP_LIMIT).checked);
  EXPECT_FALSE(window.at(IDC_OTP_LIMIT).enabled);
  EXPECT_FALSE(window.at(IDC_OTP_SLIDER).enabled);
  EXPECT_EQ(window.at(IDC_OTP_LIMIT).text, u"Available retry times: 5");
  Click(IDC_OTP_ENABLE);
  // The slider stays disabled until the limit box is ticked too.
  EXPECT_TRUE(window.at(IDC_OTP_LIMIT).enabled);
  EXPECT_FALSE(window.at(IDC_OTP_SLIDER).enabled);
  dialog->OnCommand(IDOK);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(dialog->enable(), 1);
  EXPECT_EQ(dialog->protect(), 0);
}

TEST_F(EnableOtpTest, TheLimitStaysBetweenThreeAndTenAndFollowsTheSlider) {
  Open(QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT, 5);
  EXPECT_TRUE(window.at(IDC_OTP_SLIDER).enabled);
  EXPECT_EQ(dialog->protect(), 1);
  EXPECT_EQ(dialog->retryLimit(), 5);
  // Slider positions are held to 3 through 10: 1 gives 3 and 99 gives 10, and the limit label
  // follows.
  window.Slide(*dialog, IDC_OTP_SLIDER, 1);
  EXPECT_EQ(dialog->retryLimit(), 3);
  window.Slide(*dialog, IDC_OTP_SLIDER, 99);
  EXPECT_EQ(dialog->retryLimit(), 10);
  EXPECT_EQ(window.at(IDC_OTP_LIMIT).text, u"Available retry times: 10");
  // Unticking the limit: no protection.
  Click(IDC_OTP_LIMIT);
  EXPECT_EQ(dialog->protect(), 0);
  EXPECT_FALSE(window.at(IDC_OTP_SLIDER).enabled);
}

TEST_F(EnableOtpTest, SwitchingOffKeepsTheLimitTickedButDisabled) {
  Open(QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT, 7);
  Click(IDC_OTP_ENABLE);
  EXPECT_EQ(dialog->enable(), 0);
  EXPECT_TRUE(window.at(IDC_OTP_LIMIT).checked);
  EXPECT_FALSE(window.at(IDC_OTP_LIMIT).enabled);
  // protect() reports the limit box on its own, so it stays 1 with the feature switched off, and
  // the limit is kept.
  EXPECT_EQ(dialog->protect(), 1);
  EXPECT_EQ(dialog->retryLimit(), 7);
}

// ---- relock reminder

class ReminderTest : public PhoneDialogsTest {
 protected:
  void Open(WORD minutes) {
    g_relockMinutes = minutes;
    dialog.InitDialog(window);
  }
  CContactlessUnlockNotify dialog;
  FakeControls window{LockReminderDialogTemplate()};
};

TEST_F(ReminderTest, CountsDownOnItsLockButtonAndLocksAtZeroWithoutAClick) {
  // The countdown starts at 300, and each tick of the 1000 ms timer takes one off.
  Open(60);
  EXPECT_EQ(window.caption, u"Lock Reminding");
  EXPECT_EQ(window.at(IDC_REMINDER_INTERVAL).text, u"Remind me after 60 minutes.");
  EXPECT_EQ(window.at(IDC_REMINDER_LOCK).text, u"Lock Immediately (300)");
  EXPECT_EQ(window.timers.at(kForegroundTimer), 300u);
  EXPECT_EQ(window.timers.at(kReminderCountdownTimer), 1000u);
  dialog.OnTimer(kReminderCountdownTimer);
  EXPECT_EQ(window.at(IDC_REMINDER_LOCK).text, u"Lock Immediately (299)");
  // Enter and Esc leave it open.
  dialog.OnCommand(IDOK);
  dialog.OnCommand(IDCANCEL);
  EXPECT_FALSE(window.ended.has_value());
  for (int i = 0; i < 299; ++i) dialog.OnTimer(kReminderCountdownTimer);
  EXPECT_EQ(window.at(IDC_REMINDER_LOCK).text, u"Lock Immediately (0)");
  EXPECT_FALSE(window.ended.has_value());
  // Reaching 0 only shows it; the tick after that, the 301st, ends with IDCANCEL and lock() set to
  // 1. Callers therefore read lock() rather than the end code.
  dialog.OnTimer(kReminderCountdownTimer);
  EXPECT_EQ(window.ended, IDCANCEL);
  EXPECT_EQ(dialog.lock(), 1);
}

TEST_F(ReminderTest, ContinueRemindsAgainAfterTheSlidersMinutesAndLockNowLocks) {
  Open(60);
  window.Slide(dialog, IDC_REMINDER_SLIDER, 10);
  EXPECT_EQ(window.at(IDC_REMINDER_INTERVAL).text, u"Remind me after 10 minutes.");
  dialog.OnCommand(IDC_REMINDER_CONTINUE);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(dialog.lock(), 0);
  // minutes() hands the slider's value to the caller, while g_relockMinutes keeps its old value.
  EXPECT_EQ(dialog.minutes(), 10);
  EXPECT_EQ(g_relockMinutes, 60);  // nothing stored

  CContactlessUnlockNotify now;
  FakeControls w{LockReminderDialogTemplate()};
  now.InitDialog(w);
  now.OnCommand(IDC_REMINDER_LOCK);
  EXPECT_EQ(w.ended, IDCANCEL);
  EXPECT_EQ(now.lock(), 1);
}

}  // namespace
}  // namespace lockvane::mainapp::test
