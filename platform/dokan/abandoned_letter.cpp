// A drive whose server died (killed outright, say) leaves its letter in the
// drive table and its FUSE mount with the connection ended. Nobody will
// remove either: the original platform's driver does it when the process
// ends, here the next process that uses drives does.
#include <sys/mount.h>

#include <string>

#include "platform/dokan/mount_folder.h"
#include "platform/drives/drive_table.h"
#include "platform/handles/stale_mounts.h"

namespace lockvane::dokan {

void reclaimAbandonedDrives(const std::function<bool(char)>& servedHere) {
  // This process's own drives are never asked: their requests may wait on
  // what its caller holds.
  for (const auto& point : handles::MountPointsUnder(mountFolderParent()))
    if (!servedHere(point.back()) && handles::MountConnectionEnded(point)) umount2(point.c_str(), MNT_DETACH);
  for (const auto& drive : drives::ListDrives()) {
    // Only a letter of this stand-in whose folder no longer serves it.
    if (drive.target.rfind(kDriveTargetPrefix, 0) != 0 || servedHere(drive.letter)) continue;
    if (handles::MountConnectionEnded(drive.hostFolder)) umount2(drive.hostFolder.c_str(), MNT_DETACH);
    if (!handles::IsMountPoint(drive.hostFolder)) drives::RemoveDrive(drive.letter);
  }
}

}  // namespace lockvane::dokan
