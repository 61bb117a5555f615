// The lock state's presentation and the relock timers.
#include <algorithm>

#include "core/state/lock_state.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

// Adds nothing to ShellFixture; each test drives MainShellImpl's state UI directly.
class LockStateTest : public ShellFixture {};

// Each row gives a lock state, the previously shown value and the flags, then the expected icon,
// tooltip end, hidden flag and balloon. Icon 130 is used for locked and key-present, 131 for the
// unlocked states. A balloon comes only with the notify flag, and not when the same state is shown
// again: locked after 0 gets one, locked after 1 none, unlocked after 2 none. The hide flag hides
// the icon only in KEY_PRESENT.
TEST_F(LockStateTest, EachStateShowsItsIconTooltipBalloonAndVisibility) {
  struct Case {
    int lockState;
    int previousShown;
    DWORD flags;
    int icon;
    std::string tooltipEnd;
    bool hidden;
    std::string balloon;  // "" for none
  } cases[] = {
      {LOCK_STATE_LOCKED, 0, QM_SETTING_TOKEN_NOTIFY, 130,
       "- Dongle is ejected, and all Safetyboxes are locked out automatically.", false,
       "Dongle is ejected, and all Safetyboxes are locked out automatically."},
      {LOCK_STATE_LOCKED, 1, QM_SETTING_TOKEN_NOTIFY, 130,
       "- Dongle is ejected, and all Safetyboxes are locked out automatically.", false, ""},
      {LOCK_STATE_KEY_PRESENT, 2, QM_SETTING_HIDE_NOTIFY_ICON, 130,
       "- Dongle is ejected, and all Safetyboxes are locked out automatically.", true, ""},
      {LOCK_STATE_UNLOCKED, 1, QM_SETTING_TOKEN_NOTIFY | QM_SETTING_HIDE_NOTIFY_ICON, 131, "- Unlocked", false,
       "Unlocked"},
      {LOCK_STATE_UNLOCKED, 2, QM_SETTING_TOKEN_NOTIFY, 131, "- Unlocked", false, ""},
      {LOCK_STATE_PHONE, 1, 0, 131, "- Unlocked", false, ""},
      {LOCK_STATE_PROVISIONAL, 1, QM_SETTING_TOKEN_NOTIFY | QM_SETTING_HIDE_NOTIFY_ICON, 131, "- Emergency Unlock",
       false, "Emergency Unlock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lockState);
    g_settingsFlags = c.flags;
    // The icon counts as added, so RefreshStateUi updates it.
    impl().m_trayAdded = true;
    impl().m_lockState = c.lockState;
    impl().m_shownState = c.previousShown;
    tray.balloons.clear();
    impl().RefreshStateUi();
    EXPECT_EQ(tray.last.icon, c.icon);
    const std::string tip = u8(tray.last.tooltip);
    // Only the tooltip's end is compared; its start carries other text.
    EXPECT_EQ(tip.substr(tip.size() - c.tooltipEnd.size()), c.tooltipEnd);
    EXPECT_EQ(tray.last.hidden, c.hidden);
    if (c.balloon.empty())
      EXPECT_TRUE(tray.balloons.empty());
    else
      EXPECT_EQ(tray.balloons, std::vector<std::string>{c.balloon});
    // After the refresh the shown value matches the state's.
    EXPECT_EQ(impl().m_shownState, MainShellImpl::ShownStateOf(c.lockState));
  }
}

// The tray menu always has 7 items. Item 6's text is Eject, Emergency Relock or Relock, by state;
// item 1 and the Create button are enabled except in provisional state.
TEST_F(LockStateTest, TrayMenuFollowsTheState) {
  struct Case {
    int state;
    std::string eject;
    bool optionsEnabled;
  } cases[] = {{LOCK_STATE_UNLOCKED, "Eject Dongle safely", true},
               {LOCK_STATE_PROVISIONAL, "Emergency Relock", false},
               {LOCK_STATE_PHONE, "Relock Lockvane", true},
               {LOCK_STATE_LOCKED, "Relock Lockvane", true}};
  for (const auto& c : cases) {
    impl().m_lockState = c.state;
    impl().RefreshStateUi();
    ASSERT_EQ(tray.menu.items.size(), 7u);
    EXPECT_EQ(u8(tray.menu.items[6].text), c.eject);
    EXPECT_EQ(tray.menu.items[1].enabled, c.optionsEnabled);
    EXPECT_EQ(view.shown[IDC_CREATE], c.optionsEnabled);
  }
}

// 126 units plus a surrogate pair at 126 and 127. Cutting at 127 would split the pair, so both
// halves go and 126 remain; 200 plain units cut to 127.
TEST_F(LockStateTest, TooltipIsCutWithoutSplittingASurrogatePair) {
  std::u16string text(126, u'a');
  text += u"\U0001F512";  // two units at 126 and 127
  const std::u16string cut = CutTooltip(text);
  EXPECT_EQ(cut.size(), 126u);
  EXPECT_EQ(CutTooltip(std::u16string(200, u'b')).size(), 127u);

  // The serial is filled with 'S' except its last byte, which keeps it terminated; the tooltip
  // still fits kTrayTipMaxUnits and starts with the product and serial.
  std::memset(key.deviceSerial, 'S', sizeof key.deviceSerial - 1);
  impl().m_token = key;
  impl().m_trayAdded = true;
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().RefreshStateUi();
  EXPECT_LE(tray.last.tooltip.size(), kTrayTipMaxUnits);
  EXPECT_EQ(u8(tray.last.tooltip).rfind("Lockvane 4 (SSSS", 0), 0u);
}

// The relock timer starts only in provisional and phone states. A second start while it runs
// neither resets nor lengthens it: one set, and 60000 ms kept. Starting also runs the count-down
// and shows the remaining-time label; stopping undoes all three.
TEST_F(LockStateTest, RelockTimersRunOnlyInProvisionalAndPhoneStates) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().StartRelockTimer(60000);
  EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));

  impl().m_lockState = LOCK_STATE_PROVISIONAL;
  impl().StartRelockTimer(60000);
  impl().StartRelockTimer(120000);
  EXPECT_EQ(timers.sets[TIMER_RELOCK], 1);
  EXPECT_EQ(timers.running[TIMER_RELOCK], 60000u);
  EXPECT_TRUE(timers.isRunning(TIMER_COUNTDOWN));
  EXPECT_TRUE(view.shown[IDC_REMAINTIME_STATIC]);
  impl().StopRelockTimer();
  EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));
  EXPECT_FALSE(timers.isRunning(TIMER_COUNTDOWN));
  EXPECT_FALSE(view.shown[IDC_REMAINTIME_STATIC]);
}

