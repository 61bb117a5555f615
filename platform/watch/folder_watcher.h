#pragma once
// Tells when something in one of a few folders was created, written, renamed
// or removed, the way the system's change notices on a folder do. A thread
// of its own waits for the kernel's notices and calls `changed` on that
// thread (once for a burst), so the caller hands it on to its own loop.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lockvane::watch {

class FolderWatcher {
 public:
  explicit FolderWatcher(std::function<void()> changed);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches the folders (not their sub-folders) and starts the thread. False,
  // with nothing watched, when a folder cannot be watched (missing, no
  // notices left): the caller then keeps looking by itself.
  bool Start(const std::vector<std::string>& folders);
  // Stops the thread; `changed` is not called after it returns. Not from
  // inside `changed`.
  void Stop();
  // False once not started, stopped, or a watched folder went away (its
  // notices end with it): the caller goes back to looking by itself.
  bool Watching() const { return m_thread.joinable() && !m_lost; }

 private:
  void run();

  std::function<void()> m_changed;
  int m_notices = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_lost{false};
  std::thread m_thread;
};

}  // namespace lockvane::watch
