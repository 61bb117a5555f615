// Running out of memory inside a call gives the call's failure value and the
// thread's last error, never an exception through the C boundary.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"
#include "platform/win32/errors.h"
#include "testsupport/allocation_probe.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

// Calls each export while every allocation fails. Each must return its documented failure value
// and leave ERROR_NOT_ENOUGH_MEMORY as the last error, proving no exception crosses the C
// boundary.
TEST(DiskExports, NoAllocationFailureEscapes) {
  testing::TestDisks disks;
  disks.addKey('K', 64 * kMiB);
  // The key is prepared before any probe is active, so the hidden-area calls have a real layout to
  // reach.
  ASSERT_EQ(QM_SetPartition('K', "LOCKVANE", nullptr, 0, 40, 8, 0, 0, 0, nullptr, 0, 0), 0);
  std::vector<BYTE> sector(512);
  BYTE key[32] = {1};
  DWORD a = 0, b = 0, c = 0, d = 0;
  LONG e = 0, f = 0, g = 0, h = 0;
  // failure is the value the call must return when it fails; it is compared after the call
  // returns.
  struct Case {
    const char* name;
    std::function<LONG()> call;
    LONG failure;
  } cases[] = {
      {"QM_ReadSector", [&] { return LONG{QM_ReadSector('K', 0, 1, sector.data())}; }, 0},
      {"QM_WriteSector", [&] { return LONG{QM_WriteSector('K', 70000, 1, sector.data())}; }, 0},
      {"QM_IsRemovableDisk", [&] { return LONG{QM_IsRemovableDisk('K')}; }, 0},
      {"QM_SetPartition",
       [&] { return QM_SetPartition('K', "LOCKVANE", nullptr, 0, 40, 8, 0, 0, 0, nullptr, 0, 1); }, 1},
      {"QM_GetPartition", [&] { return LONG{QM_GetPartition('K', &e, &f, &g, &h)}; }, 0},
      {"QM_GetHiddenAreaInfo", [&] { return LONG{QM_GetHiddenAreaInfo('K', &a, &b, &c, &d)}; }, 0},
      {"QM_HiddenAreaSectorsNumber", [&] { return LONG{QM_HiddenAreaSectorsNumber('K', &a)}; }, 0},
      {"QM_ReadHiddenSector", [&] { return LONG{QM_ReadHiddenSector('K', 1, 1, sector.data(), 2, key, 32)}; }, 0},
      {"QM_WriteHiddenSector", [&] { return LONG{QM_WriteHiddenSector('K', 1, 1, sector.data(), 2, key, 32)}; }, 0},
      {"QM_Format_FAT32", [&] { return QM_Format_FAT32('K', "X", 63, 67584, 0, 0, nullptr, 0); }, 203},
      {"QM_DiskSafetyRemoval", [&] { return QM_DiskSafetyRemoval('K'); }, 1},
  };
  for (const auto& test : cases) {
    // Resetting the error first keeps a value left over from an earlier case from passing this
    // one.
    SetLastError(ERROR_SUCCESS);
    LONG result;
    {
      // The probe lives only around the call, so the gtest checks that follow can allocate again.
      lockvane::testing::AllocationProbe probe;
      probe.failAll();
      result = test.call();
    }
    EXPECT_EQ(result, test.failure) << test.name;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << test.name;
  }
}

}  // namespace
}  // namespace lockvane::disklib
