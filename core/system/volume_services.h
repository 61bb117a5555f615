#pragma once
// The drive and volume services the system utilities stand on: drive types,
// volume flags, the bus a disk hangs on, where a drive's files live, the
// volume format and the Explorer refresh. The defaults go to the machine's
// drive table and its volume-format stand-in; tests replace single entries.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/drives/dos_devices.h"
#include "platform/win32/types.h"

namespace lockvane::core {

// STORAGE_BUS_TYPE values the removable test looks for.
constexpr int kBusType1394 = 4;
constexpr int kBusTypeUsb = 7;
constexpr int kBusTypeSata = 11;

struct VolumeServices {
  // GetDriveTypeW of a root such as u"D:\\".
  UINT (*driveType)(const char16_t* root);
  // GetVolumeInformationW's file-system flags; FALSE when the query fails.
  BOOL (*volumeFlags)(const char16_t* root, DWORD* flags);
  // The storage bus of the disk behind a drive letter; -1 when the drive
  // cannot be opened or asked.
  int (*busType)(char16_t letter);
  // Turns "X:\..." into the host path where that file lives; false when the
  // drive is unknown. Paths without a drive letter are host paths already.
  bool (*hostPath)(std::u16string_view path, std::string* host);
  // Formats a mounted drive quickly with an empty label; TRUE only when the
  // new file system is really there. `mediaType` is 11 (removable) or 12.
  BOOL (*formatVolume)(char16_t letter, const char16_t* fileSystem, int mediaType);
  // Tells open file-manager windows to refresh.
  void (*refreshExplorer)();
};

const VolumeServices& GetVolumeServices();

// Replaces the services; returns the previous set. Not meant to race with
// callers: tests set it up front, programs at start.
VolumeServices SetVolumeServices(const VolumeServices& services);

// The services as they are before anyone replaces them.
VolumeServices DefaultVolumeServices();

// Host path of a Windows-form or host path; false for an unknown drive.
bool ToHostPath(std::u16string_view path, std::string* host);

// The absolute host path of `path` in normal form ("a/../b" is "b"); empty
// when it has none.
std::filesystem::path NormalHostPath(std::u16string_view path);

// Whether `path` is `folder` or lies below it, both taken in normal form, so
// "folder/../x" is not inside.
bool PathInFolder(std::u16string_view path, std::u16string_view folder);

}  // namespace lockvane::core
