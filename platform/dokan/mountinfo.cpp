// Reading this process's FUSE mounts from /proc/self/mountinfo.
#include <string>
#include <vector>

#include "platform/dokan/dokan_internal.h"
#include "platform/dokan/mount_folder.h"
#include "platform/handles/mount_table.h"

namespace lockvane::dokan::detail {

std::vector<MountedDrive> mountedDrives() {
  std::vector<MountedDrive> drives;
  const std::string parent = mountFolderParent();
  for (const auto& mount : handles::ReadMountTable()) {
    if (mount.fsType != std::string("fuse.") + kSubtype) continue;
    const std::string& path = mount.point;
    // Only a direct child of the parent folder with a one-character name is kept: for a parent
    // "/m/dokan" (8 characters) the path must be the 10-character "/m/dokan/C".
    if (path.size() != parent.size() + 2 || path.compare(0, parent.size(), parent) != 0 || path[parent.size()] != '/')
      continue;
    const char letter = path.back();
    // The connection is whatever follows the device field's first colon; with no colon it stays
    // empty, which callers treat as having nothing to wait on or tune.
    const std::size_t colon = mount.device.find(':');
    if (letter >= 'A' && letter <= 'Z')
      drives.push_back({letter, colon == std::string::npos ? std::string() : mount.device.substr(colon + 1)});
  }
  return drives;
}

}  // namespace lockvane::dokan::detail
