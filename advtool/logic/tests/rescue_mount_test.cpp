// Rescue mount end to end on a scratch machine: a box made as the main
// program makes it, opened with its key's backup file and password alone,
// through the services the tool installs (the driver from its .inf, and
// LV4AdvService), then locked with the retry prompt.
#include "advtool/logic/rescue_mount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "advtool/logic/service_install.h"
#include "core/records/backup_file.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/vdiskdriver/driver_client.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "testsupport/daemon_process.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advtool {
namespace {

std::string hostOf(const std::string& windowsPath) {
  std::string host;
  EXPECT_TRUE(drives::ToHostPath(std::string_view(windowsPath), &host)) << windowsPath;
  return host;
}

class RescueMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "the driver stand-ins need root and FUSE";
    services::SetStopTimeoutMs(5000);
    ui::SetMessageBoxPresenter([this](const ui::MessageBoxRequest& r) {
      m_boxes.push_back(text::Utf16ToUtf8(r.text));
      return IDOK;
    });
    ASSERT_NO_FATAL_FAILURE(test::PutDriveC(m_machine.makeFolder("c")));
    ASSERT_TRUE(m_filter.start(LV_FILTERDRIVERD, {}, filterdriver::PortSocketPath()));
    m_installer = std::make_unique<ServiceInstaller>(InstallPathsIn(text::Utf8ToUtf16(LV_ADVTOOL_FOLDER)));
    m_installer->InstallForRescue(nullptr);
    ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
    waitFor(vdiskdriver::DriverSocketPath());
    waitFor(rootsocket::SocketPath("Lockvane4AdvServicePipe"));
  }
  void TearDown() override {
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
      WCHAR image[260] = {};
      if (QM_VirtualDiskStatus(letter, image, 260) > 0) QM_VirtualDiskUmount(letter, 1);
    }
    if (m_installer) m_installer->RemoveInstalled(nullptr);
    m_filter.stop();
    ui::SetMessageBoxPresenter({});
  }
  static void waitFor(const std::string& path) {
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
  }

  // A key with a password, its backup file, and a box of its token holding
  // one file, made and locked as the main program does.
  void makeBoxAndBackup() {
    m_backup = text::Utf8ToUtf16(m_machine.folder() + "/key.lvb");
    ASSERT_NO_FATAL_FAILURE(
        test::MakeKeyWithPassword(m_machine.folder(), "key.img", 'K', "AAA111", "box-pw", u"hint", m_backup));
    BackupRecord record;
    ASSERT_NO_FATAL_FAILURE(test::ReadBackupKey(m_backup, "box-pw", &record, m_master));
    ASSERT_NO_FATAL_FAILURE(test::MakeLockedBox(record, m_master, "written before the crash", &m_container));
  }

  testing::TempMachine m_machine;
  testing::DaemonProcess m_filter;
  std::unique_ptr<ServiceInstaller> m_installer;
  std::vector<std::string> m_boxes;
  std::u16string m_backup;
  std::u16string m_container;
  BYTE m_master[32] = {};
};

