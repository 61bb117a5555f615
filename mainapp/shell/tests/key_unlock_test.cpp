// Key detection, the plug-in password loop and the phone-code rules, with
// scripted prompts.
#include <algorithm>

#include "core/state/lock_state.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

// Fixture for key tests: helpers that plug and pull drive K, and build an OK answer with a typed
// password, so each test can script the prompts.
class KeyUnlockTest : public ShellFixture {
 protected:
  // keyPresent is set before the arrival message so the detection it triggers finds the key; the
  // mask 1 << ('K' - 'A') is 1 << 10, which names only K.
  void plugKey() {
    keyPresent = true;
    volumes.drives['K'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
    impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 1 << ('K' - 'A'));
  }
  // Mirrors plugKey: the key and drive K are gone before the removal-complete message for K's bit
  // arrives, so detection sees the key missing.
  void pullKey() {
    keyPresent = false;
    volumes.drives.erase('K');
    impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 1 << ('K' - 'A'));
  }
  // An IDOK result carrying the password, queued into a password dialog's script so that dialog
  // answers with this text.
  static DialogResult typed(const char* text) {
    DialogResult result;
    result.result = IDOK;
    result.password.assign(text);
    return result;
  }
};

// With no settings flags no password is asked, so arrival goes straight to LOCK_STATE_UNLOCKED.
TEST_F(KeyUnlockTest, WithoutAPasswordSettingTheKeyUnlocksAndPullingItLocks) {
  g_settingsFlags = 0;
  plugKey();
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
  // The automount timer starts together with the unlock.
  EXPECT_TRUE(timers.isRunning(TIMER_AUTOMOUNT));
  // Pulling another drive changes nothing; pulling the key locks.
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 1 << ('D' - 'A'));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
  // Removal of K's own bit, with the key absent, drops the state to LOCK_STATE_LOCKED.
  pullKey();
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

// The mask holds bits 4 (E), 10 (K) and 11 (L). E is a CD-ROM and is passed over, K is the first
// removable letter, so exactly one volume scan runs and L causes no second one.
TEST_F(KeyUnlockTest, ArrivalReactsToTheFirstRemovableOrFixedLetterOnly) {
  g_settingsFlags = 0;
  keyPresent = true;
  volumes.drives['E'] = FakeDrive{5 /* CD-ROM */, 2, false};
  volumes.drives['K'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
  volumes.drives['L'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
  // Scans are counted relative to the fixture's own earlier ones.
  const int before = volumes.scans;
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (1 << 4) | (1 << 10) | (1 << 11));
  EXPECT_EQ(volumes.scans - before, 1);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
}

// With a token password required, the first answer "wrong" fails, the Retry answer reopens the
// prompt, and "right" unlocks.
TEST_F(KeyUnlockTest, WrongPasswordRetryThenRightPasswordUnlocks) {
  g_settingsFlags = QM_SETTING_REQUIRE_TOKEN_PASS;
  // sizeof(u"pet") is 8 bytes: three UTF-16 units and the terminator, so the hint is stored
  // terminated.
  std::memcpy(key.hint, u"pet", sizeof(u"pet"));
  dialogs.script(DialogKind::PluginPassword, typed("wrong"));
  dialogs.script(DialogKind::PluginPassword, typed("right"));
  prompter.answers = {IDRETRY};
  plugKey();
  // The prompt runs after plugKey returns, so right after the plug the state is only KEY_PRESENT;
  // pumpUntil drives the loop until the unlock.
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_KEY_PRESENT);
  ASSERT_TRUE(pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_UNLOCKED; }));
  EXPECT_EQ(dialogs.openedCount(DialogKind::PluginPassword), 2);
  // The dialog's request carries the token's hint, here "pet".
  EXPECT_EQ(u8(dialogs.lastRequest[DialogKind::PluginPassword]), "pet");
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  // The single retry question: error icon with Retry and Cancel buttons.
  EXPECT_EQ(asked[0].text, "Verification failed.");
  EXPECT_EQ(asked[0].type, MB_ICONERROR | MB_RETRYCANCEL);
  // After the loop ends with the unlock, failureCount reads -1.
  EXPECT_EQ(impl().m_passwordRequest.failureCount, -1);
}