// Only 1 to 300 minutes start the timer. 300 minutes reads 5 h 0 min 0 s and 1 minute 0 h 1 min 0
// s on the first count-down tick; the second tick shows less.
TEST_F(LockStateTest, RelockIntervalsOutsideOneToThreeHundredMinutesStartNoTimer) {
  struct Case {
    WORD minutes;
    bool runs;
    std::string firstTick;
  } cases[] = {{0, false, ""}, {301, false, ""}, {300, true, "Time Left Of Lock Hint: 5 h 0 min 0 s "},
               {1, true, "Time Left Of Lock Hint: 0 h 1 min 0 s "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    // Each row starts from a stopped timer, so a row that runs cannot carry over into the next.
    impl().StopRelockTimer();
    g_relockMinutes = c.minutes;
    impl().m_lockState = LOCK_STATE_PROVISIONAL;
    // As in the presentation table's provisional row, a previous shown value of 1 makes the
    // refresh act on entering provisional.
    impl().m_shownState = 1;
    impl().RefreshStateUi();
    EXPECT_EQ(timers.isRunning(TIMER_RELOCK), c.runs);
    if (!c.runs) continue;
    impl().OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(view.text(IDC_REMAINTIME_STATIC), c.firstTick);
    impl().OnTimer(TIMER_COUNTDOWN);
    EXPECT_NE(view.text(IDC_REMAINTIME_STATIC), c.firstTick);
  }
}

// Only a real change is saved: the same 60 minutes saves nothing and starts nothing; 30 saves and
// runs 1,800,000 ms; 0 saves and stops the timer.
TEST_F(LockStateTest, RelockTimeoutMessagesSaveOnlyARealChange) {
  impl().m_lockState = LOCK_STATE_PHONE;
  g_relockMinutes = 60;
  impl().HandleMessage(WM_SET_RELOCK_TIMEOUT, 60, 0);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));

  impl().HandleMessage(WM_SET_RELOCK_TIMEOUT, 30, 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(timers.running[TIMER_RELOCK], 30u * 60000);

  impl().HandleMessage(WM_SET_RELOCK_TIMEOUT, 0, 0);
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));

  // Remind later: the timers again, nothing saved.
  impl().HandleMessage(WM_REMIND_LATER, 5, 0);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(timers.running[TIMER_RELOCK], 5u * 60000);
  impl().HandleMessage(WM_REMIND_LATER, 7, 0);
  EXPECT_EQ(timers.running[TIMER_RELOCK], 5u * 60000);
}

