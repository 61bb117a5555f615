#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drives/dos_devices.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/volumes/volume_io.h"
#include "platform/win32/errors.h"
#include "platform/win32/export_boundary.h"
#include "vdisklib/background_zeroing.h"
#include "vdisklib/drive_handles.h"
#include "vdisklib/free_runs.h"
#include "vdisklib/mount_manager.h"
#include "vdisklib/qm_virtual_disk.h"

using namespace lockvane;

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool control(const volumes::VolumeHandle& volume, DWORD code, const char* failure) {
  DWORD returned = 0;
  if (volumes::VolumeIoControl(volume, code, nullptr, 0, nullptr, 0, &returned)) return true;
  lockvane::trace::Printf(failure, static_cast<int>(GetLastError()));
  return false;
}

// The disk's size as the driver reports it: no zeroing reaches past it.
std::uint64_t diskSize(const volumes::VolumeHandle& volume) {
  std::vector<std::uint8_t> answer(852);
  DWORD returned = 0;
  if (!volumes::VolumeIoControl(volume, IOCTL_FILE_DISK_QUERY_FILE, nullptr, 0, answer.data(),
                                static_cast<DWORD>(answer.size()), &returned) ||
      returned < 8)
    return 0;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size |= static_cast<std::uint64_t>(answer[i]) << (8 * i);
  return size;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BYTE QM_VirtualDiskUmount(char letter, BYTE force) try {
  letter = upper(letter);
  // Only a drive the driver serves is taken down: closing files on, locking
  // and unlinking any other letter would hit a real volume.
  WCHAR image[260] = {};
  int status = QM_VirtualDiskStatus(letter, image, 260);
  lockvane::trace::Printf("QM_VirtualDiskStatus returned %d\n", status);
  if (status <= 0) {
    lockvane::trace::Printf("Get Filename Fail at Unmount\n");
    return 0;
  }
  std::string imageText = text::Utf16ToUtf8(image);
  lockvane::trace::Printf("Filename = %s\n", imageText.c_str());

  vdisk::CloseDriveHandles(letter, force ? nullptr : "explorer");

  volumes::VolumeHandle volume;
  if (!volumes::OpenVolume(letter, &volume)) {
    lockvane::trace::Printf("CreateFile Error = %d\n", static_cast<int>(GetLastError()));
    return 0;
  }

  // Free-space zeroing: the cluster size and file system now, the free runs
  // once the volume is locked (before that, files could still grow into
  // clusters seen free).
  WCHAR root[4] = {static_cast<WCHAR>(letter), u':', u'\\', 0};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  bool armed = GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) != 0;
  WCHAR fileSystem[64] = {};
  if (armed && !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 64)) {
    lockvane::trace::Printf("Get Type Fail %d\n", static_cast<int>(GetLastError()));
    armed = false;
  }
  // Other file systems would need the byte offset of their first data
  // cluster; boxes are always NTFS.
  armed = armed && text::U16EqualsNoCase(fileSystem, u"NTFS");
  std::uint64_t clusterSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  std::uint64_t diskBytes = diskSize(volume);
  std::vector<vdisk::ClusterRun> runs;

  WCHAR dosName[3] = {static_cast<WCHAR>(letter), u':', 0};
  bool removed = false;
  int attempts = force ? 3 : 1;
  for (int attempt = 0; attempt < attempts && !removed; ++attempt) {
    if (attempt > 0) usleep(500 * 1000);
    bool first = attempt == 0;
    if (first && !control(volume, FSCTL_LOCK_VOLUME, "FSCTL_LOCK_VOLUME Error = %d\n")) continue;
    if (first && armed) {
      DWORD error = vdisk::GetUnusedClusterRanges(volume, &runs);
      if (error != ERROR_SUCCESS) {
        lockvane::trace::Printf("GetUnusedClusterRanges() failed. (%d)\n", static_cast<int>(error));
        armed = false;
      }
    }
    if (!control(volume, IOCTL_FILE_DISK_CLOSE_FILE, "IOCTL_FILE_DISK_CLOSE_FILE Error = %d\n")) continue;
    if (!control(volume, FSCTL_DISMOUNT_VOLUME, "FSCTL_DISMOUNT_VOLUME Error = %d\n")) continue;
    if (first && !control(volume, FSCTL_UNLOCK_VOLUME, "FSCTL_UNLOCK_VOLUME Error = %d\n")) continue;
    if (!DefineDosDeviceW(DDD_REMOVE_DEFINITION, dosName, nullptr)) {
      lockvane::trace::Printf("DefineDosDevice Error = %d\n", static_cast<int>(GetLastError()));
      continue;
    }
    removed = true;
    // The letter is gone; the zeroing goes on behind, and the next open of
    // this container stops it before the volume comes up.
    if (armed && !vdisk::ZeroLater(image, std::move(runs), clusterSize, diskBytes))
      lockvane::trace::Printf("ZeroSparseFileRange() fail! \n");
    armed = false;
  }
  volumes::CloseVolume(&volume);
  if (removed && image[0] != u'\\' && image[1] == u':') vdisk::RemoveMountManagerCopy(upper(static_cast<char>(image[0])), letter);
  return removed ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}
