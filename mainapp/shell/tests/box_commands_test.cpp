// The console window's commands: delete, open in provisional mode, the letter
// combo and auto-mount, the phone-unlock switch, and the cloud box commands.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cloud/cloud_slots.h"
#include "core/cloud/mapping_disk.h"
#include "core/state/lock_state.h"
#include "core/system/sync_folder_look.h"
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/shell_services.h"
#include "platform/drives/drive_table.h"
#include "platform/registry/registry.h"
#include "platform/usersession/user_session_agent.h"
#include "platform/win32/errors.h"
#include "mainapp/shell/tests/shell_fakes.h"
#include "testsupport/hung_mount.h"
#include "testsupport/scratch_user.h"
#include "testsupport/wait_until.h"

namespace lockvane::shell::test {
namespace {

// The agent in the console user's session (root at the console here),
// serving the real pipe; what it was asked to open is kept.
class RecordingAgent {
 public:
  explicit RecordingAgent(const std::string& machineFolder) {
    std::ofstream(machineFolder + "/console_user") << "root";
    m_ready = usersession::PrepareAgentFolder(0, 0);
    m_thread = std::thread([this] {
      usersession::AgentActions actions;
      actions.open = [this](const std::string& target) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_opened.push_back(target);
        return true;
      };
      usersession::RunAgent(actions, [this] { return m_stop.load(); });
    });
    // Ready once it listens: a connection that says nothing is dropped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int probe = -1;
    while (m_ready && (probe = usersession::ConnectAgent(0)) < 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_ready = m_ready && probe >= 0;
    usersession::CloseAgent(probe);
  }
  ~RecordingAgent() {
    m_stop = true;
    m_thread.join();
  }
  bool ready() const { return m_ready; }
  // What it opened once it opened something (10 s at most).
  std::vector<std::string> opened() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_opened.empty() || std::chrono::steady_clock::now() >= until) return m_opened;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  bool m_ready = false;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_opened;
  std::thread m_thread;
};

// The drive `letter` of the machine, its files in `folder`.
void AddHostDrive(char letter, const std::string& folder) {
  std::filesystem::create_directories(folder);
  drives::DriveRecord record;
  record.letter = letter;
  record.type = 3;  // DRIVE_FIXED
  record.fileSystem = "NTFS";
  record.hostFolder = folder;
  ASSERT_TRUE(drives::AddDrive(record));
}

// A folder on a small file system of its own, read-only: nobody may write
// there, root included, a real access fault whatever the account.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : m_path(path) {
    std::filesystem::create_directories(path);
    m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=1m,mode=0755") == 0;
  }
  ~ReadOnlyFolder() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool mounted() const { return m_mounted; }
  // The access granted.
  bool makeWritable() { return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, "size=1m") == 0; }

 private:
  std::string m_path;
  bool m_mounted = false;
};

class BoxCommandsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    impl().m_token = key;
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    volumes.drives['C'] = FakeDrive{};
    volumes.drives['E'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, true};
    m_container = "C:\\$QMLV\\" + std::string(40, '1') + ".vd";
    volumes.files.insert(m_container);
    SafetyBoxTrailer trailer{};
    std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
    std::memset(trailer.tokenIdentity, 0x11, sizeof trailer.tokenIdentity);
    volumes.trailers[m_container] = trailer;
    impl().RefreshDrives();
    view.selection = 0;
  }
  std::string m_container;
};

TEST_F(BoxCommandsTest, DeleteAsksByOwnerAndStartsTheWorkerAfterBothQuestions) {
  g_settingsFlags = 0;
  prompter.answers = {IDYES, IDYES};
  impl().OnCommand(IDC_DELETE);
  auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Are you sure you want to remove the Safetybox Disk [C:]?");
  EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(asked[1].type, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(started, std::vector<std::string>{"delete 2"});

  // A box of another key asks the other question; No stops.
  volumes.trailers[m_container].tokenIdentity[0] = 0x22;
  prompter.asked.clear();
  prompter.answers = {IDNO};
  impl().OnCommand(IDC_DELETE);
  asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "The Safetybox Disk [C:] was created by another Dongle. Are you sure you want to remove it?");
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(BoxCommandsTest, DeleteWithAWrongPasswordDeletesNothing) {
  g_settingsFlags = QM_SETTING_REQUIRE_DELETE_PASS;
  prompter.answers = {IDYES};
  DialogResult typed;
  typed.result = IDOK;
  typed.password.assign("wrong");
  dialogs.script(DialogKind::DeletePassword, std::move(typed));
  impl().OnCommand(IDC_DELETE);
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Verification failed.");
  EXPECT_TRUE(started.empty());
}

TEST_F(BoxCommandsTest, DeleteOfAMountedBoxStartsNoWorker) {
  g_settingsFlags = 0;
  volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, text::Utf8ToUtf16(m_container)};
  impl().RefreshDrives();
  prompter.answers = {IDYES, IDYES};
  impl().OnDeleteClicked();
  EXPECT_TRUE(started.empty());
}

