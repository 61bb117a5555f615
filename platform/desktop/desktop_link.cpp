#include "platform/desktop/desktop_link.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>

#include "platform/desktop/wire.h"
#include "platform/rootsocket/root_socket.h"

namespace lockvane::desktop {

namespace {

std::size_t costOf(const std::vector<std::uint8_t>& message) { return message.capacity() + kHeldMessageOverhead; }

}  // namespace

std::string DesktopSocketPath() { return rootsocket::SocketPath(kDesktopSocketName); }
std::string ToolDesktopSocketPath() { return rootsocket::SocketPath(kToolDesktopSocketName); }
std::string ToolUnlockDesktopSocketPath() { return rootsocket::SocketPath(kToolUnlockDesktopSocketName); }

int ConnectToRoot(const std::string& path) { return rootsocket::Connect(path); }

bool SendMessage(int fd, const std::vector<std::uint8_t>& message, bool nonBlocking) {
  if (fd < 0 || message.empty() || message.size() > kMaxMessage) return false;
  ssize_t n;
  do {
    n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0));
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(message.size());
}

std::optional<std::vector<std::uint8_t>> ReceiveMessage(int fd) {
  // The next message's length first, so that each message holds only its
  // own bytes however many wait.
  std::uint8_t probe = 0;
  ssize_t n;
  do {
    n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxMessage) return std::nullopt;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n));
  ssize_t got;
  do {
    got = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got != n) {
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return std::nullopt;
  }
  return buffer;
}

DesktopLink::DesktopLink(std::string path, std::function<uid_t()> allowedUid, Handlers handlers)
    : m_path(std::move(path)), m_allowedUid(std::move(allowedUid)), m_handlers(std::move(handlers)) {}

DesktopLink::~DesktopLink() { Stop(); }

bool DesktopLink::Start() {
  // The desktop runs in another account: it may connect, and is checked once
  // it has. The socket gets that mode in a private folder, never through the
  // process's umask, which other threads' files would share.
  m_listener = rootsocket::ListenAs(m_path, 0666, SOCK_NONBLOCK, 4);
  if (m_listener < 0) return false;
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(m_listener);
    ::unlink(m_path.c_str());
    m_listener = -1;
    errno = error;
    return false;
  }
  m_stop = false;
  m_thread = std::thread([this] { run(); });
  return true;
}

void DesktopLink::Stop() {
  if (!m_thread.joinable()) return;
  m_stop = true;
  const char byte = 0;
  (void)!::write(m_wake[1], &byte, 1);
  m_thread.join();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_peer >= 0) ::close(m_peer);
    m_peer = -1;
    clearBacklogLocked();
    // What was held for later is let go unheard with the link.
    m_heldIn = 0;
  }
  ::close(m_listener);
  ::unlink(m_path.c_str());
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  m_listener = m_wake[0] = m_wake[1] = -1;
}

bool DesktopLink::Send(const std::vector<std::uint8_t>& message) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_peer < 0 || m_dropPending) return false;
  if (message.empty() || message.size() > kMaxMessage) {
    dropLocked();
    return false;
  }
  // The socket's own buffers count: a message it took still waits there
  // until the desktop reads it.
  const std::size_t held = heldLocked();
  if (held + message.size() > kMaxBacklog) {
    dropLocked();
    return false;
  }
  if (m_backlog.empty()) {
    if (SendMessage(m_peer, message, true)) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      dropLocked();
      return false;
    }
  }
  std::vector<std::uint8_t> kept(message);
  if (held + costOf(kept) > kMaxBacklog) {
    OPENSSL_cleanse(kept.data(), kept.size());
    dropLocked();
    return false;
  }
  const bool first = m_backlog.empty();
  m_backlogBytes += costOf(kept);
  m_backlog.push_back(std::move(kept));
  if (first) {
    // The link's thread now waits for room as well.
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
  }
  return true;
}

bool DesktopLink::Hold(std::size_t bytes, std::size_t limit) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_heldIn + bytes > limit || heldLocked() + bytes > kMaxBacklog) return false;
  m_heldIn += bytes;
  return true;
}

