/*
 * Checks the path conversions in both directions and the device names that the driver's letters
 * are linked to.
 */
#include "vdisklib/nt_names.h"

#include <gtest/gtest.h>

namespace lockvane::vdisk {
namespace {

TEST(NtNames, ImagePathsAndTheirWin32FormsRoundTrip) {
  struct Case {
    const char16_t* path;
    const char16_t* nt;
  } cases[] = {
      {u"C:\\$QMLV\\box.vd", u"\\??\\C:\\$QMLV\\box.vd"},
      {u"\\\\server\\share\\box.vd", u"\\??\\UNC\\server\\share\\box.vd"},
      {u"\\??\\D:\\x.vd", u"\\??\\D:\\x.vd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NtNameOfImage(c.path), c.nt);
    EXPECT_EQ(Win32PathOfNtName(c.nt), std::u16string(c.path).substr(std::u16string(c.path).rfind(u"\\??\\", 0) == 0 ? 4 : 0));
  }
  // The UNC prefix is accepted in lower case, and any other NT name passes through unchanged.
  EXPECT_EQ(Win32PathOfNtName(u"\\??\\unc\\srv\\s\\f"), u"\\\\srv\\s\\f");
  EXPECT_EQ(Win32PathOfNtName(u"\\Device\\Harddisk0\\x"), u"\\Device\\Harddisk0\\x");
}

TEST(NtNames, DeviceNumbersAreDecimalWithoutPadding) {
  EXPECT_EQ(DeviceName(2, false), u"\\Device\\QMVirtualDisk\\QMVirtualDisk2");
  EXPECT_EQ(DeviceName(12, true), u"\\Device\\QMVirtualDisk\\QMVirtualDiskCd12");
}

}  // namespace
}  // namespace lockvane::vdisk
