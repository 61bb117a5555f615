/*
 * Drives COtpUnlockDlg through a FakeControls window the way a user would. Each test gives the
 * dialog a code source with five accepted codes, sets protection, opens the dialog, types into the
 * PIN edit and sends OK. It then checks the window's texts, message boxes, timers and end code. A
 * wrong code is counted and starts a one-second backoff timer that counts down the wait
 * PinBackoffMilliseconds gives, and OK does nothing until it runs out. With protection on,
 * reaching the limit ends the dialog; ReadPinCode and PinCodeMatches are also checked on their
 * own.
 */
#include "mainapp/dialogs/otp_unlock_dialog.h"

#include <climits>
#include <string>

#include "core/records/otp_record.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"

namespace lockvane::mainapp::test {
namespace {

// The codes of the minute steps now, -1, +1, -2, +2.
COtpUnlockDlg::CodeSource Codes(DWORD now, DWORD before, DWORD after, DWORD twoBefore, DWORD twoAfter) {
  // The lambda copies the five values, so it stays usable after Codes returns; it fills all five
  // outputs and reports success.
  return [=](DWORD* a, DWORD* b, DWORD* c, DWORD* d, DWORD* e) {
    *a = now;
    *b = before;
    *c = after;
    *d = twoBefore;
    *e = twoAfter;
    return TRUE;
  };
}

class OtpUnlockDialogTest : public DialogTest {
 protected:
  // The source and protection are set before InitDialog, which lays out the tries line. For
  // example, protect 1, failures 3 and limit 5 show 2 tries left.
  void Open(int protect, int failures, int limit) {
    dialog.SetCodeSource(Codes(654321, 12345, 111111, 222222, 7));
    dialog.SetProtection(protect, failures, limit);
    dialog.InitDialog(window);
  }
  void Try(std::u16string_view code) {
    window.Type(IDC_PIN_EDIT, code);
    dialog.OnCommand(IDOK);
  }
  // The wait after a wrong code runs out, a second at a time.
  void WaitOut() {
    // Sixty ticks cover the longest wait, since PinBackoffMilliseconds stops at 30 s. The loop
    // ends as soon as the dialog kills its backoff timer.
    for (int i = 0; i < 60 && window.timers.count(kPinBackoffTimer) != 0; ++i) dialog.OnTimer(kPinBackoffTimer);
  }

