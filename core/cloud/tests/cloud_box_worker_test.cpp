#include "core/cloud/cloud_box_worker.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/state/cloud_box_table.h"
#include "core/system/volume_services.h"
#include "core/state/console_command.h"
#include "core/cloud/mapping_disk.h"
#include "platform/dokan/mount_folder.h"
#include "platform/drives/drive_table.h"
#include "testsupport/temp_machine.h"
#include "platform/module/module_file.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "platform/window/message_window.h"

namespace fs = std::filesystem;
using lockvane::text::Utf16ToUtf8;
using lockvane::text::Utf8ToUtf16;
using namespace std::chrono_literals;

namespace {

struct Report {
  WPARAM code;
  int slot;
  int status;
};

// The main dialog: a window on its own loop thread that keeps every report.
class MainWindow {
 public:
  MainWindow() {
    std::promise<HWND> created;
    m_loop = std::thread([&] {
      HWND own = lockvane::window::CreateMessageWindow([this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CONSOLE_COMMAND) {
          std::lock_guard lock(m_mutex);
          m_reports.push_back(Report{w, static_cast<int>(l & 0xFF), static_cast<int>((l >> 16) & 0xFFFF)});
          m_arrived.notify_all();
        }
        return 0;
      });
      created.set_value(own);
      lockvane::window::RunMessageLoop(own);
    });
    m_window = created.get_future().get();
  }
  ~MainWindow() {
    lockvane::window::CloseMessageWindow(m_window);
    m_loop.join();
  }
  HWND handle() const { return m_window; }
  Report next() {
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_arrived.wait_for(lock, 30s, [&] { return !m_reports.empty(); }));
    if (m_reports.empty()) return Report{999, -1, -1};
    Report r = m_reports.front();
    m_reports.pop_front();
    return r;
  }

 private:
  std::thread m_loop;
  HWND m_window = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<Report> m_reports;
};

std::u16string readLog(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

class CloudBoxWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lockvane::registry::UseMemoryStore(true);
    lockvane::cloud::setWorkerSettleDelay(0);
    m_program = m_machine.makeFolder("Program Files/Lockvane");
    lockvane::module::SetFileNameForTests((m_program + "/Lockvane4").c_str());
    g_mainHwnd = m_window.handle();
    m_threadsAtStart = threadCount();
  }
  void TearDown() override {
    {
      // Whatever a test left open goes, so the next test starts without a drive.
      std::lock_guard lock(g_mappingDiskLock);
      if (g_mappingDisk != nullptr) {
        UnmountMappingDisk();
        lockvane::cloud::releaseMappingDisk();
      }
    }
    {
      std::unique_lock lock(g_cloudBoxTableLock);
      for (auto& entry : g_cloudBoxTable) entry = CloudBoxEntry{};
    }
    // Workers and the file system's idle threads end on their own after
    // their last report; let them, so nothing of theirs is still alive when
    // the process ends.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (threadCount() > m_threadsAtStart && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    g_mainHwnd = nullptr;
    lockvane::module::SetFileNameForTests("");
    lockvane::registry::UseMemoryStore(false);
  }

  // A created box in a slot: its sync folder and the box folder inside it.
  std::string addBox(int slot, const std::string& name, const std::string& service) {
    const std::string sync = m_machine.makeFolder("sync/" + service);
    fs::create_directories(sync + "/$LockvaneSafetybox_123456");
    std::unique_lock lock(g_cloudBoxTableLock);
    g_cloudBoxTable[slot].name = Utf8ToUtf16(name);
    g_cloudBoxTable[slot].folder = Utf8ToUtf16(sync);
    g_cloudBoxTable[slot].created = 1;
    return sync + "/$LockvaneSafetybox_123456";
  }

  CloudBoxJob* job(int code, int slot, BYTE keySeed, char preferred = 0) {
    auto* j = new CloudBoxJob{};
    j->code = code;
    j->driveKind = 4;
    j->slot = slot;
    std::strcpy(j->serial, "LV4-SERIAL-00123456");
    if (code == CONSOLE_CODE_CLOUD_MOUNTED) {
      for (int i = 0; i < 32; ++i) j->masterKey[i] = static_cast<BYTE>(keySeed + i);
    }
    j->preferredLetter = preferred;
    return j;
  }

  Report run(CloudBoxJob* j) {
    EXPECT_TRUE(StartCloudBoxWorker(j));
    return m_window.next();
  }

  std::u16string mountPoint() {
    std::lock_guard lock(g_mappingDiskLock);
    return g_mappingDisk ? std::u16string(g_mappingDisk->options.mountPoint) : std::u16string();
  }

  static std::size_t threadCount() {
    std::size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  lockvane::testing::TempMachine m_machine;
  MainWindow m_window;
  std::string m_program;
  std::size_t m_threadsAtStart = 0;
};

