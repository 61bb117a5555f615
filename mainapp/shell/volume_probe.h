#pragma once
// What the drive refresh, the panel and the box commands ask of drives,
// volumes and container files. The default probe asks the platform (drive
// table, virtual-disk driver, files); tests give a fake machine.
#include <cstdint>
#include <string>

#include "core/localbox/safety_box_trailer.h"
#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr UINT DRIVE_TYPE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_TYPE_REMOVABLE = 2;
constexpr UINT DRIVE_TYPE_FIXED = 3;

class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;
  // GetDriveType of "X:\".
  virtual UINT DriveType(char letter) = 0;
  // The console user's persistent network drive letters.
  virtual std::string NetworkDriveLetters() = 0;
  // ListDriveLetters: the free letters (inUse false) or the letters in use.
  virtual std::string DriveLetters(bool inUse) = 0;
  // IsRemovableDrive: 0 fixed, 1 removable or USB/1394, 2 other.
  virtual int IsRemovableDrive(char letter) = 0;
  virtual bool SupportsSparseFiles(char letter) = 0;
  // QM_VirtualDiskStatus: above 0 when a box is mounted on the letter (its
  // container path in *imagePath), 0 when not, below 0 on failure.
  virtual int VirtualDiskStatus(char letter, std::u16string* imagePath) = 0;
  // GetVolumeInformation of "X:\": false when it fails.
  virtual bool VolumeInformation(char letter, std::u16string* volumeName, std::u16string* fileSystem) = 0;
  // Free bytes available to the caller and total bytes of "X:\".
  virtual bool DiskSpace(char letter, std::uint64_t* freeToCaller, std::uint64_t* total) = 0;

  // Free bytes available to the caller and total bytes of the volume that
  // holds a folder given as a drive path or as a host path (a sync folder).
  virtual bool FolderDiskSpace(const std::u16string& folder, std::uint64_t* freeToCaller, std::uint64_t* total) = 0;

  // Drive paths and host paths alike.
  virtual bool FileExists(const std::u16string& path) = 0;
  virtual bool IsReadOnlyFile(const std::u16string& path) = 0;
  virtual bool FileSize(const std::u16string& path, std::uint64_t* size) = 0;
  virtual DWORD ReadTrailer(const std::u16string& path, SafetyBoxTrailer* trailer) = 0;
  virtual DWORD WriteTrailer(const std::u16string& path, const SafetyBoxTrailer& trailer) = 0;
};

// The platform's drives, driver and files.
VolumeProbe& SystemVolumeProbe();

}  // namespace lockvane::shell
