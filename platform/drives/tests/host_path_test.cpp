/*
 * Checks ToHostPath against a table holding E with a host folder. Each accepted Windows form must
 * land under that folder. Each refused form must fail with its own last error and leave the output
 * string as it was.
 */
#include "platform/drives/host_path.h"

#include <gtest/gtest.h>

#include "platform/drives/dos_devices.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace lockvane::drives {
namespace {

TEST(HostPath, WindowsFormsMapUnderTheDrivesFolder) {
  testing::TempMachine machine;
  DriveRecord e;
  e.letter = 'E';
  e.type = DRIVE_FIXED;
  e.fileSystem = "NTFS";
  // The host folder's trailing slash is trimmed, so "E:" maps to "/srv/e", never "/srv/e/".
  e.hostFolder = "/srv/e/";
  ASSERT_TRUE(AddDrive(e));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"E:", "/srv/e"},
      {"E:\\", "/srv/e"},
      {"e:\\dir\\file.txt", "/srv/e/dir/file.txt"},
      {"E:/dir//file", "/srv/e/dir/file"},
      {"\\\\?\\E:\\$QMLV\\box", "/srv/e/$QMLV/box"},
      {"\\\\.\\E:", "/srv/e"},
      {"\\??\\E:\\a\\.\\b\\..\\c", "/srv/e/a/c"},
  };
  for (const auto& c : cases) {
    std::string host;
    ASSERT_TRUE(ToHostPath(std::string_view(c.in), &host)) << c.in;
    EXPECT_EQ(host, c.out) << c.in;
  }
  std::string host;
  // The UTF-16 overload must yield UTF-8 bytes for a name outside ASCII.
  ASSERT_TRUE(ToHostPath(std::u16string_view(u"E:\\\u00e9t\u00e9"), &host));
  EXPECT_EQ(host, "/srv/e/\xc3\xa9t\xc3\xa9");
}

TEST(HostPath, EscapesAndForeignFormsAreRefused) {
  testing::TempMachine machine;
  DriveRecord e;
  e.letter = 'E';
  e.hostFolder = "/srv/e";
  ASSERT_TRUE(AddDrive(e));
  DriveRecord k;
  k.letter = 'K';  // a drive whose files cannot be reached from the host
  ASSERT_TRUE(AddDrive(k));
  struct Case {
    const char* in;
    DWORD error;
  } cases[] = {
      {"E:\\..\\etc\\passwd", ERROR_BAD_PATHNAME},
      {"E:\\a\\..\\..\\b", ERROR_BAD_PATHNAME},
      {"E:dir", ERROR_BAD_PATHNAME},
      {"\\\\server\\share\\f", ERROR_BAD_PATHNAME},
      {"relative\\f", ERROR_BAD_PATHNAME},
      {"", ERROR_BAD_PATHNAME},
      {"W:\\f", ERROR_INVALID_DRIVE},
      {"K:\\f", ERROR_NOT_READY},
  };
  for (const auto& c : cases) {
    // host starts as "unchanged" so the test can see that a failing call never writes it.
    std::string host = "unchanged";
    EXPECT_FALSE(ToHostPath(std::string_view(c.in), &host)) << c.in;
    EXPECT_EQ(GetLastError(), c.error) << c.in;
    EXPECT_EQ(host, "unchanged");
  }
}

}  // namespace
}  // namespace lockvane::drives
