#pragma once
// Raw disk and volume devices of the simulated machine, opened by their
// Windows names: "\\.\X:" (the volume of a drive letter) and
// "\\.\physicaldriveN" (a whole disk). Image files and real block devices
// behind them; offsets are 64-bit throughout. Errors go to SetLastError.
#include <memory>
#include <string>
#include <string_view>

#include "platform/drives/drive_table.h"
#include "platform/win32/types.h"

namespace lockvane::disks {

// Bus types of STORAGE_DEVICE_DESCRIPTOR.
constexpr BYTE kBusTypeUnknown = 0;
constexpr BYTE kBusTypeUsb = 7;
constexpr BYTE kBusTypeSata = 11;
constexpr BYTE kBusTypeFileBackedVirtual = 15;

// As Windows reports a disk: 255 heads of 63 sectors of 512 bytes, and as
// many cylinders as fit whole.
struct Geometry {
  ULONGLONG cylinders = 0;
  DWORD tracksPerCylinder = 0;
  DWORD sectorsPerTrack = 0;
  DWORD bytesPerSector = 0;
};
Geometry GeometryForBytes(ULONGLONG bytes);

enum class Access {
  kQuery,      // no access rights: device control only
  kRead,
  kReadWrite,
};

class Device {
 public:
  // Names are case-insensitive; "\\?\" works like "\\.\". Fails with
  // ERROR_FILE_NOT_FOUND for a letter or disk that is not there,
  // ERROR_INVALID_NAME for other names, ERROR_ACCESS_DENIED for writing a
  // real disk that is neither removable nor on USB.
  static std::unique_ptr<Device> Open(std::string_view windowsName, Access access);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool isVolume() const { return m_letter != 0; }
  char letter() const { return m_letter; }

  // Whole transfers only: a short read or write is a failure.
  bool ReadAt(ULONGLONG offset, void* buffer, DWORD length);
  bool WriteAt(ULONGLONG offset, const void* buffer, DWORD length);
  bool Flush();

  // IOCTL_STORAGE_GET_DEVICE_NUMBER: the disk number (volumes of a disk too).
  bool GetDeviceNumber(DWORD* number);
  // IOCTL_DISK_GET_DRIVE_GEOMETRY of the disk (of the volume's own bytes for a volume).
  bool GetGeometry(Geometry* geometry);
  bool GetLength(ULONGLONG* bytes);
  // IOCTL_STORAGE_QUERY_PROPERTY's bus type and removable-media flag.
  bool QueryBusType(BYTE* busType, bool* removableMedia);

  // FSCTL_LOCK_VOLUME fails while any other handle reads or writes the volume
  // or a process holds a file under its folder; FSCTL_DISMOUNT_VOLUME,
  // FSCTL_UNLOCK_VOLUME (the file system is looked at afresh).
  bool LockVolume();
  bool DismountVolume();
  bool UnlockVolume();
  // IOCTL_DISK_EJECT_MEDIA and IOCTL_DISK_LOAD_MEDIA of a whole disk: the load
  // re-reads the disk's layout.
  bool EjectMedia();
  bool LoadMedia();

 private:
  Device() = default;
  int m_fd = -1;
  int m_lockFd = -1;
  bool m_locked = false;
  char m_letter = 0;
  int m_diskNumber = -1;
  ULONGLONG m_offset = 0;
  ULONGLONG m_length = 0;  // 0 with m_fd >= 0: measured from the backing
  std::string m_hostFolder;
  Access m_access = Access::kQuery;
};

// FindDeviceInstance + CM_Get_Device_ID: the device instance identifier of
// disk `number` ("USBSTOR\DISK&VEN_...\<serial>&0"). Only plugged disks.
bool GetDeviceInstanceId(DWORD number, std::string* id);

// CM_Request_Device_EjectW on the disk's parent device. Refused (vetoed) for
// a disk that is neither removable nor on USB, and while any handle reads or
// writes one of its volumes. On success the disk's letters leave the drive
// table and the disk is marked unplugged.
bool RequestEject(DWORD number, bool* vetoed);

// Reads the disk's partition table and brings its letter up to date: the
// volume is partition 1 when the MBR lists one, else the whole disk; a FAT32
// boot sector there gives the file system, serial and label. The letter is
// `letter` when given, else the one the disk has now.
bool RescanDisk(int number, char letter = 0);

// True when some process holds a file or working directory at or under
// `folder` (ignoring descriptors of the calling process when `exceptSelf`).
bool FolderInUse(const std::string& folder, bool exceptSelf = false);

}  // namespace lockvane::disks
