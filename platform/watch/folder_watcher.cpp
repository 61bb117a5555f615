/*
 * Watches folders through one inotify descriptor and a background thread that polls it together
 * with the read end of a wake pipe. Start opens both descriptors before launching the thread; Stop
 * writes one byte to the pipe, joins the thread and only then closes everything, so the thread
 * never polls a closed descriptor. Each wake-up drains every queued event and calls the callback
 * once, and a removed or moved folder sets m_lost.
 */
#include "platform/watch/folder_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace lockvane::watch {

namespace {

// Start adds IN_ONLYDIR, so a path naming a plain file fails to be watched.
constexpr std::uint32_t kKinds =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

FolderWatcher::FolderWatcher(std::function<void()> changed) : m_changed(std::move(changed)) {}

FolderWatcher::~FolderWatcher() { Stop(); }

bool FolderWatcher::Start(const std::vector<std::string>& folders) {
  // Already running: returns the current state and adds none of the new folders.
  if (m_thread.joinable()) return !m_lost;
  m_lost = false;
  m_notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_notices < 0) return false;
  for (const std::string& folder : folders) {
    // Only the inotify descriptor is closed on failure; the watches added so far end with it.
    if (::inotify_add_watch(m_notices, folder.c_str(), kKinds | IN_ONLYDIR) < 0) {
      closeFd(m_notices);
      return false;
    }
  }
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    closeFd(m_notices);
    return false;
  }
  m_thread = std::thread([this] { run(); });
  return true;
}

void FolderWatcher::Stop() {
  if (m_thread.joinable()) {
    const char byte = 0;
    // Retries when a signal interrupts the write; the thread sees the byte and returns.
    while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  closeFd(m_wake[0]);
  closeFd(m_wake[1]);
  closeFd(m_notices);
}

void FolderWatcher::run() {
  // Aligned so the buffer can be read as inotify_event records; read returns whole records only.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{m_notices, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake byte ends the thread before any further events are read.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    // Everything queued is read; one call reports the lot. An overflow
    // (IN_Q_OVERFLOW) is a change too: the caller looks at everything.
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(m_notices, buffer, sizeof buffer);
      if (n > 0) {
        any = true;
        // Each record is the fixed header followed by len bytes of name, so a record with len 16
        // advances the header size plus 16.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          // The folder itself was removed or moved away: nothing more comes.
          if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) m_lost = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        // Keeps reading until the nonblocking descriptor has nothing left, which ends in the break
        // below.
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (any && m_changed) m_changed();
  }
}

}  // namespace lockvane::watch
