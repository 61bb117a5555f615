#pragma once
// What the FUSE adapter's files share: the state of one mounted drive, the
// per-open context, the operation table and the mountinfo reader.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dokan/dokan.h"

namespace lockvane::dokan::detail {

// The FUSE subtype of this stand-in's mounts ("fuse.dokan").
constexpr const char* kSubtype = "dokan";

struct OpenHandle;

// One mounted drive.
struct Instance {
  DOKAN_OPTIONS* options = nullptr;
  DOKAN_OPERATIONS* operations = nullptr;
  struct fuse* fuse = nullptr;
  // Asked to go while it was still being mounted: it ends as soon as the
  // mount is done, instead of serving. Both under the drives' lock.
  bool removeRequested = false;
  std::string folder;
  // Whom the drive shows as the owner of everything on it: the user at the
  // console, who (with root) alone may use the drive.
  uid_t ownerUid = 0;
  gid_t ownerGid = 0;
  // Opens the kernel has not released yet; a detached drive never releases
  // them, so they are cleaned up when the loop ends.
  std::mutex openLock;
  std::map<OpenHandle*, std::u16string> open;
  // Files unlinked while open, by the name FUSE moved them to: their data is
  // gone from the folder, their opens still answer for them.
  std::map<std::u16string, std::vector<OpenHandle*>> hidden;
};

struct ListedEntry {
  std::string name;
  struct stat st {};
};

struct OpenHandle {
  DOKAN_FILE_INFO info{};
  bool append = false;
  // An open folder's listing, taken when it is read from the start.
  std::vector<ListedEntry> listing;
};

// The FUSE operations over a drive's Dokan operations; the Instance is
// FUSE's private data.
fuse_operations makeOperations();

// Serves the drive's requests until it is unmounted or its connection ends,
// with `workers` threads for the requests that move data; 0 when it ended
// normally. afterInit, when given, runs once the kernel has the answer to
// its first request, which sets the connection up.
int runRequestLoop(struct fuse* f, unsigned workers, std::function<void()> afterInit = {});

struct MountedDrive {
  char letter;
  std::string connection;  // the FUSE connection's number under fusectl
};

// Drives this machine's stand-in has mounted, in mount order, read from
// /proc/self/mountinfo.
std::vector<MountedDrive> mountedDrives();

}  // namespace lockvane::dokan::detail
