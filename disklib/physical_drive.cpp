// Raw sectors of the physical disk behind a drive letter.
#include <cstdio>
#include <vector>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "platform/disks/config_manager.h"
#include "platform/disks/device.h"
#include "platform/drives/dos_devices.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/win32/export_boundary.h"

namespace lockvane::disklib {
namespace {

// Builds the volume device path for a drive letter: 'K' gives \\.\K:. It is opened only for
// queries, to learn the device number of the physical disk behind it.
std::string volumePath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

// Case-insensitive ASCII comparison, used to compare physical drive paths. For example,
// \\.\PhysicalDrive0 and \\.\physicaldrive0 are equal. Strings of different lengths are never
// equal.
bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Transfers are split so each stays well inside 32-bit lengths.
constexpr DWORD kChunkSectors = 2048;

}  // namespace

// Goes from a letter to its disk: it reads the device number N from the volume, builds
// \\.\physicaldriveN, and opens that to check it exists. Any output pointer may be null. If the
// geometry query fails, it still returns true and leaves the size outputs unchanged, so callers
// must pre-set them. For example, 1000 cylinders × 255 heads × 63 sectors gives 16,065,000
// sectors.
bool ResolvePhysicalDrive(char letter, std::string* name, ULONGLONG* totalSectors, DWORD* sectorsPerTrack,
                          DWORD* bytesPerSector) {
  DWORD number = 0;
  {
    // The volume handle is closed at the end of this block, before the disk itself is opened.
    auto volume = disks::Device::Open(volumePath(letter), disks::Access::kQuery);
    if (!volume || !volume->GetDeviceNumber(&number)) return false;
  }
  std::string path = "\\\\.\\physicaldrive" + std::to_string(number);
  auto disk = disks::Device::Open(path, disks::Access::kQuery);
  if (!disk) return false;
  if (name) *name = path;
  disks::Geometry g;
  if (disk->GetGeometry(&g)) {
    // Whole cylinders only, as Windows sizes a disk from its geometry.
    if (totalSectors) *totalSectors = g.cylinders * g.tracksPerCylinder * g.sectorsPerTrack;
    if (sectorsPerTrack) *sectorsPerTrack = g.sectorsPerTrack;
    if (bytesPerSector) *bytesPerSector = g.bytesPerSector;
  }
  return true;
}

// Moves count sectors starting at start between the disk and buffer, which must hold count ×
// kSectorSize bytes. A count of 0 transfers nothing but still succeeds.
bool SectorIo(char letter, DWORD start, DWORD count, BYTE* buffer, bool write) {
  std::string name;
  ULONGLONG total = 0;
  if (!ResolvePhysicalDrive(letter, &name, &total, nullptr, nullptr)) return false;
  // The sum is taken in 64 bits so it cannot wrap. With start 0xFFFFFFFF and count 2 it is
  // 0x100000001, which is above any total, so the range is refused. If geometry was unknown, total
  // stays 0 and every non-empty range is refused.
  if (static_cast<ULONGLONG>(start) + count > total) return false;
  if (write) {
    WCHAR windows[260] = {};
    UINT n = GetWindowsDirectoryW(windows, 260);
    if (n == 0 || n >= 260) return false;  // no Windows directory known: no guard, so no write
    // The system letter is the first character of the Windows directory: C:\Windows gives 'C'.
    const char system = static_cast<char>(windows[0]);
    if (letter == system) return false;
    std::string systemName;
    // Compares physical drives, not letters, so another partition on the Windows disk is refused
    // as well.
    if (ResolvePhysicalDrive(system, &systemName, nullptr, nullptr, nullptr) && sameNoCase(systemName, name)) {
      return false;
    }
    // Raw writes belong on keys only: never on a fixed disk of the machine.
    if (!QM_IsRemovableDisk(letter)) return false;
  }
  // Reads open the disk read-only; only writes ask for write access.
  auto disk = disks::Device::Open(name, write ? disks::Access::kReadWrite : disks::Access::kRead);
  if (!disk) return false;
  ULONGLONG offset = static_cast<ULONGLONG>(start) * kSectorSize;
  DWORD left = count;
  while (left > 0) {
    // Example: a count of 5000 is moved as pieces of 2048, 2048 and 904 sectors.
    DWORD n = left < kChunkSectors ? left : kChunkSectors;
    DWORD bytes = n * kSectorSize;
    bool ok = write ? disk->WriteAt(offset, buffer, bytes) : disk->ReadAt(offset, buffer, bytes);
    // A failure partway through returns false; pieces already written stay on the disk.
    if (!ok) return false;
    buffer += bytes;
    offset += bytes;
    left -= n;
  }
  // A read succeeds once every piece is read. A write also needs the flush to succeed.
  return !write || disk->Flush();
}

// Makes the system drop what it knows of the volume. Lock, dismount and unlock run in that order
// and stop at the first failure. If the volume cannot be opened, it falls back to ejecting and
// reloading the media of the physical drive.
bool LockDismountUnlock(char letter) {
  auto volume = disks::Device::Open(volumePath(letter), disks::Access::kReadWrite);
  if (volume) {
    return volume->LockVolume() && volume->DismountVolume() && volume->UnlockVolume();
  }
  std::string name;
  if (!ResolvePhysicalDrive(letter, &name, nullptr, nullptr, nullptr)) return false;
  auto disk = disks::Device::Open(name, disks::Access::kReadWrite);
  if (!disk) return false;
  return disk->EjectMedia() && disk->LoadMedia();
}

// Finds the device instance whose device number equals number, searching the interface class that
// matches the drive type. A removable drive whose DOS target contains \Floppy is searched as a
// floppy. The first match is returned. Other drive types, or no match, give 0.
DWORD FindDeviceInstance(DWORD number, UINT driveType, const std::string& target) {
  disks::InterfaceClass cls;
  if (driveType == DRIVE_REMOVABLE) {
    cls = target.find("\\Floppy") != std::string::npos ? disks::InterfaceClass::kFloppy : disks::InterfaceClass::kDisk;
  } else if (driveType == DRIVE_FIXED) {
    cls = disks::InterfaceClass::kDisk;
  } else if (driveType == DRIVE_CDROM) {
    cls = disks::InterfaceClass::kCdRom;
  } else {
    return 0;
  }
  for (const auto& itf : disks::ListDeviceInterfaces(cls)) {
    auto dev = disks::Device::Open(itf.devicePath, disks::Access::kQuery);
    DWORD n = 0;
    if (dev && dev->GetDeviceNumber(&n) && n == number) return itf.instance;
  }
  return 0;
}

}  // namespace lockvane::disklib