// The reminder's answers: Continue with an interval restarts the timers;
// lock now, its own count-down and a reminder that answered nothing (it
// could not be shown) all lock.
TEST_F(LockStateTest, RelockExpiryOpensTheReminderAndLocksUnlessItSaysContinue) {
  // One reminder answer: result, lock-now flag and interval in minutes, and whether the system
  // must end up locked.
  struct Case {
    const char* name;
    int result;
    bool lockNow;
    int minutes;
    bool locks;
  };
  const Case cases[] = {
      {"continue, 10 minutes", IDOK, false, 10, false},
      {"lock now", IDCANCEL, true, 60, true},
      {"not shown", IDCANCEL, false, 0, true},
      {"continue without an interval", IDOK, false, 0, true},
  };
  // Each case starts a fresh provisional 60000 ms timer and scripts the reminder's answer before
  // the timer fires.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    impl().m_lockState = LOCK_STATE_PROVISIONAL;
    impl().StartRelockTimer(60000);
    DialogResult answer;
    answer.result = c.result;
    answer.flag = c.lockNow;
    answer.value = c.minutes;
    dialogs.script(DialogKind::LockReminder, std::move(answer));
    // On expiry the relock flag and timer are cleared at once, before the reminder answers.
    impl().OnTimer(TIMER_RELOCK);
    EXPECT_FALSE(impl().m_relockRunning);
    EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));
    if (c.locks) {
      ASSERT_TRUE(pumpUntil([&] {
        return impl().m_lockState.load() == LOCK_STATE_LOCKED && !impl().m_lockRunning.load();
      }));
      EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));
    } else {
      // Continue with 10 minutes restarts the relock at 600000 ms and keeps the provisional state.
      ASSERT_TRUE(pumpUntil([&] { return timers.isRunning(TIMER_RELOCK); }));
      EXPECT_EQ(timers.running[TIMER_RELOCK], 10u * 60000);
      EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_PROVISIONAL);
      // Stopped here so the next case starts from no timer.
      impl().StopRelockTimer();
    }
  }
}

TEST_F(LockStateTest, AReminderEndedWithoutContinueLocks) {
  // Lock now or the count-down (lock set), and a reminder that ended some
  // other way (cancelled, never shown): none leaves the system unlocked.
  DialogResult lockNow;
  lockNow.flag = true;
  lockNow.value = 10;
  DialogResult notShown;
  notShown.value = 10;
  DialogResult noInterval;
  noInterval.result = IDOK;
  for (DialogResult* answer : {&lockNow, &notShown, &noInterval}) {
    impl().m_lockState = LOCK_STATE_PHONE;
    impl().m_trayAdded = true;
    dialogs.script(DialogKind::LockReminder, std::move(*answer));
    impl().OpenLockReminder();
    ASSERT_TRUE(pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_LOCKED && !impl().m_lockRunning.load(); }));
    EXPECT_FALSE(timers.isRunning(TIMER_RELOCK));
  }
}

