/*
 * Attaches a virtual disk to a drive letter, backed either by a sector region of the physical disk
 * under a source letter (mode 1) or by an image file. It links the letter to the driver's device,
 * opens the volume through that link and sends the serialized info. A failure after linking
 * removes the link, and 1 is returned only once the driver has taken the info.
 */
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/registry/registry.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/vdiskdriver/virtual_disk_file_info.h"
#include "platform/volumes/volume_io.h"
#include "platform/win32/export_boundary.h"
#include "vdisklib/background_zeroing.h"
#include "vdisklib/mount_manager.h"
#include "vdisklib/nt_names.h"
#include "vdisklib/qm_virtual_disk.h"

using namespace lockvane;

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "\??\physicaldriveN" of the disk holding the source letter.
bool physicalDriveName(char sourceLetter, std::u16string* name) {
  drives::DriveRecord drive;
  drives::DiskRecord disk;
  if (!drives::GetDrive(upper(sourceLetter), &drive) || drive.physicalDrive < 0 ||
      !drives::GetDisk(drive.physicalDrive, &disk))
    return false;
  *name = text::Utf8ToUtf16("\\??\\physicaldrive" + std::to_string(drive.physicalDrive));
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BYTE QM_VirtualDiskMount(
    BYTE mode, char sourceLetter, DWORD startSector, DWORD sectorCount, const WCHAR* imagePath, DWORD sizeMB,
    WORD cipher, const BYTE* key, WORD keyLength, DWORD deviceNumber, char driveLetter, BYTE readOnly, BYTE asCdRom,
    const BYTE* extraData, std::int32_t extraLength) try {
  bool region = mode == 1;
  if (region ? sectorCount == 0 : (imagePath == nullptr || imagePath[0] == 0)) return 0;

  vdiskdriver::VirtualDiskFileInfo info;
  info.cipher = cipher;
  // A key is taken only for a nonzero cipher and a length of 1 to 32 bytes; otherwise the info
  // keeps its default key.
  if (cipher != 0 && key != nullptr && keyLength >= 1 && keyLength <= 32) {
    info.keyLength = keyLength;
    std::memcpy(info.key.data(), key, keyLength);
  }

  char source = 0;
  if (region) {
    if (!physicalDriveName(sourceLetter, &info.name)) return 0;
    // Region sizes are in 512-byte sectors: 2048 sectors give 1 MiB.
    info.size = static_cast<std::uint64_t>(sectorCount) * 512;
    info.mode = 1;
    info.startSector = startSector;
    info.sectorCount = sectorCount;
    asCdRom = 0;
  } else {
    std::u16string_view path(imagePath);
    info.name = vdisk::NtNameOfImage(path);
    info.size = static_cast<std::uint64_t>(sizeMB) * 1048576;
    // Only a lettered path names a source: "C:\x" gives 'C', while a UNC or NT path gives none, so
    // no record is copied for it.
    if (path[0] != u'\\') source = upper(static_cast<char>(path[0]));
    if (extraLength > 512 || (extraData == nullptr && extraLength > 0)) return 0;
    if (extraLength > 0) {
      info.extraLength = static_cast<std::uint32_t>(extraLength);
      std::memcpy(info.extra.data(), extraData, static_cast<std::size_t>(extraLength));
    }
  }
  // The name's byte length must fit in 16 bits.
  if (info.name.size() * 2 > 0xFFFF) return 0;
  info.readOnly = readOnly;
  char letter = upper(driveLetter);
  info.driveLetter = static_cast<std::uint8_t>(letter);

  volumes::VolumeHandle volume;
  if (volumes::OpenVolume(letter, &volume)) {  // the letter is taken
    volumes::CloseVolume(&volume);
    return 0;
  }
  WCHAR dosName[3] = {static_cast<WCHAR>(letter), u':', 0};
  std::u16string device = vdisk::DeviceName(deviceNumber, asCdRom == 1);
  // The letter is linked straight to the device path, and from here on every failure must undo
  // that link.
  if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, dosName, device.c_str())) return 0;
  auto unlink = [&] { DefineDosDeviceW(DDD_REMOVE_DEFINITION, dosName, nullptr); };
  if (!volumes::OpenVolume(letter, &volume)) {
    unlink();
    return 0;
  }

  ULONGLONG used = 0;
  // Used is the image file's size on disk; it is left at 0 for a region or when the size cannot be
  // read.
  if (!region && !volumes::CompressedFileSize(vdisk::Win32PathOfNtName(info.name), &used)) used = 0;
  info.used = used;
  lockvane::trace::Printf("Used = %lld\n", static_cast<long long>(info.used));

  // A zeroing left from this container's last take-down must not punch what
  // the new volume writes.
  if (!region) vdisk::StopZeroing(imagePath);
  auto bytes = vdiskdriver::SerializeFileInfo(info);
  DWORD returned = 0;
  BOOL attached = volumes::VolumeIoControl(volume, IOCTL_FILE_DISK_OPEN_FILE, bytes.data(),
                                           static_cast<DWORD>(bytes.size()), nullptr, 0, &returned);
  // The serialized info carries the key, so its bytes are wiped as soon as the driver has had
  // them.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  volumes::CloseVolume(&volume);
  if (!attached) {
    unlink();
    return 0;
  }
  if (source != 0) vdisk::CopyMountManagerRecord(source, letter);
  return 1;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}