// The token's boxes are found once the password unlocked it, as when the
// key alone unlocks: before, the refresh knew no token and listed none.
TEST_F(KeyUnlockTest, TheRightPluginPasswordListsTheTokensBoxes) {
  g_settingsFlags = QM_SETTING_REQUIRE_TOKEN_PASS;
  volumes.drives['C'] = FakeDrive{};
  volumes.files.insert("C:\\$QMLV\\" + std::string(40, '1') + ".vd");
  dialogs.script(DialogKind::PluginPassword, typed("right"));
  plugKey();
  ASSERT_TRUE(pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_UNLOCKED; }));
  // One more pump lets the refresh that follows the unlock run.
  pump();
  const std::vector<ListItem>& items = impl().m_listItems;
  // A line with itemIndex 2 ('C' - 'A') means the box on C was listed; the message prints the line
  // count on failure.
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const ListItem& item) { return item.itemIndex == 'C' - 'A'; }))
      << items.size() << " lines";
}

// Cancel on the retry question ends the password loop: failureCount goes to -1, the state stays
// KEY_PRESENT (1), and only one password dialog ever opened.
TEST_F(KeyUnlockTest, CancelOnTheRetryQuestionKeepsStateOneAndNoNewPrompt) {
  g_settingsFlags = QM_SETTING_REQUIRE_TOKEN_PASS | QM_SETTING_OTP_UNLOCK_ENABLE;
  dialogs.script(DialogKind::PluginPassword, typed("wrong"));
  prompter.answers = {IDCANCEL};
  plugKey();
  ASSERT_TRUE(pumpUntil([&] { return impl().m_passwordRequest.failureCount == -1; }));
  pump();
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_KEY_PRESENT);
  EXPECT_EQ(dialogs.openedCount(DialogKind::PluginPassword), 1);
  // Plugging again in state 1 asks nothing; the tray click offers the phone unlock.
  plugKey();
  pump();
  // Still one password dialog: the second plug in state 1 did not open another.
  EXPECT_EQ(dialogs.openedCount(DialogKind::PluginPassword), 1);
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  // The phone-unlock prompt opens because the OTP unlock flag is set.
  ASSERT_TRUE(pumpUntil([&] { return dialogs.openedCount(DialogKind::PhoneUnlock) == 1; }));
}