// Neither locked state pops up a menu on right-click; only the unlocked one does.
TEST_F(LockStateTest, RightClickInLockedStatesOpensNoMenu) {
  impl().m_lockState = LOCK_STATE_LOCKED;
  impl().OnTrayIconNotify(WM_RBUTTONUP);
  impl().m_lockState = LOCK_STATE_KEY_PRESENT;
  impl().OnTrayIconNotify(WM_RBUTTONUP);
  EXPECT_EQ(tray.popups, 0);
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().OnTrayIconNotify(WM_RBUTTONUP);
  EXPECT_EQ(tray.popups, 1);
}

// A notification area that comes (back) gets the icon again; inside a prompt
// that waits for the prompt's end, since adding looks for the key.
TEST_F(LockStateTest, ANotificationAreaThatComesBackGetsTheIconAfterThePromptThatRuns) {
  // With no notification area the icon is not added.
  tray.available = false;
  impl().AddTrayIcon();
  EXPECT_FALSE(impl().m_trayAdded);
  tray.available = true;
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  bool addedDuringPrompt = true;
  // While the Create prompt runs, the taskbar comes back. The icon is not added inside the prompt,
  // but is added once it ends.
  dialogs.duringRun = [&](DialogKind kind) {
    if (kind != DialogKind::CreateBox) return;
    m_shell->OnTaskbarCreated();
    addedDuringPrompt = tray.added;
  };
  impl().OnCommand(IDC_CREATE);
  EXPECT_FALSE(addedDuringPrompt);
  ASSERT_TRUE(pumpUntil([&] { return tray.added; }));
  EXPECT_TRUE(impl().m_trayAdded);
  // Outside a prompt it is added at once.
  tray.added = false;
  m_shell->OnTaskbarCreated();
  EXPECT_TRUE(tray.added);
}

// Adding the icon fails, yet detection still runs: with the key present and no password flag the
// state becomes UNLOCKED.
TEST_F(LockStateTest, NoNotificationAreaStillRunsDetection) {
  tray.available = false;
  keyPresent = true;
  g_settingsFlags = 0;
  impl().AddTrayIcon();
  EXPECT_FALSE(impl().m_trayAdded);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
}

