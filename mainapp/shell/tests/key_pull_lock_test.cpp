// Pulling the key that unlocked locks every box from a thread of its own,
// while the main thread does something else (here: the test's thread, which
// owns the window, blocks and delivers nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/cloud/mapping_disk.h"
#include "core/state/console_command.h"
#include "core/state/lock_state.h"
#include "mainapp/shell/key_pull_watch.h"
#include "mainapp/shell/tests/shell_fakes.h"
#include "platform/drives/drive_table.h"

namespace lockvane::shell::test {
namespace {

constexpr DWORD bit(char letter) { return 1u << (letter - 'A'); }

// With its looks an hour apart the watch still sees a pull at once: the
// kernel's notices on the table's folder wake it, so it may sleep while idle.
class KeyPullWatchTest : public ::testing::TestWithParam<std::pair<unsigned, unsigned>> {};

TEST_P(KeyPullWatchTest, ALetterThatLeavesIsHandedOnFromTheWatchsThread) {
  testing::TempMachine machine;
  const std::string folder = machine.makeFolder("k");
  drives::DriveRecord key;
  key.letter = 'K';
  key.type = 2;  // DRIVE_REMOVABLE
  key.fileSystem = "FAT32";
  key.hostFolder = folder;
  ASSERT_TRUE(drives::AddDrive(key));

  std::mutex lock;
  std::condition_variable changed;
  DWORD removed = 0;
  std::thread::id caller;
  const auto [periodMs, watchedPeriodMs] = GetParam();
  KeyPullWatch watch(
      [&](DWORD mask) {
        std::lock_guard<std::mutex> guard(lock);
        removed |= mask;
        caller = std::this_thread::get_id();
        changed.notify_all();
      },
      periodMs, watchedPeriodMs);
  watch.Start();
  // An arrival is not a pull.
  drives::DriveRecord stick = key;
  stick.letter = 'L';
  ASSERT_TRUE(drives::AddDrive(stick));
  ASSERT_TRUE(drives::RemoveDrive('K'));
  std::unique_lock<std::mutex> guard(lock);
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return removed != 0; }));
  EXPECT_EQ(removed, bit('K'));
  EXPECT_NE(caller, std::this_thread::get_id());
  guard.unlock();
  watch.Stop();
}

INSTANTIATE_TEST_SUITE_P(Periods, KeyPullWatchTest,
                         ::testing::Values(std::pair{250u, 2000u}, std::pair{3600000u, 3600000u}));

class KeyPullLockTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    volumes.drives['C'] = FakeDrive();
    volumes.drives['D'] = FakeDrive();
    volumes.drives['E'] = FakeDrive(DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\box.vd");
    volumes.drives['F'] = FakeDrive(DRIVE_TYPE_FIXED, 0, true, 1, u"D:\\$QMLV\\box.vd");
    volumes.drives['K'] = FakeDrive(DRIVE_TYPE_REMOVABLE, 1, false);
    impl().services.forceUnmountBox = [this](char letter, const std::u16string&) {
      std::lock_guard<std::mutex> guard(m_forcedLock);
      m_forced += letter;
      volumes.unmounted |= bit(letter);
      return TRUE;
    };
    g_mappingDisk = new MappingDiskContext{};
    g_mappingDisk->initialised = 1;
    // The main thread's refresh asks for the drive while the pull releases
    // it, as the real context's lock allows.
    impl().services.isMappingDiskListed = [this] {
      std::lock_guard<std::mutex> guard(m_diskLock);
      return g_mappingDisk != nullptr;
    };
    impl().services.releaseMappingDisk = [this] { releaseDisk(); };
    keyPresent = true;
    impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, bit('K'));
    ASSERT_EQ(impl().m_lockState.load(), LOCK_STATE_UNLOCKED);
  }
  void TearDown() override {
    impl().services.releaseMappingDisk = {};
    delete g_mappingDisk;
    g_mappingDisk = nullptr;
    ShellFixture::TearDown();
  }

  // The watch's call while this thread, the main one, delivers nothing;
  // false when it waited for the main thread.
  bool PullWithMainThreadBlocked(DWORD removed) {
    auto done = std::async(std::launch::async, [this, removed] { impl().LockOnKeyPull(removed); });
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return false;
  }
  void releaseDisk() {
    std::lock_guard<std::mutex> guard(m_diskLock);
    delete g_mappingDisk;
    g_mappingDisk = nullptr;
  }
  // The letters forced down, in order.
  std::string forced() {
    std::lock_guard<std::mutex> guard(m_forcedLock);
    std::string letters = m_forced;
    std::sort(letters.begin(), letters.end());
    return letters;
  }
  // The boxes' notices in the pop-up (without the key's own: no icon here).
  std::vector<std::string> boxNotices() {
    std::vector<std::string> boxes;
    for (const std::string& text : dialogs.notifications)
      if (text.rfind("Safetybox [", 0) == 0) boxes.push_back(text);
    return boxes;
  }

  std::mutex m_forcedLock;
  std::mutex m_diskLock;
  std::string m_forced;
};