TEST_F(BoxCommandsTest, ProvisionalModeOpensOneBoxAtATime) {
  impl().m_lockState = LOCK_STATE_PROVISIONAL;
  impl().RefreshDrives();
  view.selection = 0;
  view.comboSelection = 0;
  impl().OnCommand(IDC_OPEN);
  EXPECT_TRUE(prompter.questions().empty());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(view.enabled[IDC_DELETE]);

  volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, text::Utf8ToUtf16(m_container)};
  impl().RefreshDrives();
  impl().OnCommand(IDC_OPEN);
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text,
            "Only one Safetybox could be opened in Emergency mode. Please lock the Safetybox before you open a new "
            "one.");
  EXPECT_EQ(started.size(), 1u);
}

// The agent takes only pages and absolute host paths: a double click hands
// it the opened box's host folder, not its drive letter.
TEST_F(BoxCommandsTest, DoubleClickingAnOpenedBoxHasTheAgentOpenItsHostFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "root reaches the agent of the console user";
  RecordingAgent agent(machine.folder());
  ASSERT_TRUE(agent.ready());
  const std::string opened = machine.folder() + "/drive-f";
  AddHostDrive('F', opened);
  volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, text::Utf8ToUtf16(m_container)};
  impl().RefreshDrives();
  view.selection = 0;
  impl().services.openInUserSession = DefaultShellServices().openInUserSession;
  impl().OnListDoubleClick();
  EXPECT_EQ(agent.opened(), std::vector<std::string>{opened});
}

TEST_F(BoxCommandsTest, TheLetterComboWritesTheTrailerOnlyOnAChange) {
  view.combo = {u"Auto", u"H:", u"J:"};
  view.comboSelection = 0;  // the stored letter is 0 already
  impl().OnLetterComboChanged();
  EXPECT_EQ(volumes.trailerWrites, 0);
  view.combo = {u"Auto", u"H:", u"J:"};
  view.comboSelection = 2;
  impl().OnLetterComboChanged();
  EXPECT_EQ(volumes.trailerWrites, 1);
  EXPECT_EQ(volumes.trailers[m_container].preferredLetter, 'J');
  EXPECT_EQ(DriveTableEntrySnapshot(2).preferredLetter, 'J');
  // The tooltip names it; with no letter it names the first free one.
  EXPECT_EQ(u8(*impl().ToolTipText(IDC_LETTER_COMBO)),
            "Lockvane will open the Safetybox to disk \"J:\\\" first, you can select another drive letter here.");
  volumes.trailers[m_container].preferredLetter = 0;
  impl().RefreshDrives();
  view.selection = 0;
  EXPECT_EQ(u8(*impl().ToolTipText(IDC_LETTER_COMBO)),
            "Lockvane will open the Safetybox to disk \"D:\\\" first, you can select another drive letter here.");
}

TEST_F(BoxCommandsTest, AutoMountIsStoredInTheTrailerAndOpensAfterUnlock) {
  view.checks[IDC_AUTOMOUNT_CHECK] = true;
  impl().OnAutoMountClicked();
  EXPECT_EQ(volumes.trailers[m_container].autoMount, 1);
  EXPECT_EQ(DriveTableEntrySnapshot(2).autoMount, 1);
  impl().OnAutoMountClicked();  // unchanged: no write
  EXPECT_EQ(volumes.trailerWrites, 1);
  view.comboSelection = 0;
  impl().OnTimer(TIMER_AUTOMOUNT);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].rfind("box 4 C:", 0), 0u);
  EXPECT_TRUE(opened.empty());  // nothing queued for Explorer
}

TEST_F(BoxCommandsTest, QueuingTwiceOpensOnce) {
  impl().QueueOpenAfterReport(2);
  impl().QueueOpenAfterReport(2);
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_MOUNTED, MakeConsoleValue('C', 0));
  EXPECT_EQ(opened, std::vector<int>{2});
}

TEST_F(BoxCommandsTest, PhoneUnlockSwitchActsOnlyInStateTwoAndWhenTheRecordIsWritten) {
  int writes = 0;
  DWORD writeResult = 0;
  impl().services.enableOtpRecord = [&](const TokenInfo&) {
    ++writes;
    return writeResult;
  };
  g_settingsFlags = 0;
  for (int state : {LOCK_STATE_PROVISIONAL, LOCK_STATE_PHONE}) {
    impl().m_lockState = state;
    impl().HandleMessage(WM_SET_OTP_UNLOCK, 1, 3);
  }
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(g_settingsFlags, 0u);
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  writeResult = 5;
  impl().HandleMessage(WM_SET_OTP_UNLOCK, 1, 3);
  EXPECT_EQ(g_settingsFlags, 0u);
  EXPECT_EQ(saves, 0);
  writeResult = 0;
  impl().HandleMessage(WM_SET_OTP_UNLOCK, 1, 3);
  EXPECT_EQ(g_settingsFlags, QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT);
  EXPECT_EQ(g_otpRetryLimit, 3);
  EXPECT_EQ(saves, 1);
}