TEST_F(CloudBoxWorkerTest, MountAndUnmountOneBox) {
  const std::string boxFolder = addBox(0, "Dropbox", "Dropbox");
  const Report mounted = run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1, 'm'));
  EXPECT_EQ(mounted.code, static_cast<WPARAM>(CONSOLE_CODE_CLOUD_MOUNTED));
  EXPECT_EQ(mounted.slot, 0);
  EXPECT_EQ(mounted.status, CONSOLE_STATUS_OK);
  EXPECT_EQ(mountPoint(), u"M:");
  EXPECT_TRUE(lockvane::cloud::isMappingDiskListed());
  EXPECT_TRUE(fs::is_directory(lockvane::dokan::mountFolderFor('M') + "/Dropbox"));
  EXPECT_FALSE(g_cloudJobs[0].mountRunning.load());

  const std::u16string line = u"Mount CloudSafetyBox Dropbox on " + Utf8ToUtf16(boxFolder);
  EXPECT_NE(readLog(m_program + "/UserLogfile.log").find(line), std::u16string::npos);
  EXPECT_NE(readLog(m_program + "/CloudBoxLogs/csbData000/UserLogfile.log").find(line), std::u16string::npos);
  // Nothing that names the box or a local path lands in the synced folder.
  EXPECT_FALSE(fs::exists(boxFolder + "/UserLogfile.log"));

  const Report locked = run(job(CONSOLE_CODE_CLOUD_UNMOUNTED, 0, 0));
  EXPECT_EQ(locked.code, static_cast<WPARAM>(CONSOLE_CODE_CLOUD_UNMOUNTED));
  EXPECT_EQ(locked.status, CONSOLE_STATUS_OK);
  {
    std::lock_guard lock(g_mappingDiskLock);
    EXPECT_EQ(g_mappingDisk, nullptr);
  }
  EXPECT_NE(readLog(m_program + "/CloudBoxLogs/csbData000/UserLogfile.log")
                .find(u"UnMount CloudSafetyBox Dropbox on " + Utf8ToUtf16(boxFolder)),
            std::u16string::npos);
  EXPECT_FALSE(fs::exists(boxFolder + "/UserLogfile.log"));
}

// The window stops showing a box busy when its work is done: the report
// comes first, the file windows' refresh after the drive settled.
using lockvane::core::GetVolumeServices;
using lockvane::core::SetVolumeServices;
using lockvane::core::VolumeServices;
std::atomic<int> g_explorerRefreshes{0};
void countExplorerRefresh() { ++g_explorerRefreshes; }

