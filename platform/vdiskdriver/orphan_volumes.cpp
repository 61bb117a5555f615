/*
 * Ends the FUSE volumes under the machine's vdisk folder, working only from the mount table and
 * /proc so that a hung server is never asked anything. It finds each ntfs-3g serving one of those
 * mounts, aborts every connection by its device minor, lazily detaches the mounts deepest first,
 * and then waits for those servers on one shared deadline. The servers are found before anything
 * is detached, while their mount points still match the table. EndOrphanVolumes does this only
 * when no driver accepts a connection.
 */
#include "platform/vdiskdriver/orphan_volumes.h"

#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/fuse/connection_abort.h"
#include "platform/handles/mount_table.h"
#include "platform/machine/machine_folder.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/vdiskdriver/process_runner.h"

namespace lockvane::vdiskdriver {

namespace {

// The ntfs-3g processes serving any of `points` (the mount point is their
// last argument), found before their mounts go.
std::vector<pid_t> volumeProcesses(const std::vector<std::string>& points) {
  std::vector<pid_t> found;
  std::error_code ec;
  // An unreadable /proc leaves the loop empty, so no server is waited for. Entries whose names are
  // not all digits are not processes.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::error_code linkError;
    // If the link cannot be read, the empty path never equals kNtfs3g, so the entry is skipped.
    if (std::filesystem::read_symlink(entry.path() / "exe", linkError).string() != kNtfs3g) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string last;
    // Keeps the last of the NUL-separated arguments. For "ntfs-3g\0/dev/x\0/m/p\0", last ends as
    // "/m/p" because the trailing NUL ends the loop.
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      last = cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Its folder as the mount table names it; the mount point itself is not
    // looked at, which a hung server would never answer.
    const std::filesystem::path point(last);
    // Only the parent is resolved, and the filename is appended unresolved; linkError is
    // overwritten here, so the check below reflects this call only.
    const std::string named = (std::filesystem::weakly_canonical(point.parent_path(), linkError) / point.filename()).string();
    // stoi cannot throw here because the name was checked to be digits.
    if (!linkError && std::find(points.begin(), points.end(), named) != points.end()) found.push_back(std::stoi(name));
  }
  return found;
}

void waitForEnd(const std::vector<pid_t>& processes, int waitMs) {
  // One deadline covers every process, so the whole wait is bounded by waitMs rather than waitMs
  // per process.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (pid_t pid : processes) {
    // The pidfd becomes readable once the process exits.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) continue;  // already gone
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd ended{process, POLLIN, 0};
      // Once the deadline has passed, the timeout clamps to 0, so each remaining process is only
      // checked once.
      const int r = poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (r >= 0 || errno != EINTR) break;
    }
    close(process);
  }
}

}  // namespace

void EndDriverVolumes(int waitMs) {
  std::error_code ec;
  // If the folder cannot be resolved, nothing is touched.
  const std::string folder = std::filesystem::weakly_canonical(machine::Subfolder("vdisk"), ec).string();
  if (ec) return;
  // Read from the mount table, not by a look at the mount itself, which a
  // dead or hung server would never answer.
  std::vector<handles::MountEntry> mounts;
  for (auto& entry : handles::ReadMountTable())
    if (entry.point.compare(0, folder.size() + 1, folder + "/") == 0 && entry.fsType.rfind("fuse", 0) == 0)
      mounts.push_back(std::move(entry));
  if (mounts.empty()) return;
  std::vector<std::string> points;
  for (const auto& mount : mounts) points.push_back(mount.point);
  const std::vector<pid_t> servers = volumeProcesses(points);
  for (const auto& mount : mounts) {
    // FUSE devices are anonymous: the connection is the minor number.
    const std::size_t colon = mount.device.find(':');
    // A device "0:45" has major 0, so connection "45" is aborted.
    if (colon != std::string::npos && mount.device.compare(0, colon, "0") == 0)
      fuseio::AbortConnection(fuseio::OpenConnectionAbort(mount.device.substr(colon + 1)));
  }
  // A nested mount's path is longer than its parent's, so sorting by length detaches children
  // first.
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // MNT_DETACH returns without waiting on the server; failures are ignored.
  for (const auto& point : points) umount2(point.c_str(), MNT_DETACH);
  waitForEnd(servers, waitMs);
}

bool EndOrphanVolumes(int waitMs) {
  // An answering driver owns its volumes; the connection is closed straight away.
  if (const int connection = ConnectDriver(); connection >= 0) {
    DisconnectDriver(connection);
    return false;
  }
  std::error_code ec;
  const std::string folder = std::filesystem::weakly_canonical(machine::Subfolder("vdisk"), ec).string();
  bool any = false;
  for (const auto& entry : handles::ReadMountTable())
    any = any || (!ec && entry.point.compare(0, folder.size() + 1, folder + "/") == 0);
  if (any) EndDriverVolumes(waitMs);
  return any;
}

}  // namespace lockvane::vdiskdriver
