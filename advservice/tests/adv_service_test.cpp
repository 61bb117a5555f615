// The advanced service: which containers it mounts, and the program itself
// under the service manager with the driver daemons of a scratch machine.
#include "advservice/adv_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/advrequest/request_channel.h"
#include "core/keys/block_crypto.h"
#include "core/localbox/safety_box_container.h"
#include "core/system/system_utils.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/host_path.h"
#include "platform/drives/drive_table.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/services/service_manager.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/driver_client.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advservice {
namespace {

using advrequest::AdvancedRequest;

constexpr const char16_t* kContainer = u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF00112233.vd";

// The cases cover a lower-case drive letter being upper-cased, one hex digit too few or too many,
// a non-hex 'G', an extra suffix, a ".." segment, another folder, a UNC path, a digit as the drive
// letter, and empty and null paths.
TEST(BoxContainerHostTest, OnlyBoxContainerPathsPass) {
  struct Case {
    const char16_t* path;
    char host;
  };
  const Case cases[] = {
      {kContainer, 'C'},
      {u"e:\\$QMLV\\00112233445566778899aabbccddeeff00112233.vd", 'E'},
      {u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF0011223.vd", 0},    // 39 digits
      {u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF001122334.vd", 0},  // 41 digits
      {u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF0011223G.vd", 0},
      {u"C:\\$QMLV\\00112233445566778899AABBCCDDEEFF00112233.vdx", 0},
      {u"C:\\$QMLV\\..\\6778899AABBCCDDEEFF00112233445566778.vd", 0},
      {u"C:\\Windows\\00112233445566778899AABBCCDDEEFF00112233.vd", 0},
      {u"\\\\server\\$QMLV\\00112233445566778899AABBCCDDEEFF00112233.vd", 0},
      {u"1:\\$QMLV\\00112233445566778899AABBCCDDEEFF00112233.vd", 0},
      {u"", 0},
      {nullptr, 0},
  };
  // On failure, prints the offending path as UTF-8, or "null".
  for (const Case& c : cases) EXPECT_EQ(BoxContainerHost(c.path), c.host) << (c.path ? text::Utf16ToUtf8(c.path) : "null");
}

// The deleter for Handle, so service handles close on every exit from the test, including an early
// return from a failed ASSERT.
struct HandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using Handle = std::unique_ptr<SC_HANDLE__, HandleCloser>;

// True when the driver reports an image on `letter`; the returned name is read into the buffer and
// discarded.
bool mounted(char letter) {
  WCHAR image[260] = {};
  return QM_VirtualDiskStatus(letter, image, 260) > 0;
}

class AdvServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "the driver stand-ins need root and FUSE";
    const std::string c = m_machine.makeFolder("c");
    std::filesystem::create_directories(c + "/$QMLV");
    // Registers folder c as drive C, so kContainer's file lands in its $QMLV folder and letter C
    // counts as taken.
    drives::DriveRecord d = testing::FixedNtfsDrive('C', c);
    d.sparse = true;
    ASSERT_TRUE(drives::PutDrive(d));
    // The mount goes through the disk driver daemon, and the scanner registration through the
    // filter daemon; both must run before any request.
    ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
    ASSERT_TRUE(m_filter.start(LV_FILTERDRIVERD, {}, filterdriver::PortSocketPath()));
    // Values 3, 10, 17 … 220 give a fixed 32-byte key that stays within a byte.
    for (int i = 0; i < 32; ++i) m_key[i] = static_cast<BYTE>(i * 7 + 3);
    SafetyBoxTrailer trailer{};
    std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
    trailer.driveKind = 1;
    ASSERT_EQ(core::Sha1Digest(m_key, 32, trailer.masterKeyDigest), 0);
    // The trailer's digest is computed from m_key, so only m_key, or a key with the same SHA-1,
    // passes trailerHoldsKey.
    ASSERT_EQ(CreateSafetyBoxImage(kContainer, 32, &trailer), 0u);
  }
  void TearDown() override {
    for (char letter : {'M', 'N'})
      if (mounted(letter)) QM_VirtualDiskUmount(letter, 1);
    m_filter.stop();
    m_driver.stop();
  }

  AdvancedRequest request(char letter, const BYTE* key, const char16_t* path = kContainer) {
    AdvancedRequest r;
    r.command = advrequest::ADVANCED_CMD_MOUNT;
    // Copies the terminator too: kContainer has 52 UTF-16 units, so 53 units, or 106 bytes, are
    // copied. The path must fit in imagePath.
    std::memcpy(r.imagePath, path, (std::char_traits<char16_t>::length(path) + 1) * 2);
    std::memcpy(r.masterKey, key, 32);
    r.deviceNumber = 25;  // a lie the service must not follow
    r.driveLetter = static_cast<BYTE>(letter);
    return r;
  }

  testing::TempMachine m_machine;
  testing::DaemonProcess m_driver;
  testing::DaemonProcess m_filter;
  BYTE m_key[32];
};

// The program under the service manager: it answers the real socket, mounts
// only with the box's own key on a free letter, and stops on the stop
// control well within the manager's deadline.
TEST_F(AdvServiceTest, MountsThroughTheServiceAndStopsOnRequest) {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_NE(manager, nullptr);
  const std::u16string program = text::Utf8ToUtf16(LV4ADVSERVICE);
  Handle service(CreateServiceW(manager.get(), ADV_SERVICE_NAME, ADV_SERVICE_NAME, SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Requests are sent only once the socket file exists, polling every 20 ms for up to 10 s.
  while (!std::filesystem::exists(advrequest::RequestPipePath()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  BYTE wrongKey[32];
  std::memcpy(wrongKey, m_key, 32);
  // Flipping one bit of the last byte changes the SHA-1, so the trailer check refuses this key.
  wrongKey[31] ^= 1;
  // Each refused request is answered; the next waits out the service's pause.
  auto exchange = [](const AdvancedRequest& r) { return advrequest::ExchangeMountRequest(r); };
  EXPECT_FALSE(exchange(request('M', wrongKey)));
  EXPECT_FALSE(mounted('M'));
  // SetUp registered drive C, so its bit is set in GetLogicalDrives.
  EXPECT_FALSE(exchange(request('C', m_key)));  // the letter is taken
  // Letter 0 falls below 'C' and is refused before the key is checked.
  EXPECT_FALSE(exchange(request(0, m_key)));
  // ":\$QMLV\" matches, but the ninth character is '.', which isHex rejects.
  EXPECT_FALSE(exchange(request('M', m_key, u"C:\\$QMLV\\..\\..\\etc\\passwd")));
  // Only this request passes every check; the mount uses device 2 from the path's C, not the 25 in
  // the request.
  ASSERT_TRUE(exchange(request('M', m_key)));
  EXPECT_TRUE(mounted('M'));
  WCHAR image[260] = {};
  ASSERT_GT(QM_VirtualDiskStatus('M', image, 260), 0);
  EXPECT_EQ(std::u16string(image), kContainer);

  // The manager's stop deadline is 3 s, and the next check demands the stop finish inside it. The
  // worker checks stop every 50 ms during its pause and also hands stop to ServeOneRequest.
  services::SetStopTimeoutMs(3000);
  const auto stopStart = std::chrono::steady_clock::now();
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(advrequest::RequestPipePath())) << "the stopped service left its socket";
  EXPECT_TRUE(DeleteService(service.get()));
}

// The request's read-only flag reaches the driver: the box's files read,
// nothing is written; without the flag the same box takes writes.
TEST_F(AdvServiceTest, AReadOnlyRequestMountsTheBoxReadOnly) {
  // Mounts the box writable, with the device number 2 that MountRequested would derive for drive
  // C, so it can be formatted and seeded with kept.txt.
  ASSERT_EQ(QM_VirtualDiskMount(0, 0, 0, 0, kContainer, 0, 2, m_key, 32, 2, 'M', 0, 0, nullptr, 0), 1);
  ASSERT_EQ(FormatVolume(u'M', u"NTFS"), 1);
  std::string host;
  ASSERT_TRUE(drives::ToHostPath(std::string_view("M:\\kept.txt"), &host));
  std::ofstream(host) << "kept";
  // Unmounted here so that MountRequested can mount the same container on N.
  ASSERT_NE(QM_VirtualDiskUmount('M', 0), 0);

  // Read-only first, then writable; each pass unmounts N at its end, so the second mount finds the
  // letter free.
  for (const BYTE readOnly : {BYTE{1}, BYTE{0}}) {
    AdvancedRequest r = request('N', m_key);
    r.readOnly = readOnly;
    ASSERT_TRUE(MountRequested(r)) << int{readOnly};
    std::string kept, added;
    ASSERT_TRUE(drives::ToHostPath(std::string_view("N:\\kept.txt"), &kept));
    ASSERT_TRUE(drives::ToHostPath(std::string_view("N:\\added.txt"), &added));
    std::string text;
    std::getline(std::ifstream(kept), text);
    EXPECT_EQ(text, "kept");
    // A write counts only if the stream reports success and the file then exists, so either
    // failure marks the box as read-only.
    const bool written = static_cast<bool>(std::ofstream(added) << "new");
    EXPECT_EQ(written && std::filesystem::exists(added), readOnly == 0) << int{readOnly};
    ASSERT_NE(QM_VirtualDiskUmount('N', 1), 0);
  }
}

}  // namespace
}  // namespace lockvane::advservice
