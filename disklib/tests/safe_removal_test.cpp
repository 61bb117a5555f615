/*
 * Tests QM_DiskSafetyRemoval, which returns 0 after ejecting a volume and 1 when it refuses. An
 * ejected key loses its letter, and its disk record shows it unplugged. Fixed disks, bad letters,
 * missing volumes and volumes held open all stay in place.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"
#include "platform/disks/device.h"
#include "platform/drives/dos_devices.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

TEST(SafeRemoval, EjectsAnUnusedKeyWhateverTheLetterCase) {
  for (char letter : {'K', 'k'}) {
    // A fresh set of disks is built on each pass, so the lower-case try starts with the key
    // plugged again.
    testing::TestDisks disks;
    disks.addKey('K', 16 * kMiB);
    EXPECT_EQ(QM_DiskSafetyRemoval(letter), 0) << letter;
    EXPECT_EQ(GetDriveTypeW(u"K:\\"), DRIVE_NO_ROOT_DIR);
    drives::DiskRecord d;
    ASSERT_TRUE(drives::GetDisk(0, &d));
    EXPECT_FALSE(d.plugged);
  }
}

TEST(SafeRemoval, RefusedForBadLettersMissingVolumesAndFixedDisks) {
  testing::TestDisks disks;
  disks.addSystemDisk();
  disks.addDisk('D', 16 * kMiB, false, false);
  drives::DriveRecord folder;
  folder.letter = 'F';
  folder.type = DRIVE_FIXED;
  folder.fileSystem = "NTFS";
  ASSERT_TRUE(drives::AddDrive(folder));
  // '@' and '[' sit just outside A to Z, Q has no volume, and F is a drive record with no disk
  // behind it.
  for (char letter : {'1', '@', '[', 'Q', 'F', 'C', 'D'}) {
    EXPECT_EQ(QM_DiskSafetyRemoval(letter), 1) << letter;
  }
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(u"D:\\"), DRIVE_FIXED);
}

TEST(SafeRemoval, AKeyInUseIsVetoedAfterThreeTries) {
  testing::TestDisks disks;
  disks.addKey('K', 16 * kMiB);
  auto held = disks::Device::Open("\\\\.\\K:", disks::Access::kRead);
  ASSERT_TRUE(held);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(QM_DiskSafetyRemoval('K'), 1);
  auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));  // three tries, a pause after each
  EXPECT_EQ(GetDriveTypeW(u"K:\\"), DRIVE_REMOVABLE);
  // Closing the last handle lets the next eject go through.
  held.reset();
  EXPECT_EQ(QM_DiskSafetyRemoval('K'), 0);
}

}  // namespace
}  // namespace lockvane::disklib
