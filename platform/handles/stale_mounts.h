#pragma once
// Mounts a dead server leaves behind: after its process is gone, the FUSE
// mount point stays in place and answers "Transport endpoint is not
// connected" until someone detaches it.
#include <string>
#include <vector>

namespace lockvane::handles {

// Mount points at or below folder, deepest first.
std::vector<std::string> MountPointsUnder(const std::string& folder);
bool IsMountPoint(const std::string& folder);
// The folder is a mount whose file system's connection ended.
bool MountConnectionEnded(const std::string& folder);

}  // namespace lockvane::handles
