// A drive whose server died (killed outright, say) leaves its letter in the
// drive table and its FUSE mount with the connection ended. Nobody will
// remove either, so a mount on that letter takes them back.
#include <sys/mount.h>

#include <string>

#include "platform/dokan/mount_folder.h"
#include "platform/drives/drive_table.h"
#include "platform/handles/stale_mounts.h"

namespace lockvane::dokan {

void reclaimAbandonedLetter(char letter, const std::string& folder) {
  if (handles::MountConnectionEnded(folder)) umount2(folder.c_str(), MNT_DETACH);
  drives::DriveRecord drive;
  if (!drives::GetDrive(letter, &drive)) return;
  // Only a letter of this stand-in whose folder no longer serves it.
  if (drive.target.rfind(kDriveTargetPrefix, 0) != 0 || drive.hostFolder != folder) return;
  if (!handles::IsMountPoint(folder)) drives::RemoveDrive(letter);
}

}  // namespace lockvane::dokan