// With no active console session, AddTrayIcon adds no icon and runs no detection, so the state
// stays LOCKED even with the key present.
TEST_F(LockStateTest, WithoutAnActiveConsoleSessionThereIsNoIconAndNoDetection) {
  impl().services.consoleSessionActive = [] { return false; };
  keyPresent = true;
  impl().AddTrayIcon();
  EXPECT_FALSE(tray.added);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

// With no flags at all, hiding in provisional state still shows the relock reminder balloon. It
// also closes the removable tip and stops the window from showing again.
TEST_F(LockStateTest, HidingInProvisionalStateAlwaysShowsTheRelockBalloon) {
  g_settingsFlags = 0;
  impl().m_trayAdded = true;
  impl().m_lockState = LOCK_STATE_PROVISIONAL;
  impl().ShowMainWindow();
  EXPECT_TRUE(view.visible);
  dialogs.tips.insert(TipKind::Removable);
  impl().OnCommand(IDC_HIDE);
  EXPECT_FALSE(view.visible);
  EXPECT_FALSE(view.mayShow);
  EXPECT_TRUE(dialogs.tips.empty());
  ASSERT_EQ(tray.balloons.size(), 1u);
  EXPECT_EQ(tray.balloons[0],
            "Lockvane is in provisional unlock mode. Please right-click on the Lockvane icon of the notification area, "
            "and then select [Emergency Relock] to relock.");
}

// A notice goes where someone sees it: a desktop notification when the
// session has a notification service and the icon is there to show it,
// otherwise the program's own pop-up; never both, never neither.
TEST_F(LockStateTest, ANoticeIsABalloonOnlyWithANotificationServiceAndOtherwiseThePopUp) {
  // Each case sets whether a notification service exists and whether the icon was added. Both are
  // needed for a balloon; otherwise the same text goes to the program's own pop-up.
  struct Case {
    const char* what;
    bool notices;
    bool trayAdded;
    bool balloon;
  } cases[] = {
      {"a notification service and an icon", true, true, true},
      {"no notification service", false, true, false},
      {"no notification area", true, false, false},
      {"neither", false, false, false},
  };
  const std::string unlocked = "Unlocked";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_settingsFlags = QM_SETTING_TOKEN_NOTIFY;
    tray.notices = c.notices;
    impl().m_trayAdded = c.trayAdded;
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    // A previous shown value of 1 makes the unlock a change, so a notice is due.
    impl().m_shownState = 1;
    tray.balloons.clear();
    dialogs.notifications.clear();
    impl().RefreshStateUi();
    EXPECT_EQ(tray.balloons, c.balloon ? std::vector<std::string>{unlocked} : std::vector<std::string>{});
    EXPECT_EQ(dialogs.notifications, c.balloon ? std::vector<std::string>{} : std::vector<std::string>{unlocked});
  }
  // The provisional unlock's reminder on Hide follows the same rule.
  tray.notices = false;
  impl().m_trayAdded = true;
  impl().m_lockState = LOCK_STATE_PROVISIONAL;
  impl().ShowMainWindow();
  tray.balloons.clear();
  dialogs.notifications.clear();
  impl().OnCommand(IDC_HIDE);
  EXPECT_TRUE(tray.balloons.empty());
  ASSERT_EQ(dialogs.notifications.size(), 1u);
  EXPECT_EQ(dialogs.notifications[0].rfind("Lockvane is in provisional unlock mode.", 0), 0u);
}

TEST_F(LockStateTest, TheWindowStaysHiddenUntilShownAndOnlyWhileUnlocked) {
  // Showing the view directly leaves it hidden; only ShowMainWindow makes it visible, and only
  // while unlocked.
  view.ShowWindow(true);
  EXPECT_FALSE(view.visible);
  impl().m_lockState = LOCK_STATE_KEY_PRESENT;
  impl().ShowMainWindow();
  EXPECT_FALSE(view.visible);
  // Unlocked with an empty list: the first-use tip beside Create.
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().ShowMainWindow();
  EXPECT_TRUE(view.visible);
  // The show leaves a bring-to-front timer due, and the empty list shows the first-use tip.
  EXPECT_TRUE(timers.isRunning(TIMER_FOREGROUND));
  EXPECT_TRUE(dialogs.IsTipVisible(TipKind::Initial));
  // The timer fires once and stops itself; the window has by then been raised at least twice.
  impl().OnTimer(TIMER_FOREGROUND);
  EXPECT_FALSE(timers.isRunning(TIMER_FOREGROUND));
  EXPECT_GE(view.raised, 2);
}

// Pulling the key while Create's dialog, or the user-defined cloud box's
// after it (with its folder browser), is up closes it: it offers a box the
// lock took the token for.
TEST_F(LockStateTest, PullingTheKeyClosesTheCreatePromptsThatNeedIt) {
  // CreateBox is opened directly. UserDefinedCloud is reached by scripting CreateBox to answer OK
  // with the custom cloud service. The token is on K and the key is absent, so a removal for K
  // locks.
  for (DialogKind prompt : {DialogKind::CreateBox, DialogKind::UserDefinedCloud}) {
    SCOPED_TRACE(static_cast<int>(prompt));
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    impl().m_token.driveLetter = 'K';
    keyPresent = false;
    dialogs.endCalls.clear();
    if (prompt != DialogKind::CreateBox) {
      DialogResult custom;
      custom.result = IDOK;
      custom.item = CLOUD_SERVICE_CUSTOM;
      dialogs.script(DialogKind::CreateBox, std::move(custom));
    }
    bool closed = false;
    // The removal arrives while the prompt runs. closed records whether that prompt was among the
    // ended dialogs at that moment.
    dialogs.duringRun = [&](DialogKind kind) {
      if (kind != prompt) return;
      impl().OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 1u << ('K' - 'A'));
      closed = std::find(dialogs.endCalls.begin(), dialogs.endCalls.end(), prompt) != dialogs.endCalls.end();
    };
    impl().OnCommand(IDC_CREATE);
    // The hook is cleared so later dialogs run without it.
    dialogs.duringRun = {};
    EXPECT_TRUE(closed);
    EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  }
}

