/*
 * Tests how image files registered as disks look through device names: the geometry derived from a
 * size, which names open a disk or volume and which errors the rest give, sector I/O beyond 4 GiB
 * and at the end, volume locks, partition and FAT32 discovery on rescan, eject vetoes, and bus
 * type and instance id. Each test builds a TempMachine, makes a sparse image with makeImage and
 * registers it with addImageDisk, then reaches it through Device::Open. The first disk added in a
 * machine is opened as physicaldrive0.
 */
#include "platform/disks/device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives/dos_devices.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace lockvane::disks {
namespace {

// ftruncate only sets the length, so the file stays sparse and even the 6 GiB image below takes
// little real space.
std::string makeImage(const testing::TempMachine& m, const std::string& name, ULONGLONG bytes) {
  std::string path = m.folder() + "/" + name;
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  close(fd);
  return path;
}

// Registers the image as a disk with a fixed USB instance id, then RescanDisk gives it the letter;
// returns the disk number.
int addImageDisk(const std::string& path, bool removable, bool usb, char letter) {
  drives::DiskRecord d;
  d.backing = path;
  d.removable = removable;
  d.usb = usb;
  d.instanceId = "USBSTOR\\DISK&VEN_LV&PROD_KEY&REV_1.00\\0123456789ABCDEF&0";
  int n = drives::AddDisk(d);
  EXPECT_GE(n, 0);
  EXPECT_TRUE(RescanDisk(n, letter));
  return n;
}

// One cylinder is 255 × 63 × 512 = 8225280 bytes, and cylinders are rounded down: 1 GiB gives 130,
// 8225279 bytes give 0, 8225280 give 1.
TEST(Device, GeometryAsWindowsReportsAUsbStick) {
  Geometry g = GeometryForBytes(1ull << 30);
  EXPECT_EQ(g.tracksPerCylinder, 255u);
  EXPECT_EQ(g.sectorsPerTrack, 63u);
  EXPECT_EQ(g.bytesPerSector, 512u);
  EXPECT_EQ(g.cylinders, (1ull << 30) / (255 * 63 * 512));
  EXPECT_EQ(GeometryForBytes(8225279).cylinders, 0u);
  EXPECT_EQ(GeometryForBytes(8225280).cylinders, 1u);
}

TEST(Device, NamesOpenTheirDiskOrVolume) {
  testing::TempMachine m;
  std::string img = makeImage(m, "a.img", 64 << 20);
  int n = addImageDisk(img, true, true, 'K');
  for (const char* name : {"\\\\.\\K:", "\\\\?\\k:", "\\\\.\\PhysicalDrive0", "\\\\.\\physicaldrive0"}) {
    auto dev = Device::Open(name, Access::kQuery);
    ASSERT_TRUE(dev) << name;
    DWORD number = 99;
    ASSERT_TRUE(dev->GetDeviceNumber(&number));
    EXPECT_EQ(number, static_cast<DWORD>(n));
  }
  // Malformed names (no device prefix, a trailing backslash, a missing or non-numeric drive
  // number) fail with ERROR_INVALID_NAME; well-formed names with no disk or letter behind them
  // fail with ERROR_FILE_NOT_FOUND.
  struct Bad {
    const char* name;
    DWORD error;
  } bad[] = {{"K:", ERROR_INVALID_NAME},
             {"\\\\.\\K:\\", ERROR_INVALID_NAME},
             {"\\\\.\\physicaldrive", ERROR_INVALID_NAME},
             {"\\\\.\\physicaldrive1x", ERROR_INVALID_NAME},
             {"\\\\.\\physicaldrive12", ERROR_FILE_NOT_FOUND},
             {"\\\\.\\J:", ERROR_FILE_NOT_FOUND}};
  for (const auto& b : bad) {
    EXPECT_FALSE(Device::Open(b.name, Access::kQuery)) << b.name;
    EXPECT_EQ(GetLastError(), b.error) << b.name;
  }
  drives::DriveRecord k;
  ASSERT_TRUE(drives::GetDrive('K', &k));
  EXPECT_EQ(k.type, DRIVE_REMOVABLE);
  EXPECT_EQ(k.fileSystem, "");  // blank media
}

TEST(Device, SectorIoAboveFourGibibytesAndAtTheEnd) {
  testing::TempMachine m;
  const ULONGLONG size = 6ull << 30;  // sparse
  std::string img = makeImage(m, "big.img", size);
  addImageDisk(img, true, true, 'K');
  auto dev = Device::Open("\\\\.\\physicaldrive0", Access::kReadWrite);
  ASSERT_TRUE(dev);
  std::vector<unsigned char> data(1024, 0x5A), back(1024);
  // 5 GiB + 512 = 5368709632 is past 2^32, so an offset cut to 32 bits would wrap to 512, which
  // the pread at 512 checks is still zero.
  const ULONGLONG high = (5ull << 30) + 512;
  ASSERT_TRUE(dev->WriteAt(high, data.data(), 1024));
  ASSERT_TRUE(dev->ReadAt(high, back.data(), 1024));
  EXPECT_EQ(back, data);
  // The file really holds the bytes there, not at a wrapped 32-bit offset.
  int fd = open(img.c_str(), O_RDONLY);
  unsigned char b = 0;
  ASSERT_EQ(pread(fd, &b, 1, static_cast<off_t>(high)), 1);
  EXPECT_EQ(b, 0x5A);
  ASSERT_EQ(pread(fd, &b, 1, 512), 1);
  EXPECT_EQ(b, 0);
  close(fd);
  // The last sector reads; a 1024-byte read from there runs 512 bytes past the end and must fail.
  EXPECT_TRUE(dev->ReadAt(size - 512, back.data(), 512));
  EXPECT_FALSE(dev->ReadAt(size - 512, back.data(), 1024));
  EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
  // An offset this close to 2^64 overflows when the length is added; the read must still be
  // refused.
  EXPECT_FALSE(dev->ReadAt(~0ull - 100, back.data(), 512));
  Geometry g;
  ASSERT_TRUE(dev->GetGeometry(&g));
  EXPECT_EQ(g.cylinders, size / (255 * 63 * 512));

  // A read-only handle cannot write, and a query handle cannot read.
  auto ro = Device::Open("\\\\.\\physicaldrive0", Access::kRead);
  ASSERT_TRUE(ro);
  EXPECT_FALSE(ro->WriteAt(0, data.data(), 512));
  auto query = Device::Open("\\\\.\\physicaldrive0", Access::kQuery);
  EXPECT_FALSE(query->ReadAt(0, back.data(), 512));
}

TEST(Device, VolumeLockNeedsTheOnlyHandle) {
  testing::TempMachine m;
  std::string img = makeImage(m, "a.img", 64 << 20);
  addImageDisk(img, true, true, 'K');
  auto a = Device::Open("\\\\.\\K:", Access::kReadWrite);
  auto b = Device::Open("\\\\.\\K:", Access::kRead);
  ASSERT_TRUE(a && b);
  // b is a second open handle, so locking fails until b.reset() closes it.
  EXPECT_FALSE(a->LockVolume());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  b.reset();
  ASSERT_TRUE(a->LockVolume());
  EXPECT_TRUE(a->DismountVolume());
  // Others cannot open a locked volume.
  EXPECT_FALSE(Device::Open("\\\\.\\K:", Access::kRead));
  EXPECT_TRUE(Device::Open("\\\\.\\K:", Access::kQuery));
  EXPECT_TRUE(a->UnlockVolume());
  EXPECT_FALSE(a->UnlockVolume());
  EXPECT_TRUE(Device::Open("\\\\.\\K:", Access::kRead));
}

TEST(Device, VolumeLockFailsWhileAFileIsOpenUnderItsFolder) {
  testing::TempMachine m;
  drives::DriveRecord d;
  d.letter = 'F';
  d.type = DRIVE_FIXED;
  d.fileSystem = "NTFS";
  d.hostFolder = m.makeFolder("f");
  ASSERT_TRUE(drives::AddDrive(d));
  // A file held open under the drive's host folder blocks the lock until it is closed.
  int fd = open((d.hostFolder + "/held.txt").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  auto dev = Device::Open("\\\\.\\F:", Access::kReadWrite);
  ASSERT_TRUE(dev);
  EXPECT_FALSE(dev->LockVolume());
  EXPECT_TRUE(FolderInUse(d.hostFolder));
  EXPECT_FALSE(FolderInUse(d.hostFolder, true));
  close(fd);
  EXPECT_TRUE(dev->LockVolume());
  EXPECT_TRUE(dev->UnlockVolume());
  // A folder volume has no disk behind it.
  DWORD number = 0;
  EXPECT_FALSE(dev->GetDeviceNumber(&number));
}

TEST(Device, RescanFollowsPartitionOneAndItsFat32BootSector) {
  testing::TempMachine m;
  std::string img = makeImage(m, "a.img", 64 << 20);
  int n = addImageDisk(img, true, false, 'K');
  std::vector<unsigned char> sector(512, 0);
  // Partition entry one at offset 446: type 0x0C at +4, start LBA 63 at +8 and sector count at
  // +12, little-endian, so 00 00 01 00 reads as 0x00010000.
  sector[446 + 4] = 0x0C;
  sector[446 + 8] = 63;
  sector[446 + 12] = 0x00;
  sector[446 + 13] = 0x00;
  sector[446 + 14] = 0x01;  // 65536 sectors
  sector[510] = 0x55;
  sector[511] = 0xAA;
  std::vector<unsigned char> boot(512, 0);
  // FAT32 boot sector: 512 bytes per sector, 32 reserved sectors, 2 FATs of 1 sector each, so the
  // root directory lies 32 + 2 = 34 sectors into the partition; serial 0x12345678 little-endian at
  // 67.
  boot[11] = 0x00;
  boot[12] = 0x02;  // 512 bytes per sector
  boot[14] = 32;
  boot[16] = 2;
  boot[36] = 1;  // one FAT sector: root at 34
  boot[67] = 0x78;
  boot[68] = 0x56;
  boot[69] = 0x34;
  boot[70] = 0x12;
  std::memcpy(&boot[82], "FAT32\0\0\0", 8);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  std::vector<unsigned char> root(512, 0);
  // A root entry with attribute 0x08 marks a volume label, which becomes the drive's label.
  std::memcpy(&root[0], "LOCKVANE   ", 11);
  root[11] = 0x08;
  {
    // The handle is scoped so it closes before the drive record is read and the volume is opened.
    auto dev = Device::Open("\\\\.\\physicaldrive0", Access::kReadWrite);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->WriteAt(0, sector.data(), 512));
    ASSERT_TRUE(dev->WriteAt(63 * 512, boot.data(), 512));
    ASSERT_TRUE(dev->WriteAt((63 + 34) * 512, root.data(), 512));
    ASSERT_TRUE(dev->LoadMedia());
  }
  drives::DriveRecord k;
  ASSERT_TRUE(drives::GetDrive('K', &k));
  // The volume starts at sector 63 (32256 bytes) and spans 65536 sectors, so volume offset 0 reads
  // the boot sector.
  EXPECT_EQ(k.backingOffset, 63u * 512);
  EXPECT_EQ(k.backingLength, 65536u * 512);
  EXPECT_EQ(k.fileSystem, "FAT32");
  EXPECT_EQ(k.serial, 0x12345678u);
  EXPECT_EQ(k.label, "LOCKVANE");
  EXPECT_EQ(k.physicalDrive, n);
  EXPECT_EQ(k.type, DRIVE_REMOVABLE);
  auto vol = Device::Open("\\\\.\\K:", Access::kRead);
  std::vector<unsigned char> back(512);
  ASSERT_TRUE(vol->ReadAt(0, back.data(), 512));
  EXPECT_EQ(back, boot);
}

TEST(Device, EjectRemovesLettersOnlyOfAnUnusedRemovableDisk) {
  testing::TempMachine m;
  int fixedDisk = addImageDisk(makeImage(m, "f.img", 8 << 20), false, false, 'F');
  int key = addImageDisk(makeImage(m, "k.img", 8 << 20), true, true, 'K');
  bool vetoed = false;
  // A fixed disk's eject is vetoed and its letter stays; the removable one is vetoed while a
  // handle on its volume is open.
  EXPECT_FALSE(RequestEject(fixedDisk, &vetoed));
  EXPECT_TRUE(vetoed);
  EXPECT_EQ(GetDriveTypeW(u"F:\\"), DRIVE_FIXED);
  {
    auto held = Device::Open("\\\\.\\K:", Access::kRead);
    EXPECT_FALSE(RequestEject(key, &vetoed));
    EXPECT_TRUE(vetoed);
  }
  // Once unused, eject frees the letter and keeps the disk record with plugged false, but its
  // instance id and physicaldrive name are gone and a second eject fails.
  EXPECT_TRUE(RequestEject(key, &vetoed));
  EXPECT_FALSE(vetoed);
  EXPECT_EQ(GetDriveTypeW(u"K:\\"), DRIVE_NO_ROOT_DIR);
  drives::DiskRecord d;
  ASSERT_TRUE(drives::GetDisk(key, &d));
  EXPECT_FALSE(d.plugged);
  std::string id;
  EXPECT_FALSE(GetDeviceInstanceId(key, &id));
  EXPECT_FALSE(Device::Open("\\\\.\\physicaldrive1", Access::kQuery));
  EXPECT_FALSE(RequestEject(key, &vetoed));
}

TEST(Device, BusTypeAndInstanceIdComeFromTheDisk) {
  testing::TempMachine m;
  // The disk is USB but not removable: the bus type and removable answer follow the two flags
  // separately.
  addImageDisk(makeImage(m, "k.img", 8 << 20), false, true, 'K');
  auto dev = Device::Open("\\\\.\\K:", Access::kQuery);
  BYTE bus = 0;
  bool removable = true;
  ASSERT_TRUE(dev->QueryBusType(&bus, &removable));
  EXPECT_EQ(bus, kBusTypeUsb);
  EXPECT_FALSE(removable);
  std::string id;
  ASSERT_TRUE(GetDeviceInstanceId(0, &id));
  EXPECT_EQ(id, "USBSTOR\\DISK&VEN_LV&PROD_KEY&REV_1.00\\0123456789ABCDEF&0");
}

}  // namespace
}  // namespace lockvane::disks
