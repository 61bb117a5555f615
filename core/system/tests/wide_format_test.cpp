/*
 * Checks FormatU16's printf-like handling of UTF-16 text: wide and narrow strings, integers with
 * flags and lengths, padding, precision and null arguments. It also checks that broken specs come
 * out as written.
 */
#include "core/system/wide_format.h"

#include <gtest/gtest.h>

namespace {

using lockvane::core::FormatU16;

TEST(WideFormat, StringsNumbersAndCharacters) {
  const char16_t* path = u"D:\\$QMLV\\0A1B.vd";
  EXPECT_EQ(FormatU16(u"Mount VDiskSafetyBox LocalDisk %ls on %ls", path, u"D:\\$QMLV"),
            u"Mount VDiskSafetyBox LocalDisk D:\\$QMLV\\0A1B.vd on D:\\$QMLV");
  EXPECT_EQ(FormatU16(u"[%04d/%02d/%02d]", 2026, 3, 9), u"[2026/03/09]");
  EXPECT_EQ(FormatU16(u"%c:\\%s", u'E', u"$QMLV"), u"E:\\$QMLV");
  // h and S select narrow arguments, which are read as UTF-8.
  EXPECT_EQ(FormatU16(u"%hs|%S", "narrow", "\xC3\xA9"), u"narrow|\u00e9");
  EXPECT_EQ(FormatU16(u"%08X %x %u %d %lld", 0xBEEFu, 255u, 4000000000u, -7, -5000000000LL),
            u"0000BEEF ff 4000000000 -7 -5000000000");
  EXPECT_EQ(FormatU16(u"%-5ls|%5ls|%.2ls", u"ab", u"cd", u"efgh"), u"ab   |   cd|ef");
  EXPECT_EQ(FormatU16(u"100%% %ls", static_cast<const char16_t*>(nullptr)), u"100% (null)");
}

TEST(WideFormat, PrecisionBoundsAStringWithoutItsNul) {
  const char16_t field[4] = {u'a', u'b', u'c', u'd'};  // no NUL
  // The precision stops the read after four units, so the missing NUL is never looked for.
  EXPECT_EQ(FormatU16(u"%.4ls", field), u"abcd");
}

TEST(WideFormat, BrokenFormatsArePrintedAsWritten) {
  EXPECT_EQ(FormatU16(u"tail %"), u"tail %");
  // The unknown %y takes no argument, so 3 still goes to %d.
  EXPECT_EQ(FormatU16(u"%y and %d", 3), u"%y and 3");
}

}  // namespace
