/*
 * Turns a volume's allocation bitmap into runs of free clusters, read one chunk of
 * kBitmapChunkClusters clusters at a time. Each chunk's runs are appended on their own, so a free
 * stretch crossing a chunk boundary comes out as two adjacent runs.
 */
#include "vdisklib/free_runs.h"

#include <algorithm>

#include "platform/vdiskdriver/control_codes.h"
#include "platform/win32/errors.h"

namespace lockvane::vdisk {

void AppendFreeRuns(std::uint64_t start, const std::uint8_t* bitmap, std::uint64_t bits,
                    std::vector<ClusterRun>* runs) {
  bool open = false;
  ClusterRun run;
  std::uint64_t i = 0;
  while (i < bits) {
    // A large volume is mostly long stretches of one kind: whole bytes that
    // cannot end or start a run are passed over at once.
    if (i % 8 == 0 && bits - i >= 8) {
      const std::uint8_t byte = bitmap[i / 8];
      if (byte == 0xFF && !open) {
        i += 8;
        continue;
      }
      if (byte == 0x00 && open) {
        run.count += 8;
        i += 8;
        continue;
      }
    }
    // Bit i%8 of byte i/8 is cluster start+i, and a set bit means the cluster is in use: bytes
    // 0x0F, 0xF0 give the single run {4, 8}.
    const bool used = (bitmap[i / 8] >> (i % 8)) & 1;
    if (!used && !open) {
      open = true;
      run = {start + i, 0};
    }
    if (!used) ++run.count;
    if (used && open) {
      runs->push_back(run);
      open = false;
    }
    ++i;
  }
  if (open) runs->push_back(run);
}

DWORD GetUnusedClusterRanges(const volumes::VolumeHandle& volume, std::vector<ClusterRun>* runs) {
  constexpr std::size_t kHeader = 16;
  std::vector<std::uint8_t> buffer(kHeader + kBitmapChunkClusters / 8);
  runs->reserve(512);
  for (std::uint64_t start = 0;; start += kBitmapChunkClusters) {
    std::fill(buffer.begin() + kHeader, buffer.end(), 0);
    std::uint8_t in[8];
    for (int i = 0; i < 8; ++i) in[i] = static_cast<std::uint8_t>(start >> (8 * i));
    DWORD returned = 0;
    BOOL ok = volumes::VolumeIoControl(volume, FSCTL_GET_VOLUME_BITMAP, in, sizeof(in), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &returned);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // ERROR_MORE_DATA means the volume goes on past this chunk, so its bits are still used and the
    // loop asks for the next chunk; plain success ends the collection after this one.
    if (!ok && error != ERROR_MORE_DATA) return error;
    if (returned < kHeader) return ERROR_INVALID_DATA;
    std::uint64_t chunkStart = 0, bitmapSize = 0;
    for (int i = 0; i < 8; ++i) {
      chunkStart |= static_cast<std::uint64_t>(buffer[i]) << (8 * i);
      bitmapSize |= static_cast<std::uint64_t>(buffer[8 + i]) << (8 * i);
    }
    // Bits are read only where they lie on the volume and were returned: with 1000 clusters left,
    // a last chunk yields 1000 bits, not 983040.
    std::uint64_t bits = std::min<std::uint64_t>({bitmapSize, kBitmapChunkClusters, (returned - kHeader) * 8ull});
    AppendFreeRuns(chunkStart, buffer.data() + kHeader, bits, runs);
    if (ok) return ERROR_SUCCESS;
  }
}

}  // namespace lockvane::vdisk
