#pragma once
// The device-tree calls the disk library makes (SetupAPI interface lists and
// the configuration manager), answered from the machine's disk table. A disk
// is device instance 0x100 + N, its parent (the USB device) 0x200 + N.
#include <string>
#include <vector>

#include "platform/win32/types.h"

using DEVINST = DWORD;
using CONFIGRET = DWORD;

constexpr CONFIGRET CR_SUCCESS = 0x0;
constexpr CONFIGRET CR_INVALID_POINTER = 0x3;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0xD;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_REMOVE_VETOED = 0x17;

enum PNP_VETO_TYPE : int {
  PNP_VetoTypeUnknown = 0,
  PNP_VetoLegacyDevice = 1,
  PNP_VetoPendingClose = 2,
  PNP_VetoWindowsApp = 3,
  PNP_VetoWindowsService = 4,
  PNP_VetoOutstandingOpen = 5,
  PNP_VetoDevice = 6,
  PNP_VetoDriver = 7,
  PNP_VetoIllegalDeviceRequest = 8,
  PNP_VetoInsufficientPower = 9,
  PNP_VetoNonDisableable = 10,
  PNP_VetoLegacyDriver = 11,
  PNP_VetoInsufficientRights = 12,
};

CONFIGRET CM_Get_Device_IDA(DEVINST instance, char* buffer, ULONG length, ULONG flags);
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST instance, ULONG flags);
CONFIGRET CM_Request_Device_EjectW(DEVINST instance, PNP_VETO_TYPE* vetoType, WCHAR* vetoName, ULONG nameLength,
                                   ULONG flags);

namespace lockvane::disks {

// GUID_DEVINTERFACE_DISK, _FLOPPY and _CDROM.
enum class InterfaceClass { kDisk, kFloppy, kCdRom };

struct DeviceInterface {
  std::string devicePath;  // openable with Device::Open
  DEVINST instance = 0;
};

// SetupDiGetClassDevs(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) and its
// enumeration: the present devices of a class, in disk-number order. Every
// disk of the machine is a disk-class device; there are no floppies or
// CD-ROM drives on disk numbers.
std::vector<DeviceInterface> ListDeviceInterfaces(InterfaceClass cls);

}  // namespace lockvane::disks
