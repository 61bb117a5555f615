/*
 * Tests how the disk library maps a drive letter to its physical disk and moves whole 512-byte
 * sectors on it, using sparse image disks that TestDisks plugs on letters. Each test builds its
 * own disks and then checks the public calls against the image bytes. ResolvePhysicalDrive is
 * checked for names and sizes, and QM_ReadSector and QM_WriteSector for range limits, offsets past
 * 32 bits and which disks accept writes. Further tests cover the removable check, taking a volume
 * offline and device-instance lookup. The last test attaches a real loop block device and is
 * skipped where none can be attached.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"
#include "platform/disks/device.h"
#include "platform/disks/plug.h"
#include "platform/drives/dos_devices.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

TEST(PhysicalDrive, ResolvesDiskNameAndWholeCylinderSize) {
  testing::TestDisks disks;
  disks.addSystemDisk();
  disks.addKey('K', 100 * kMiB);
  std::string name;
  ULONGLONG total = 0;
  DWORD spt = 0, bps = 0;
  ASSERT_TRUE(ResolvePhysicalDrive('K', &name, &total, &spt, &bps));
  // The key is the second disk added, after the system disk, so it resolves to physicaldrive1.
  EXPECT_EQ(name, "\\\\.\\physicaldrive1");
  // One cylinder is 255 x 63 x 512 = 8225280 bytes, so 100 MiB holds 12 whole cylinders: 12 x
  // 16065 = 192780 sectors.
  EXPECT_EQ(total, testing::TotalSectors(100 * kMiB));
  EXPECT_EQ(spt, 63u);
  EXPECT_EQ(bps, 512u);
  // A letter with no disk fails, and the geometry outputs may be null.
  EXPECT_FALSE(ResolvePhysicalDrive('Q', &name, &total, nullptr, nullptr));
}

TEST(PhysicalDrive, ReadsUpToTheLastWholeSector) {
  testing::TestDisks disks;
  std::string image = disks.addKey('K', 100 * kMiB);
  const DWORD total = static_cast<DWORD>(testing::TotalSectors(100 * kMiB));
  // Marks the last whole sector (192779) so that a successful read of it shows up in buf[0].
  testing::WriteBytes(image, static_cast<ULONGLONG>(total - 1) * 512, std::vector<BYTE>(512, 0xC3));
  std::vector<BYTE> buf(1024);
  ASSERT_EQ(QM_ReadSector('K', total - 1, 1, buf.data()), 1);
  EXPECT_EQ(buf[0], 0xC3);
  // Sector total is one past the end, and total - 1 with a count of 2 runs one sector over; both
  // reads are refused with 0.
  EXPECT_EQ(QM_ReadSector('K', total, 1, buf.data()), 0);
  EXPECT_EQ(QM_ReadSector('K', total - 1, 2, buf.data()), 0);
  // start + count must not wrap around 32 bits into range.
  EXPECT_EQ(QM_ReadSector('K', 0xFFFFFFFFu, 2, buf.data()), 0);
  EXPECT_EQ(QM_WriteSector('K', 0xFFFFFFFFu, 2, buf.data()), 0);
  // A null buffer is refused even for sector 0.
  EXPECT_EQ(QM_ReadSector('K', 0, 1, nullptr), 0);
}

TEST(PhysicalDrive, SectorsAboveFourGibibytesLandAtTheirOwnOffset) {
  testing::TestDisks disks;
  std::string image = disks.addKey('K', 6ull << 30);
  const DWORD sector = static_cast<DWORD>((5ull << 30) / 512 + 3);  // byte offset needs 33 bits
  std::vector<BYTE> data(2 * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  ASSERT_EQ(QM_WriteSector('K', sector, 2, data.data()), 1);
  EXPECT_EQ(testing::ReadBytes(image, static_cast<ULONGLONG>(sector) * 512, data.size()), data);
  // If the byte offset were cut to 32 bits, sector 10485763 would land at sector 10485763 mod 2^23
  // = 2097155, which is byte 1073743360; that spot must still be zero.
  EXPECT_EQ(testing::ReadBytes(image, static_cast<ULONGLONG>(sector % (1u << 23)) * 512, 4), std::vector<BYTE>(4, 0));
  std::vector<BYTE> back(data.size());
  ASSERT_EQ(QM_ReadSector('K', sector, 2, back.data()), 1);
  EXPECT_EQ(back, data);
}

TEST(PhysicalDrive, WritesOnlyReachKeysNeverTheSystemOrFixedDisks) {
  testing::TestDisks disks;
  std::string system = disks.addSystemDisk();
  // A second letter on the system disk.
  drives::DriveRecord c;
  ASSERT_TRUE(drives::GetDrive('C', &c));
  c.letter = 'S';
  ASSERT_TRUE(drives::AddDrive(c));
  std::string fixed = disks.addDisk('D', 64 * kMiB, false, false);
  std::string usbDisk = disks.addDisk('U', 64 * kMiB, false, true);
  std::string key = disks.addKey('K', 64 * kMiB);
  std::vector<BYTE> data(512, 0xEE);
  struct Case {
    char letter;
    const std::string* image;
    BYTE result;
  } cases[] = {{'C', &system, 0}, {'c', &system, 0}, {'S', &system, 0}, {'D', &fixed, 0},
               {'U', &usbDisk, 1}, {'K', &key, 1},    {'k', &key, 1}};
  for (const auto& t : cases) {
    // K and k share one image, so sector 10 is zeroed before every case; each check then sees only
    // that case's own write.
    testing::WriteBytes(*t.image, 512 * 10, std::vector<BYTE>(512, 0));
    // Whether a write is accepted depends on the disk, not on the letter or its case. The system
    // disk under C, c and S and the fixed non-USB disk D refuse, while the fixed disk on USB and
    // the USB key accept.
    EXPECT_EQ(QM_WriteSector(t.letter, 10, 1, data.data()), t.result) << t.letter;
    EXPECT_EQ(testing::ReadBytes(*t.image, 512 * 10, 1)[0], t.result ? 0xEE : 0x00) << t.letter;
    std::vector<BYTE> back(512);
    EXPECT_EQ(QM_ReadSector(t.letter, 10, 1, back.data()), 1) << t.letter;  // reading is always allowed
  }
}

TEST(PhysicalDrive, ADiskWithoutAWholeCylinderRefusesEverySector) {
  testing::TestDisks disks;
  disks.addKey('K', 4 * kMiB);  // below one cylinder: the geometry gives no sectors
  std::vector<BYTE> buf(512);
  EXPECT_EQ(QM_ReadSector('K', 0, 1, buf.data()), 0);
  EXPECT_EQ(QM_WriteSector('K', 0, 1, buf.data()), 0);
}

TEST(PhysicalDrive, RemovableMeansRemovableMediaOrTheUsbBus) {
  testing::TestDisks disks;
  disks.addSystemDisk();
  // R has removable media without USB, and U is a fixed disk on USB; both count as removable.
  disks.addDisk('R', 16 * kMiB, true, false);
  disks.addDisk('U', 16 * kMiB, false, true);
  // E maps to a CD-ROM device with no disk record and Z to nothing; both report 0, as does the
  // fixed system disk C.
  ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"E:", u"\\Device\\CdRom0"));
  struct Case {
    char letter;
    BYTE removable;
  } cases[] = {{'R', 1}, {'U', 1}, {'u', 1}, {'C', 0}, {'E', 0}, {'Z', 0}};
  for (const auto& c : cases) EXPECT_EQ(QM_IsRemovableDisk(c.letter), c.removable) << c.letter;
}

TEST(PhysicalDrive, TakingAVolumeOfflineFailsWhileAnotherProgramHoldsIt) {
  testing::TestDisks disks;
  disks.addKey('K', 64 * kMiB);
  {
    // An open read handle on the volume keeps it in use, as another program would.
    auto held = disks::Device::Open("\\\\.\\K:", disks::Access::kRead);
    ASSERT_TRUE(held);
    EXPECT_FALSE(LockDismountUnlock('K'));
    // Still mounted and unlocked: others can open it.
    EXPECT_TRUE(disks::Device::Open("\\\\.\\K:", disks::Access::kRead));
  }
  // Once the handle's scope has closed, the same letter goes offline; a letter with no volume
  // still fails.
  EXPECT_TRUE(LockDismountUnlock('K'));
  EXPECT_FALSE(LockDismountUnlock('Q'));
}

TEST(PhysicalDrive, DeviceInstanceByDiskNumberAndDriveType) {
  testing::TestDisks disks;
  disks.addSystemDisk();
  disks.addKey('K', 16 * kMiB);
  // Disk 1 is the key, and the last argument is an NT device path: a Partition0 or HarddiskVolume
  // path yields an instance, while a floppy path yields 0.
  EXPECT_NE(FindDeviceInstance(1, DRIVE_REMOVABLE, "\\Device\\Harddisk1\\Partition0"), 0u);
  EXPECT_NE(FindDeviceInstance(0, DRIVE_FIXED, "\\Device\\HarddiskVolume1"), 0u);
  // Disks 0 and 1 give different instances even with an empty path.
  EXPECT_NE(FindDeviceInstance(0, DRIVE_FIXED, ""), FindDeviceInstance(1, DRIVE_FIXED, ""));
  EXPECT_EQ(FindDeviceInstance(1, DRIVE_REMOVABLE, "\\Device\\Floppy0"), 0u);
  // CD-ROM and network drive types, and a disk number with no disk, all give 0.
  EXPECT_EQ(FindDeviceInstance(1, DRIVE_CDROM, ""), 0u);
  EXPECT_EQ(FindDeviceInstance(1, DRIVE_REMOTE, ""), 0u);
  EXPECT_EQ(FindDeviceInstance(7, DRIVE_FIXED, ""), 0u);
}

}  // namespace
}  // namespace lockvane::disklib

namespace lockvane::disklib {
namespace {

// A real block device that is neither removable nor on USB (a loop device):
// readable sector by sector, never writable.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    std::string out;
    // losetup -f --show attaches the image to the first free loop device and prints its path. The
    // output is kept only when it starts with /dev/loop, so error text leaves m_device empty.
    if (testing::RunShell("losetup -f --show " + image + " 2>&1", &out) == 0 && out.rfind("/dev/loop", 0) == 0) {
      // Only the first line is kept, which drops the trailing newline.
      m_device = out.substr(0, out.find('\n'));
    }
  }
  ~LoopDevice() {
    // Detaches the device only when one was attached.
    if (!m_device.empty()) testing::RunShell("losetup -d " + m_device + " 2>&1");
  }
  const std::string& device() const { return m_device; }

 private:
  std::string m_device;
};

TEST(PhysicalDrive, AFixedBlockDeviceIsReadButNeverWritten) {
  testing::TestDisks disks;
  // No system disk is added here, so the loop device becomes disk 0.
  std::string image = disks.machine().folder() + "/loop.img";
  { std::ofstream create(image); }
  // resize_file makes a sparse 64 MiB file of zeros; its last sector is then set to 0x6B.
  std::filesystem::resize_file(image, 64 * kMiB);
  testing::WriteBytes(image, 64 * kMiB - 512, std::vector<BYTE>(512, 0x6B));
  LoopDevice loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop devices here";
  char letter = 0;
  ASSERT_GE(disks::PlugBlockDevice(loop.device(), 'L', &letter), 0);
  ASSERT_EQ(letter, 'L');
  drives::DiskRecord disk;
  ASSERT_TRUE(drives::GetDisk(0, &disk));
  EXPECT_TRUE(disk.blockDevice);
  EXPECT_FALSE(disk.removable);
  EXPECT_FALSE(disk.usb);
  EXPECT_EQ(QM_IsRemovableDisk('L'), 0);

  ULONGLONG total = 0;
  ASSERT_TRUE(ResolvePhysicalDrive('L', nullptr, &total, nullptr, nullptr));
  // 64 MiB holds 8 whole cylinders: 8 x 16065 = 128520 sectors.
  EXPECT_EQ(total, testing::TotalSectors(64 * kMiB));
  std::vector<BYTE> buf(512);
  ASSERT_EQ(QM_ReadSector('L', 0, 1, buf.data()), 1);
  std::vector<BYTE> data(512, 0x99);
  // The write is refused, a read-write open of the raw disk fails, and sector 0 of the image stays
  // zero.
  EXPECT_EQ(QM_WriteSector('L', 0, 1, data.data()), 0);
  EXPECT_FALSE(disks::Device::Open("\\\\.\\physicaldrive0", disks::Access::kReadWrite));
  EXPECT_EQ(testing::ReadBytes(image, 0, 512), std::vector<BYTE>(512, 0));
  // Safe removal refuses a fixed block device with 1, and the letter stays a fixed drive.
  EXPECT_EQ(QM_DiskSafetyRemoval('L'), 1);
  EXPECT_EQ(GetDriveTypeW(u"L:\\"), DRIVE_FIXED);
}

}  // namespace
}  // namespace lockvane::disklib
