#pragma once
// A clock for tests: wall time, tick count and local offset are set by hand
// and move only when told to.
#include <atomic>
#include <cstdint>

#include "platform/clock/clock.h"

namespace lockvane::clock {

class MockClock : public Clock {
 public:
  // Starts at 1970-01-01 00:00 UTC, tick 0, local time = UTC.
  MockClock() = default;
  explicit MockClock(std::int64_t fileTime) : m_fileTime(fileTime) {}

  std::int64_t fileTimeNow() override { return m_fileTime.load(); }
  std::uint64_t tickMilliseconds() override { return m_tick.load(); }
  std::int64_t localOffsetSeconds(std::int64_t) override { return m_localOffset.load(); }

  void setFileTime(std::int64_t fileTime) { m_fileTime = fileTime; }
  void setUnixSeconds(std::int64_t seconds) { m_fileTime = FileTimeFromUnixSeconds(seconds); }
  void setTick(std::uint64_t milliseconds) { m_tick = milliseconds; }
  void setLocalOffset(std::int64_t seconds) { m_localOffset = seconds; }
  // Moves wall time and tick count together, as real time passing would.
  void advanceMilliseconds(std::uint64_t milliseconds) {
    m_fileTime += static_cast<std::int64_t>(milliseconds) * kFileTimePerMillisecond;
    m_tick += milliseconds;
  }

 private:
  std::atomic<std::int64_t> m_fileTime{kUnixEpochFileTime};
  std::atomic<std::uint64_t> m_tick{0};
  std::atomic<std::int64_t> m_localOffset{0};
};

}  // namespace lockvane::clock
