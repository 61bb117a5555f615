/*
 * Answers mount questions about folders from the decoded mount table, and checks whether a mount's
 * FUSE connection has ended by asking its file system with statvfs.
 */
#include "platform/handles/stale_mounts.h"

#include "platform/handles/mount_table.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

namespace lockvane::handles {

namespace {

std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  for (auto& entry : ReadMountTable()) points.push_back(std::move(entry.point));
  return points;
}

}  // namespace

std::vector<std::string> MountPointsUnder(const std::string& folder) {
  std::vector<std::string> under;
  for (auto& p : mountPoints())
    if (p == folder || p.compare(0, folder.size() + 1, folder + "/") == 0) under.push_back(std::move(p));
  // Longer paths come first, so deeper mounts are listed before the ones they lie in.
  std::sort(under.begin(), under.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  under.erase(std::unique(under.begin(), under.end()), under.end());
  return under;
}

bool IsMountPoint(const std::string& folder) {
  const auto points = mountPoints();
  // Only an exact string match counts, with no trailing-slash trimming.
  return std::find(points.begin(), points.end(), folder) != points.end();
}

bool MountConnectionEnded(const std::string& folder) {
  // Asks the file system itself: attributes may still come from a cache.
  struct statvfs st {};
  // ENOTCONN is what a FUSE mount answers once its server is gone.
  return statvfs(folder.c_str(), &st) != 0 && errno == ENOTCONN;
}

}  // namespace lockvane::handles
