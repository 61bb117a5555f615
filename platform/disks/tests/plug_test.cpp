/*
 * Tests attaching image files and block devices as disks: a free letter is chosen past taken drive
 * and network letters, a second attach of the same image is refused, the instance id takes its
 * serial from the image's sidecar, and an unplugged image comes back under its old disk number.
 */
#include "platform/disks/plug.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/disks/config_manager.h"
#include "platform/disks/device.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace lockvane::disks {
namespace {

std::string image(const testing::TempMachine& m, const std::string& name) {
  std::string path = m.folder() + "/" + name;
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  // 16 MiB, set by length only, so the file is sparse.
  EXPECT_EQ(ftruncate(fd, 16 << 20), 0);
  close(fd);
  return path;
}

TEST(Plug, ImagesTakeFreeLettersAndComeBackUnderTheirNumber) {
  testing::TempMachine m;
  drives::DriveRecord c;
  c.letter = 'D';
  ASSERT_TRUE(drives::AddDrive(c));
  // D is a drive and E a network letter, so the first free letter is F.
  ASSERT_TRUE(drives::PutNetworkLetter({'E', "\\\\srv\\share", false}));
  std::string a = image(m, "a.img");
  ASSERT_TRUE(WriteSerialSidecar(a, "AA00BB11CC22DD33EE"));
  char letter = 0;
  int n = PlugImage(a, 0, &letter);
  ASSERT_EQ(n, 0);
  EXPECT_EQ(letter, 'F');  // D taken, E kept for the network letter
  EXPECT_EQ(GetDriveTypeW(u"F:\\"), DRIVE_REMOVABLE);
  // The image is already attached, so even another letter is refused.
  EXPECT_EQ(PlugImage(a, 'G'), -1);  // already attached
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::string id;
  ASSERT_TRUE(GetDeviceInstanceId(0, &id));
  EXPECT_EQ(id, "USBSTOR\\DISK&VEN_Lockvane&PROD_Key_Image&REV_1.00\\AA00BB11CC22DD33EE&0");

  // A disk is found both by its letter and by its image path.
  EXPECT_EQ(FindDisk("F:"), 0);
  EXPECT_EQ(FindDisk(a), 0);
  ASSERT_TRUE(Unplug(0));
  EXPECT_EQ(GetDriveTypeW(u"F:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(GetDeviceInstanceId(0, &id));
  // A lowercase letter is accepted and reported upper-case; the re-plugged image keeps number 0,
  // and a new image takes 1 and the freed F.
  int again = PlugImage(a, 'k', &letter);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(letter, 'K');
  EXPECT_EQ(PlugImage(image(m, "b.img"), 0, &letter), 1);
  EXPECT_EQ(letter, 'F');
}

// A refused plug leaves no disk behind, to be seen plugged or unplugged by
// its name.
TEST(Plug, AnImageThatIsNotThereIsRefused) {
  testing::TempMachine m;
  // A missing file, a folder and a bare name all fail with ERROR_FILE_NOT_FOUND.
  for (const std::string& path : {m.folder() + "/no-such.img", m.folder(), std::string("0")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PlugImage(path, 'K'), -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(drives::ListDisks().empty());
}

TEST(Plug, AMissingBlockDeviceIsRefused) {
  testing::TempMachine m;
  EXPECT_EQ(PlugBlockDevice(m.folder() + "/no-such-device", 'K'), -1);
  // /dev/null exists but is a character device, not a block device.
  EXPECT_EQ(PlugBlockDevice("/dev/null", 'K'), -1);  // not a block device
}

}  // namespace
}  // namespace lockvane::disks
