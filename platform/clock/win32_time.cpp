/*
 * Implements the Win32-shaped time calls over the installed clock: FILETIME counts of 100 ns since
 * 1601-01-01 UTC are split into calendar fields with day-count helpers, and calendar fields are
 * validated and folded back into a count. Current time, tick counts and Unix seconds come from
 * lockvane::clock, and local times add that clock's offset from UTC. Failing calls set
 * ERROR_INVALID_PARAMETER, return FALSE and leave their output unwritten.
 */
#include "platform/clock/win32_time.h"

#include "platform/clock/clock.h"
#include "platform/win32/errors.h"

namespace {

using lockvane::clock::FileTimeValue;
using lockvane::clock::kFileTimePerMillisecond;
using lockvane::clock::kFileTimePerSecond;
using lockvane::clock::MakeFileTime;

constexpr std::int64_t kSecondsPerDay = 86'400;
// 86,400 s * 10,000,000 units = 864,000,000,000 FILETIME units in a day.
constexpr std::int64_t kFileTimePerDay = kSecondsPerDay * kFileTimePerSecond;

// Days between 1970-01-01 and the given date of the proleptic Gregorian
// calendar (H. Hinnant's civil-date algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from 1 March, so January and February belong to the previous year and the leap
  // day falls at a year's end.
  y -= m <= 2;
  // Floors the division for negative years, so each era spans exactly 400 years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year; for 1 January, m = 1 gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01; for 1970-01-01, era 4 gives 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Inverse of daysFromCivil: the day count is shifted to start on 0000-03-01 and split into
  // 400-year eras of 146097 days.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Subtracting the era's leap days before dividing by 365 gives the year within the era, 0 to
  // 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February, which also move the year
  // up by one.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must lie in 1 to 12; fromSystemTime checks the month before it calls here.
unsigned daysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1601-01-01 to 1970-01-01, which is 134774; it turns a FILETIME day count into the
// Unix-based day count the helpers use.
const std::int64_t kDaysTo1970 = -daysFromCivil(1601, 1, 1);

// A FILETIME value as a SYSTEMTIME; the value must be non-negative.
SYSTEMTIME toSystemTime(std::int64_t value) {
  // The value is non-negative, so / and % split it into whole days and the time of day with no
  // rounding issue.
  std::int64_t days = value / kFileTimePerDay;
  std::int64_t rest = value % kFileTimePerDay;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days - kDaysTo1970, y, m, d);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Day 0 is a Monday, so adding 1 makes Sunday 0; for 1970-01-01, day 134774 gives 134775 % 7 =
  // 4, a Thursday.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(rest / (3600 * kFileTimePerSecond));
  rest %= 3600 * kFileTimePerSecond;
  st.wMinute = static_cast<WORD>(rest / (60 * kFileTimePerSecond));
  rest %= 60 * kFileTimePerSecond;
  st.wSecond = static_cast<WORD>(rest / kFileTimePerSecond);
  rest %= kFileTimePerSecond;
  // Whatever remains below one millisecond is dropped.
  st.wMilliseconds = static_cast<WORD>(rest / kFileTimePerMillisecond);
  return st;
}

bool fromSystemTime(const SYSTEMTIME& st, std::int64_t& value) {
  // Each field is range-checked except wDayOfWeek, which is not read; the month test precedes the
  // day test, so daysInMonth never sees a month outside 1 to 12.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > daysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  std::int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysTo1970;
  value = days * kFileTimePerDay + (st.wHour * 3600 + st.wMinute * 60 + st.wSecond) * kFileTimePerSecond +
          st.wMilliseconds * kFileTimePerMillisecond;
  return true;
}

std::int64_t localOffsetFileTime(std::int64_t utcFileTime) {
  // The offset is the one in effect at the given UTC instant, so daylight saving applies by date.
  return lockvane::clock::LocalOffsetSeconds(lockvane::clock::UnixSecondsFromFileTime(utcFileTime)) *
         kFileTimePerSecond;
}

// A set high bit would make the count negative once it is read as a signed 64-bit value.
bool validFileTime(const FILETIME* ft) { return ft != nullptr && (ft->dwHighDateTime & 0x80000000u) == 0; }

}  // namespace

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (systemTime != nullptr) *systemTime = toSystemTime(lockvane::clock::FileTimeNow());
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  if (systemTime == nullptr) return;
  // Reads the clock once, so the offset and the converted instant belong to the same moment.
  std::int64_t now = lockvane::clock::FileTimeNow();
  *systemTime = toSystemTime(now + localOffsetFileTime(now));
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime != nullptr) *fileTime = MakeFileTime(static_cast<std::uint64_t>(lockvane::clock::FileTimeNow()));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!validFileTime(fileTime) || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *systemTime = toSystemTime(static_cast<std::int64_t>(FileTimeValue(*fileTime)));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  std::int64_t value = 0;
  if (systemTime == nullptr || fileTime == nullptr || !fromSystemTime(*systemTime, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fileTime = MakeFileTime(static_cast<std::uint64_t>(value));
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime) {
  std::int64_t value = 0;
  // Only a null time zone, the current one, is taken; any other pointer is refused.
  if (timeZone != nullptr || universalTime == nullptr || localTime == nullptr ||
      !fromSystemTime(*universalTime, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t local = value + localOffsetFileTime(value);
  // A negative offset can push an instant near 1601 below zero, which toSystemTime cannot convert.
  if (local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localTime = toSystemTime(local);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!validFileTime(fileTime) || localFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The offset is the one in effect now, not at the converted instant; LocalFileTimeToFileTime
  // subtracts the same current offset, so a round trip returns its input.
  std::int64_t local = static_cast<std::int64_t>(FileTimeValue(*fileTime)) +
                       localOffsetFileTime(lockvane::clock::FileTimeNow());
  *localFileTime = MakeFileTime(static_cast<std::uint64_t>(local));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (!validFileTime(localFileTime) || fileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t utc = static_cast<std::int64_t>(FileTimeValue(*localFileTime)) -
                     localOffsetFileTime(lockvane::clock::FileTimeNow());
  *fileTime = MakeFileTime(static_cast<std::uint64_t>(utc));
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = FileTimeValue(*a);
  std::uint64_t y = FileTimeValue(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Keeps only the low 32 bits, so the count wraps every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(lockvane::clock::TickMilliseconds()); }

ULONGLONG GetTickCount64() { return lockvane::clock::TickMilliseconds(); }

std::int64_t _time64(std::int64_t* out) {
  // Read once, so the returned value and the one stored through out always agree.
  std::int64_t now = lockvane::clock::UnixSecondsNow();
  if (out != nullptr) *out = now;
  return now;
}
