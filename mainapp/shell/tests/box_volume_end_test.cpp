// A box whose volume ends by itself (its file system killed, its driver
// gone), or the mapping drive of the cloud boxes that died, loses its letter
// without a lock of the program's: the program shows it locked and says so;
// a box or drive it locked itself goes without a word.
#include "core/state/lock_state.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

class BoxVolumeEndTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    impl().m_token = key;
    impl().m_lockState = LOCK_STATE_UNLOCKED;
    g_settingsFlags = 0;  // what it says shows whatever the notification setting
    volumes.drives['C'] = FakeDrive{};
    volumes.files.insert(u8(container()));
    boxOpensOnF();
    ASSERT_EQ(DriveTableEntrySnapshot('C' - 'A').mountedOn, 'F');
  }
  static std::u16string container() { return u"C:\\$QMLV\\" + std::u16string(40, u'1') + u".vd"; }
  void boxOpensOnF() {
    volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, container()};
    impl().RefreshDrives();
  }
  void mappingDriveOnG() {
    volumes.drives['G'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
    volumes.drives['G'].fileSystem = u"QMFS";
    impl().RefreshDrives();
    ASSERT_EQ(CloudDriveLetterSnapshot(), 'G');
  }
  void letterGoes(char letter) {
    volumes.drives.erase(letter);
    impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 1u << (letter - 'A'));
  }
};

// The local box's volume or the mapping drive of the cloud boxes.
TEST_F(BoxVolumeEndTest, ADriveWhoseLetterWentByItselfShowsLockedAndSaysSo) {
  struct Case {
    const char* name;
    char letter;
    char boxLeft;    // the local box's letter afterwards
    char cloudLeft;  // the mapping drive's
  } cases[] = {{"the local box's volume", 'F', 0, 'G'}, {"the mapping drive", 'G', 'F', 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mappingDriveOnG();
    boxOpensOnF();
    dialogs.notifications.clear();
    letterGoes(c.letter);
    EXPECT_EQ(dialogs.notifications, std::vector<std::string>{std::string("Safetybox [") + c.letter +
                                                              ":] stopped working and is locked now. Open it again to go on."});
    EXPECT_EQ(DriveTableEntrySnapshot('C' - 'A').mountedOn, c.boxLeft);
    EXPECT_EQ(DriveTableEntrySnapshot(c.letter - 'A').letter, 0);
    EXPECT_EQ(CloudDriveLetterSnapshot(), c.cloudLeft);
  }
}

TEST_F(BoxVolumeEndTest, ABoxTheProgramLockedGoesWithoutAWord) {
  struct Case {
    const char* name;
    bool reportFirst;  // the worker's report comes before the drive's notice
  } cases[] = {{"notice first", false}, {"report first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxOpensOnF();
    impl().UnmountLocalSafetybox('F', FALSE, FALSE, 1);
    if (c.reportFirst) {
      volumes.drives.erase('F');
      impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue('F', CONSOLE_STATUS_OK));
      letterGoes('F');
    } else {
      letterGoes('F');
      impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue('F', CONSOLE_STATUS_OK));
    }
    EXPECT_TRUE(dialogs.notifications.empty());
  }
  // The mapping drive this program asked to go (its last box locked, every
  // box locked, the program ending).
  mappingDriveOnG();
  std::string asked;
  impl().services.mappingDriveRemovalAsked = [&](char letter) {
    asked += letter;
    return true;
  };
  letterGoes('G');
  EXPECT_EQ(asked, "G");
  EXPECT_EQ(CloudDriveLetterSnapshot(), 0);
  EXPECT_TRUE(dialogs.notifications.empty());
  // A lock that failed leaves the box; when its volume ends later, that is said.
  boxOpensOnF();
  impl().UnmountLocalSafetybox('F', FALSE, FALSE, 1);
  impl().HandleMessage(WM_CONSOLE_COMMAND, CONSOLE_CODE_BOX_UNMOUNTED, MakeConsoleValue('F', CONSOLE_STATUS_FAILED));
  letterGoes('F');
  EXPECT_EQ(dialogs.notifications,
            std::vector<std::string>{"Safetybox [F:] stopped working and is locked now. Open it again to go on."});
}

