#include "platform/desktop/root_loop.h"

namespace lockvane::desktop {

RootUiLoop::RootUiLoop() : m_owner(std::this_thread::get_id()) {}

bool RootUiLoop::IsUiThread() const { return std::this_thread::get_id() == m_owner; }

bool RootUiLoop::Post(std::function<void()> work) {
  // Woken under the lock: the work may end the loop's owner, which then
  // destroys the loop as soon as it can take the lock.
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_stopped) return false;
  m_work.push_back(std::move(work));
  m_arrived.notify_all();
  return true;
}

void RootUiLoop::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    if (done()) return;
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      for (;;) {
        if (m_stopped) return;
        if (!m_work.empty()) {
          work = std::move(m_work.front());
          m_work.pop_front();
          break;
        }
        // The earliest timer that is due fires; it is due again one period on.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
          if (next == m_timers.end() || it->second.due < next->second.due) next = it;
        if (next != m_timers.end() && next->second.due <= Clock::now()) {
          next->second.due = Clock::now() + next->second.period;
          const std::uint64_t key = next->first;
          const std::uint64_t generation = next->second.generation;
          std::function<void()> fire = next->second.fire;
          work = [this, key, generation, fire] {
            // Killed or set again since it was picked: that timer is gone.
            {
              std::lock_guard<std::mutex> guard(m_lock);
              auto it = m_timers.find(key);
              if (it == m_timers.end() || it->second.generation != generation) return;
            }
            fire();
          };
          break;
        }
        if (next == m_timers.end()) {
          m_arrived.wait(lock);
        } else {
          m_arrived.wait_until(lock, next->second.due);
        }
      }
    }
    work();
  }
}

bool RootUiLoop::Stopped() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stopped;
}

void RootUiLoop::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stopped = true;
  m_work.clear();
  m_timers.clear();
  m_arrived.notify_all();
}

void RootUiLoop::SetTimer(std::uint64_t key, unsigned milliseconds, std::function<void()> fire) {
  std::lock_guard<std::mutex> guard(m_lock);
  Timer& timer = m_timers[key];
  timer.period = std::chrono::milliseconds(milliseconds == 0 ? 1 : milliseconds);
  timer.due = Clock::now() + timer.period;
  timer.fire = std::move(fire);
  timer.generation = ++m_generation;
  m_arrived.notify_all();
}

void RootUiLoop::KillTimer(std::uint64_t key) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_timers.erase(key);
}

}  // namespace lockvane::desktop