TEST_F(RescueMountTest, ABoxOpensFromItsBackupAndLocksWithTheRetryPrompt) {
  makeBoxAndBackup();
  RescueMount page;
  page.ScanBoxes();
  EXPECT_TRUE(page.items().empty()) << "no backup loaded: nothing matches";
  ASSERT_EQ(page.LoadBackup(m_backup), 0);
  ASSERT_EQ(page.items().size(), 1u);
  EXPECT_FALSE(page.listsMounted());
  EXPECT_EQ(page.items()[0].label, u"C:\\");
  EXPECT_EQ(page.items()[0].containerPath, m_container);

  char letter = 0;
  BackupKeyOutcome key{};
  EXPECT_EQ(page.Mount(0, "wrong", &letter, &key), RescueMountOutcome::kKeyRefused);
  EXPECT_EQ(key, BackupKeyOutcome::kWrongPassword);
  EXPECT_EQ(page.Mount(0, "", &letter, &key), RescueMountOutcome::kKeyRefused);
  EXPECT_EQ(key, BackupKeyOutcome::kEmptyPassword);
  ASSERT_EQ(page.Mount(0, "box-pw", &letter, &key), RescueMountOutcome::kOpened);
  ASSERT_GE(letter, 'C');
  std::string text;
  std::getline(std::ifstream(hostOf(std::string(1, letter) + ":\\note.txt")), text);
  EXPECT_EQ(text, "written before the crash");

  // Once a box is open the page lists only open boxes.
  ASSERT_TRUE(page.listsMounted());
  ASSERT_EQ(page.items().size(), 1u);
  EXPECT_EQ(page.items()[0].label[0], static_cast<char16_t>(letter));
  EXPECT_EQ(page.items()[0].hostIndex, 2u);

  // A file held open: Cancel keeps it open, Try Again asks again, Continue forces.
  const int held = open(hostOf(std::string(1, letter) + ":\\held.txt").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  std::vector<int> answers = {IDCANCEL};
  std::vector<char> asked;
  auto ask = [&](char l) {
    asked.push_back(l);
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  EXPECT_FALSE(page.Unmount(0, ask));
  WCHAR image[260] = {};
  EXPECT_GT(QM_VirtualDiskStatus(letter, image, 260), 0);
  answers = {IDTRYAGAIN, IDCONTINUE};
  EXPECT_TRUE(page.Unmount(0, ask));
  close(held);
  EXPECT_EQ(asked, (std::vector<char>{letter, letter, letter}));
  EXPECT_LE(QM_VirtualDiskStatus(letter, image, 260), 0);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RescueMountTest, AContainerOfAnotherTokenIsRefusedBeforeTheService) {
  makeBoxAndBackup();
  RescueMount page;
  ASSERT_EQ(page.LoadBackup(m_backup), 0);
  ASSERT_EQ(page.items().size(), 1u);
  // Another token's trailer under this backup's container name.
  SafetyBoxTrailer other{};
  std::memcpy(other.tag, SAFETY_BOX_TRAILER_TAG, 8);
  ASSERT_EQ(WriteSafetyBoxTrailer(m_container.c_str(), &other), 0u);
  char letter = 0;
  EXPECT_EQ(page.Mount(0, "box-pw", &letter), RescueMountOutcome::kUnmatchedKey);
  EXPECT_EQ(letter, 0);
  // Straight to the service with the right key: the service checks too.
  EXPECT_EQ(SendMountRequest(m_container, 2, m_master), 0);
}

// The tool ending by a signal locks what its page opened, a held file
// notwithstanding, and leaves alone a box it did not open.
TEST_F(RescueMountTest, EndingLocksOnlyTheBoxesThePageOpened) {
  makeBoxAndBackup();
  RescueMount page;
  ASSERT_EQ(page.LoadBackup(m_backup), 0);
  WCHAR image[260] = {};
  // The same box opened by someone else stays open.
  ASSERT_EQ(QM_VirtualDiskMount(0, 0, 0, 0, m_container.c_str(), 0, 2, m_master, 32, 2, 'W', 0, 0, nullptr, 0), 1);
  EXPECT_EQ(page.LockOpened(), 0);
  EXPECT_GT(QM_VirtualDiskStatus('W', image, 260), 0);
  ASSERT_NE(QM_VirtualDiskUmount('W', 0), 0);

  page.ScanBoxes();
  char letter = 0;
  ASSERT_EQ(page.Mount(0, "box-pw", &letter), RescueMountOutcome::kOpened);
  const int held = open(hostOf(std::string(1, letter) + ":\\held.txt").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  EXPECT_EQ(page.LockOpened(), 1);
  close(held);
  EXPECT_LE(QM_VirtualDiskStatus(letter, image, 260), 0) << "the page's box is locked, a held file notwithstanding";
  EXPECT_EQ(page.LockOpened(), 0);
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
}  // namespace lockvane::advtool