// The key's new password and the backup after it wait on their disks beside
// the windows, whose loop goes on meanwhile: a key pulled then stays locked,
// and its changed token is neither taken back nor backed up.
TEST_F(LockStateTest, APasswordChangeWritesBesideTheWindowsAndAKeyPulledMeanwhileStaysLocked) {
  // The ChangePassword session is marked running. The key write must run inside the beside runner.
  // In the pulled case, the runner's removal locks the system before the write, so no backup
  // follows and the token's hint reads empty. In the kept case the backup and the token both carry
  // the new hint.
  for (bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "pulled" : "kept");
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    impl().m_token = key;
    impl().m_sessions[DialogKind::ChangePassword].running = true;
    keyPresent = !pulled;
    bool inBeside = false;
    std::vector<bool> keyWrites;
    std::vector<std::string> backups;  // the hint of each backup's token
    // Records whether each key write ran inside beside and copies the new hint into the token.
    impl().services.changeKeyPassword = [&](TokenInfo* token, const char* password, const char16_t* hint) {
      keyWrites.push_back(inBeside);
      EXPECT_STREQ(password, "new one");
      std::memcpy(token->hint, hint, sizeof token->hint);
      return 1;
    };
    // The export itself is called outside beside, but its write must run through beside.
    impl().services.exportBackupSilently = [&](const TokenInfo& token, const RunBeside& beside) {
      EXPECT_FALSE(inBeside);
      backups.push_back(u8(std::u16string(token.hint, text::U16Length(token.hint, TOKEN_HINT_UNITS))));
      bool written = false;
      RunBesideOrHere(beside, [&] { written = inBeside; });
      EXPECT_TRUE(written) << "the backup's write ran on the windows' thread";
    };
    // Marks the span of beside work and, when pulled, delivers the key's removal just before the
    // work runs.
    const RunBeside beside = [&](const std::function<void()>& work) {
      inBeside = true;
      if (pulled) impl().OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 1u << ('K' - 'A'));
      work();
      inBeside = false;
    };
    EXPECT_TRUE(impl().OnChangePassword(PasswordText{std::string_view("new one")}, u"new hint", true, beside));
    // Exactly one key write, inside beside.
    EXPECT_EQ(keyWrites, std::vector<bool>{true});
    const std::string hintKept = u8(std::u16string(impl().m_token.hint, text::U16Length(impl().m_token.hint, TOKEN_HINT_UNITS)));
    if (pulled) {
      EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
      EXPECT_TRUE(backups.empty());
      EXPECT_EQ(hintKept, "");
    } else {
      EXPECT_EQ(backups, std::vector<std::string>{"new hint"});
      EXPECT_EQ(hintKept, "new hint");
    }
    // Drops the session so the next pass starts without it.
    impl().m_sessions.erase(DialogKind::ChangePassword);
  }
}

