#pragma once
// What Linux knows about a real block device, in the shape Windows gives it.
#include <string>

namespace lockvane::disks {

struct BlockDeviceInfo {
  std::string disk;         // "/dev/sdb" (the whole disk, also for a partition)
  bool removable = false;   // /sys/block/<disk>/removable
  bool usb = false;         // the device sits below a USB controller
  std::string serial;       // the USB device's serial number; empty when none
  std::string instanceId;   // "USBSTOR\DISK&VEN_<v>&PROD_<p>&REV_<r>\<serial>&0"
};

bool ReadBlockDeviceInfo(const std::string& devicePath, BlockDeviceInfo* info);

// Builds the instance identifier Windows gives a USB mass-storage disk.
std::string UsbInstanceId(const std::string& vendor, const std::string& product, const std::string& revision,
                          const std::string& serial);

// After a safe removal: flush and detach a USB disk from the host.
void DetachBlockDevice(const std::string& devicePath);

}  // namespace lockvane::disks
