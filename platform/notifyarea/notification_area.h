#pragma once
// The desktop's notification area as the tray icon sees it. Windows tells
// every top-level window, with the registered "TaskbarCreated" message, that
// a notification area came (after the program started, or after it was
// restarted), so icons can be added again. Here the notification area is the
// X system tray: its manager owns the screen's tray selection and announces
// itself with a MANAGER client message on the root window, which the watcher
// turns into the same signal. Nothing is polled.
#include <functional>
#include <memory>

namespace lockvane::notifyarea {

class NotificationAreaWatcher {
 public:
  // UI thread, with the toolkit set up. `appeared` runs on the UI thread,
  // from the toolkit's loop, each time a notification area appears.
  explicit NotificationAreaWatcher(std::function<void()> appeared);
  ~NotificationAreaWatcher();
  NotificationAreaWatcher(const NotificationAreaWatcher&) = delete;
  NotificationAreaWatcher& operator=(const NotificationAreaWatcher&) = delete;

  // False on a display without the X system tray's protocol (nothing will
  // ever be signalled).
  bool Watching() const { return m_state != nullptr; }

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// True when a notification area serves the display now (UI thread).
bool NotificationAreaPresent();

}  // namespace lockvane::notifyarea
