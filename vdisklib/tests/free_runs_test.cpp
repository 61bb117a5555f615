/*
 * Checks AppendFreeRuns against small bitmaps, one case per table row, each starting from an empty
 * run list.
 */
#include "vdisklib/free_runs.h"

#include <gtest/gtest.h>

namespace lockvane::vdisk {
namespace {

TEST(FreeRuns, ClearBitsBecomeRunsAndChunkEndsCloseThem) {
  struct Case {
    const char* what;
    std::uint64_t start;
    std::vector<std::uint8_t> bitmap;
    std::uint64_t bits;
    std::vector<ClusterRun> runs;
  } cases[] = {
      {"all used", 0, {0xFF, 0xFF}, 16, {}},
      {"all free", 0, {0x00, 0x00}, 16, {{0, 16}}},
      {"bit 0 is the first cluster", 0, {0xFE}, 8, {{0, 1}}},
      {"runs in between", 0, {0x0F, 0xF0}, 16, {{4, 8}}},
      {"run open at the end", 65536, {0xFF, 0x0F}, 16, {{65536 + 12, 4}}},
      {"only the given bits count", 0, {0x01, 0x00}, 10, {{1, 9}}},
      {"several runs", 128, {0b01100110}, 8, {{128, 1}, {131, 2}, {135, 1}}},
  };
  // In "only the given bits count", bit 0 is used and bits 1 to 9 are free, giving {1, 9}; bits 10
  // to 15 are never read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ClusterRun> runs;
    AppendFreeRuns(c.start, c.bitmap.data(), c.bits, &runs);
    EXPECT_EQ(runs, c.runs);
  }
}

}  // namespace
}  // namespace lockvane::vdisk