TEST_F(KeyPullLockTest, EveryBoxLocksWithoutTheMainThreadWhichCatchesUpAfter) {
  keyPresent = false;
  volumes.drives.erase('K');
  ASSERT_TRUE(PullWithMainThreadBlocked(bit('K') | bit('L')));
  EXPECT_EQ(forced(), "EF");
  EXPECT_EQ(g_mappingDisk, nullptr) << "the cloud boxes stayed open";
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);

  // The window follows from the same removal once the main thread is back.
  EXPECT_EQ(impl().m_shownState, MainShellImpl::ShownStateOf(LOCK_STATE_UNLOCKED));
  const int centred = view.centred;
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('K'));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  EXPECT_EQ(impl().m_shownState, MainShellImpl::ShownStateOf(LOCK_STATE_LOCKED));
  EXPECT_GT(view.centred, centred);
  // Each box's lock is reported as its worker would have.
  pump();
  EXPECT_EQ(boxNotices(), (std::vector<std::string>{"Safetybox [E:] is locked successfully.",
                                                             "Safetybox [F:] is locked successfully."}));
}

// The boxes' letters may reach the main thread before the key's does: the
// boxes the pull locked are not taken for boxes that ended by themselves.
TEST_F(KeyPullLockTest, TheBoxesThePullLocksAreNotSaidToHaveStoppedWorking) {
  keyPresent = false;
  volumes.drives.erase('K');
  ASSERT_TRUE(PullWithMainThreadBlocked(bit('K')));
  ASSERT_EQ(forced(), "EF");
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('E') | bit('F'));
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('K'));
  pump();
  EXPECT_EQ(boxNotices(), (std::vector<std::string>{"Safetybox [E:] is locked successfully.",
                                                             "Safetybox [F:] is locked successfully."}));
}

// Every box goes at the same time, the cloud drive too: each unmount here
// waits until all have begun, which they can only side by side.
TEST_F(KeyPullLockTest, EveryBoxAndTheCloudDriveGoDownSideBySide) {
  std::mutex lock;
  std::condition_variable changed;
  int begun = 0;
  std::atomic<int> alone{0};
  auto meet = [&] {
    std::unique_lock<std::mutex> guard(lock);
    ++begun;
    changed.notify_all();
    if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return begun >= 3; })) ++alone;
  };
  impl().services.forceUnmountBox = [&](char letter, const std::u16string&) {
    meet();
    std::lock_guard<std::mutex> guard(m_forcedLock);
    m_forced += letter;
    volumes.unmounted |= bit(letter);
    return TRUE;
  };
  impl().services.releaseMappingDisk = [&] {
    meet();
    releaseDisk();
  };
  keyPresent = false;
  volumes.drives.erase('K');
  ASSERT_TRUE(PullWithMainThreadBlocked(bit('K')));
  EXPECT_EQ(alone.load(), 0) << "an unmount waited for another to end first";
  EXPECT_EQ(forced(), "EF");
  EXPECT_EQ(g_mappingDisk, nullptr);
}

// The cloud drive starts going before the pull looks for the boxes, which
// takes a round trip to the driver for every letter: looking here waits
// until it has, 5 s at most.
TEST_F(KeyPullLockTest, TheCloudDriveGoesBeforeTheBoxesAreLookedFor) {
  std::mutex lock;
  std::condition_variable changed;
  bool cloudGoing = false;
  std::atomic<int> lookedFirst{0};
  volumes.statusAsked = [&](char) {
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, std::chrono::seconds(5), [&] { return cloudGoing; })) ++lookedFirst;
  };
  impl().services.releaseMappingDisk = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      cloudGoing = true;
      changed.notify_all();
    }
    releaseDisk();
  };
  keyPresent = false;
  volumes.drives.erase('K');
  ASSERT_TRUE(PullWithMainThreadBlocked(bit('K')));
  volumes.statusAsked = {};
  EXPECT_EQ(lookedFirst.load(), 0) << "the boxes were looked for before the cloud drive started going";
  EXPECT_EQ(forced(), "EF");
  EXPECT_EQ(g_mappingDisk, nullptr);
}

// The main thread hears of the pull before the watch has taken it: it
// leaves the lock to the watch (which locks off the main thread, far
// sooner) instead of taking the state first and locking every box through
// its own slower refresh.
TEST_F(KeyPullLockTest, TheMainThreadHearingOfThePullFirstLeavesTheLockToTheWatch) {
  impl().StartKeyPullWatch();
  keyPresent = false;
  volumes.drives.erase('K');
  started.clear();
  auto watch = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    impl().LockOnKeyPull(bit('K'));
  });
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('K'));
  watch.wait();
  EXPECT_EQ(started, std::vector<std::string>{}) << "the main thread locked the boxes itself";
  EXPECT_EQ(forced(), "EF");
  EXPECT_EQ(g_mappingDisk, nullptr);
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  pump();
}