TEST_F(BoxCommandsTest, TurningPhoneUnlockOffClearsTheFlagWhateverIsLeftOfTheRecord) {
  // The machine's registry, whatever state a failed write or a cleanup left it in.
  enum Left { kNoKey, kKeyOnly, kRecord };
  for (Left left : {kNoKey, kKeyOnly, kRecord}) {
    SCOPED_TRACE(static_cast<int>(left));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLockvaneKey);
    if (left != kNoKey) {
      HKEY hkey = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLockvaneKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey,
                                nullptr),
                ERROR_SUCCESS);
      const BYTE record[4] = {1, 2, 3, 4};
      if (left == kRecord) {
        ASSERT_EQ(RegSetValueExW(hkey, u"OTP_DATA", 0, REG_BINARY, record, 4), ERROR_SUCCESS);
      }
      RegCloseKey(hkey);
    }
    g_settingsFlags = QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT;
    const int savesBefore = saves;
    impl().HandleMessage(WM_SET_OTP_UNLOCK, 0, 0);
    EXPECT_EQ(g_settingsFlags, 0u);
    EXPECT_EQ(saves, savesBefore + 1);
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLockvaneKey, 0, KEY_READ, &hkey) == ERROR_SUCCESS) {
      EXPECT_EQ(RegQueryValueExW(hkey, u"OTP_DATA", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
      RegCloseKey(hkey);
    }
  }
}

TEST_F(BoxCommandsTest, EnterAndEscapeNeverCloseAndF5Refreshes) {
  EXPECT_TRUE(impl().OnKey(ShellKey::Enter));
  EXPECT_TRUE(impl().OnKey(ShellKey::Escape));
  const int before = volumes.scans;
  EXPECT_FALSE(impl().OnKey(ShellKey::F5));
  EXPECT_EQ(volumes.scans, before + 1);
  // Tray commands act only while unlocked.
  impl().m_lockState = LOCK_STATE_KEY_PRESENT;
  impl().OnCommand(ID_TRAY_CHECK_UPDATE);
  EXPECT_EQ(dialogs.updateChecks, 0);
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().OnCommand(ID_TRAY_CHECK_UPDATE);
  EXPECT_EQ(dialogs.updateChecks, 1);
}

// Cloud boxes over a fixture sync folder on the scratch machine.
class CloudCommandsTest : public BoxCommandsTest {
 protected:
  void SetUp() override {
    BoxCommandsTest::SetUp();
    m_sync = machine.folder() + "/Dropbox";
    std::filesystem::create_directories(m_sync);
    impl().services.detectCloudSyncFolders = [this] {
      CloudDetectionTable table;
      table[0] = CloudDetection{u"Dropbox", text::Utf8ToUtf16(m_detected.empty() ? m_sync : m_detected), 1};
      return table;
    };
    impl().RefreshDrives();
  }
  std::string m_sync;
  std::string m_detected;
};

TEST_F(CloudCommandsTest, CreateWritesTheSlotMakesTheFolderAndStartsTheMount) {
  EXPECT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(m_sync + "/$LockvaneSafetybox_ABC123"));
  EXPECT_EQ(started, std::vector<std::string>{"cloud 7 0"});
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(0);
  EXPECT_TRUE(entry.created);
  ASSERT_GE(view.list.size(), 2u);
  EXPECT_EQ(u8(view.list.back().text), "Cloud Safetybox (Dropbox)");
}

