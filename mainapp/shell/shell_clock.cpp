/*
 * Supplies the real ShellClock: one process-wide instance whose Sleep blocks the calling thread
 * and whose time readings go straight to the platform clock.
 */
#include "mainapp/shell/shell_clock.h"

#include <chrono>
#include <thread>

#include "platform/clock/clock.h"

namespace lockvane::shell {
namespace {

class SystemClockImpl : public ShellClock {
 public:
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
  std::int64_t FileTimeNow() override { return clock::FileTimeNow(); }
  std::uint64_t TickMilliseconds() override { return clock::TickMilliseconds(); }
};

}  // namespace

ShellClock& SystemShellClock() {
  // Built on the first call and shared by every caller afterwards.
  static SystemClockImpl clock;
  return clock;
}

}  // namespace lockvane::shell
