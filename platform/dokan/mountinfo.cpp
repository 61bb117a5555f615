// Reading this process's FUSE mounts from /proc/self/mountinfo.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dokan/dokan_internal.h"
#include "platform/dokan/mount_folder.h"

namespace lockvane::dokan::detail {

namespace {

std::string unescapeMountinfo(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<MountedDrive> mountedDrives() {
  std::vector<MountedDrive> drives;
  std::ifstream in("/proc/self/mountinfo");
  const std::string parent = mountFolderParent();
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::istringstream tail(line.substr(dash + 3));
    std::string id, parentId, dev, root, mountPoint, fsType, source;
    head >> id >> parentId >> dev >> root >> mountPoint;
    tail >> fsType >> source;
    if (fsType != std::string("fuse.") + kSubtype) continue;
    const std::string path = unescapeMountinfo(mountPoint);
    if (path.size() != parent.size() + 2 || path.compare(0, parent.size(), parent) != 0 || path[parent.size()] != '/')
      continue;
    const char letter = path.back();
    const std::size_t colon = dev.find(':');
    if (letter >= 'A' && letter <= 'Z')
      drives.push_back({letter, colon == std::string::npos ? std::string() : dev.substr(colon + 1)});
  }
  return drives;
}

}  // namespace lockvane::dokan::detail
