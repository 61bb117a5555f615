#pragma once
// Locking on a key pull never waits on the window layer. This watch has a
// thread of its own that looks at the drive table's change notices and hands
// the letters that left to `removed` on that thread, whatever the main thread
// is doing: a prompt, a slow desktop, a stuck read. The kernel's notices on
// the notices' folder wake it; it also looks every `periodMs` while that
// folder cannot be watched, and only every `watchedPeriodMs` (a safety net)
// while it is, so that an idle program sleeps.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/types.h"

namespace lockvane::drives {
class DriveWatcher;
}
namespace lockvane::watch {
class FolderWatcher;
}

namespace lockvane::shell {

class KeyPullWatch {
 public:
  // unitMask: bit 0 is A:, as in WM_DEVICECHANGE.
  using Removed = std::function<void(DWORD unitMask)>;
  explicit KeyPullWatch(Removed removed, unsigned periodMs = 250, unsigned watchedPeriodMs = 2000);
  ~KeyPullWatch();
  KeyPullWatch(const KeyPullWatch&) = delete;
  KeyPullWatch& operator=(const KeyPullWatch&) = delete;

  // What leaves after Start is reported.
  void Start();
  // `removed` is not called after it returns.
  void Stop();

 private:
  void run();

  Removed m_removed;
  unsigned m_periodMs;
  unsigned m_watchedPeriodMs;
  std::unique_ptr<drives::DriveWatcher> m_drives;
  std::unique_ptr<watch::FolderWatcher> m_notices;
  DWORD m_gone = 0;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_changed = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace lockvane::shell
