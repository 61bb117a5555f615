#pragma once
// The zeroing of a taken-down box's free runs, on a thread of its own: the
// letter is gone before it starts and no later open waits for it. An open of
// the same container stops it first, so it never punches a cluster the new
// volume may write.
#include <cstdint>
#include <string>
#include <vector>

#include "vdisklib/free_runs.h"

namespace lockvane::vdisk {

// Queues the zeroing of runs in the image (ZeroSparseFileRange): each run,
// cut to the disk's `diskBytes`, becomes a hole, so a sparse container gives
// the space back. The file is opened now: a container deleted and made again
// meanwhile is left alone.
// False when it cannot be opened (nothing queued).
bool ZeroLater(const std::u16string& imagePath, std::vector<ClusterRun> runs, std::uint64_t clusterSize,
               std::uint64_t diskBytes);

// Drops the queued and running zeroing of the image; returns once no piece
// of it is being zeroed (at most one piece, never the whole rest).
void StopZeroing(std::u16string_view imagePath);

// Returns once nothing is queued or running.
void WaitForZeroing();

}  // namespace lockvane::vdisk
