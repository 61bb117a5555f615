#pragma once
// Closing the files that processes hold open on a drive before it is taken
// down. Linux cannot close a descriptor inside another process: closing all
// of them detaches the drive's volume instead (the holders keep a file that
// no longer leads anywhere once the disk closes), and closing one process's
// files closes nothing.
#include <string>
#include <vector>

#include "platform/handles/open_files.h"

namespace lockvane::vdisk {

// The open files that lie on drive `letter`, in snapshot order.
void EnumerateDriveHandles(char letter, std::vector<handles::OpenFile>* list);

// processName NULL: every holder's (the volume is detached; 1 when it was);
// otherwise only the first process of that image name (case-insensitive),
// returning the number of files taken away.
int CloseDriveHandles(char letter, const char* processName);

}  // namespace lockvane::vdisk