// The held password dialog stays open while the key is pulled. The pull locks; when the held
// session ends, its answer is not applied and the state stays LOCKED.
TEST_F(KeyUnlockTest, ALateAnswerAfterThePullIsIgnored) {
  g_settingsFlags = QM_SETTING_REQUIRE_TOKEN_PASS;
  dialogs.hold.insert(DialogKind::PluginPassword);
  plugKey();
  ASSERT_TRUE(dialogs.waitOpen(DialogKind::PluginPassword));
  pullKey();  // closes every dialog
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  ASSERT_TRUE(pumpUntil([&] { return !impl().SessionOpen(DialogKind::PluginPassword); }));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

// Both provisional and phone states come back from DetectKey unchanged with no key present. A
// resume from sleep then runs the lock to completion without calling the exit handler.
TEST_F(KeyUnlockTest, ProvisionalAndPhoneUnlocksSurviveTheKeysAbsenceButNotASleep) {
  for (int state : {LOCK_STATE_PROVISIONAL, LOCK_STATE_PHONE}) {
    impl().m_lockState = state;
    keyPresent = false;
    impl().m_lockState = impl().DetectKey();
    EXPECT_EQ(impl().m_lockState.load(), state);
  }
  bool exited = false;
  m_shell->SetExitHandler([&] { exited = true; });
  impl().HandleMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  // Waits for the lock's work to finish before the state is read.
  ASSERT_TRUE(pumpUntil([&] { return !impl().m_lockRunning.load(); }));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  EXPECT_FALSE(exited);
}

// Plugging the key while provisional replaces the backup token with the key's own, taking its
// source and drive letter K.
TEST_F(KeyUnlockTest, PluggingTheKeyInProvisionalStateTakesTheKeysToken) {
  g_settingsFlags = 0;
  impl().m_lockState = LOCK_STATE_PROVISIONAL;
  impl().m_token.source = TOKEN_SOURCE_BACKUP;
  plugKey();
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
  EXPECT_EQ(impl().m_token.source, static_cast<DWORD>(TOKEN_SOURCE_KEY));
  EXPECT_EQ(impl().m_token.driveLetter, 'K');
}

// Phone codes with a limit of 3 and the protect flag. Each failed(n) answer reports n failures in
// all; the protected prompt is opened with protect 1.
TEST_F(KeyUnlockTest, PhoneCodesCountAgainstTheLimitAndBackOff) {
  g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT;
  g_otpRetryLimit = 3;
  impl().m_lockState = LOCK_STATE_LOCKED;
  // A result whose value is the failure count the prompt reports back.
  auto failed = [](int count) {
    DialogResult result;
    result.value = count;
    return result;
  };
  dialogs.script(DialogKind::PhoneUnlock, failed(2));
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  ASSERT_TRUE(pumpUntil([&] { return impl().m_phoneFailures == 2; }));
  EXPECT_EQ(dialogs.lastProtect[DialogKind::PhoneUnlock], 1);

  // Backing off: a click right after the failures opens nothing, and says
  // how long the pause still lasts, in whole seconds rounded up.
  EXPECT_EQ(PhoneCodeBackoffMs(2), 4000u);
  // clock.tick adds up: at 0 ms waited, 4000 ms remain and the text says 4 seconds; after 2500 ms,
  // 1500 remain, rounded up to 2 seconds. The click opens nothing and raises one warning.
  for (const auto& [waited, told] : {std::pair<int, const char*>{0, "Please wait 4 seconds before you try another unlock PIN."},
                                     {2500, "Please wait 2 seconds before you try another unlock PIN."}}) {
    clock.tick += waited;
    prompter.asked.clear();
    impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
    pump();
    EXPECT_EQ(dialogs.openedCount(DialogKind::PhoneUnlock), 1);
    const auto asked = prompter.questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, told);
    EXPECT_EQ(asked[0].type, static_cast<unsigned>(MB_ICONWARNING));
  }
  // Adds the last 1500 ms, so the pause has just run out.
  clock.tick += PhoneCodeBackoffMs(2) - 2500;

  dialogs.script(DialogKind::PhoneUnlock, failed(3));
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  ASSERT_TRUE(pumpUntil([&] { return impl().m_phoneFailures == 3; }));
  // The second prompt was opened with the count so far, 2, and reported 3.
  EXPECT_EQ(dialogs.lastFailureCount[DialogKind::PhoneUnlock], 2);
  // One hour forward, past any pause, so only the limit can block the next click.
  clock.tick += 3600000;

  // At the limit none opens.
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  pump();
  // With 3 failures at a limit of 3 the opened count stays 2.
  EXPECT_EQ(dialogs.openedCount(DialogKind::PhoneUnlock), 2);

  // A prompt still open when the limit is reached is ended, its answer dropped.
  impl().m_phoneFailures = 0;
  dialogs.hold.insert(DialogKind::PhoneUnlock);
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  ASSERT_TRUE(dialogs.waitOpen(DialogKind::PhoneUnlock));
  impl().m_phoneFailures = 3;
  impl().HandleMessage(WM_TRAY_ICON_NOTIFY, 0, WM_LBUTTONUP);
  ASSERT_FALSE(dialogs.endCalls.empty());
  EXPECT_EQ(dialogs.endCalls.back(), DialogKind::PhoneUnlock);
  ASSERT_TRUE(pumpUntil([&] { return !impl().SessionOpen(DialogKind::PhoneUnlock); }));
  EXPECT_EQ(impl().m_phoneFailures, 3);
}

// The console's phone-unlock code follows the same limit, count and pause rules as the tray click.
TEST_F(KeyUnlockTest, ConsoleCodeSixteenKeepsTheLimitTheCountAndThePause) {
  g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT;
  g_otpRetryLimit = 3;
  impl().m_lockState = LOCK_STATE_LOCKED;
  auto failed = [](int count) {
    DialogResult result;
    result.value = count;
    return result;
  };
  // At the limit code 16 opens nothing, as the tray does not.
  impl().m_phoneFailures = 3;
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  pump();
  EXPECT_EQ(dialogs.openedCount(DialogKind::PhoneUnlock), 0);

  // Below it the prompt is the protected one, counting on from ours.
  impl().m_phoneFailures = 1;
  dialogs.script(DialogKind::PhoneUnlock, failed(2));
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  // The prompt started from our count of 1 and reported 2.
  ASSERT_TRUE(pumpUntil([&] { return impl().m_phoneFailures == 2; }));
  EXPECT_EQ(dialogs.lastProtect[DialogKind::PhoneUnlock], 1);
  EXPECT_EQ(dialogs.lastFailureCount[DialogKind::PhoneUnlock], 1);
  // The pause holds for code 16 too.
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  pump();
  EXPECT_EQ(dialogs.openedCount(DialogKind::PhoneUnlock), 1);

  // Without the limit a prompt counts from 0: its failures add to ours and
  // never clear them.
  g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE;
  clock.tick += PhoneCodeBackoffMs(2);
  dialogs.script(DialogKind::PhoneUnlock, failed(1));
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  // Waits for the second opening and for the count to move off 2.
  ASSERT_TRUE(pumpUntil(
      [&] { return dialogs.openedCount(DialogKind::PhoneUnlock) == 2 && impl().m_phoneFailures != 2; }));
  EXPECT_EQ(impl().m_phoneFailures, 3);
  impl().HandleMessage(WM_PHONE_UNLOCK_DONE, 0, 0);
  EXPECT_EQ(impl().m_phoneFailures, 3);

  // A caller that asks for an unprotected prompt gets the limit all the same
  // while the setting is on.
  g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT;
  // One hour on, past the pause. The count is 3 at the limit, so even an unprotected request opens
  // nothing while protect is on.
  clock.tick += 3600000;
  impl().OpenPhoneUnlockDialog(false);
  pump();
  EXPECT_EQ(dialogs.openedCount(DialogKind::PhoneUnlock), 2);
}

