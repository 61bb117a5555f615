/*
 * Gives each plugged disk N two device nodes, kDiskBase + N for the disk and kParentBase + N for
 * its parent, and answers configuration-manager calls on them from the drive table.
 * ListDeviceInterfaces hands out the disk nodes, CM_Get_Parent maps one to its parent, and every
 * call resolves nodes through diskOf, so a node stops resolving once its disk is unplugged.
 */
#include "platform/disks/config_manager.h"

#include <cstring>

#include "platform/disks/device.h"
#include "platform/drives/drive_table.h"
#include "platform/text/utf16.h"

namespace {

constexpr DEVINST kDiskBase = 0x100;
constexpr DEVINST kParentBase = 0x200;
constexpr DEVINST kRange = 0x100;

// Sets *number before the table lookup; with kRange 0x100, node 0x105 gives disk 5 under
// kDiskBase, and node 0x205 gives disk 5 under kParentBase.
bool diskOf(DEVINST instance, DEVINST base, int* number) {
  if (instance < base || instance >= base + kRange) return false;
  *number = static_cast<int>(instance - base);
  lockvane::drives::DiskRecord d;
  return lockvane::drives::GetDisk(*number, &d) && d.plugged;
}

}  // namespace

CONFIGRET CM_Get_Device_IDA(DEVINST instance, char* buffer, ULONG length, ULONG) {
  if (!buffer) return CR_INVALID_POINTER;
  int number = -1;
  std::string id;
  if (diskOf(instance, kDiskBase, &number)) {
    if (!lockvane::disks::GetDeviceInstanceId(static_cast<DWORD>(number), &id)) return CR_NO_SUCH_DEVNODE;
  } else if (diskOf(instance, kParentBase, &number)) {
    // The parent node has no recorded ID, so one is built from the disk number.
    id = "USB\\VID_0000&PID_0000\\DISK" + std::to_string(number);
  } else {
    return CR_NO_SUCH_DEVNODE;
  }
  // The copy includes the terminator: a 10-character ID needs a length of at least 11.
  if (id.size() + 1 > length) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST instance, ULONG) {
  if (!parent) return CR_INVALID_POINTER;
  int number = -1;
  if (!diskOf(instance, kDiskBase, &number)) return CR_NO_SUCH_DEVNODE;
  *parent = kParentBase + static_cast<DEVINST>(number);
  return CR_SUCCESS;
}

CONFIGRET CM_Request_Device_EjectW(DEVINST instance, PNP_VETO_TYPE* vetoType, WCHAR* vetoName, ULONG nameLength,
                                   ULONG) {
  if (vetoType) *vetoType = PNP_VetoTypeUnknown;
  if (vetoName && nameLength) vetoName[0] = 0;
  int number = -1;
  // The parent is tried first, but either node of a disk reaches the same eject.
  if (!diskOf(instance, kParentBase, &number) && !diskOf(instance, kDiskBase, &number)) return CR_NO_SUCH_DEVNODE;
  bool vetoed = false;
  if (lockvane::disks::RequestEject(static_cast<DWORD>(number), &vetoed)) return CR_SUCCESS;
  // Only a veto fills in the veto type and name; any other refusal is CR_FAILURE.
  if (vetoed) {
    if (vetoType) *vetoType = PNP_VetoOutstandingOpen;
    if (vetoName && nameLength) {
      lockvane::text::U16CopyToField(vetoName, nameLength, u"\\Device\\Harddisk" +
                                                                 lockvane::text::Utf8ToUtf16(std::to_string(number)));
    }
    return CR_REMOVE_VETOED;
  }
  return CR_FAILURE;
}

namespace lockvane::disks {

std::vector<DeviceInterface> ListDeviceInterfaces(InterfaceClass cls) {
  std::vector<DeviceInterface> out;
  if (cls != InterfaceClass::kDisk) return out;
  for (const auto& d : drives::ListDisks()) {
    if (!d.plugged) continue;
    out.push_back({"\\\\.\\physicaldrive" + std::to_string(d.number), kDiskBase + static_cast<DEVINST>(d.number)});
  }
  return out;
}

}  // namespace lockvane::disks
