#pragma once
// The free cluster runs of a volume, read from its bitmap (their zeroing in
// the container: background_zeroing.h).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/volumes/volume_io.h"
#include "platform/win32/types.h"

namespace lockvane::vdisk {

struct ClusterRun {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool operator==(const ClusterRun&) const = default;
};

// 120 KiB of bitmap a call, nearly the most one answer of the driver holds:
// each call is a round trip to the driver, which a busy machine makes slow,
// and a large box's bitmap is megabytes long (a key pull waits for it).
constexpr std::uint64_t kBitmapChunkClusters = 15 * 65536;

// Appends the runs of clear bits among the first `bits` bits of one chunk
// starting at cluster `start`; a run open at the chunk's end ends there.
void AppendFreeRuns(std::uint64_t start, const std::uint8_t* bitmap, std::uint64_t bits,
                    std::vector<ClusterRun>* runs);

// GetUnusedClusterRanges: FSCTL_GET_VOLUME_BITMAP in chunks of
// kBitmapChunkClusters clusters. Returns 0 or the error that ended the collection.
DWORD GetUnusedClusterRanges(const volumes::VolumeHandle& volume, std::vector<ClusterRun>* runs);

}  // namespace lockvane::vdisk
