// WM_CONSOLE_COMMAND: worker reports and console commands.
#include "core/state/lock_state.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

// Puts a OneDrive sync folder in cloud slot 2 of the detection table and names the same slot in
// the shared cloud box table. This lets reports about slot 2 name the box.
class ReportHandlerTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    impl().services.detectCloudSyncFolders = [] {
      CloudDetectionTable table;
      table[2] = CloudDetection{u"OneDrive", u"/srv/onedrive", 1};
      return table;
    };
    // The cloud box table is global and is written under its exclusive lock.
    std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
    g_cloudBoxTable[2].name = u"OneDrive";
  }
  void TearDown() override {
    {
      std::unique_lock<std::shared_mutex> lock(g_cloudBoxTableLock);
      // Resets slot 2 so the name does not leak into later tests.
      g_cloudBoxTable[2] = CloudBoxEntry{};
    }
    ShellFixture::TearDown();
  }
};

// Table-driven. Each case gives a report code, the letter or cloud slot, a status, the expected
// notification (empty means none), what redraw must follow, and whether the queued open is
// started.
TEST_F(ReportHandlerTest, WorkerReportsBecomeTextsAndRefreshes) {
  // kRefresh expects both a drive rescan and a panel redraw, kPanel expects only the redraw, and
  // kNone expects neither (see the two checks after HandleMessage).
  enum Then { kNone, kRefresh, kPanel };
  struct Case {
    int code;
    int letterOrSlot;
    int status;
    std::string text;
    Then then;
    bool opensQueued;
  } cases[] = {
      {2, 'D', 0, "The Safetybox Disk [D:] is created and opened successfully.", kRefresh, true},
      {2, 'D', 4, "The Safetybox Disk [D:] is created and opened successfully. Please format it before first usage.",
       kPanel, false},
      {3, 'D', 0, "Safetybox Disk [D:] is removed successfully.", kRefresh, false},
      {3, 'D', 1, "Safetybox Disk [D:] is failed to be removed.", kPanel, false},
      {4, 'D', 0, "Safetybox Disk [D:] is opened successfully.", kRefresh, true},
      {4, 'D', 1, "Safetybox Disk [D:] is failed to be opened.", kPanel, false},
      {4, 'D', 3, "Opened failed!\nThe Dongle does not match the Safetybox Disk [D:].", kNone, false},
      {4, 0, 0, "", kNone, false},
      {5, 'F', 0, "Safetybox [F:] is locked successfully.", kRefresh, false},
      {5, 'F', 1,
       "Safetybox [F:] is failed to be locked.\nClose all programs those using files on drive [F:], including the "
       "Explorer.exe.",
       kPanel, false},
      {5, 'F', 7, "Action of locking the Safetybox [F:] has been canceled.", kPanel, false},
      {6, 2, 0, "The Cloud Safetybox is removed successfully.", kRefresh, false},
      {6, 2, 1, "The Cloud Safetybox is failed to be removed.", kPanel, false},
      {7, 2, 1, "The Cloud Safetybox of OneDrive is failed to be opened.", kPanel, false},
      {7, 2, 8,
       "The Cloud Safetybox of OneDrive cannot be opened: no drive letter is free. Free a drive letter and open it "
       "again.",
       kPanel, false},
      {8, 2, 0, "The Cloud Safetybox of OneDrive is locked sucessfully.", kRefresh, false},
      {8, 2, 1, "The Cloud Safetybox of OneDrive is failed to be locked.", kPanel, false},
      {8, 2, 7, "", kNone, false},
  };
  // The notify setting is on so reports become notifications. The state is unlocked so open
  // reports can go on to the queued open.
  g_settingsFlags = QM_SETTING_VDISK_NOTIFY;
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.empty() ? std::to_string(c.code) : c.text);
    dialogs.notifications.clear();
    opened.clear();
    // Queues item 4 every round. `opened` collects startOpenDrive calls, so it is non-empty only
    // when the report started the queued open.
    impl().QueueOpenAfterReport(4);
    const int scansBefore = volumes.scans;
    // The panel redraw shows the selected item's name: a marker tells it ran.
    view.list = {ListItem{u"Disk [D:]", 3, 0}};
    // The shell's list and the view's list are kept equal so the redraw finds selected item 0.
    impl().m_listItems = view.list;
    view.selection = 0;
    view.texts[IDC_TEXT_DRIVE_TITLE] = u"marker";
    // For example, code 2 with 'D' and status 4 must give the created text plus the format hint, a
    // panel redraw without a rescan, and no queued open.
    impl().HandleMessage(WM_CONSOLE_COMMAND, static_cast<WPARAM>(c.code),
                         MakeConsoleValue(c.letterOrSlot, c.status));
    if (c.text.empty())
      EXPECT_TRUE(dialogs.notifications.empty());
    else
      EXPECT_EQ(dialogs.notifications, std::vector<std::string>{c.text});
    // `scans` rises on each NetworkDriveLetters call, which the fake counts as one drive refresh.
    EXPECT_EQ(volumes.scans != scansBefore, c.then == kRefresh);
    EXPECT_EQ(view.text(IDC_TEXT_DRIVE_TITLE) != "marker", c.then != kNone);
    EXPECT_EQ(!opened.empty(), c.opensQueued);
    // Emptied so the next case starts with just its own queued item.
    impl().m_openQueue.clear();
  }
}