// The box's folder inside the user's sync folder is theirs: the user (and
// their sync client) write into it.
TEST_F(CloudCommandsTest, TheBoxFolderBelongsToTheSyncFoldersOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  testing::ScratchUser person("lvsyu");
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  std::filesystem::permissions(machine.path(), std::filesystem::perms(0755));
  ASSERT_EQ(chown(m_sync.c_str(), person.uid(), person.gid()), 0);
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  const std::string box = m_sync + "/$LockvaneSafetybox_ABC123";
  struct stat st {};
  ASSERT_EQ(lstat(box.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, person.uid());
  EXPECT_EQ(person.run([&] {
              const int fd = open((box + "/synced.LVCFS").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
              if (fd < 0) return 1;
              close(fd);
              return 0;
            }),
            0);
}

// The person puts a link in place of their sync folder or of the box folder
// in it, or mounts a file system there that never answers: a refresh makes
// nothing where that leads, a delete with the files removes nothing there,
// and neither waits on the mount for good.
TEST_F(CloudCommandsTest, WhatThePersonPutsInPlaceOfTheSyncFolderLeadsRootNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  testing::ScratchUser person("lvsyl");
  testing::ScratchUser other("lvsyo");
  ASSERT_TRUE(person.made() && other.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  std::filesystem::permissions(machine.path(), std::filesystem::perms(0755));
  ASSERT_EQ(chown(m_sync.c_str(), person.uid(), person.gid()), 0);
  const std::string boxName = "$LockvaneSafetybox_ABC123";
  const std::string real = m_sync + ".real";
  // Root's own folder, and another account's sync folder with its box.
  const std::string roots = machine.folder() + "/RootsOwn";
  const std::string others = machine.folder() + "/OthersSync";
  std::filesystem::create_directories(roots);
  std::filesystem::create_directories(others + "/" + boxName);
  std::ofstream(others + "/" + boxName + "/kept.LVCFS") << "theirs";
  for (const std::string& path : {others, others + "/" + boxName, others + "/" + boxName + "/kept.LVCFS"})
    ASSERT_EQ(lchown(path.c_str(), other.uid(), other.gid()), 0);
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  std::unique_ptr<testing::HungMount> stuck;
  const Case cases[] = {
      {"sync folder a link to root's folder", [&] { std::filesystem::create_symlink(roots, m_sync); }},
      {"sync folder a link to another's", [&] { std::filesystem::create_symlink(others, m_sync); }},
      {"box folder a link to another's box",
       [&] {
         std::filesystem::create_directories(m_sync);
         ASSERT_EQ(chown(m_sync.c_str(), person.uid(), person.gid()), 0);
         std::filesystem::create_symlink(others + "/" + boxName, m_sync + "/" + boxName);
       }},
      {"sync folder a stuck mount",
       [&] {
         std::filesystem::create_directories(m_sync);
         ASSERT_EQ(chown(m_sync.c_str(), person.uid(), person.gid()), 0);
         stuck = std::make_unique<testing::HungMount>(m_sync, person.uid(), person.gid());
         ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
       }},
  };
  for (const Case& c : cases) {
    // The box as the person made it, then the sync folder moved aside.
    ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr)) << c.name;
    std::filesystem::rename(m_sync, real);
    c.plant();
    impl().RefreshDrives();
    EXPECT_FALSE(std::filesystem::exists(roots + "/" + boxName)) << c.name;
    impl().DeleteCloudSafetybox(0, TRUE);
    EXPECT_TRUE(std::filesystem::exists(others + "/" + boxName + "/kept.LVCFS")) << c.name;
    stuck.reset();
    std::filesystem::remove_all(m_sync);
    std::filesystem::rename(real, m_sync);
  }
}

TEST_F(CloudCommandsTest, TheLetterComboWritesTheCloudLetterOnlyOnAChange) {
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  impl().RefreshDrives();
  view.selection = static_cast<int>(view.list.size()) - 1;
  impl().OnListSelChange();
  view.combo = {u"Auto", u"M:", u"P:"};
  view.comboSelection = 1;
  impl().OnLetterComboChanged();
  EXPECT_EQ(ReadCloudMountPoint(), 'M');
  // Someone else stores another letter; choosing the letter shown again
  // writes nothing.
  ASSERT_NE(WriteCloudMountPoint('Q'), 0);
  view.combo = {u"Auto", u"M:", u"P:"};
  view.comboSelection = 1;
  impl().OnLetterComboChanged();
  EXPECT_EQ(ReadCloudMountPoint(), 'Q');
  view.comboSelection = 2;
  impl().OnLetterComboChanged();
  EXPECT_EQ(ReadCloudMountPoint(), 'P');
}

TEST_F(CloudCommandsTest, DeclinedAccessStopsWithoutARegistryChange) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the sync folder's file system needs root";
  // Root passes every permission test: a read-only folder stands for one
  // whose access list is limited.
  ReadOnlyFolder limited(m_sync + "/limited");
  ASSERT_TRUE(limited.mounted()) << std::strerror(errno);
  impl().services.detectCloudSyncFolders = [this] {
    CloudDetectionTable table;
    table[0] = CloudDetection{u"Dropbox", text::Utf8ToUtf16(m_sync + "/limited"), 1};
    return table;
  };
  impl().RefreshDrives();
  prompter.answers = {IDNO};
  EXPECT_FALSE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  WCHAR name[40] = {};
  WCHAR folder[300] = {};
  EXPECT_FALSE(ReadCloudSlot(0, name, folder, nullptr, nullptr));
  ASSERT_EQ(prompter.questions().size(), 1u);
  EXPECT_EQ(prompter.questions()[0].type, MB_YESNO | MB_ICONQUESTION);
  // Agreeing five times without the access appearing stops without a message.
  prompter.asked.clear();
  prompter.answers = {IDYES, IDYES, IDYES, IDYES, IDYES};
  EXPECT_FALSE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(prompter.questions().size(), 5u);
  EXPECT_EQ(userMessages.size(), 5u);
  EXPECT_EQ(userMessages[0], "15 " + m_sync + "/limited|$LockvaneSafetybox_ABC123");
}

