#pragma once
// A fixed NTFS drive of the simulated machine whose files live in a host
// folder, as the machine preparation makes drive C:.
#include <string>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"

namespace lockvane::testing {

inline drives::DriveRecord FixedNtfsDrive(char letter, const std::string& hostFolder,
                                          std::string target = "\\Device\\HarddiskVolume1") {
  drives::DriveRecord drive;
  drive.letter = letter;
  drive.target = std::move(target);
  drive.type = DRIVE_FIXED;
  drive.fileSystem = "NTFS";
  drive.hostFolder = hostFolder;
  return drive;
}

}  // namespace lockvane::testing
