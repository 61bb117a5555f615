#include "platform/mfc/ui_loop.h"

#include <atomic>
#include <memory>

namespace lockvane::mfc {
namespace {

std::atomic<UiLoop*> g_loop{nullptr};

// One pump at a time is queued per window; a message that arrives while the
// pump runs queues the next one.
struct PumpState {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> queued{false};
};

}  // namespace

void SetUiLoop(UiLoop* loop) { g_loop.store(loop); }
UiLoop* GetUiLoop() { return g_loop.load(); }

HWND CreateUiMessageWindow(UiLoop& loop, window::Handler handler) {
  auto state = std::make_shared<PumpState>();
  UiLoop* target = &loop;
  auto wake = [state, target] {
    if (state->queued.exchange(true)) return;
    target->Post([state] {
      state->queued.store(false);
      HWND window = state->window.load();
      if (window != nullptr) window::PumpMessages(window);
    });
  };
  HWND window = window::CreateMessageWindow(std::move(handler), wake);
  state->window.store(window);
  // A sender may have raced the handle's publication: pump once for it.
  wake();
  return window;
}

void RunBesideLoop(UiLoop& loop, const std::function<void()>& work) {
  if (!loop.IsUiThread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([&loop, &work, done] {
    work();
    done->store(true);
    // The loop looks at `done` after an event: this is one.
    loop.Post([] {});
  });
  loop.RunUntil([&done] { return done->load(); });
  worker.join();
}

QueueUiLoop::QueueUiLoop() : m_owner(std::this_thread::get_id()) {}

bool QueueUiLoop::IsUiThread() const { return std::this_thread::get_id() == m_owner; }

bool QueueUiLoop::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopped) return false;
    m_work.push_back(std::move(work));
  }
  m_arrived.notify_all();
  return true;
}

void QueueUiLoop::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    if (done()) return;
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_arrived.wait(lock, [&] { return m_stopped || !m_work.empty(); });
      if (m_stopped) return;
      work = std::move(m_work.front());
      m_work.pop_front();
    }
    work();
  }
}

bool QueueUiLoop::Stopped() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stopped;
}

void QueueUiLoop::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
    m_work.clear();
  }
  m_arrived.notify_all();
}

}  // namespace lockvane::mfc
