/*
 * Implements the test disk helpers. Each disk is a sparse image file, registered as a removable or
 * fixed, USB or non-USB disk, and mounted on a drive letter. The file helpers read, write and copy
 * raw byte ranges of those images. Failures are recorded through gtest checks, so a failed step
 * marks the test and does not throw.
 */
#include "disklib/tests/test_disks.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/disks/device.h"
#include "platform/disks/sysfs.h"
#include "platform/drives/drive_table.h"

namespace lockvane::testing {

std::string TestDisks::addDisk(char letter, ULONGLONG bytes, bool removable, bool usb, const std::string& serial) {
  std::string path = m_machine.folder() + "/disk-" + std::string(1, letter) + ".img";
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  // ftruncate sets the size without writing any data, so even a 6 GiB disk takes little space.
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  close(fd);
  drives::DiskRecord d;
  d.backing = path;
  d.removable = removable;
  d.usb = usb;
  // The USB instance id carries the serial, which defaults to kKeySerial.
  d.instanceId = disks::UsbInstanceId("Lockvane", "Test Disk", "1.00", serial);
  int n = drives::AddDisk(d);
  EXPECT_GE(n, 0);
  // The disk number returned by AddDisk is rescanned so that its volume appears on the letter.
  EXPECT_TRUE(disks::RescanDisk(n, letter));
  return path;
}

// Rounds down to whole cylinders of 16065 sectors; for example, 16 MiB gives 2 cylinders, or 32130
// sectors.
ULONGLONG TotalSectors(ULONGLONG bytes) { return bytes / (255 * 63 * 512) * 255 * 63; }

std::vector<BYTE> ReadBytes(const std::string& path, ULONGLONG offset, std::size_t length) {
  std::vector<BYTE> out(length);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, out.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
  close(fd);
  return out;
}

void WriteBytes(const std::string& path, ULONGLONG offset, const std::vector<BYTE>& data) {
  int fd = open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(data.size()));
  close(fd);
}

void CopyRange(const std::string& from, ULONGLONG offset, ULONGLONG length, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // Copies in 1 MiB chunks, and an all-zero chunk is skipped, which leaves a hole in the new file.
  std::vector<char> buf(1 << 20);
  ULONGLONG done = 0;
  while (done < length) {
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(buf.size(), length - done));
    ssize_t r = pread(in, buf.data(), n, static_cast<off_t>(offset + done));
    ASSERT_EQ(r, static_cast<ssize_t>(n));
    bool zero = true;
    for (size_t i = 0; i < n && zero; ++i) zero = buf[i] == 0;
    if (!zero) {
      ASSERT_EQ(pwrite(out, buf.data(), n, static_cast<off_t>(done)), static_cast<ssize_t>(n));
    }
    done += n;
  }
  // Setting the final size makes trailing zero chunks still count toward the length.
  ASSERT_EQ(ftruncate(out, static_cast<off_t>(length)), 0);
  close(in);
  close(out);
}

}  // namespace lockvane::testing
