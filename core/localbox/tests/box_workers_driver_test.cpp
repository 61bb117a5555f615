// The workers against a real container, through the virtual-disk and
// file-filter driver daemons of a fresh simulated machine.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/localbox/box_workers.h"
#include "core/state/lock_state.h"
#include "core/localbox/safety_box_container.h"
#include "core/localbox/tests/box_worker_fixture.h"
#include "platform/drives/host_path.h"
#include "platform/fileapi/file_api.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/rootsocket/machine_path.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/vdiskdriver/driver_client.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::test {
namespace {

constexpr const char16_t* kName = u"00112233445566778899AABBCCDDEEFF00112233";
constexpr const char16_t* kContainer = u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF00112233.vd";

// A letter counts as mounted when the driver returns a positive status for it.
bool mounted(char letter) {
  WCHAR image[260] = {};
  return QM_VirtualDiskStatus(letter, image, 260) > 0;
}

// The main dialog's lock-everything as the lock-and-remove workers use it:
// every mounted box in letter order, each unmount worker waited for.
class LockingDialog : public BoxMainDialog {
 public:
  void LockAllSafetyboxes(BOOL force) override {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      WCHAR image[260] = {};
      if (QM_VirtualDiskStatus(letter, image, 260) <= 0) continue;
      BoxJob* job = NewBoxJob();
      job->code = CONSOLE_CODE_BOX_UNMOUNTED;
      job->kind = DRIVE_KIND_SAFETYBOX;
      text::U16CopyToField(job->containerPath, 516, image);
      job->letter = letter;
      // The host drive's index comes from the image path's letter: C:\... gives 2, the same slot
      // the tests pass to their own unmounts.
      const int host = image[0] - u'A';
      std::shared_ptr<BoxWorker> worker;
      // Each worker is awaited before the next letter is tried, so boxes go down one at a time in
      // letter order.
      if (StartUnmountBoxThread(job, host, force, &worker)) WaitForBoxWorker(worker, 120000);
    }
  }
  int GetLockState() override { return state; }
  void SetLockState(int s) override { state = s; }
  void HideAndCloseDialogs(BOOL) override { ++hidden; }
  void RefreshStateUi() override { ++refreshed; }
  void CenterWindow() override {}
  char TokenDriveLetter() override { return 'K'; }  // no such drive: the ejection fails

  int state = LOCK_STATE_UNLOCKED;
  int hidden = 0;
  int refreshed = 0;
};

class BoxWorkersDriverTest : public BoxWorkerFixture {
 protected:
  void SetUp() override {
    BoxWorkerFixture::SetUp();
    if (HasFatalFailure()) return;
    // Skipped rather than failed on a machine without root or FUSE.
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "the driver stand-ins need root and FUSE";
    ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
    ASSERT_TRUE(m_filter.start(LV_FILTERDRIVERD, {}, filterdriver::PortSocketPath()));
    {
      std::unique_lock lock(g_driveTableLock);
      text::U16CopyToField(g_imageBaseNameW, 64, kName);
    }
    SafetyBoxTrailer trailer{};
    std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
    trailer.driveKind = DRIVE_KIND_LOCAL;
    // A 64 MB container whose trailer carries only the tag and drive kind exists before each test
    // starts.
    ASSERT_EQ(CreateSafetyBoxImage(kContainer, 64, &trailer), 0u);
  }

  void TearDown() override {
    // Unmounts M, N and D, the letters these tests use, so a failed test leaves no box mounted for
    // the next one.
    for (char letter : {'M', 'N', 'D'})
      if (mounted(letter)) QM_VirtualDiskUmount(letter, 1);
    m_filter.stop();
    m_driver.stop();
    {
      std::unique_lock lock(g_driveTableLock);
      text::U16CopyToField(g_imageBaseNameW, 64, u"$Dummy.vd");
    }
    BoxWorkerFixture::TearDown();
  }

