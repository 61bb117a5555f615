#include "platform/clock/win32_time.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/clock/mock_clock.h"
#include "platform/win32/errors.h"

namespace {

using lockvane::clock::FileTimeValue;
using lockvane::clock::MakeFileTime;

struct KnownTime {
  std::uint64_t fileTime;
  SYSTEMTIME st;
};

// Instants checked with `date -u -d @<seconds since 1970>`; they cover the
// first day, century years with and without a leap day, and the last second
// a SYSTEMTIME can hold.
const KnownTime kKnown[] = {
    {0ULL, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {31292352000000000ULL, {1700, 3, 1, 1, 0, 0, 0, 0}},
    {94405823990000000ULL, {1900, 2, 3, 28, 23, 59, 59, 0}},
    {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {125962560000000000ULL, {2000, 2, 2, 29, 0, 0, 0, 0}},
    {127489680000000000ULL, {2004, 12, 5, 31, 12, 0, 0, 0}},
    {133536836967890000ULL, {2024, 2, 4, 29, 12, 34, 56, 789}},
    {137919572470000000ULL, {2038, 1, 2, 19, 3, 14, 7, 0}},
    {157520160000000000ULL, {2100, 3, 1, 1, 0, 0, 0, 0}},
    {9223149887999990000ULL, {30827, 12, 5, 31, 23, 59, 59, 999}},
};

TEST(Win32Time, KnownInstantsConvertBothWays) {
  for (const auto& k : kKnown) {
    SCOPED_TRACE(k.fileTime);
    FILETIME ft = MakeFileTime(k.fileTime);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, k.st.wYear);
    EXPECT_EQ(st.wMonth, k.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, k.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, k.st.wDay);
    EXPECT_EQ(st.wHour, k.st.wHour);
    EXPECT_EQ(st.wMinute, k.st.wMinute);
    EXPECT_EQ(st.wSecond, k.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, k.st.wMilliseconds);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&k.st, &back));
    EXPECT_EQ(FileTimeValue(back), k.fileTime);
  }
}

}  // namespace
