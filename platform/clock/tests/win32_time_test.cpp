/*
 * Checks the Win32-style time calls against fixed instants, out-of-range input and a MockClock.
 * Each test that reads the current time installs its mock through a ScopedClock, so the results do
 * not depend on the real date or time zone. kKnown pairs raw FILETIME values with the SYSTEMTIME
 * each must produce, and both directions of the conversion are checked against it.
 */
#include "platform/clock/win32_time.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/clock/mock_clock.h"
#include "platform/win32/errors.h"

// Found by argument-dependent lookup, so they live beside SYSTEMTIME.
static bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
         a.wMilliseconds == b.wMilliseconds;
}

// Lets gtest print a SYSTEMTIME in failure messages and through testing::PrintToString, as a date,
// the weekday in parentheses, then the time.
static void PrintTo(const SYSTEMTIME& t, std::ostream* os) {
  *os << t.wYear << "-" << t.wMonth << "-" << t.wDay << " (" << t.wDayOfWeek << ") " << t.wHour << ":" << t.wMinute
      << ":" << t.wSecond << "." << t.wMilliseconds;
}

namespace {

using lockvane::clock::FileTimeValue;
using lockvane::clock::MakeFileTime;
using lockvane::clock::MockClock;
using lockvane::clock::ScopedClock;

// One conversion fixture: the raw 64-bit FILETIME count and the SYSTEMTIME it must map to, weekday
// included.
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
    // ASSERT stops the test at the first refused conversion, because comparing the untouched
    // zeroed record would only add noise.
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st, k.st);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&k.st, &back));
    EXPECT_EQ(FileTimeValue(back), k.fileTime);
  }
}

TEST(Win32Time, SubMillisecondUnitsAreDroppedAndDayOfWeekIgnored) {
  // Adds 12,345,678 units of 100 ns to the 1970 epoch: 1 s, 234 ms and 5,678 units that no
  // SYSTEMTIME field can hold.
  FILETIME ft = MakeFileTime(116444736000000000ULL + 12'345'678);  // 1.2345678 s
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 234);
  st.wDayOfWeek = 6;  // wrong on purpose
  FILETIME back{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
  // The 5,678 sub-millisecond units are lost on the way out, so the round trip lands 5,678 units
  // short of the input.
  EXPECT_EQ(FileTimeValue(back), 116444736000000000ULL + 12'340'000);
}

TEST(Win32Time, OutOfRangeInputIsRefused) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0},  // before 1601
      {30828, 1, 0, 1, 0, 0, 0, 0},   // after 30827
      {2024, 0, 0, 1, 0, 0, 0, 0},     {2024, 13, 0, 1, 0, 0, 0, 0},   {2024, 1, 0, 0, 0, 0, 0, 0},
      {2023, 2, 0, 29, 0, 0, 0, 0},    // no leap day
      {1900, 2, 0, 29, 0, 0, 0, 0},    // century without leap day
      {2024, 4, 0, 31, 0, 0, 0, 0},    {2024, 1, 0, 1, 24, 0, 0, 0},   {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},    {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    SCOPED_TRACE(testing::PrintToString(st));
    // Preset to a non-zero value so a refusal can be seen to leave the output unwritten.
    FILETIME ft{1, 2};
    // Cleared first so the error code checked next can only come from this call.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.dwLowDateTime, 1u);  // untouched
  }
  // The high bit set makes the value negative when read as a signed 64-bit count, which the
  // conversion refuses.
  FILETIME negative{0, 0x80000000u};
  SYSTEMTIME st{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 0x7FFFFFFFFFFFFFFF still converts but lands in 30828, a year SystemTimeToFileTime refuses, so
  // the two directions are not symmetric at the very top.
  FILETIME largest{0xFFFFFFFFu, 0x7FFFFFFFu};
  ASSERT_TRUE(FileTimeToSystemTime(&largest, &st));
  EXPECT_EQ(st.wYear, 30828);
}

TEST(Win32Time, CurrentTimeComesFromTheInstalledClock) {
  auto mock = std::make_shared<MockClock>(133536836967890000LL);  // 2024-02-29 12:34:56.789 UTC
  ScopedClock scope(mock);
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(FileTimeValue(ft), 133536836967890000ULL);
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(st, (SYSTEMTIME{2024, 2, 4, 29, 12, 34, 56, 789}));
  // (133536836967890000 - 116444736000000000) / 10,000,000 = 1709210096.789 s since 1970; the
  // fraction is dropped.
  EXPECT_EQ(_time64(nullptr), 1709210096);
}

TEST(Win32Time, LocalTimeFollowsTheOffsetAcrossDayBoundaries) {
  auto mock = std::make_shared<MockClock>(133536836967890000LL);  // 2024-02-29 12:34:56.789 UTC
  ScopedClock scope(mock);
  struct Case {
    std::int64_t offset;
    SYSTEMTIME local;
  };
  const Case cases[] = {
      {0, {2024, 2, 4, 29, 12, 34, 56, 789}},
      {12 * 3600 + 45 * 60, {2024, 3, 5, 1, 1, 19, 56, 789}},  // into March
      {-13 * 3600, {2024, 2, 3, 28, 23, 34, 56, 789}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    mock->setLocalOffset(c.offset);
    SYSTEMTIME st{};
    GetLocalTime(&st);
    EXPECT_EQ(st, c.local);
    // wDayOfWeek is left at 0 on purpose: the conversion ignores it.
    SYSTEMTIME utc{2024, 2, 0, 29, 12, 34, 56, 789};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st));
    EXPECT_EQ(st, c.local);
    FILETIME ft = MakeFileTime(133536836967890000ULL), local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    // FILETIME counts 100 ns units, so an offset of s seconds moves the value by s * 10,000,000.
    EXPECT_EQ(static_cast<std::int64_t>(FileTimeValue(local) - FileTimeValue(ft)), c.offset * 10'000'000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(FileTimeValue(back), FileTimeValue(ft));
  }
}

TEST(Win32Time, TickCountWrapsAfterFortyNineDays) {
  auto mock = std::make_shared<MockClock>();
  ScopedClock scope(mock);
  // Ten milliseconds before the 32-bit tick count wraps; 15 more carry the 64-bit count past 2^32
  // while the 32-bit one wraps to 5.
  mock->setTick((1ULL << 32) - 10);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
  mock->advanceMilliseconds(15);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetTickCount64(), (1ULL << 32) + 5);
}

TEST(Win32Time, TimeBefore1970RoundsDown) {
  // One 100 ns unit before the epoch must give -1, not 0: Unix seconds round toward minus
  // infinity, not toward zero.
  auto mock = std::make_shared<MockClock>(116444736000000000LL - 1);  // 100 ns before 1970
  ScopedClock scope(mock);
  std::int64_t seconds = 0;
  EXPECT_EQ(_time64(&seconds), -1);
  EXPECT_EQ(seconds, -1);
}

TEST(Win32Time, CompareFileTimeOrdersByValue) {
  // The two values differ only across the 32-bit word boundary, where a comparison of the low
  // words alone would give the opposite order.
  FILETIME a = MakeFileTime(0x00000001FFFFFFFFULL), b = MakeFileTime(0x0000000200000000ULL);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

}  // namespace