// The first cloud box opened brings the mapping drive, which no refresh has
// seen yet when the report comes: its place names the drive all the same.
TEST_F(ReportHandlerTest, TheFirstCloudBoxOpenedSaysWhereItIs) {
  g_settingsFlags = QM_SETTING_VDISK_NOTIFY;
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  {
    std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
    // Clears the recorded cloud drive letter under the drive table lock. The fake G: drive, given
    // the QMFS file system below, must still be named in the text.
    g_cloudDriveLetter = 0;
  }
  volumes.drives['G'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
  volumes.drives['G'].fileSystem = u"QMFS";
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_CLOUD_MOUNTED, MakeConsoleValue(2, CONSOLE_STATUS_OK));
  EXPECT_EQ(dialogs.notifications, std::vector<std::string>{"The Cloud Safetybox of OneDrive is opened successfully. "
                                                             "Its location is G:\\OneDrive"});
}

// With flags at 0, open and lock reports for D: add no notification. The no-free-letter status,
// the not-owner status and the phone unlock while unlocked each still add exactly one.
TEST_F(ReportHandlerTest, WithoutTheNotifySettingNoReportShowsAPopUp) {
  g_settingsFlags = 0;
  impl().HandleMessage(WM_CONSOLE_COMMAND, 4, MakeConsoleValue('D', 0));
  impl().HandleMessage(WM_CONSOLE_COMMAND, 5, MakeConsoleValue('D', 1));
  EXPECT_TRUE(dialogs.notifications.empty());
  // Why an Open did nothing shows whatever the settings say, and so does the
  // already-unlocked notice.
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_CLOUD_MOUNTED, MakeConsoleValue(2, CONSOLE_STATUS_NO_LETTER));
  ASSERT_EQ(dialogs.notifications.size(), 1u);
  EXPECT_NE(dialogs.notifications[0].find("no drive letter is free"), std::string::npos);
  dialogs.notifications.clear();
  // A box that is not the console user's is said not to open.
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_CLOUD_MOUNTED, MakeConsoleValue(2, CONSOLE_STATUS_NOT_OWNER));
  ASSERT_EQ(dialogs.notifications.size(), 1u);
  EXPECT_NE(dialogs.notifications[0].find("OneDrive"), std::string::npos);
  dialogs.notifications.clear();
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  EXPECT_EQ(dialogs.notifications, std::vector<std::string>{"Lockvane is already unlocked."});
  // The already-unlocked notice also leaves the main window visible.
  EXPECT_TRUE(view.visible);
}

// In the key-present state, a provisional unlock, codes 13 to 15 and 17, and the phone-unlock code
// must leave the state alone and open no dialog or message box.
TEST_F(ReportHandlerTest, ConsoleCommandsByState) {
  // 9 in state 1 does nothing; 13-15 and 17 change nothing.
  impl().m_lockState = LOCK_STATE_KEY_PRESENT;
  ConsolePipeMessage unlock;
  unlock.header = {9, 0};
  unlock.path = u"C:\\backup.bin";
  // This message carries a path but no backup file bytes.
  impl().OnConsoleCommand(9, 0, &unlock);
  for (std::uint32_t code : {13u, 14u, 15u, 17u}) impl().HandleMessage(WM_CONSOLE_COMMAND, code, 0);
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_PHONE_UNLOCK, 0);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_KEY_PRESENT);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_TRUE(prompter.questions().empty());

  // 12 after the key was formatted: no bound key, state 0.
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  keyPresent = false;
  // findBoundKey returns 0 while keyPresent is false, so the redetect drops the unlocked state to
  // locked.
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_REDETECT_KEY, 0);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

// Locked, with a provisional unlock whose message holds no file bytes. Exactly one error box is
// expected and the state stays locked.
TEST_F(ReportHandlerTest, ProvisionalUnlockWithAnUnreadableFileStaysLocked) {
  impl().m_lockState = LOCK_STATE_LOCKED;
  ConsolePipeMessage unlock;
  unlock.header = {9, 0};
  unlock.path = u"C:\\missing.bin";
  impl().OnConsoleCommand(9, 0, &unlock);  // no file bytes: missing, a link, or not 512 bytes
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "An error occurred while reading Lockvane backup file. The file is corrupted or incorrect!");
  EXPECT_EQ(asked[0].type, MB_ICONERROR);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