void DesktopLink::Release(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_heldIn -= bytes < m_heldIn ? bytes : m_heldIn;
}

std::size_t DesktopLink::HeldBytes() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return heldLocked();
}

std::size_t DesktopLink::heldLocked() const {
  std::size_t held = m_backlogBytes + m_heldIn;
  int unsent = 0;
  // Both ends' buffers: a local socket charges what waits in the desktop's
  // receive queue to root's side until the desktop reads it.
  if (m_peer >= 0 && !m_dropPending && ::ioctl(m_peer, SIOCOUTQ, &unsent) == 0 && unsent > 0)
    held += static_cast<std::size_t>(unsent);
  return held;
}

bool DesktopLink::flushLocked() {
  while (!m_backlog.empty()) {
    std::vector<std::uint8_t>& next = m_backlog.front();
    if (!SendMessage(m_peer, next, true)) return errno == EAGAIN || errno == EWOULDBLOCK;
    m_backlogBytes -= costOf(next);
    // A picture may be a secret's QR code.
    OPENSSL_cleanse(next.data(), next.size());
    m_backlog.pop_front();
  }
  return true;
}

void DesktopLink::clearBacklogLocked() {
  for (auto& message : m_backlog) OPENSSL_cleanse(message.data(), message.size());
  m_backlog.clear();
  m_backlogBytes = 0;
}

bool DesktopLink::Connected() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_peer >= 0 && !m_dropPending;
}

void DesktopLink::Drop() {
  std::lock_guard<std::mutex> lock(m_lock);
  dropLocked();
}

void DesktopLink::dropLocked() {
  if (m_peer < 0 || m_dropPending) return;
  // The link's thread closes it and reports the loss.
  m_dropPending = true;
  clearBacklogLocked();
  ::shutdown(m_peer, SHUT_RDWR);
  const char byte = 0;
  (void)!::write(m_wake[1], &byte, 1);
}

void DesktopLink::run() {
  while (!m_stop) {
    int peer = -1;
    bool behind = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      peer = m_peer;
      behind = !m_backlog.empty();
    }
    const short wanted = static_cast<short>(POLLIN | (behind ? POLLOUT : 0));
    pollfd fds[3] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {peer, wanted, 0}};
    if (::poll(fds, peer >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(m_wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (m_stop) break;
    bool lost = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      lost = m_dropPending;
      if (peer >= 0 && !lost && (fds[2].revents & POLLOUT) != 0 && !flushLocked()) lost = true;
    }
    if (peer >= 0 && !lost && (fds[2].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      auto message = ReceiveMessage(peer);
      if (message) {
        if (m_handlers.message) m_handlers.message(*message);
        OPENSSL_cleanse(message->data(), message->size());
      } else {
        lost = true;
      }
    }
    if (peer >= 0 && lost) {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        ::close(m_peer);
        m_peer = -1;
        m_dropPending = false;
        clearBacklogLocked();
      }
      if (m_handlers.disconnected) m_handlers.disconnected();
      continue;
    }
    if (fds[0].revents != 0) {
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ucred cred{};
      socklen_t size = sizeof cred;
      const uid_t allowed = m_allowedUid ? m_allowedUid() : static_cast<uid_t>(-1);
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != allowed ||
          allowed == static_cast<uid_t>(-1)) {
        ++m_refused;
        ::close(client);
        continue;
      }
      bool replaced = false;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        // A new desktop of the right account takes over from one that hangs.
        if (m_peer >= 0) {
          ::close(m_peer);
          replaced = true;
        }
        // What waited was drawn for the old desktop; the new one is sent
        // everything again once it says hello.
        clearBacklogLocked();
        m_peer = client;
        m_dropPending = false;
      }
      if (replaced && m_handlers.disconnected) m_handlers.disconnected();
      if (m_handlers.connected) m_handlers.connected();
    }
  }
}

}  // namespace lockvane::desktop