// A client with several sync folders: the one the user chooses is the one
// asked about, granted, stored and given the box, whatever the refreshes
// between the access prompts read from the client.
TEST_F(CloudCommandsTest, TheChosenOfSeveralSyncFoldersSurvivesTheAccessRetry) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the sync folder's file system needs root";
  const std::string other = machine.folder() + "/Dropbox (Work)";
  const std::string chosen = machine.folder() + "/Dropbox (Home)";
  ReadOnlyFolder limited(chosen);  // access comes with the agent
  ASSERT_TRUE(limited.mounted()) << std::strerror(errno);
  impl().services.detectCloudSyncFolders = [&] {
    CloudDetectionTable table;
    table[0] = CloudDetection{u"Dropbox", text::Utf8ToUtf16(other + "|" + chosen + "|"), 2};
    return table;
  };
  std::filesystem::create_directories(other);
  impl().RefreshDrives();
  DialogResult picked;
  picked.result = IDOK;
  picked.folder = text::Utf8ToUtf16(chosen);
  dialogs.script(DialogKind::SelectSyncFolder, std::move(picked));
  impl().services.sendUserModeMessage = [&](std::uint32_t code, const std::u16string& text) {
    userMessages.push_back(std::to_string(code) + " " + u8(text));
    limited.makeWritable();
    return TRUE;
  };
  prompter.answers = {IDYES};

  EXPECT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(prompter.questions().size(), 1u);
  EXPECT_EQ(userMessages, std::vector<std::string>{"15 " + chosen + "|$LockvaneSafetybox_ABC123"});
  WCHAR name[40] = {};
  WCHAR folder[300] = {};
  ASSERT_TRUE(ReadCloudSlot(0, name, folder, nullptr, nullptr));
  EXPECT_EQ(u8(folder), chosen);
  EXPECT_TRUE(std::filesystem::is_directory(chosen + "/$LockvaneSafetybox_ABC123"));
  EXPECT_FALSE(std::filesystem::exists(other + "/$LockvaneSafetybox_ABC123"));
  EXPECT_EQ(started, std::vector<std::string>{"cloud 7 0"});
}

TEST_F(CloudCommandsTest, AMovedSyncFolderIsOfferedAndAVanishedOneOpensNothing) {
  g_settingsFlags = QM_SETTING_CLOUDSYNFLODER_DETECT;
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  started.clear();
  // The client now syncs elsewhere; Cancel keeps the old folder, which is gone.
  m_detected = machine.folder() + "/Dropbox2";
  std::filesystem::rename(m_sync, m_sync + "-gone");
  prompter.answers = {IDCANCEL, IDOK};
  EXPECT_FALSE(impl().MountCloudSafetybox(0));
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, "Warning");
  EXPECT_EQ(asked[1].text, "This syncing folder of Dropbox does not exist.");
  EXPECT_TRUE(started.empty());
}

TEST_F(CloudCommandsTest, DeleteKeepsOrRemovesTheFilesAsAsked) {
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  const std::string box = m_sync + "/$LockvaneSafetybox_ABC123";
  std::ofstream(box + "/file.LVCFS") << "x";
  EXPECT_TRUE(impl().DeleteCloudSafetybox(0, FALSE));
  EXPECT_TRUE(std::filesystem::exists(box + "/file.LVCFS"));
  WCHAR name[40] = {};
  WCHAR folder[300] = {};
  EXPECT_FALSE(ReadCloudSlot(0, name, folder, nullptr, nullptr));
  g_settingsFlags = QM_SETTING_VDISK_NOTIFY;
  ASSERT_TRUE(pumpUntil([&] { return !dialogs.notifications.empty(); }));
  EXPECT_EQ(dialogs.notifications.back(), "The Cloud Safetybox is removed successfully.");
  // With its files: the box folder goes too.
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  EXPECT_TRUE(impl().DeleteCloudSafetybox(0, TRUE));
  EXPECT_FALSE(std::filesystem::exists(box));
}