// An accepted PIN always resets the failures to 0. It unlocks into LOCK_STATE_PHONE only when the
// OTP record is good; with a bad record the state stays LOCKED.
TEST_F(KeyUnlockTest, AnAcceptedPhoneCodeUnlocksIntoStateFourOrNotWithABadRecord) {
  g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE;
  impl().m_lockState = LOCK_STATE_LOCKED;
  impl().m_phoneFailures = 2;
  otpRecordGood = false;
  impl().HandleMessage(WM_PHONE_UNLOCK_DONE, PHONE_UNLOCK_BY_PIN, 0);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  EXPECT_EQ(impl().m_phoneFailures, 0);
  otpRecordGood = true;
  impl().HandleMessage(WM_PHONE_UNLOCK_DONE, PHONE_UNLOCK_BY_PIN, 0);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_PHONE);
  // A negative count is stored as 0.
  impl().HandleMessage(WM_PHONE_UNLOCK_DONE, static_cast<WPARAM>(-4), 0);
  EXPECT_EQ(impl().m_phoneFailures, 0);
}

// The Config dialog is held open so the option-password requests arrive while it is up. An empty
// OK gives -1 and "right" gives 0, recorded in order.
TEST_F(KeyUnlockTest, OptionPasswordIsCheckedOnlyWhileTheOptionsDialogIsUp) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  dialogs.hold.insert(DialogKind::Config);
  impl().OpenConfigDialog();
  ASSERT_TRUE(dialogs.waitOpen(DialogKind::Config));
  DialogResult empty;  // OK with nothing typed
  empty.result = IDOK;
  dialogs.script(DialogKind::OptionPassword, std::move(empty));
  impl().HandleMessage(WM_ASK_OPTION_PASSWORD, 0, 0);
  dialogs.script(DialogKind::OptionPassword, typed("right"));
  // The first result is awaited before the second request is sent, so the two answers keep their
  // order.
  ASSERT_TRUE(pumpUntil([&] { return dialogs.configPasswordResults.size() == 1; }));
  impl().HandleMessage(WM_ASK_OPTION_PASSWORD, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return dialogs.configPasswordResults.size() == 2; }));
  EXPECT_EQ(dialogs.configPasswordResults, (std::vector<int>{-1, 0}));
  // Closing all dialogs ends the held Config session.
  impl().HideAndCloseDialogs(FALSE);
  ASSERT_TRUE(pumpUntil([&] { return !impl().SessionOpen(DialogKind::Config); }));
}

// Two different About commands: the second finds the held About open and activates it once instead
// of opening another.
TEST_F(KeyUnlockTest, ASecondAboutBringsTheFirstToTheFront) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  dialogs.hold.insert(DialogKind::About);
  impl().OnCommand(IDC_ABOUT);
  ASSERT_TRUE(dialogs.waitOpen(DialogKind::About));
  impl().OnCommand(ID_TRAY_ABOUT);
  EXPECT_EQ(dialogs.openedCount(DialogKind::About), 1);
  EXPECT_EQ(dialogs.activated[DialogKind::About], 1);
  impl().HideAndCloseDialogs(FALSE);
  ASSERT_TRUE(pumpUntil([&] { return !impl().SessionOpen(DialogKind::About); }));
}

// Forty characters are cut to 32. The moved-from text is empty with all kMaxChars + 1 bytes zero,
// and wipe empties the one that took it.
TEST(PasswordText, KeepsThirtyTwoCharactersAndLeavesNothingBehindAMove) {
  PasswordText typed(std::string(40, 'p'));
  EXPECT_EQ(std::string(typed.c_str()), std::string(32, 'p'));
  PasswordText taken(std::move(typed));
  EXPECT_TRUE(typed.empty());
  const char* raw = typed.c_str();
  for (std::size_t i = 0; i <= PasswordText::kMaxChars; ++i) EXPECT_EQ(raw[i], 0);
  taken.wipe();
  EXPECT_TRUE(taken.empty());
}

}  // namespace
}  // namespace lockvane::shell::test
