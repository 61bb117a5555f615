#pragma once
// The event loop of the thread that owns every window (the UI thread). The
// desktop toolkit is single-threaded, so other threads hand it work through
// Post and never touch a window themselves. The windowed program runs the
// toolkit's loop behind this interface; tests of logic run QueueUiLoop.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/window/message_window.h"

namespace lockvane::mfc {

class UiLoop {
 public:
  virtual ~UiLoop() = default;
  virtual bool IsUiThread() const = 0;
  // Any thread. Queues work for the UI thread; false (the work is dropped)
  // once the loop has stopped.
  virtual bool Post(std::function<void()> work) = 0;
  // UI thread. Handles events, posted work included, until `done` is true;
  // `done` is checked after every event. Returns early when the loop stops.
  virtual void RunUntil(const std::function<bool()>& done) = 0;
  virtual bool Stopped() const = 0;
};

// The loop the window layer uses; the program (or a test) sets it before it
// makes the first window and clears it after the last.
void SetUiLoop(UiLoop* loop);
UiLoop* GetUiLoop();

// UI thread of `loop`: runs `work` on a thread of its own and handles the
// loop's events until it is done, so that a wait on the disk or on another
// process leaves every window answering. The caller's handler may be entered
// again meanwhile: it guards what must not be. Returns once `work` is done,
// also when the loop stops first. Elsewhere `work` runs in place.
void RunBesideLoop(UiLoop& loop, const std::function<void()>& work);

// A message window (see platform/window) owned by the UI thread and pumped by
// `loop`: sent messages are delivered before posted ones, and a wait of the
// UI thread (WaitDeliveringSent) still delivers sent ones. The loop must
// outlive the window. UI thread only.
HWND CreateUiMessageWindow(UiLoop& loop, window::Handler handler);

// A loop without a display: a queue of work run by the thread that made it.
class QueueUiLoop final : public UiLoop {
 public:
  QueueUiLoop();
  bool IsUiThread() const override;
  bool Post(std::function<void()> work) override;
  void RunUntil(const std::function<bool()>& done) override;
  bool Stopped() const override;
  // Any thread: later posts fail and every RunUntil returns.
  void Stop();

 private:
  std::thread::id m_owner;
  mutable std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<std::function<void()>> m_work;
  bool m_stopped = false;
};

}  // namespace lockvane::mfc