// Hide with no notification area to come back from minimises the window;
// with one, it hides.
TEST_F(LockStateTest, HideMinimisesWhenThereIsNoNotificationArea) {
  // Both passes start from an unlocked, shown window with the first-use tip up.
  for (bool tray : {false, true}) {
    SCOPED_TRACE(tray);
    impl().m_trayAdded = tray;
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    view.minimized = false;
    impl().ShowMainWindow();
    ASSERT_TRUE(view.visible);
    ASSERT_TRUE(dialogs.IsTipVisible(TipKind::Initial));
    impl().OnCommand(IDC_HIDE);
    // The show's own bring-to-front, due a moment after it, does not undo
    // a Hide clicked before it came.
    if (timers.isRunning(TIMER_FOREGROUND)) impl().OnTimer(TIMER_FOREGROUND);
    // Without an icon the window stays visible but minimised; with one it is hidden and not
    // minimised. The tip closes either way.
    EXPECT_EQ(view.visible, !tray);
    EXPECT_EQ(view.minimized, !tray);
    EXPECT_FALSE(dialogs.IsTipVisible(TipKind::Initial));
  }
}

// The bring-to-front a show leaves due comes to nothing while a box is up:
// it would take the keyboard from the box to the console, which takes none.
TEST_F(LockStateTest, TheShowsBringToFrontLeavesABoxUpInFront) {
  // A box is up when the pending bring-to-front fires. It raises nothing and is no longer due
  // afterwards.
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().ShowMainWindow();
  ASSERT_TRUE(timers.isRunning(TIMER_FOREGROUND));
  const int raised = view.raised;
  prompter.whileUp = [&] {
    if (timers.isRunning(TIMER_FOREGROUND)) impl().OnTimer(TIMER_FOREGROUND);
  };
  impl().Ask(true, u"A question", u"", MB_OK);
  prompter.whileUp = nullptr;
  EXPECT_EQ(view.raised, raised);
  EXPECT_FALSE(timers.isRunning(TIMER_FOREGROUND));
}

// The tips keep their places beside the window as it moves; the
// removable-disk tip centres on the screen while the window is hidden.
TEST_F(LockStateTest, TipsFollowTheWindowAndCentreOnTheScreenWithoutIt) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  // The window is 720 x 500. Create sits at offset (468, 12) and the list spans (16, 72) to (320,
  // 440), all moved with the window.
  auto placeWindowAt = [&](int x, int y) {
    view.rects[0] = {x, y, x + 720, y + 500};
    view.rects[IDC_CREATE] = {x + 468, y + 12, x + 508, y + 52};
    view.rects[IDC_BOX_LIST] = {x + 16, y + 72, x + 320, y + 440};
  };
  placeWindowAt(0, 0);
  impl().ShowMainWindow();
  ASSERT_TRUE(dialogs.IsTipVisible(TipKind::Initial));
  impl().ShowRemovableTip();
  ASSERT_TRUE(dialogs.IsTipVisible(TipKind::Removable));
  // Marks the temporary-unlock tip as shown so the move places it too.
  dialogs.tips.insert(TipKind::TemporaryUnlock);  // shown before
  placeWindowAt(300, 200);
  impl().OnMoving();
  // The fake's tips are 100 x 50.
  EXPECT_EQ(dialogs.tipPlaces[TipKind::Initial], (std::pair<int, int>{300 + 468 - 100 - 5, 200 + 12 - 6}));
  EXPECT_EQ(dialogs.tipPlaces[TipKind::TemporaryUnlock], (std::pair<int, int>{300 + 320 - 10, 200 + 72 - 5}));
  EXPECT_EQ(dialogs.tipPlaces[TipKind::Removable], (std::pair<int, int>{300 + (720 - 100) / 2, 200 + (500 - 50) / 2}));

  impl().m_trayAdded = true;
  impl().OnCommand(IDC_HIDE);
  ASSERT_FALSE(view.visible);
  // Hidden, the removable tip centres on the work area, which is 1280 wide and 1000 high from y =
  // 24: (590, 499).
  dialogs.workArea = {0, 24, 1280, 1024};
  impl().ShowRemovableTip();
  EXPECT_EQ(dialogs.tipPlaces[TipKind::Removable], (std::pair<int, int>{(1280 - 100) / 2, 24 + (1000 - 50) / 2}));
}

}  // namespace
}  // namespace lockvane::shell::test
