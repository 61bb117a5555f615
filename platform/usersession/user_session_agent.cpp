#include "platform/usersession/user_session_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/machine/machine_folder.h"
#include "platform/text/utf16.h"

extern char** environ;

namespace lockvane::usersession {
namespace {

constexpr std::size_t kMessageMax = 1024;

std::uint64_t machineTag() {
  const std::string folder = machine::FolderPath().string();
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : folder) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool fillAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string AgentFolder(std::uint32_t uid) {
  const char* base = std::getenv("LOCKVANE_AGENT_DIR");
  char name[96];
  std::snprintf(name, sizeof name, "lockvane-agent-%u-%016llx", uid, static_cast<unsigned long long>(machineTag()));
  return (std::filesystem::path(base != nullptr && *base != 0 ? base : "/tmp") / name).string();
}

std::string AgentSocketPath(std::uint32_t uid) { return AgentFolder(uid) + "/" + kUserModePipeName; }

int ConnectAgent(std::uint32_t uid) {
  struct stat folder{};
  const std::string folderPath = AgentFolder(uid);
  if (::lstat(folderPath.c_str(), &folder) != 0) return -1;
  if (!S_ISDIR(folder.st_mode) || folder.st_uid != uid || (folder.st_mode & 077) != 0) {
    errno = EPERM;
    return -1;
  }
  sockaddr_un address{};
  if (!fillAddress(AgentSocketPath(uid), &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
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
  const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(message.size());
}

void CloseAgent(int fd) {
  if (fd >= 0) ::close(fd);
}

AgentActions DefaultAgentActions() {
  AgentActions actions;
  actions.open = [](const std::string& target) {
    char program[] = "xdg-open";
    std::string argument = target;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  return actions;
}

bool HandleAgentMessage(const std::vector<std::uint8_t>& message, const AgentActions& actions) {
  if (message.size() < 8 || message.size() % 2 != 0 || message.size() > kMessageMax) return false;
  const std::uint32_t code = readU32(message.data());
  std::u16string text;
  for (std::size_t i = 8; i + 1 < message.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(message[i] | message[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  const std::string target = text::Utf16ToUtf8(text);
  if (code == 14) {
    // A page or an existing absolute path; never something xdg-open would
    // read as an option.
    const bool web = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
    const bool path = !target.empty() && target[0] == '/' && std::filesystem::exists(target);
    if ((!web && !path) || !actions.open) return false;
    return actions.open(target);
  }
  if (code == 15) {
    const auto bar = target.find('|');
    if (bar == std::string::npos) return false;
    const std::string folder = target.substr(0, bar);
    const std::string box = target.substr(bar + 1);
    if (folder.empty() || folder[0] != '/' || box.empty() || box.find('/') != std::string::npos || box == "." ||
        box == "..")
      return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder) / box, error);
    return !error;
  }
  return false;
}

bool RunAgent(const AgentActions& actions, const std::function<bool()>& stop) {
  const std::uint32_t uid = ::getuid();
  const std::string folder = AgentFolder(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) return false;
  ::chmod(folder.c_str(), 0700);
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
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 200) <= 0) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool fromRoot = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == 0;
    std::vector<std::uint8_t> message(kMessageMax + 1);
    pollfd readable{client, POLLIN, 0};
    ssize_t n = -1;
    if (fromRoot && ::poll(&readable, 1, 2000) > 0) n = ::recv(client, message.data(), message.size(), MSG_TRUNC);
    ::close(client);
    if (n <= 0 || static_cast<std::size_t>(n) > kMessageMax) continue;
    message.resize(static_cast<std::size_t>(n));
    HandleAgentMessage(message, actions);
  }
  ::close(listener);
  ::unlink(path.c_str());
  return true;
}

}  // namespace lockvane::usersession
