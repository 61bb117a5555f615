// Running out of memory inside a call gives the call's failure value and the
// thread's last error, never an exception through the C boundary.
#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "testsupport/allocation_probe.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/qm_virtual_disk.h"

namespace {

TEST(VirtualDiskExports, NoAllocationFailureEscapes) {
  lockvane::testing::TempMachine machine;
  const BYTE key[32] = {1};
  WCHAR image[260] = {};
  struct Case {
    const char* name;
    int (*call)(const BYTE* key, WCHAR* image);
    int failure;
  } cases[] = {
      {"QM_VirtualDiskMount",
       [](const BYTE* k, WCHAR*) {
         return int{QM_VirtualDiskMount(0, 0, 0, 0, u"C:\\$QMLV\\box.vd", 0, 2, k, 32, 2, 'M', 0, 0, nullptr, 0)};
       },
       0},
      {"QM_VirtualDiskStatus", [](const BYTE*, WCHAR* i) { return QM_VirtualDiskStatus('M', i, 260); }, -1},
      {"QM_VirtualDiskUmount", [](const BYTE*, WCHAR*) { return int{QM_VirtualDiskUmount('M', 1)}; }, 0},
  };
  for (const auto& test : cases) {
    SetLastError(ERROR_SUCCESS);
    int result;
    {
      lockvane::testing::AllocationProbe probe;
      probe.failAll();
      result = test.call(key, image);
    }
    EXPECT_EQ(result, test.failure) << test.name;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << test.name;
  }
}

}  // namespace
