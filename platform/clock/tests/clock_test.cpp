#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "platform/clock/mock_clock.h"
#include "platform/clock/win32_time.h"

namespace {

using namespace lockvane::clock;

TEST(Clock, MockClockDrivesEveryTimeCall) {
  auto mock = std::make_shared<MockClock>();
  ScopedClock scope(mock);
  mock->setUnixSeconds(1'700'000'000);
  mock->setTick(5000);
  EXPECT_EQ(_time64(nullptr), 1'700'000'000);
  EXPECT_EQ(GetTickCount(), 5000u);
  mock->advanceMilliseconds(1500);
  EXPECT_EQ(GetTickCount64(), 6500u);
  std::int64_t t = 0;
  EXPECT_EQ(_time64(&t), 1'700'000'001);
  EXPECT_EQ(t, 1'700'000'001);
}

TEST(Clock, ScopeRestoresThePreviousClock) {
  auto outer = std::make_shared<MockClock>();
  outer->setUnixSeconds(100);
  ScopedClock a(outer);
  {
    auto inner = std::make_shared<MockClock>();
    inner->setUnixSeconds(200);
    ScopedClock b(inner);
    EXPECT_EQ(_time64(nullptr), 200);
  }
  EXPECT_EQ(_time64(nullptr), 100);
  SetClock(nullptr);
  EXPECT_EQ(CurrentClock(), SystemClock());
  SetClock(outer);  // for a's destructor to find
}

std::int64_t preciseSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// time() reads the kernel's coarse clock, which shows the last second for a
// few milliseconds after a new one began: it brackets ours only to a second.
TEST(Clock, SystemClockAgreesWithTheCRuntime) {
  const std::int64_t before = preciseSeconds();
  const std::int64_t ours = _time64(nullptr);
  const std::int64_t after = preciseSeconds();
  EXPECT_GE(ours, before);
  EXPECT_LE(ours, after);
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(ours), 1.0);
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  EXPECT_NEAR(static_cast<double>(UnixSecondsFromFileTime(static_cast<std::int64_t>(FileTimeValue(ft)))),
              static_cast<double>(after), 2.0);
  ULONGLONG t1 = GetTickCount64();
  ULONGLONG t2 = GetTickCount64();
  EXPECT_LE(t1, t2);
}

// The real clock takes the local offset from the process time zone, daylight
// saving included, and notices when TZ changes.
TEST(Clock, SystemClockUsesTheProcessTimeZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  auto clock = SystemClock();
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  EXPECT_EQ(clock->localOffsetSeconds(1704067200), 3600);  // 2024-01-01
  EXPECT_EQ(clock->localOffsetSeconds(1719792000), 7200);  // 2024-07-01
  setenv("TZ", "EST5", 1);
  EXPECT_EQ(clock->localOffsetSeconds(1719792000), -5 * 3600);
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