  COtpUnlockDlg dialog;
  FakeControls window{OtpUnlockDialogTemplate()};
};

TEST_F(OtpUnlockDialogTest, OpensWithItsTextsAndNoTriesLineWhenUnprotected) {
  Open(0, 0, 5);
  EXPECT_EQ(window.caption, u"Mobile Unlock PIN");
  EXPECT_EQ(window.at(IDC_PIN_LABEL).text, u"Unlock PIN :");
  EXPECT_FALSE(window.at(IDC_PIN_TRIES).visible);
  EXPECT_FALSE(window.at(IDC_PIN_SPARE1).visible);
  EXPECT_FALSE(window.at(IDC_PIN_SPARE2).visible);
  EXPECT_FALSE(window.at(IDC_HINT_BUTTON).visible);
  EXPECT_EQ(window.at(IDC_PIN_EDIT).limit, 32);
  EXPECT_EQ(window.focus, IDC_PIN_EDIT);
  EXPECT_EQ(window.timers.at(kForegroundTimer), 300u);
}

TEST_F(OtpUnlockDialogTest, AcceptedCodesOfTheFiveMinuteSteps) {
  // Leading blanks and a '+' are skipped and trailing letters are ignored. 4294979641 is 2^32 +
  // 12345 and -4294954951 is -(2^32 - 12345), so both would land on the accepted 12345 if reading
  // wrapped; both must be refused.
  const struct {
    const char16_t* typed;
    bool accepted;
  } cases[] = {
      {u"654321", true},  {u"012345", true},   {u"12345", true},  {u"  +12345", true}, {u"12345xyz", true},
      {u"111111", true},  {u"222222", true},   {u"000007", true}, {u"7", true},        {u"0012345", true},
      {u"-12345", false}, {u"123456", false},  {u"x12345", false}, {u"99999999999", false},
      {u"4294979641", false}, {u"-4294954951", false},
  };
  for (const auto& c : cases) {
    // A fresh dialog and window for each case, so an earlier wrong code's count and wait cannot
    // block the next try.
    COtpUnlockDlg one;
    FakeControls w{OtpUnlockDialogTemplate()};
    one.SetCodeSource(Codes(654321, 12345, 111111, 222222, 7));
    one.InitDialog(w);
    w.Type(IDC_PIN_EDIT, c.typed);
    one.OnCommand(IDOK);
    EXPECT_EQ(one.success() == 1, c.accepted) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
    EXPECT_EQ(w.ended.has_value(), c.accepted);
    // The edit is emptied after OK whether the code was accepted or not.
    EXPECT_EQ(w.at(IDC_PIN_EDIT).text, u"");
  }
}

TEST_F(OtpUnlockDialogTest, WithoutARecordNoTypedNumberMatches) {
  // The source reports FALSE and fills every slot with OTP_NO_CODE. None of the three texts below
  // becomes a matching code, yet each one still counts as a failure.
  dialog.SetCodeSource([](DWORD* a, DWORD* b, DWORD* c, DWORD* d, DWORD* e) {
    *a = *b = *c = *d = *e = OTP_NO_CODE;
    return FALSE;
  });
  dialog.InitDialog(window);
  for (const char16_t* typed : {u"-1", u"4294967295", u"0"}) {
    Try(typed);
    // The wait after each failure must run out, or the next OK would be ignored.
    WaitOut();
  }
  EXPECT_EQ(dialog.success(), 0);
  EXPECT_FALSE(window.ended.has_value());
  EXPECT_EQ(dialog.failureCount(), 3);
}

TEST_F(OtpUnlockDialogTest, ProtectedTriesCountDownAndTheLimitEndsTheDialog) {
  // Three earlier failures against a limit of five leave 2 tries. One wrong code leaves 1, and the
  // next brings the count to 5 and ends the dialog.
  Open(1, 3, 5);
  EXPECT_TRUE(window.at(IDC_PIN_TRIES).visible);
  EXPECT_EQ(window.at(IDC_PIN_TRIES).text, u"(Available retry times: 2)");

  Try(u"000000");
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Unlock PIN verification failed.");
  EXPECT_EQ(window.boxes[0].caption, u"");
  EXPECT_EQ(window.boxes[0].type, MB_ICONWARNING);
  EXPECT_EQ(window.at(IDC_PIN_TRIES).text, u"(Available retry times: 1)");
  EXPECT_EQ(window.at(IDC_PIN_EDIT).text, u"");
  EXPECT_FALSE(window.ended.has_value());
  WaitOut();

  Try(u"000001");
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[1].text, u"Unlock PIN errors have been exceeded limitation. Please sign out or reboot.");
  EXPECT_EQ(window.boxes[1].type, MB_ICONERROR);
  // The dialog ends with IDOK even after failing, so only success() tells the caller the outcome.
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(dialog.success(), 0);
  EXPECT_EQ(dialog.failureCount(), 5);
}

TEST_F(OtpUnlockDialogTest, UnprotectedWrongCodesAreCountedButNeverEndTheDialog) {
  Open(0, 0, 5);
  for (int i = 0; i < 8; ++i) {
    Try(u"999999");
    WaitOut();
  }
  EXPECT_FALSE(window.ended.has_value());
  EXPECT_EQ(dialog.failureCount(), 8);
  EXPECT_FALSE(window.at(IDC_PIN_TRIES).visible);
}

TEST_F(OtpUnlockDialogTest, AnEmptyCodeIsRefusedWithoutCountingOrWaiting) {
  Open(1, 0, 5);
  // An empty edit gets its own message with no caption, and it neither counts nor starts a wait.
  Try(u"");
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Incorrect password!");
  EXPECT_EQ(window.boxes[0].caption, u"");
  EXPECT_EQ(window.boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(dialog.failureCount(), 0);
  EXPECT_EQ(window.timers.count(kPinBackoffTimer), 0u);
  EXPECT_TRUE(window.at(IDOK).enabled);
}

TEST_F(OtpUnlockDialogTest, AfterAWrongCodeTheNextTryWaits) {
  Open(0, 0, 5);
  Try(u"999999");
  // The backoff timer ticks every 1000 ms, and each tick takes one second off the wait shown on
  // IDC_PIN_WAIT.
  EXPECT_EQ(window.timers.at(kPinBackoffTimer), 1000u);
  EXPECT_FALSE(window.at(IDOK).enabled);
  EXPECT_FALSE(window.at(IDC_PIN_EDIT).enabled);
  // Enter while waiting does nothing, not even with the right code typed.
  window.at(IDC_PIN_EDIT).text = u"654321";
  dialog.OnCommand(IDOK);
  EXPECT_FALSE(window.ended.has_value());
  EXPECT_EQ(dialog.failureCount(), 1);

  WaitOut();
  EXPECT_TRUE(window.at(IDOK).enabled);
  EXPECT_TRUE(window.at(IDC_PIN_EDIT).enabled);
  EXPECT_EQ(window.timers.count(kPinBackoffTimer), 0u);
  EXPECT_EQ(window.focus, IDC_PIN_EDIT);
  Try(u"999999");
  // The second failure waits PinBackoffMilliseconds(2) = 2000 ms, so the countdown starts at 2.
  EXPECT_EQ(window.at(IDC_PIN_WAIT).text, u"Wrong unlock PIN. Try again in 2 s.");
}

// While the field waits, the line under it says why and counts down the
// seconds, in the tries' place; then the tries are back. The field and OK
// greyed with nothing said.
TEST_F(OtpUnlockDialogTest, WhileItWaitsTheLineUnderTheFieldSaysWhyAndCountsTheSecondsDown) {
  for (int protect : {0, 1}) {
    SCOPED_TRACE(protect != 0 ? "protected" : "unprotected");
    COtpUnlockDlg prompt;
    FakeControls w{OtpUnlockDialogTemplate()};
    prompt.SetCodeSource(Codes(654321, 12345, 111111, 222222, 7));
    prompt.SetProtection(protect, 0, 9);
    prompt.InitDialog(w);
    EXPECT_FALSE(w.at(IDC_PIN_WAIT).visible);
    for (int failures = 1; failures <= 4; ++failures) {
      w.Type(IDC_PIN_EDIT, u"999999");
      prompt.OnCommand(IDOK);
      // Failures 1 to 4 give waits of 1, 2, 4 and 8 seconds, each counted down one tick at a time.
      const int seconds = static_cast<int>(PinBackoffMilliseconds(failures) / 1000);
      for (int left = seconds; left > 0; --left) {
        EXPECT_TRUE(w.at(IDC_PIN_WAIT).visible);
        EXPECT_EQ(w.at(IDC_PIN_WAIT).text, u"Wrong unlock PIN. Try again in " + lockvane::text::Utf8ToUtf16(std::to_string(left)) + u" s.");
        EXPECT_FALSE(w.at(IDC_PIN_TRIES).visible);
        EXPECT_FALSE(w.at(IDOK).enabled);
        EXPECT_EQ(w.timers.at(kPinBackoffTimer), 1000u);
        prompt.OnTimer(kPinBackoffTimer);
      }
      EXPECT_FALSE(w.at(IDC_PIN_WAIT).visible);
      // The tries line comes back only when protection is on.
      EXPECT_EQ(w.at(IDC_PIN_TRIES).visible, protect != 0);
      EXPECT_TRUE(w.at(IDOK).enabled);
      EXPECT_TRUE(w.at(IDC_PIN_EDIT).enabled);
      EXPECT_EQ(w.timers.count(kPinBackoffTimer), 0u);
    }
  }
}

// The wait is 1000 ms doubled per further failure, stopped at 30000 ms. Five failures give 16000
// ms; six would give 32000 ms and are held at 30000. Zero failures mean no wait, and 40 does not
// overflow.
TEST(PinBackoff, DoublesFromOneSecondUpToThirty) {
  const struct {
    int failures;
    unsigned milliseconds;
  } cases[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {5, 16000}, {6, 30000}, {40, 30000}};
  for (const auto& c : cases) EXPECT_EQ(PinBackoffMilliseconds(c.failures), c.milliseconds) << c.failures;
}

TEST_F(OtpUnlockDialogTest, CancelAfterAWrongCodeKeepsTheCount) {
  Open(1, 0, 5);
  Try(u"999999");
  // Cancel ends the dialog at once during the wait, and the failure stays counted for the caller
  // to read.
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(window.ended, IDCANCEL);
  EXPECT_EQ(dialog.success(), 0);
  EXPECT_EQ(dialog.failureCount(), 1);
}

TEST(PinCode, ACodeReadsAsADecimalNumberAndEveryAcceptedOneMatches) {
  const struct {
    const char16_t* text;
    bool read;
    DWORD value;
  } cases[] = {{u"000000", true, 0},          {u"012345", true, 12345},   {u"12345", true, 12345},
               {u"999999", true, 999999},     {u" \t12345", true, 12345}, {u"+12345", true, 12345},
               {u"12345x", true, 12345},      {u"12 345", true, 12},      {u"", true, 0},
               {u"abc", true, 0},             {u"-0", true, 0},           {u"-12345", false, 0},
               {u"1000000", false, 0},        {u"4294967295", false, 0},  {u"99999999999999999999", false, 0},
               {u"\uff11\uff12\uff13\uff14\uff15\uff16", true, 0}};
  // ReadPinCode skips blanks and a sign, then reads decimal digits up to the first other
  // character: '12 345' reads 12, and text with no ASCII digits reads 0. It returns false for
  // negative numbers and for values above 999999.
  for (const auto& c : cases) {
    // 77 is preset, so a read that left the value untouched would show up in the cases that expect
    // 0.
    DWORD value = 77;
    EXPECT_EQ(ReadPinCode(c.text, &value), c.read) << std::u16string(c.text).size();
    if (c.read) {
      EXPECT_EQ(value, c.value);
    }
  }
  // PinCodeMatches compares against the five codes. Any of them matches, OTP_NO_CODE included,
  // while 0, 999999 and values one below a code do not.
  const DWORD accepted[5] = {654321, 12345, 111111, 222222, OTP_NO_CODE};
  for (DWORD code : accepted) EXPECT_TRUE(PinCodeMatches(code, accepted));
  for (DWORD code : {DWORD{0}, DWORD{654320}, DWORD{12344}, DWORD{999999}}) EXPECT_FALSE(PinCodeMatches(code, accepted));
}

}  // namespace
}  // namespace lockvane::mainapp::test
