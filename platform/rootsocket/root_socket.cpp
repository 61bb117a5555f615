/*
 * Provides local seqpacket sockets between this process and a peer running as root, placed in the
 * run folder under the machine folder. A server builds its path with SocketPath, opens it with
 * Listen or ListenAs, and takes clients with AcceptFromRoot, which waits with an optional stop
 * check and drops peers whose uid is not 0. A client calls Connect, which applies the same root
 * check to the server. Send and Receive each move one whole message. Failures return -1, false or
 * nullopt with errno set.
 */
#include "platform/rootsocket/root_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rootsocket/machine_path.h"

namespace lockvane::rootsocket {

namespace {

// Fails with ENAMETOOLONG when the path would leave no zero byte after it in sun_path; the memset
// supplies that terminator.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

// Unlinking first and opening with O_EXCL and O_NOFOLLOW means an existing file or link at the
// path is never written through; if one reappears in between, the open fails. A short write or a
// failed close returns false.
bool WritePidFile(const std::string& path) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string line = std::to_string(::getpid()) + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && written;
}

std::string SocketPath(const std::string& name) {
  std::string run = MachineFolder() + "/run";
  // chmod also runs on a folder that already existed, setting 0711 whatever the umask or earlier
  // mode was, so others may pass through it but not list it.
  if (mkdir(run.c_str(), 0711) == 0 || errno == EEXIST) chmod(run.c_str(), 0711);
  return run + "/" + name;
}

// Owner-only socket, no extra type flags, backlog of 16.
int Listen(const std::string& path) { return ListenAs(path, 0600, 0, 16); }

int ListenAs(const std::string& path, mode_t mode, int typeFlags, int backlog) {
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | typeFlags, 0);
  if (fd < 0) return -1;
  // Removes a stale socket so the final place is free for bind or rename.
  unlink(path.c_str());
  // The umask is the whole process's, and other threads create files: it is
  // left alone. Others may pass through the run folder, so the socket is
  // bound in a private folder beside its place, narrowed there, and only
  // then moved where a client finds it.
  const auto slash = path.rfind('/');
  std::string staging = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.bind-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place. If it fails, or staging/s is too long for sun_path, the
  // socket is bound at path directly.
  const bool staged = mkdtemp(staging.data()) != nullptr && fillAddress(staging + "/s", addr);
  const std::string bound = staged ? staging + "/s" : path;
  if (!staged) {
    rmdir(staging.c_str());
    fillAddress(path, addr);
  }
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  // The socket is narrowed to mode while still inside the 0700 staging folder, before rename makes
  // it reachable.
  if (rc == 0) rc = chmod(bound.c_str(), mode);
  if (rc == 0 && staged) rc = rename(bound.c_str(), path.c_str());
  // errno is saved before cleanup, because unlink and rmdir can overwrite it. After a successful
  // rename, the unlink finds nothing to remove.
  int saved = errno;
  if (staged) {
    unlink(bound.c_str());
    rmdir(staging.c_str());
  }
  // A failed listen removes the socket already published at path.
  if (rc == 0 && listen(fd, backlog) != 0) {
    rc = -1;
    saved = errno;
    unlink(path.c_str());
  }
  if (rc != 0) {
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int Connect(const std::string& path) {
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  // Refuses a server not owned by uid 0, setting EPERM.
  if (!PeerIsRoot(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool PeerIsRoot(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // SO_PEERCRED gives the peer's credentials; an answer shorter than ucred counts as not root.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == 0;
}

bool Send(int fd, const void* data, std::size_t length) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A seqpacket send
    // is all or nothing, so any other count means failure.
    n = send(fd, data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(length);
}

std::optional<std::vector<std::uint8_t>> Receive(int fd, std::size_t max) {
  std::vector<std::uint8_t> buffer(max + 1);
  ssize_t n;
  do {
    // MSG_TRUNC makes recv report a message's full length even when it was cut, so oversized
    // messages are caught. With max 4, a 10-byte message gives n = 10 and EMSGSIZE, and that
    // message is discarded.
    n = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || static_cast<std::size_t>(n) > max) {
    // Zero means the peer closed, which is reported as ECONNRESET.
    if (n == 0) errno = ECONNRESET;
    if (n > 0) errno = EMSGSIZE;
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

namespace {

// true when fd became readable within timeoutMs.
bool waitReadable(int fd, int timeoutMs, bool (*stop)()) {
  // With a stop callback, the wait runs in slices of at most 200 ms and checks stop before each
  // one; without a callback it is a single poll. With stop and a 500 ms timeout, the polls last
  // 200, 200 and 100 ms, then ETIMEDOUT. An interrupted poll retries without using up time.
  int left = timeoutMs;
  while (true) {
    if (stop != nullptr && stop()) {
      errno = EINTR;
      return false;
    }
    const int slice = stop != nullptr && left > 200 ? 200 : left;
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, slice);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
    if (rc == 0) left -= slice;
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
  }
}

}  // namespace

int AcceptFromRoot(int listener, int timeoutMs, bool (*stop)()) {
  // Waiting first lets the timeout and the stop check bound the accept.
  if (!waitReadable(listener, timeoutMs, stop)) return -1;
  int fd;
  do {
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // An accepted peer that is not running as uid 0 is closed, setting EPERM.
  if (!PeerIsRoot(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

std::optional<std::vector<std::uint8_t>> ReceiveWithin(int fd, std::size_t max, int timeoutMs) {
  // The timeout covers only the wait for readability, not the read itself.
  if (!waitReadable(fd, timeoutMs, nullptr)) return std::nullopt;
  return Receive(fd, max);
}

void Close(int fd) {
  // Negative descriptors are skipped, so a -1 from a failed call can be passed in.
  if (fd >= 0) close(fd);
}

}  // namespace lockvane::rootsocket
