#include "platform/clock/clock.h"

#include <gtest/gtest.h>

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

}  // namespace
