#pragma once
// A modal run of one window for the thread that asks for it. The toolkit is
// single-threaded, so the window always lives on the UI thread:
// - asked on the UI thread, the window opens and a nested loop runs until the
//   session ends (a dialog's DoModal there);
// - asked on another thread, the window opens modeless on the UI thread (its
//   owner disabled by the open hook) and the asking thread waits for the
//   result while the UI thread goes on handling everything else.
// Sessions end in any order: End closes the window at once; only a nested
// loop returns in stack order.
//
// A worker's window opens through the UI loop. While the UI thread waits for
// that worker in WaitDeliveringSent (which delivers sent messages only), the
// window cannot open: wait for workers that may ask something from a helper
// thread, or let them report instead.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lockvane::mfc {

class UiLoop;

class ModalSession : public std::enable_shared_from_this<ModalSession> {
 public:
  struct Hooks {
    // UI thread: make the window, disable its owner, show it; false when the
    // window cannot be made.
    std::function<bool()> open;
    // UI thread, once, when the session ends after a successful open: hide
    // the window, enable its owner, destroy the window.
    std::function<void()> close;
  };

  // The result of a session whose window could not be opened, or whose loop
  // stopped before it ended.
  static constexpr int kFailed = -1;

  static std::shared_ptr<ModalSession> Make(UiLoop& loop);

  // Calling thread: runs the session and returns the value given to End.
  // A session ended before it opened returns at once without opening.
  int Run(Hooks hooks);

  // Any thread: ends the session with `result` (later calls do nothing). On
  // the UI thread the window closes at once; elsewhere the close is posted.
  void End(int result);

  bool Ended() const;

  // UI thread: ends every session that is open or waiting to open, as at exit.
  static void EndAll(int result);
  // Any thread: ends the sessions that `askers` (threads) run.
  static void EndAllAskedBy(const std::vector<std::thread::id>& askers, int result);

 private:
  enum class State { Idle, Opening, Open, Closed };
  explicit ModalSession(UiLoop& loop) : m_loop(loop) {}
  void openOnUiThread();
  void finish(int result, bool runClose);

  UiLoop& m_loop;
  mutable std::mutex m_lock;
  std::condition_variable m_closed;
  State m_state = State::Idle;
  bool m_endRequested = false;
  bool m_closing = false;  // finish is running the close hook
  int m_result = kFailed;
  Hooks m_hooks;
  std::thread::id m_asker;
};

}  // namespace lockvane::mfc
