/*
 * Finds the kernel's FUSE connection number for a mounted folder, opens that connection's abort
 * file under the control file system, and later writes to it to end the connection.
 * MountConnection's result feeds OpenConnectionAbort, whose descriptor AbortConnection uses once
 * and closes.
 */
#include "platform/fuse/connection_abort.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lockvane::fuseio {

namespace {

constexpr char kControl[] = "/sys/fs/fuse/connections";

}  // namespace

// A mount point's device differs from the folder above it, so equal devices mean nothing is
// mounted here; a failed stat of either also gives empty.
std::string MountConnection(const std::string& folder) {
  struct stat st {};
  struct stat parent {};
  if (::stat(folder.c_str(), &st) != 0 || ::stat((folder + "/..").c_str(), &parent) != 0 || st.st_dev == parent.st_dev)
    return std::string();
  // FUSE mounts have anonymous devices: major 0.
  if (major(st.st_dev) != 0) return std::string();
  // Device 0:52 gives "52", the name of its folder under the control file system.
  return std::to_string(minor(st.st_dev));
}

int OpenConnectionAbort(const std::string& connection) {
  if (connection.empty()) return -1;
  const std::string abortFile = std::string(kControl) + "/" + connection + "/abort";
  // The control file system may not be mounted yet; a failed mount is not checked, and the open
  // below then fails with -1.
  if (::access(abortFile.c_str(), W_OK) != 0) ::mount("fusectl", kControl, "fusectl", 0, nullptr);
  return ::open(abortFile.c_str(), O_WRONLY | O_CLOEXEC);
}

void AbortConnection(int abortFd) {
  if (abortFd < 0) return;
  // Any single write ends the connection.
  if (::write(abortFd, "1", 1) != 1) {
    // The connection has already ended.
  }
  ::close(abortFd);
}

}  // namespace lockvane::fuseio
