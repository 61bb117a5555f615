#pragma once
// Whether the session has a desktop notification service: a program that
// owns, or a session bus that can start, org.freedesktop.Notifications.
// Without one a notification is lost, so the caller shows it itself. No bus
// is ever started for the question: without the session's bus address
// there is no service.
#include <functional>
#include <memory>

namespace lockvane::notifyarea {

bool NotificationServicePresent();

// Watches the service from the calling thread's GLib main context (the UI
// thread's): `changed` is called there when it comes or goes.
class NotificationServiceWatcher {
 public:
  explicit NotificationServiceWatcher(std::function<void(bool present)> changed);
  ~NotificationServiceWatcher();
  NotificationServiceWatcher(const NotificationServiceWatcher&) = delete;
  NotificationServiceWatcher& operator=(const NotificationServiceWatcher&) = delete;

  bool Present() const { return m_present; }

 private:
  struct Watch;
  std::function<void(bool)> m_changed;
  bool m_present = false;
  std::unique_ptr<Watch> m_watch;
};

}  // namespace lockvane::notifyarea
