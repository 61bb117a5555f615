#pragma once
// Time and pauses of the shell, injected so tests neither wait nor depend on
// the date.
#include <cstdint>

#include "platform/win32/types.h"

namespace lockvane::shell {

class ShellClock {
 public:
  virtual ~ShellClock() = default;
  // Pauses the calling thread.
  virtual void Sleep(DWORD milliseconds) = 0;
  // UTC in 100 ns units since 1601-01-01.
  virtual std::int64_t FileTimeNow() = 0;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t TickMilliseconds() = 0;
};

// The real clock (the platform's installed clock and real sleeps).
ShellClock& SystemShellClock();

}  // namespace lockvane::shell