// The tray says locked once the pull's lock is done, before the main thread
// gets to the drive refreshes that follow (the boxes' reports, the removal
// itself), each of which pauses at every drive.
TEST_F(KeyPullLockTest, TheTraySaysLockedBeforeAnyRefreshThatFollows) {
  impl().AddTrayIcon();
  ASSERT_EQ(tray.last.icon, IDI_TRAY_UNLOCKED);
  std::optional<std::uint64_t> sleptWhenLocked;
  tray.modified = [&] {
    if (tray.last.icon == IDI_TRAY_LOCKED && !sleptWhenLocked) sleptWhenLocked = clock.slept;
  };
  tray.balloons.clear();
  keyPresent = false;
  volumes.drives.erase('K');
  const std::uint64_t slept = clock.slept;
  ASSERT_TRUE(PullWithMainThreadBlocked(bit('K')));
  // The main thread is back: what the lock posted comes first, then the
  // removal as the machine's notices report it.
  pump();
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('K'));
  pump();
  tray.modified = {};
  ASSERT_TRUE(sleptWhenLocked.has_value()) << "the tray never said locked";
  EXPECT_EQ(*sleptWhenLocked, slept) << "the tray said locked only after a drive refresh";
  EXPECT_NE(tray.last.tooltip.find(u"Dongle is ejected"), std::u16string::npos);
  EXPECT_EQ(impl().m_shownState, MainShellImpl::ShownStateOf(LOCK_STATE_LOCKED));
  // Said once, not again by the removal's own refresh.
  EXPECT_EQ(std::count_if(tray.balloons.begin(), tray.balloons.end(),
                          [](const std::string& text) { return text.find("Dongle is ejected") != std::string::npos; }),
            1);
}

// The main thread's own handling of the same pull (a refresh that finds the
// box's key gone) comes while the watch's lock is still unmounting: it
// starts no second unmount of that box, whose failure would be reported
// beside the lock's success; what the watch could not lock is left to it.
TEST_F(KeyPullLockTest, TheMainThreadStartsNoSecondUnmountWhileTheWatchLocks) {
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  impl().services.forceUnmountBox = [&](char letter, const std::u16string&) {
    if (letter == 'E' && first) {
      first = false;
      inside.set_value();
      released.wait();
    }
    if (letter == 'F') return FALSE;  // busy: it stays up
    std::lock_guard<std::mutex> guard(m_forcedLock);
    m_forced += letter;
    volumes.unmounted |= bit(letter);
    return TRUE;
  };
  keyPresent = false;
  volumes.drives.erase('K');
  started.clear();
  auto done = std::async(std::launch::async, [this] { impl().LockOnKeyPull(bit('K')); });
  inside.get_future().wait();
  impl().HandleMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, bit('K'));
  EXPECT_EQ(impl().m_lockState.load(), LOCK_STATE_LOCKED);
  EXPECT_EQ(started, std::vector<std::string>{}) << "a second unmount started beside the watch's";
  release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The busy box is the main thread's again: its own unmount tries longer
  // and says why it failed.
  pumpUntil([&] { return !started.empty(); });
  EXPECT_EQ(started, std::vector<std::string>{"box " + std::to_string(CONSOLE_CODE_BOX_UNMOUNTED) + " D:\\$QMLV\\box.vd"});
  EXPECT_EQ(forced(), "E");
  EXPECT_EQ(boxNotices(), std::vector<std::string>{"Safetybox [E:] is locked successfully."});
}

// Nothing is locked from the watch's thread unless the unlocking key left.
TEST_F(KeyPullLockTest, OnlyThePullOfTheUnlockingKeyLocks) {
  struct Case {
    const char* what;
    int state;
    DWORD removed;
    bool keyStillThere;
  };
  const Case cases[] = {
      {"another drive left", LOCK_STATE_UNLOCKED, bit('L'), false},
      {"the key's letter is back already", LOCK_STATE_UNLOCKED, bit('K'), true},
      {"a provisional unlock outlives the key", LOCK_STATE_PROVISIONAL, bit('K'), false},
      {"a phone unlock outlives the key", LOCK_STATE_PHONE, bit('K'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    impl().m_lockState = c.state;
    if (!c.keyStillThere) volumes.drives.erase('K');
    ASSERT_TRUE(PullWithMainThreadBlocked(c.removed));
    EXPECT_EQ(forced(), "");
    EXPECT_NE(g_mappingDisk, nullptr);
    EXPECT_EQ(impl().m_lockState.load(), c.state);
    volumes.drives['K'] = FakeDrive(DRIVE_TYPE_REMOVABLE, 1, false);
  }
}

}  // namespace
}  // namespace lockvane::shell::test
