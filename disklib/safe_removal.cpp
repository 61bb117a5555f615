// Safe removal of the USB disk behind a drive letter.
#include <chrono>
#include <thread>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "platform/disks/config_manager.h"
#include "platform/disks/device.h"
#include "platform/drives/dos_devices.h"
#include "platform/win32/export_boundary.h"

using namespace lockvane;

QMDISK_API LONG QM_DiskSafetyRemoval(char letter) try {
  // Clearing bit 0x20 upper-cases an ASCII letter: 'k' (0x6B) becomes 'K' (0x4B). Characters that
  // are not letters end up outside A–Z and are refused on the next line.
  letter = static_cast<char>(letter & ~0x20);
  if (letter < 'A' || letter > 'Z') return 1;
  DWORD number = 0;
  {
    auto volume = disks::Device::Open(std::string("\\\\.\\") + letter + ":", disks::Access::kQuery);
    if (!volume || !volume->GetDeviceNumber(&number)) return 1;
  }
  char root[4] = {letter, ':', '\\', 0};
  char name[3] = {letter, ':', 0};
  char target[260] = {};
  UINT type = GetDriveTypeA(root);
  // The DOS device target is used by FindDeviceInstance to tell a floppy from a disk.
  if (!QueryDosDeviceA(name, target, sizeof(target))) return 1;
  // Only a key may be taken away: never eject a fixed disk of the machine.
  if (!QM_IsRemovableDisk(letter)) return 1;
  DWORD instance = disklib::FindDeviceInstance(number, type, target);
  if (!instance) return 1;
  DEVINST parent = 0;
  // Ejection is requested for the parent devnode, the device that holds the disk, not for the disk
  // instance itself.
  if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) return 1;
  // Up to three attempts, 100 ms apart. An attempt counts only when the call succeeds with no
  // veto; after three vetoes or failures the result is 1.
  for (int attempt = 0; attempt < 3; ++attempt) {
    PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
    WCHAR vetoName[260] = {};
    if (CM_Request_Device_EjectW(parent, &veto, vetoName, 260, 0) == CR_SUCCESS && veto == PNP_VetoTypeUnknown) {
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
} catch (...) {
  return lockvane::win32::FailFromException<LONG>(1);
}
