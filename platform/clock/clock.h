#pragma once
// The one source of time for the whole program. Every time function (the
// Win32-shaped ones in win32_time.h included) reads the installed clock, so a
// test can fix or move time with a MockClock.
#include <cstdint>
#include <memory>

namespace lockvane::clock {

// 100 ns units per second, and 1970-01-01 00:00 UTC in 100 ns units since 1601.
constexpr std::int64_t kFileTimePerSecond = 10'000'000;
constexpr std::int64_t kFileTimePerMillisecond = 10'000;
constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;

class Clock {
 public:
  virtual ~Clock() = default;
  // Current UTC time in 100 ns units since 1601-01-01 00:00 UTC.
  virtual std::int64_t fileTimeNow() = 0;
  // Milliseconds since an arbitrary start (boot on the real machine); never
  // goes back.
  virtual std::uint64_t tickMilliseconds() = 0;
  // Seconds to add to UTC to get local time, at the UTC instant given in
  // seconds since 1970.
  virtual std::int64_t localOffsetSeconds(std::int64_t unixSeconds) = 0;
};

// The real clock: CLOCK_REALTIME, CLOCK_BOOTTIME and the process time zone.
std::shared_ptr<Clock> SystemClock();

// Installs the clock every time function reads; nullptr restores the system
// clock. Returns the previous one.
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> CurrentClock();

// Installs a clock for one scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock) : m_previous(SetClock(std::move(clock))) {}
  ~ScopedClock() { SetClock(std::move(m_previous)); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> m_previous;
};

// Shorthands over the installed clock.
std::int64_t FileTimeNow();
std::int64_t UnixSecondsNow();
std::uint64_t TickMilliseconds();
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds);

// Whole seconds, rounding toward minus infinity (times before 1970 included).
std::int64_t UnixSecondsFromFileTime(std::int64_t fileTime);
std::int64_t FileTimeFromUnixSeconds(std::int64_t unixSeconds);

}  // namespace lockvane::clock