  BoxJob* boxJob(int code, int kind) {
    BoxJob* j = job(code, kind, kName);
    // A key pattern that differs from the one job() writes.
    for (int i = 0; i < 32; ++i) j->key[i] = static_cast<BYTE>(i * 13 + 5);
    return j;
  }

  BoxJob* unmountJob(char letter, int allowCancel) {
    BoxJob* j = boxJob(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
    j->letter = letter;
    j->allowCancel = allowCancel;
    return j;
  }

  void expectReport(int code, char letter, int status) {
    // Allows 180 s for real driver work.
    auto report = m_window.next(180000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, static_cast<WPARAM>(code));
    EXPECT_EQ(report->letter, letter);
    EXPECT_EQ(report->status, status);
  }

  // The filter's guarded containers, "<device>\t<path>" per line.
  std::string guarded() { return ReadFile(rootsocket::SocketPath("filterdriver.guarded")); }

  testing::DaemonProcess m_driver;
  testing::DaemonProcess m_filter;
  ReportWindow m_window;
};

TEST_F(BoxWorkersDriverTest, CreateLockOpenReadOnlyLockAgainAndDelete) {
  const std::string container = Narrow(kContainer);
  // The filter keeps the device number with the container's DOS-device name.
  const std::string expectedGuard = "2\t\\DosDevices\\C:\\$QMLV\\" + Narrow(kName) + ".vd$\n";

  BoxJob* create = boxJob(CONSOLE_CODE_BOX_CREATED, DRIVE_KIND_LOCAL);
  create->preferredLetter = 'M';
  ASSERT_TRUE(StartCreateBoxThread(create));
  // A create reports with the host drive's letter C, not the box letter M.
  expectReport(CONSOLE_CODE_BOX_CREATED, 'C', CONSOLE_STATUS_OK);
  ASSERT_TRUE(mounted('M'));
  WCHAR label[64] = {}, fs[16] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"M:\\", label, 64, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(std::u16string(label), u"Safetybox(C)");
  EXPECT_EQ(std::u16string(fs), u"NTFS");
  // The filter guards the container while it is mounted; after the unmount below, the same line
  // must be gone.
  EXPECT_NE(guarded().find(expectedGuard), std::string::npos);
  const std::u16string created = std::u16string(u"Create VDiskSafetyBox LocalDisk ") + kContainer + u" on C:\\$QMLV";
  const std::u16string opened = std::u16string(u"Mount VDiskSafetyBox LocalDisk ") + kContainer + u" on C:\\$QMLV";
  // The create and mount lines go to both the program log and the log in the box folder.
  EXPECT_EQ(programLog(), (std::vector<std::u16string>{created, opened}));
  EXPECT_EQ(boxLog(), (std::vector<std::u16string>{created, opened}));

  // Slot drive 2 is the index of C, the container's host drive.
  ASSERT_TRUE(StartUnmountBoxThread(unmountJob('M', 1), 2, FALSE));
  expectReport(CONSOLE_CODE_BOX_UNMOUNTED, 'M', CONSOLE_STATUS_OK);
  EXPECT_FALSE(mounted('M'));
  EXPECT_EQ(guarded().find(expectedGuard), std::string::npos);
  // An unmount that succeeds at once asks no retry question.
  EXPECT_TRUE(m_questions.empty());

  BoxJob* mount = boxJob(CONSOLE_CODE_BOX_MOUNTED, DRIVE_KIND_LOCAL);
  mount->readOnly = 1;
  mount->preferredLetter = 'N';
  ASSERT_TRUE(StartMountBoxThread(mount));
  expectReport(CONSOLE_CODE_BOX_MOUNTED, 'C', CONSOLE_STATUS_OK);
  ASSERT_TRUE(mounted('N'));
  // A read-only mount marks the container file read-only; the forced unmount below leaves it
  // normal again.
  EXPECT_EQ(GetFileAttributesW(kContainer), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(programLog().back(), opened);

  ASSERT_TRUE(StartUnmountBoxThread(unmountJob('N', 1), 2, TRUE));
  expectReport(CONSOLE_CODE_BOX_UNMOUNTED, 'N', CONSOLE_STATUS_OK);
  EXPECT_FALSE(mounted('N'));
  EXPECT_EQ(GetFileAttributesW(kContainer), FILE_ATTRIBUTE_NORMAL);

  // Deleting host drive 2 removes the container and then the emptied $QMLV folder, reported under
  // C.
  ASSERT_TRUE(StartDeleteBoxThread(2));
  expectReport(CONSOLE_CODE_BOX_DELETED, 'C', CONSOLE_STATUS_OK);
  EXPECT_FALSE(std::filesystem::exists(container));
  EXPECT_FALSE(std::filesystem::exists(m_cFolder + "/$QMLV"));
  EXPECT_EQ(programLog().back(),
            std::u16string(u"Detele VDiskSafetybox LocalDisk ") + kContainer + u" on C:\\$QMLV");
  // Four jobs were freed: create, unmount of M, mount and unmount of N; the delete takes no job.
  expectJobsFreedOnceAndWiped(4);
}

TEST_F(BoxWorkersDriverTest, ABusyBoxAsksAndLocksWhenForcedThenLockAndRemoveLocksTheRest) {
  BoxJob* create = boxJob(CONSOLE_CODE_BOX_CREATED, DRIVE_KIND_LOCAL);
  create->preferredLetter = 'M';
  ASSERT_TRUE(StartCreateBoxThread(create));
  expectReport(CONSOLE_CODE_BOX_CREATED, 'C', CONSOLE_STATUS_OK);
  ASSERT_TRUE(mounted('M'));

  // A file held open on the box: the plain unmount fails until forced.
  std::string host;
  ASSERT_TRUE(drives::ToHostPath(std::string_view("M:\\held.txt"), &host));
  // Created through the host path, so the file is open on the mounted box.
  int held = open(host.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  // The two answers differ only in their second field; the worker asks twice for M, and the box is
  // down after the second answer.
  m_retryAnswers = {{IDOK, 0}, {IDOK, 1}};
  ASSERT_TRUE(StartUnmountBoxThread(unmountJob('M', 0), 2, FALSE));
  expectReport(CONSOLE_CODE_BOX_UNMOUNTED, 'M', CONSOLE_STATUS_OK);
  close(held);
  EXPECT_EQ(m_questions, (std::vector<char>{'M', 'M'}));
  EXPECT_FALSE(mounted('M'));

  BoxJob* mount = boxJob(CONSOLE_CODE_BOX_MOUNTED, DRIVE_KIND_LOCAL);
  ASSERT_TRUE(StartMountBoxThread(mount));
  expectReport(CONSOLE_CODE_BOX_MOUNTED, 'C', CONSOLE_STATUS_OK);
  ASSERT_TRUE(mounted('D'));  // no preference: the first free letter

  LockingDialog dialog;
  // A worker without a slot (drive -1), started directly so that the test can wait for its thread.
  auto worker = std::make_shared<BoxWorker>(-1, DriveJobKind::kUnmount);
  ASSERT_TRUE(StartBoxWorker(worker, [&dialog](BoxWorker& w) { LockAndRemoveThread(&dialog, w); }));
  // The inner unmount of D reports while this thread runs; the report is taken below.
  ASSERT_TRUE(WaitForBoxWorker(worker, 180000));
  expectReport(CONSOLE_CODE_BOX_UNMOUNTED, 'D', CONSOLE_STATUS_OK);
  EXPECT_FALSE(mounted('D'));
  // The state ends locked even though token drive K does not exist and its ejection fails.
  EXPECT_EQ(dialog.state, LOCK_STATE_LOCKED);
  EXPECT_EQ(dialog.hidden, 1);
  EXPECT_EQ(dialog.refreshed, 1);
  // Four jobs: create and unmount of M, the mount, and the unmount of D that LockingDialog made.
  expectJobsFreedOnceAndWiped(4);
}

}  // namespace
}  // namespace lockvane::test
