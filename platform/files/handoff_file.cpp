/*
 * Create writes the bytes into a new private temporary folder. WatchReads puts an inotify watch on
 * that file. WaitUntilRead then blocks until a read-only close shows up or the time runs out.
 * Remove undoes all three; Create, a failed Create and the destructor each call it, so one object
 * holds at most one file.
 */
#include "platform/files/handoff_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lockvane::files {

HandoffFile::~HandoffFile() { Remove(); }

bool HandoffFile::Create(const std::filesystem::path& parent, const std::string& name,
                         std::span<const std::uint8_t> bytes) {
  // Any earlier file goes first, so a reused object never leaves two behind.
  Remove();
  if (name.empty() || name.find('/') != std::string::npos) return false;
  std::string folder = (parent / ".handoff-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return false;  // made 0700
  m_folder = folder;
  m_path = folder + "/" + name;
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // fchmod sets exactly 0600 whatever the umask did at open; a write returning 0 ends the loop as
  // a failure.
  bool written = fd >= 0 && ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written) Remove();
  return written;
}

bool HandoffFile::WatchReads() {
  if (m_path.empty()) return false;
  // The descriptor is made once and reused, and is non-blocking so WaitUntilRead can drain it
  // without stalling.
  if (m_watch < 0) m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return m_watch >= 0 && ::inotify_add_watch(m_watch, m_path.c_str(), IN_CLOSE_NOWRITE) >= 0;
}

bool HandoffFile::WaitUntilRead(int timeoutMs) {
  if (m_watch < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    alignas(inotify_event) char buffer[4096];
    // With nothing queued, read returns -1 and no event is walked; records lie
    // sizeof(inotify_event) plus their name length apart.
    const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_CLOSE_NOWRITE) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    // A timeoutMs of 0 or less still gets one read attempt before the false.
    if (left <= 0) return false;
    pollfd p{m_watch, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

void HandoffFile::Remove() {
  if (m_watch >= 0) ::close(m_watch);
  m_watch = -1;
  // File before folder, since rmdir only takes an empty folder.
  if (!m_path.empty()) ::unlink(m_path.c_str());
  if (!m_folder.empty()) ::rmdir(m_folder.c_str());
  m_path.clear();
  m_folder.clear();
}

}  // namespace lockvane::files