using namespace lockvane;

// A null buffer fails at once without touching the disk. Exceptions become the 0 failure value
// through FailFromException.
QMDISK_API BYTE QM_ReadSector(char letter, DWORD start, DWORD count, BYTE* buffer) try {
  if (!buffer) return 0;
  return disklib::SectorIo(letter, start, count, buffer, false) ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}

QMDISK_API BYTE QM_WriteSector(char letter, DWORD start, DWORD count, const BYTE* buffer) try {
  if (!buffer) return 0;
  // With write set, SectorIo hands the buffer only to WriteAt, so it is read and never changed.
  return disklib::SectorIo(letter, start, count, const_cast<BYTE*>(buffer), true) ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}

// Returns 1 for drives the system reports as removable. A fixed drive counts only when its bus
// type is USB. CD-ROM, network, unknown and other types give 0.
QMDISK_API BYTE QM_IsRemovableDisk(char letter) try {
  char root[4] = {letter, ':', 0, 0};
  UINT type = GetDriveTypeA(root);
  if (type == DRIVE_REMOVABLE) return 1;
  if (type != DRIVE_FIXED) return 0;
  auto drive = disks::Device::Open(std::string("\\\\?\\") + letter + ":", disks::Access::kRead);
  if (!drive) return 0;
  BYTE bus = 0;
  return drive->QueryBusType(&bus, nullptr) && bus == disks::kBusTypeUsb ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}