// The cloud worker maps a box under its entry's name ("Dropbox"); the list,
// the buttons, auto-mount, the double click and the letter tip all follow it.
TEST_F(CloudCommandsTest, AMountedPredefinedBoxShowsAsOpenedUnderItsEntrysName) {
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  started.clear();
  // The mapping drive on M:, the box mapped there, its worker's unmount flag up.
  volumes.drives['M'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
  volumes.drives['M'].fileSystem = u"QMFS";
  impl().services.isMappingDiskListed = [] { return true; };
  const std::u16string box = text::Utf8ToUtf16(m_sync + "/$LockvaneSafetybox_ABC123");
  AddFolderMapping(u"Dropbox", box.c_str());
  struct Unmap {
    ~Unmap() { RemoveFolderMapping(u"Dropbox"); }
  } unmap;
  g_cloudJobs[0].unmountRunning.store(true);
  impl().RefreshDrives();
  EXPECT_TRUE(CloudBoxEntrySnapshot(0).opened);
  EXPECT_TRUE(g_cloudJobs[0].unmountRunning.load());
  g_cloudJobs[0].unmountRunning.store(false);
  ASSERT_FALSE(view.list.empty());
  EXPECT_EQ(view.list.back().imageIndex, 5);
  view.selection = static_cast<int>(view.list.size()) - 1;
  impl().OnListSelChange();
  EXPECT_TRUE(view.enabled[IDC_LOCK]);
  EXPECT_FALSE(view.enabled[IDC_OPEN]);
  EXPECT_EQ(view.text(IDC_TEXT_VDISK_STATUS2), "Opened to [M:]");
  // Auto-mount leaves an opened box alone.
  impl().AutoMountSafetyboxes();
  EXPECT_TRUE(started.empty());
  // The double click reaches the agent with the box's folder on the mapping drive.
  if (geteuid() == 0) {
    RecordingAgent agent(machine.folder());
    ASSERT_TRUE(agent.ready());
    AddHostDrive('M', machine.folder() + "/mapping");
    std::filesystem::create_directories(machine.folder() + "/mapping/Dropbox");
    impl().services.openInUserSession = DefaultShellServices().openInUserSession;
    impl().OnListDoubleClick();
    EXPECT_EQ(agent.opened(), std::vector<std::string>{machine.folder() + "/mapping/Dropbox"});
  }
  EXPECT_EQ(u8(impl().ToolTipText(IDC_LETTER_COMBO).value_or(u"")), "The location of Safetybox is \"M:\\Dropbox\".");
}

// A sync folder given as a host path (the usual case on this machine) on a
// 1 MiB file system of its own: the panel shows that volume's size, and the
// delete runs the access check on it.
TEST_F(CloudCommandsTest, ASyncFolderGivenAsAHostPathGetsItsSizeAndTheDeletesAccessCheck) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the sync folder's file system needs root";
  ASSERT_EQ(::mount("tmpfs", m_sync.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0) << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{m_sync};
  ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
  view.selection = static_cast<int>(view.list.size()) - 1;
  impl().OnListSelChange();
  EXPECT_EQ(view.text(IDC_TEXT_VDISK_MAX_SPACE2), "1.00 MB");
  EXPECT_EQ(view.text(IDC_TEXT_VDISK_FREE_SPACE2), "Depends on Cloud Drive");

  // Read-only now: root may no longer write there, so the check asks.
  ASSERT_EQ(::mount("tmpfs", m_sync.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0) << std::strerror(errno);
  prompter.answers = {IDNO};
  impl().OnCommand(IDC_DELETE);
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(dialogs.openedCount(DialogKind::DeleteCloudPrompt), 0);
  WCHAR name[40] = {};
  WCHAR folder[300] = {};
  EXPECT_TRUE(ReadCloudSlot(0, name, folder, nullptr, nullptr));
}

// The Dropbox box of a person at the console whose sync folder is then put
// aside for what a test plants in its place.
class SyncFolderFaultsTest : public CloudCommandsTest {
 protected:
  void SetUp() override {
    CloudCommandsTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
    ASSERT_TRUE(person.made() && other.made()) << "useradd failed";
    std::ofstream(machine.path() / "console_user") << person.name() << "\n";
    std::filesystem::permissions(machine.path(), std::filesystem::perms(0755));
    ASSERT_EQ(chown(m_sync.c_str(), person.uid(), person.gid()), 0);
    ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr));
    started.clear();
    // Another account's folder with a box of its own.
    std::filesystem::create_directories(others + "/" + boxName);
    std::ofstream(others + "/" + boxName + "/kept.LVCFS") << "theirs";
    for (const std::string& path : {others, others + "/" + boxName, others + "/" + boxName + "/kept.LVCFS"})
      ASSERT_EQ(lchown(path.c_str(), other.uid(), other.gid()), 0);
    std::filesystem::permissions(others, std::filesystem::perms(0777));
  }
  // No box of the person's own naming is stored.
  static void expectNoUserSlot() {
    for (int user = kFirstUserCloudSlot; user < kCloudSlotCount; ++user) {
      WCHAR stored[40] = {};
      WCHAR where[300] = {};
      EXPECT_FALSE(ReadCloudSlot(user, stored, where, nullptr, nullptr)) << user;
    }
  }
  // The person's folder, made theirs.
  void makePersons(const std::string& path) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(chown(path.c_str(), person.uid(), person.gid()), 0);
  }
  void selectCloudLine() {
    for (std::size_t i = 0; i < view.list.size(); ++i)
      if (view.list[i].itemIndex == 26) view.selection = static_cast<int>(i);
    impl().OnListSelChange();
  }
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* said;  // at Open; at Delete only for the sync folder itself
    bool syncFolderFault;
  };
  std::vector<Case> cases() {
    return {
        {"missing", [] {}, "This syncing folder of Dropbox does not exist.", true},
        {"a link to another's", [this] { std::filesystem::create_symlink(others, m_sync); },
         "The sync folder of Dropbox is a link. Lockvane works only in a real folder, and touches nothing where the "
         "link leads.",
         true},
        {"another's folder, open to all",
         [this] {
           std::filesystem::create_directories(m_sync);
           ASSERT_EQ(chown(m_sync.c_str(), other.uid(), other.gid()), 0);
           std::filesystem::permissions(m_sync, std::filesystem::perms(0777));
         },
         "The sync folder of Dropbox belongs to another account. Lockvane works only in a folder of your own.", true},
        {"a mount that never answers",
         [this] {
           makePersons(m_sync);
           stuck = std::make_unique<testing::HungMount>(m_sync, person.uid(), person.gid());
           ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
         },
         "The sync folder of Dropbox does not answer. Check the drive it is on, then try again.", true},
        {"its box folder a link to another's box",
         [this] {
           makePersons(m_sync);
           std::filesystem::create_symlink(others + "/" + boxName, m_sync + "/" + boxName);
         },
         "The Cloud Safetybox folder in the sync folder of Dropbox is a link or belongs to another account. Lockvane "
         "works only in a folder of your own.",
         false},
        {"its box folder a mount that never answers",
         [this] {
           makePersons(m_sync);
           makePersons(m_sync + "/" + boxName);
           stuck = std::make_unique<testing::HungMount>(m_sync + "/" + boxName, person.uid(), person.gid());
           ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
         },
         "The Cloud Safetybox folder in the sync folder of Dropbox does not answer. Check the drive it is on, then try "
         "again.",
         false},
    };
  }
  // Puts the sync folder back as it was before the next case.
  void restore() {
    if (stuck) {
      // The look left in the mount ends once the mount goes.
      stuck.reset();
      ASSERT_TRUE(testing::WaitUntilEvery([] { return core::SyncFolderLooksOut() == 0; },
                                          std::chrono::milliseconds(10), std::chrono::seconds(10)));
    }
    std::filesystem::remove_all(m_sync);
    std::filesystem::rename(real, m_sync);
  }
  testing::ScratchUser person{"lvsfp"};
  testing::ScratchUser other{"lvsfo"};
  const std::string boxName = "$LockvaneSafetybox_ABC123";
  const std::string real = m_sync + ".real";
  const std::string others = machine.folder() + "/OthersSync";
  std::unique_ptr<testing::HungMount> stuck;
};