TEST_F(CloudBoxWorkerTest, TheReportComesAsTheWorkEndsAndTheFileWindowsAfterTheSettle) {
  VolumeServices counting = GetVolumeServices();
  counting.refreshExplorer = countExplorerRefresh;
  const VolumeServices before = SetVolumeServices(counting);
  lockvane::cloud::setWorkerSettleDelay(2000);
  addBox(0, "Dropbox", "Dropbox");
  for (const int code : {CONSOLE_CODE_CLOUD_MOUNTED, CONSOLE_CODE_CLOUD_UNMOUNTED}) {
    g_explorerRefreshes = 0;
    const Report report = run(job(code, 0, 1));
    EXPECT_EQ(report.status, CONSOLE_STATUS_OK) << code;
    EXPECT_EQ(g_explorerRefreshes.load(), 0) << code;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (g_explorerRefreshes.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(g_explorerRefreshes.load(), 1) << code;
  }
  lockvane::cloud::setWorkerSettleDelay(0);
  SetVolumeServices(before);
}

TEST_F(CloudBoxWorkerTest, SecondBoxJoinsTheMountedDriveAndOutlivesTheFirst) {
  addBox(0, "Dropbox", "Dropbox");
  addBox(9, "私人", "mine");
  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1, 'k')).status, CONSOLE_STATUS_OK);
  // Another preferred letter changes nothing: the drive is there already.
  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 9, 1, 'r')).status, CONSOLE_STATUS_OK);
  EXPECT_EQ(mountPoint(), u"K:");
  const std::string drive = lockvane::dokan::mountFolderFor('K');
  EXPECT_TRUE(fs::is_directory(drive + "/Dropbox"));
  EXPECT_TRUE(fs::is_directory(drive + "/私人"));

  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_UNMOUNTED, 0, 0)).status, CONSOLE_STATUS_OK);
  EXPECT_TRUE(lockvane::cloud::isMappingDiskListed());
  EXPECT_EQ(LookupMappedFolder(u"Dropbox"), u"");
  std::vector<std::string> listed;
  for (const auto& item : fs::directory_iterator(drive)) listed.push_back(item.path().filename().string());
  EXPECT_EQ(listed, std::vector<std::string>{"私人"});

  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_UNMOUNTED, 9, 0)).status, CONSOLE_STATUS_OK);
  std::lock_guard lock(g_mappingDiskLock);
  EXPECT_EQ(g_mappingDisk, nullptr);
}

TEST_F(CloudBoxWorkerTest, FailuresAreReportedAsFailures) {
  addBox(0, "Dropbox", "Dropbox");
  addBox(1, "Google Drive", "gd");

  // Nothing mounted yet: the lock report fails without a log line, and the
  // lock is free for the next job.
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_UNMOUNTED, 0, 0)).status, CONSOLE_STATUS_FAILED);
  EXPECT_FALSE(fs::exists(m_program + "/CloudBoxLogs/csbData000/UserLogfile.log"));

  {
    // No box folder in the sync folder: nothing to map, so no success.
    std::unique_lock lock(g_cloudBoxTableLock);
    g_cloudBoxTable[2].name = u"OneDrive";
    g_cloudBoxTable[2].folder = Utf8ToUtf16(m_machine.makeFolder("sync/onedrive-empty"));
    g_cloudBoxTable[2].created = 1;
  }
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 2, 1)).status, CONSOLE_STATUS_FAILED);
  EXPECT_FALSE(lockvane::cloud::isMappingDiskListed());

  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1)).status, CONSOLE_STATUS_OK);
  // A box of another key is not served under the mounted drive's key.
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 1, 77)).status, CONSOLE_STATUS_FAILED);
  EXPECT_EQ(LookupMappedFolder(u"Google Drive"), u"");
  EXPECT_TRUE(lockvane::cloud::isMappingDiskListed());

  // An empty slot has no box to open.
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 5, 1)).status, CONSOLE_STATUS_FAILED);
}

TEST_F(CloudBoxWorkerTest, MiddleFreeLetterWithoutAPreference) {
  addBox(0, "Dropbox", "Dropbox");
  // C to Z all free: 24 letters, index 12 is 'O'.
  ASSERT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1)).status, CONSOLE_STATUS_OK);
  EXPECT_EQ(mountPoint(), u"O:");
}

