#pragma once
// The root program's UI loop: it draws nothing itself (the desktop process
// does), so it needs no toolkit, only posted work and timers. The thread
// that makes it is the UI thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/mfc/ui_loop.h"

namespace lockvane::desktop {

class RootUiLoop final : public mfc::UiLoop {
 public:
  RootUiLoop();
  bool IsUiThread() const override;
  bool Post(std::function<void()> work) override;
  void RunUntil(const std::function<bool()>& done) override;
  bool Stopped() const override;
  // Any thread: later posts fail and every RunUntil returns.
  void Stop();

  // Any thread: `fire` runs on the UI thread every `milliseconds` until the
  // timer is killed; setting a running timer restarts it with the new period.
  void SetTimer(std::uint64_t key, unsigned milliseconds, std::function<void()> fire);
  void KillTimer(std::uint64_t key);

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::duration period;
    Clock::time_point due;
    std::function<void()> fire;
    std::uint64_t generation = 0;
  };

  std::thread::id m_owner;
  mutable std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<std::function<void()>> m_work;
  std::map<std::uint64_t, Timer> m_timers;
  std::uint64_t m_generation = 0;
  bool m_stopped = false;
};

}  // namespace lockvane::desktop
