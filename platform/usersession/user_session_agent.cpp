/*
 * Carries one request at a time from root to an agent running as the console user, over a Unix
 * seqpacket socket in a per-user folder. Root runs PrepareAgentFolder so that RunAgent's ownership
 * checks pass, then ConnectAgent checks the folder and the listener's uid before SendToAgent
 * writes. RunAgent accepts only root's connections and reads one message from each. It parses the
 * message into an open or make-folder request, carries it out, and answers one byte. Openers that
 * outlive their wait go into a list that the serve loop reaps.
 */
#include "platform/usersession/user_session_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/machine/machine_folder.h"
#include "platform/text/utf16.h"

extern char** environ;

namespace lockvane::usersession {
namespace {

// The largest message either side takes; the agent receives into one byte more, so an oversized
// datagram shows up as longer than this and is refused.
constexpr std::size_t kMessageMax = 1024;

// Openers that outlived their wait, reaped once they end.
std::mutex g_lateLock;
// Filled by the open action and emptied by RunAgent's loop, which may run on different threads,
// hence the mutex.
std::vector<pid_t> g_lateOpeners;

void reapLateOpeners() {
  std::lock_guard<std::mutex> guard(g_lateLock);
  // waitpid gives the pid for an ended child and -1 for one that is no longer a child; both drop
  // it, while 0 (still running) keeps it.
  std::erase_if(g_lateOpeners, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

bool fillAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path exactly as long as the array is refused
  // rather than cut short.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Little-endian: bytes 0E 00 00 00 give 14.
std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string AgentFolder(std::uint32_t uid) {
  // For uid 1000 this gives "<machine folder>/run/usersession-1000".
  return (machine::FolderPath() / "run" / ("usersession-" + std::to_string(uid))).string();
}

std::string AgentSocketPath(std::uint32_t uid) { return AgentFolder(uid) + "/" + kUserModePipeName; }

bool PrepareAgentFolder(std::uint32_t uid, std::uint32_t gid) {
  machine::Subfolder("run");  // made when missing
  const std::string folder = AgentFolder(uid);
  struct stat info{};
  // lstat does not follow a symlink, so a link, file or socket under the name is removed rather
  // than reused.
  if (::lstat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(folder.c_str()) != 0) return false;
  // EEXIST is accepted, and the existing folder's owner and mode are reset below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // EEXIST alone does not say what stands there, so the name is checked again.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // The owner and the 0700 mode set here are exactly what ConnectAgent and RunAgent require.
  return ::lchown(folder.c_str(), uid, gid) == 0 && ::chmod(folder.c_str(), 0700) == 0;
}

int ConnectAgent(std::uint32_t uid) {
  struct stat folder{};
  const std::string folderPath = AgentFolder(uid);
  if (::lstat(folderPath.c_str(), &folder) != 0) return -1;
  // Any permission bit for group or others is refused.
  if (!S_ISDIR(folder.st_mode) || folder.st_uid != uid || (folder.st_mode & 077) != 0) {
    errno = EPERM;
    return -1;
  }
  sockaddr_un address{};
  if (!fillAddress(AgentSocketPath(uid), &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Seqpacket keeps message boundaries, so one send arrives as the one record the agent reads.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // An agent that takes no connection (stopped, or its queue full) must not
  // hold the main program: connect and send give up.
  const timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  // close may change errno, so connect's error is saved and restored.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the uid of the process that listens; a listener of another user is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != uid) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool SendToAgent(int fd, const std::vector<std::uint8_t>& message) {
  if (message.size() > kMessageMax) {
    errno = EMSGSIZE;
    return false;
  }
  // MSG_NOSIGNAL turns a closed agent into EPIPE instead of SIGPIPE; a short send counts as
  // failure.
  const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(message.size());
}

void CloseAgent(int fd) {
  if (fd >= 0) ::close(fd);
}

AgentActions DefaultAgentActions() {
  AgentActions actions;
  actions.open = [](const std::string& target) {
    // posix_spawnp takes writable strings, so the name and argument are copied.
    char program[] = "xdg-open";
    std::string argument = target;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // An opener that does not come back must not keep the agent from the
    // next message: after a while it counts as started, and is reaped later.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      // Only a normal exit with status 0 counts as opened.
      if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (done < 0 && errno != EINTR) return false;
      ::usleep(50000);
    }
    std::lock_guard<std::mutex> guard(g_lateLock);
    // Left running; reapLateOpeners in RunAgent's loop collects it once it ends.
    g_lateOpeners.push_back(child);
    return true;
  };
  return actions;
}

namespace {

bool handleMessage(const std::vector<std::uint8_t>& message, const AgentActions& actions) {
  const auto request = ParseAgentRequest(message);
  if (!request) return false;
  std::error_code error;
  if (request->kind == AgentRequest::kOpen) {
    // A path this user cannot look at is refused.
    const bool web = request->target.rfind("http://", 0) == 0 || request->target.rfind("https://", 0) == 0;
    // The check runs with the agent's rights, so an error from exists refuses the request just as
    // absence does.
    if (!web && (!std::filesystem::exists(request->target, error) || error)) return false;
    return actions.open && actions.open(request->target);
  }
  // A folder that already exists gives no error, so the request still succeeds.
  std::filesystem::create_directories(std::filesystem::path(request->target) / request->box, error);
  return !error;
}

}  // namespace

std::optional<AgentRequest> ParseAgentRequest(const std::vector<std::uint8_t>& message) {
  // The text starts at byte 8 and is made of 16-bit units, so shorter or odd-sized messages are
  // refused.
  if (message.size() < 8 || message.size() % 2 != 0 || message.size() > kMessageMax) return std::nullopt;
  const std::uint32_t code = readU32(message.data());
  std::u16string text;
  for (std::size_t i = 8; i + 1 < message.size(); i += 2) {
    // Little-endian UTF-16, ended by the first zero unit: bytes 2F 00 give '/'.
    const char16_t unit = static_cast<char16_t>(message[i] | message[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  const std::string target = text::Utf16ToUtf8(text);
  if (code == 14) {
    // A page or an absolute path; never something xdg-open would read as an
    // option.
    const bool web = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
    // A leading '/' means no target can begin with '-'.
    if (!web && (target.empty() || target[0] != '/')) return std::nullopt;
    return AgentRequest{AgentRequest::kOpen, target, {}};
  }
  if (code == 15) {
    // The split is at the first '|': "/home/u/Sync|Box" gives folder "/home/u/Sync" and box "Box",
    // while "/a|b/c" is refused for the '/' in its box.
    const auto bar = target.find('|');
    if (bar == std::string::npos) return std::nullopt;
    std::string folder = target.substr(0, bar);
    std::string box = target.substr(bar + 1);
    if (folder.empty() || folder[0] != '/' || box.empty() || box.find('/') != std::string::npos || box == "." ||
        box == "..")
      return std::nullopt;
    return AgentRequest{AgentRequest::kMakeBoxFolder, std::move(folder), std::move(box)};
  }
  return std::nullopt;
}

bool HandleAgentMessage(const std::vector<std::uint8_t>& message, const AgentActions& actions) {
  try {
    return handleMessage(message, actions);
  } catch (...) {
    // Out of memory or an opener that throws: refused, and the agent serves on.
    return false;
  }
}

bool RunAgent(const AgentActions& actions, const std::function<bool()>& stop) {
  const std::uint32_t uid = ::getuid();
  // Root made the folder for this user: one of someone else, or one others
  // may enter, is never served in.
  const std::string folder = AgentFolder(uid);
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
      (info.st_mode & 077) != 0)
    return false;
  sockaddr_un address{};
  const std::string path = AgentSocketPath(uid);
  if (!fillAddress(path, &address)) return false;
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  ::unlink(path.c_str());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
    ::close(listener);
    return false;
  }
  while (!stop || !stop()) {
    reapLateOpeners();
    pollfd wait{listener, POLLIN, 0};
    // The 200 ms limit lets stop and the reaping run even when no one connects.
    if (::poll(&wait, 1, 200) <= 0) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Connections from anyone but uid 0 are closed without being read or answered.
    const bool fromRoot = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == 0;
    std::vector<std::uint8_t> message(kMessageMax + 1);
    pollfd readable{client, POLLIN, 0};
    ssize_t n = -1;
    // MSG_TRUNC makes recv report the datagram's full length, so an oversized one is caught below.
    if (fromRoot && ::poll(&readable, 1, 2000) > 0)
      n = ::recv(client, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    bool done = false;
    // An empty, failed or oversized read leaves done false and answers 0.
    if (n > 0 && static_cast<std::size_t>(n) <= kMessageMax) {
      message.resize(static_cast<std::size_t>(n));
      done = HandleAgentMessage(message, actions);
    }
    // The answer; a client that did not wait for it loses nothing.
    if (fromRoot) {
      const std::uint8_t answer = done ? 1 : 0;
      // MSG_DONTWAIT means a client that is not reading cannot stall the loop.
      [[maybe_unused]] const auto sent = ::send(client, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(client);
  }
  ::close(listener);
  ::unlink(path.c_str());
  // Reached only once stop returns true; the socket file is removed first.
  return true;
}

}  // namespace lockvane::usersession