// Open and Delete say once, in the program's language, why the sync folder
// cannot be used; only a folder the person may not use asks for access.
// Delete still takes the box off the list and touches nothing there.
TEST_F(SyncFolderFaultsTest, OpenAndDeleteSayOnceWhyTheSyncFolderCannotBeUsed) {
  g_settingsFlags = 0;
  for (const Case& c : cases()) {
    std::filesystem::rename(m_sync, real);
    c.plant();
    prompter.asked.clear();
    EXPECT_FALSE(impl().MountCloudSafetybox(0)) << c.name;
    auto asked = prompter.questions();
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].text, c.said) << c.name;
    EXPECT_TRUE(started.empty()) << c.name;

    prompter.asked.clear();
    impl().RefreshDrives();
    selectCloudLine();
    DialogResult withFiles;
    withFiles.result = IDOK;
    withFiles.flag = true;
    dialogs.script(DialogKind::DeleteCloudPrompt, std::move(withFiles));
    impl().OnCommand(IDC_DELETE);
    asked = prompter.questions();
    ASSERT_EQ(asked.size(), c.syncFolderFault ? 1u : 0u) << c.name;
    if (c.syncFolderFault) EXPECT_EQ(asked[0].text, c.said) << c.name;
    EXPECT_EQ(dialogs.openedCount(DialogKind::DeleteCloudPrompt), 1) << c.name;
    WCHAR name[40] = {};
    WCHAR folder[300] = {};
    EXPECT_FALSE(ReadCloudSlot(0, name, folder, nullptr, nullptr)) << c.name;
    EXPECT_TRUE(std::filesystem::exists(others + "/" + boxName + "/kept.LVCFS")) << c.name;

    restore();
    dialogs.opened.clear();
    ASSERT_TRUE(impl().CreateCloudSafetybox(0, 0, nullptr, nullptr, nullptr)) << c.name;
    started.clear();
  }
}

