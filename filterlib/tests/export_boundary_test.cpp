// Running out of memory inside the call gives 0 and the thread's last error,
// never an exception through the C boundary.
#include <gtest/gtest.h>

#include "filterlib/sentrel.h"
#include "platform/win32/errors.h"
#include "testsupport/allocation_probe.h"
#include "testsupport/temp_machine.h"

namespace {

TEST(SentrelExports, NoAllocationFailureEscapes) {
  lockvane::testing::TempMachine machine;
  DWORD word = 0;
  SetLastError(ERROR_SUCCESS);
  int result;
  {
    lockvane::testing::AllocationProbe probe;
    probe.failAll();
    result = SendCommand(SCANNER_CMD_ADD_PATH, 0, reinterpret_cast<std::uintptr_t>(&word), "C:\\$QMLV\\box.vd");
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
