/*
 * Reads a block device's identity from sysfs, builds Windows-style device instance IDs from it,
 * and detaches a disk through sysfs. sysBlockDir maps any device node, whole disk or partition, to
 * the disk's sysfs directory, which both ReadBlockDeviceInfo and DetachBlockDevice start from.
 */
#include "platform/disks/sysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/errors.h"

namespace lockvane::disks {
namespace {

std::string readLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string field(std::string s) {
  for (auto& c : s) {
    // Space, backslash and ampersand separate parts of an instance ID, so each becomes '_': "A
    // B&C" gives A_B_C.
    if (c == ' ' || c == '\\' || c == '&') c = '_';
  }
  return s;
}

// /sys/block/<disk> of a device node ("/dev/sdb1" gives sdb).
bool sysBlockDir(const std::string& devicePath, std::string* dir, std::string* diskName) {
  struct stat st {};
  if (stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  // The major:minor link resolves to the device's sysfs directory; a partition has a partition
  // file there, so its parent is the disk.
  std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  char real[PATH_MAX];
  if (!realpath(dev.c_str(), real)) return false;
  std::filesystem::path p(real);
  if (std::filesystem::exists(p / "partition")) p = p.parent_path();
  *dir = p.string();
  *diskName = p.filename().string();
  return true;
}

}  // namespace

std::string UsbInstanceId(const std::string& vendor, const std::string& product, const std::string& revision,
                          const std::string& serial) {
  return "USBSTOR\\DISK&VEN_" + field(vendor) + "&PROD_" + field(product) + "&REV_" + field(revision) + "\\" +
         field(serial) + "&0";
}

bool ReadBlockDeviceInfo(const std::string& devicePath, BlockDeviceInfo* info) {
  std::string dir;
  std::string name;
  if (!sysBlockDir(devicePath, &dir, &name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  info->disk = "/dev/" + name;
  info->removable = readLine(dir + "/removable") == "1";
  char real[PATH_MAX];
  std::string device = dir + "/device";
  std::string vendor = readLine(device + "/vendor");
  std::string model = readLine(device + "/model");
  std::string rev = readLine(device + "/rev");
  if (realpath(device.c_str(), real)) {
    std::string path = real;
    // A resolved device path containing /usb marks a USB disk; the serial is read only from the
    // nearest ancestor that has idVendor.
    info->usb = path.find("/usb") != std::string::npos;
    // The USB device is the nearest ancestor with idVendor and serial.
    std::filesystem::path p(path);
    while (info->usb && p.has_parent_path() && p != p.parent_path()) {
      if (std::filesystem::exists(p / "idVendor")) {
        info->serial = readLine((p / "serial").string());
        break;
      }
      p = p.parent_path();
    }
  }
  if (info->usb) {
    info->instanceId = UsbInstanceId(vendor, model, rev, info->serial);
  } else {
    // Disks not on USB get a SCSI-style ID ending in the kernel disk name.
    info->instanceId = "SCSI\\DISK&VEN_" + field(vendor) + "&PROD_" + field(model) + "\\4&0&" + name;
  }
  return true;
}

void DetachBlockDevice(const std::string& devicePath) {
  std::string dir;
  std::string name;
  if (!sysBlockDir(devicePath, &dir, &name)) return;
  int fd = open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Flushes buffered writes before the kernel deletes the device; failures here and at the
    // delete are ignored.
    fsync(fd);
    close(fd);
  }
  std::ofstream(dir + "/device/delete") << "1\n";
}

}  // namespace lockvane::disks