// The virtual-disk driver ended (killed): the box it served shows locked
// and says so, once, and the driver is started again and watched again; one
// that keeps ending right after its start is left stopped.
TEST_F(BoxVolumeEndTest, TheDriverEndedLocksItsBoxSaysSoAndIsStartedAgain) {
  std::function<void()> stopped;
  int watches = 0;
  int starts = 0;
  impl().services.watchDiskDriver = [&](std::function<void()> then) {
    if (then) ++watches;
    stopped = std::move(then);
    return true;
  };
  impl().services.startDiskDriver = [&] {
    ++starts;
    return true;
  };
  struct Restore {  // the shell's end drops the watch, after these are gone
    MainShellImpl& shell;
    ~Restore() { shell.services.watchDiskDriver = {}; }
  } restore{impl()};
  impl().WatchDiskDriver();  // as the start does
  ASSERT_TRUE(stopped);
  volumes.drives['F'].vdiskStatus = -1;  // no driver answers for it
  std::thread([stopped] { stopped(); }).join();  // told on the manager's thread
  ASSERT_TRUE(pumpUntil([&] { return starts == 1; }));
  EXPECT_EQ(dialogs.notifications,
            std::vector<std::string>{"Safetybox [F:] stopped working and is locked now. Open it again to go on."});
  EXPECT_EQ(DriveTableEntrySnapshot('C' - 'A').mountedOn, 0);
  EXPECT_EQ(watches, 2);
  // The driver started again frees the letter: nothing more is said.
  letterGoes('F');
  EXPECT_EQ(dialogs.notifications.size(), 1u);

  // Ending again at once, again and again: started three times within the
  // minute, then left.
  for (int i = 0; i < 3; ++i) {
    std::thread([stopped] { stopped(); }).join();
    pump();
  }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(watches, 4);
}

// A volume its killed driver left still answering is ended before the box
// is shown locked or said to be: what is written after "locked" reaches
// nothing. A key pull, a lock of every box and the program's end reach such
// volumes too.
TEST_F(BoxVolumeEndTest, VolumesTheDriverLeftEndBeforeTheBoxShowsLocked) {
  std::function<void()> stopped;
  impl().services.watchDiskDriver = [&](std::function<void()> then) {
    stopped = std::move(then);
    return true;
  };
  impl().services.startDiskDriver = [] { return true; };
  struct Restore {
    MainShellImpl& shell;
    ~Restore() { shell.services.watchDiskDriver = {}; }
  } restore{impl()};
  std::vector<std::string> ended;  // what was shown when the volumes were ended
  impl().services.endOrphanVolumes = [&] {
    ended.push_back(std::string(1, DriveTableEntrySnapshot('C' - 'A').mountedOn) + "/" +
                    std::to_string(dialogs.notifications.size()));
    return true;
  };
  impl().WatchDiskDriver();
  ASSERT_TRUE(stopped);
  volumes.drives['F'].vdiskStatus = -1;
  std::thread([stopped] { stopped(); }).join();
  ASSERT_TRUE(pumpUntil([&] { return !dialogs.notifications.empty(); }));
  EXPECT_EQ(ended, std::vector<std::string>{"F/0"});
  EXPECT_EQ(DriveTableEntrySnapshot('C' - 'A').mountedOn, 0);

  ended.clear();
  impl().StartLockAndRemove(TRUE);
  ASSERT_TRUE(pumpUntil([&] { return !impl().m_lockRunning.load(); }));
  EXPECT_EQ(ended.size(), 1u) << "lock every box";
  ended.clear();
  EXPECT_TRUE(impl().LockBoxesOffMain());
  EXPECT_EQ(ended.size(), 1u) << "key pull";
}

}  // namespace
}  // namespace lockvane::shell::test
