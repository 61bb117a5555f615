#pragma once
// SetTimer and KillTimer of the console window. The host calls
// MainShell::OnTimer(id) on the main thread at each expiry until the timer is
// killed; setting a running timer restarts it with the new period.
#include "platform/win32/types.h"

namespace lockvane::shell {

class TimerHost {
 public:
  virtual ~TimerHost() = default;
  virtual void SetTimer(int id, DWORD milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
};

}  // namespace lockvane::shell