// The person is told why the box did not open, and the program's log says
// so too; the box's own log keeps only what happened to the box.
TEST_F(CloudBoxWorkerTest, NoFreeLetterFailsAndSaysWhy) {
  addBox(0, "Dropbox", "Dropbox");
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    lockvane::drives::DriveRecord drive;
    drive.letter = letter;
    drive.type = 3;  // fixed
    drive.fileSystem = "NTFS";
    drive.hostFolder = m_machine.makeFolder(std::string("drive-") + letter);
    ASSERT_TRUE(lockvane::drives::PutDrive(drive));
  }
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1, 'q')).status, CONSOLE_STATUS_NO_LETTER);
  EXPECT_FALSE(lockvane::cloud::isMappingDiskListed());
  EXPECT_NE(readLog(m_program + "/UserLogfile.log").find(u"Dropbox failed: no drive letter is free"),
            std::u16string::npos);
  EXPECT_FALSE(fs::exists(m_program + "/CloudBoxLogs/csbData000/UserLogfile.log"));
}

// A box whose folder is not the console user's is not opened, with a status
// of its own the main program tells the person about, and the program's
// log says why.
TEST_F(CloudBoxWorkerTest, ABoxNotTheConsoleUsersIsRefusedAndSaysWhy) {
  addBox(0, "Dropbox", "Dropbox");  // root's folders
  std::ofstream(m_machine.path() / "console_user") << "nobody\n";
  EXPECT_EQ(run(job(CONSOLE_CODE_CLOUD_MOUNTED, 0, 1, 'q')).status, CONSOLE_STATUS_NOT_OWNER);
  EXPECT_FALSE(lockvane::cloud::isMappingDiskListed());
  EXPECT_NE(readLog(m_program + "/UserLogfile.log").find(u"Dropbox failed: its folder is not the console user's"),
            std::u16string::npos);
  EXPECT_FALSE(fs::exists(m_program + "/CloudBoxLogs/csbData000/UserLogfile.log"));
}

TEST_F(CloudBoxWorkerTest, StarterRefusesASecondJobOfTheSameKindAndBadJobs) {
  g_cloudJobs[3].mountRunning = true;
  EXPECT_FALSE(StartCloudBoxWorker(job(CONSOLE_CODE_CLOUD_MOUNTED, 3, 1)));
  g_cloudJobs[3].mountRunning = false;
  EXPECT_FALSE(StartCloudBoxWorker(job(CONSOLE_CODE_CLOUD_MOUNTED, 17, 1)));
  EXPECT_FALSE(StartCloudBoxWorker(job(CONSOLE_CODE_BOX_MOUNTED, 3, 1)));
  EXPECT_FALSE(StartCloudBoxWorker(nullptr));
}

TEST_F(CloudBoxWorkerTest, ConcurrentJobsOfManySlots) {
  for (int slot = 0; slot < 6; ++slot) addBox(slot, "box" + std::to_string(slot), "s" + std::to_string(slot));
  for (int round = 0; round < 2; ++round) {
    for (int slot = 0; slot < 6; ++slot) ASSERT_TRUE(StartCloudBoxWorker(job(CONSOLE_CODE_CLOUD_MOUNTED, slot, 1)));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_window.next().status, CONSOLE_STATUS_OK);
    for (int slot = 0; slot < 6; ++slot) ASSERT_TRUE(StartCloudBoxWorker(job(CONSOLE_CODE_CLOUD_UNMOUNTED, slot, 0)));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_window.next().status, CONSOLE_STATUS_OK);
    std::lock_guard lock(g_mappingDiskLock);
    EXPECT_EQ(g_mappingDisk, nullptr);
  }
}

TEST(CloudBoxFolderName, LastSixCharactersOfTheSerial) {
  char serial[64] = "LV4-SERIAL-00123456";
  EXPECT_EQ(lockvane::cloud::boxFolderName(serial), u"$LockvaneSafetybox_123456");
  char shortSerial[64] = "AB12";
  EXPECT_EQ(lockvane::cloud::boxFolderName(shortSerial), u"$LockvaneSafetybox_AB12");
  char unterminated[64];
  std::memset(unterminated, 'A', sizeof unterminated);
  EXPECT_EQ(lockvane::cloud::boxFolderName(unterminated), u"");
  // No key read yet: no box name, so nothing is made in a sync folder.
  char empty[64] = {};
  EXPECT_EQ(lockvane::cloud::boxFolderName(empty), u"");
}

}  // namespace
