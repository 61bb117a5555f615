/*
 * Checks that the last error is kept per thread and that common errno values map to the expected
 * Win32 codes.
 */
#include "platform/win32/errors.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Preset to a value no code here uses, so the check proves the other thread read ERROR_SUCCESS.
  DWORD seenOnOtherThread = 1234;
  std::thread([&] {
    seenOnOtherThread = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seenOnOtherThread, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, MapsErrnoToWin32) {
  struct Case {
    int err;
    DWORD win32;
  };
  const Case cases[] = {
      {0, ERROR_SUCCESS},          {ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_FILE_EXISTS}, {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
  };
  // Streaming the errno names the failing case.
  for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err), c.win32) << c.err;
}