TEST_F(ReportHandlerTest, ProvisionalUnlockWithAWrongPasswordSaysSoAndWipesIt) {
  // Opening the backup succeeds with an empty record, so the outcome depends on the password
  // dialog's answer.
  impl().services.openBackupFile = [](const std::vector<std::uint8_t>&, BackupRecord* out) {
    *out = BackupRecord{};
    return DWORD{0};
  };
  DialogResult typed;
  typed.result = IDOK;
  typed.password.assign("not-the-backup-password");
  dialogs.script(DialogKind::BackupFilePassword, std::move(typed));
  ConsolePipeMessage unlock;
  unlock.header = {9, 0};
  unlock.path = u"C:\\b.bin";
  // 512 zero bytes, the size the comment below requires of a readable backup file.
  unlock.backupFile.assign(512, 0);
  impl().OnConsoleCommand(9, 0, &unlock);
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Verification failed.");
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
}

// Each case starts locked with no key. While the backup password dialog runs, the duringRun hook
// either plugs in K: and delivers its arrival message, or completes a phone unlock by PIN.
TEST_F(ReportHandlerTest, ABackupPromptNeverOverwritesWhatHappenedMeanwhile) {
  // The key plugged in, or a phone code accepted, while the backup file's
  // password is asked: the prompt's answer never hides either.
  enum Meanwhile { kKeyPlugged, kPhoneCode };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    int answer;
    int state;
    DWORD source;
  } cases[] = {
      {"key, cancel", kKeyPlugged, IDCANCEL, LOCK_STATE_UNLOCKED, TOKEN_SOURCE_KEY},
      // The backup unlocks first; the key then takes its place.
      {"key, right password", kKeyPlugged, IDOK, LOCK_STATE_UNLOCKED, TOKEN_SOURCE_KEY},
      {"phone, right password", kPhoneCode, IDOK, LOCK_STATE_PHONE, TOKEN_SOURCE_OTP},
      {"phone, cancel", kPhoneCode, IDCANCEL, LOCK_STATE_PHONE, TOKEN_SOURCE_OTP},
  };
  g_settingsFlags = 0;
  auto& s = impl().services;
  // Backups always open, only "backup pw" verifies, and the token built from a backup is marked
  // with the backup source.
  s.openBackupFile = [](const std::vector<std::uint8_t>&, BackupRecord* out) {
    *out = BackupRecord{};
    return DWORD{0};
  };
  s.verifyBackupPassword = [](const BackupRecord&, const char* typed) { return std::string(typed) == "backup pw"; };
  s.buildTokenFromBackup = [](const BackupRecord&, TokenInfo* out, const char*) {
    *out = TokenInfo{};
    out->source = TOKEN_SOURCE_BACKUP;
    return 1;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    impl().m_lockState = LOCK_STATE_LOCKED;
    impl().m_token = TokenInfo{};
    keyPresent = false;
    volumes.drives.erase('K');
    DialogResult answer;
    answer.result = c.answer;
    // The dialog always carries the right password. Only its result differs, so IDOK unlocks by
    // backup and IDCANCEL does not.
    answer.password.assign("backup pw");
    dialogs.script(DialogKind::BackupFilePassword, std::move(answer));
    int stateDuringPrompt = -1;
    dialogs.duringRun = [&](DialogKind kind) {
      if (kind != DialogKind::BackupFilePassword) return;
      if (c.meanwhile == kKeyPlugged) {
        keyPresent = true;
        volumes.drives['K'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
        // The arrival mask for K: is 1 << 10, as in the drive events test.
        impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 1 << ('K' - 'A'));
      } else {
        impl().OnPhoneUnlockDone(PHONE_UNLOCK_BY_PIN);
      }
      // The state is read while the prompt is still up, before OnConsoleCommand returns.
      stateDuringPrompt = impl().m_lockState.load();
    };
    ConsolePipeMessage unlock;
    unlock.header = {9, 0};
    unlock.path = u"C:\\b.lvb";
    unlock.backupFile.assign(512, 0);
    impl().OnConsoleCommand(9, 0, &unlock);
    dialogs.duringRun = {};
    // The key waits for the prompt; the phone code is its own unlock.
    EXPECT_EQ(stateDuringPrompt, c.meanwhile == kKeyPlugged ? LOCK_STATE_LOCKED : LOCK_STATE_PHONE);
    EXPECT_EQ(impl().m_lockState.load(), c.state);
    // The final token comes from the key after a key arrival, even when the backup password was
    // right, and from OTP after a phone code, whatever the answer.
    EXPECT_EQ(impl().m_token.source, c.source);
    // Any device arrival held back during the prompt must have been handled by the end.
    EXPECT_TRUE(impl().m_deferredDevices.empty());
  }
}

}  // namespace
}  // namespace lockvane::shell::test