// A box folder whose sync folder the person may write but does not own is
// refused at Create with the reason, and nothing is stored for it.
TEST_F(SyncFolderFaultsTest, CreateRefusesAnotherAccountsSyncFolderAndStoresNothing) {
  const std::string theirs = machine.folder() + "/TheirsOpenToAll";
  std::filesystem::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), other.uid(), other.gid()), 0);
  std::filesystem::permissions(theirs, std::filesystem::perms(0777));
  const std::u16string name = u"Theirs";
  const std::u16string folder = text::Utf8ToUtf16(theirs);
  int slot = -1;
  prompter.asked.clear();
  EXPECT_FALSE(impl().CreateCloudSafetybox(CLOUD_SERVICE_CUSTOM, 0, &name, &folder, &slot));
  const auto asked = prompter.questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text,
            "The sync folder of Theirs belongs to another account. Lockvane works only in a folder of your own.");
  expectNoUserSlot();
  EXPECT_FALSE(std::filesystem::exists(theirs + "/" + boxName));
  EXPECT_TRUE(started.empty());
}

// A box folder that cannot be made where the looks found nothing wrong (a
// file of the person's own has its name) is said, and no slot is stored.
TEST_F(SyncFolderFaultsTest, CreateStoresNoSlotWhenTheBoxFolderCannotBeMade) {
  const std::string mine = machine.folder() + "/MineWithAFileInTheWay";
  makePersons(mine);
  std::ofstream(mine + "/" + boxName) << "not a folder";
  ASSERT_EQ(chown((mine + "/" + boxName).c_str(), person.uid(), person.gid()), 0);
  const std::u16string name = u"Mine";
  const std::u16string folder = text::Utf8ToUtf16(mine);
  int slot = -1;
  prompter.asked.clear();
  EXPECT_FALSE(impl().CreateCloudSafetybox(CLOUD_SERVICE_CUSTOM, 0, &name, &folder, &slot));
  EXPECT_EQ(prompter.questions().size(), 1u);
  expectNoUserSlot();
  EXPECT_TRUE(std::filesystem::is_regular_file(mine + "/" + boxName));
  EXPECT_TRUE(started.empty());
}

// With a file system that never answers in place of the sync folder, the
// key's arrival opens the local box and the console's clicks are answered
// while the look at the sync folder is still blocked; a look stuck there is
// left alone, never waited for again. Both times are printed beside those
// of the same steps with the sync folder as it should be.
TEST_F(SyncFolderFaultsTest, AHungSyncFolderHoldsNeitherTheKeysArrivalNorAClick) {
  g_settingsFlags = 0;
  volumes.trailers[m_container].autoMount = 1;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  // The key arrives and the local box opens; then ten clicks on the cloud
  // line and back, each with a refresh.
  auto arriveAndClick = [&](const char* how) {
    impl().m_lockState = LOCK_STATE_LOCKED;
    keyPresent = false;
    started.clear();
    // The first look at the sync folder since the mount came is in the time.
    const auto plugged = Clock::now();
    impl().RefreshDrives();
    keyPresent = true;
    volumes.drives['K'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
    impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 1 << ('K' - 'A'));
    ASSERT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
    impl().OnTimer(TIMER_AUTOMOUNT);
    const auto opened = Clock::now();
    ASSERT_FALSE(started.empty()) << how;
    EXPECT_EQ(started[0].rfind("box 4 C:", 0), 0u) << how;
    for (int click = 0; click < 10; ++click) {
      selectCloudLine();
      view.selection = 0;
      impl().OnListSelChange();
      impl().RefreshDrives();
    }
    const auto clicked = Clock::now();
    std::printf("%s: the local box opened %lld ms after the key's arrival; ten clicks took %lld ms\n", how,
                ms(opened - plugged), ms(clicked - opened));
    // Each look given up after its time (as before) would take seconds a
    // refresh: thirty of them end well within this.
    EXPECT_LT(clicked - plugged, std::chrono::seconds(5)) << how << ": " << ms(clicked - plugged) << " ms";
    volumes.drives.erase('K');
  };
  arriveAndClick("sync folder as it should be");
  stuck = std::make_unique<testing::HungMount>(m_sync, person.uid(), person.gid());
  ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
  arriveAndClick("a mount that never answers on the sync folder");
  EXPECT_GE(core::SyncFolderLooksOut(), 1);  // still blocked in the mount
  // The same on the box's own folder in a sync folder that answers: every
  // look there is one shared look, however often the key comes.
  stuck.reset();
  const std::string boxFolder = m_sync + "/" + boxName;
  makePersons(boxFolder);
  stuck = std::make_unique<testing::HungMount>(boxFolder, person.uid(), person.gid());
  ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
  for (const char* how : {"a mount that never answers on the box folder", "the key again, the mount still there"})
    arriveAndClick(how);
  EXPECT_LE(core::SyncFolderLooksOut(), 2);
}

}  // namespace
}  // namespace lockvane::shell::test
