#pragma once
// Ending a FUSE connection at once through the kernel's control file system:
// requests still waiting fail, the server's reads end, and the server goes
// through the same ending as after a plain unmount (a server that flushes on
// its way out still flushes). What still holds a file there gets an error.
#include <string>

namespace lockvane::fuseio {

// The connection's number under the control file system for the FUSE mount
// on `folder` (its device's minor number); empty when nothing is mounted
// there.
std::string MountConnection(const std::string& folder);

// The connection's abort file, opened now, so that writing to it later can
// only reach this connection, never a newer one that took its number; -1
// when there is none.
int OpenConnectionAbort(const std::string& connection);

// Ends the connection (nothing when it has already ended) and closes the
// file; nothing for -1.
void AbortConnection(int abortFd);

}  // namespace lockvane::fuseio
