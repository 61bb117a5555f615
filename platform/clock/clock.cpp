/*
 * The real clock and the swappable one every time shorthand reads. RealClock takes wall time from
 * CLOCK_REALTIME, ticks from CLOCK_BOOTTIME and offsets from the C library's zone. SetClock and
 * CurrentClock share one pointer under a mutex and fall back to SystemClock when none is
 * installed. Each shorthand fetches the current clock anew on every call.
 */
#include "platform/clock/clock.h"

#include <ctime>
#include <mutex>

namespace lockvane::clock {
namespace {

class RealClock : public Clock {
 public:
  std::int64_t fileTimeNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds become 100 ns units by dividing by 100: 999,999,999 ns adds 9,999,999.
    return FileTimeFromUnixSeconds(ts.tv_sec) + ts.tv_nsec / 100;
  }

  std::uint64_t tickMilliseconds() override {
    // Boot time counts suspended time too, like the Windows tick count.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
  }

  std::int64_t localOffsetSeconds(std::int64_t unixSeconds) override {
    // Re-read TZ each time, so a zone change shows without a restart. The C
    // library's zone state is shared; one caller at a time touches it.
    static std::mutex zoneLock;
    std::lock_guard<std::mutex> guard(zoneLock);
    tzset();
    auto t = static_cast<time_t>(unixSeconds);
    tm local{};
    // A time localtime_r cannot convert reads as offset 0, the same as UTC.
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
  }
};

std::mutex g_clockLock;
std::shared_ptr<Clock> g_clock;

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const std::shared_ptr<Clock> real = std::make_shared<RealClock>();
  return real;
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> guard(g_clockLock);
  // With nothing installed, the system clock is returned rather than null, so a ScopedClock
  // restoring it still leaves a working clock.
  std::shared_ptr<Clock> previous = g_clock ? std::move(g_clock) : SystemClock();
  g_clock = std::move(clock);
  return previous;
}

std::shared_ptr<Clock> CurrentClock() {
  std::lock_guard<std::mutex> guard(g_clockLock);
  return g_clock ? g_clock : SystemClock();
}

std::int64_t FileTimeNow() { return CurrentClock()->fileTimeNow(); }
std::int64_t UnixSecondsNow() { return UnixSecondsFromFileTime(FileTimeNow()); }
std::uint64_t TickMilliseconds() { return CurrentClock()->tickMilliseconds(); }
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  return CurrentClock()->localOffsetSeconds(unixSeconds);
}

std::int64_t UnixSecondsFromFileTime(std::int64_t fileTime) {
  std::int64_t delta = fileTime - kUnixEpochFileTime;
  std::int64_t seconds = delta / kFileTimePerSecond;
  // Truncating division rounds toward zero, so this steps down: one unit before 1970 gives delta
  // -1, quotient 0, remainder -1, result -1.
  if (delta % kFileTimePerSecond < 0) --seconds;
  return seconds;
}

std::int64_t FileTimeFromUnixSeconds(std::int64_t unixSeconds) {
  return unixSeconds * kFileTimePerSecond + kUnixEpochFileTime;
}

}  // namespace lockvane::clock
