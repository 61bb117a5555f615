#pragma once
// Volumes a virtual-disk driver left behind when it ended without taking
// them down (killed): a volume's ntfs-3g that outlived the driver would go
// on serving whoever holds a file or a folder there, so that a box shown
// locked would still be open.
#include <string>

namespace lockvane::vdiskdriver {

// Ends at once every volume and view under the machine's driver folder:
// each FUSE connection is aborted (every handle there fails from then on),
// its mount detached, and the volumes' ntfs-3g waited for, up to waitMs, so
// that their last flush is in the container before anything opens it
// again. Only for a driver that does not run, or one that is starting.
void EndDriverVolumes(int waitMs);

// The same, only when no driver answers (a running driver's volumes are its
// own); true when it ended any.
bool EndOrphanVolumes(int waitMs);

}  // namespace lockvane::vdiskdriver
