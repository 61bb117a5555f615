#include "mainapp/shell/console_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/system/trace_message.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "platform/machine/machine_folder.h"
#include "platform/sessions/sessions.h"

namespace lockvane::shell {
namespace {

// A client that connects and never writes must not hold a server thread.
constexpr int kReceiveTimeoutMs = 5000;

std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void logReadFailure(int error) { WriteUserLog(nullptr, u"LV3Console: Read message failed. (%d)", error); }

}  // namespace

std::optional<ConsolePipeMessage> ParseConsolePipeMessage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPipeHeaderSize || bytes.size() % 2 != 0 || bytes.size() > kPipeMessageMax) return std::nullopt;
  ConsolePipeMessage message;
  message.header.dwProccessMode = readU32(bytes.data());
  message.header.dwMessage = readU32(bytes.data() + 4);
  if (message.header.dwProccessMode == 9) {
    for (std::size_t i = kPipeHeaderSize; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
      if (unit == 0) break;
      message.path.push_back(unit);
    }
  }
  return message;
}

std::vector<std::uint8_t> BuildPipeMessage(std::uint32_t code, std::uint32_t value, const std::u16string* text) {
  std::vector<std::uint8_t> out;
  putU32(out, code);
  putU32(out, value);
  if (text != nullptr) {
    for (char16_t unit : *text) {
      out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

bool ConsolePeerAllowed(std::uint32_t code, std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid) {
  if (peerUid == 0) return true;
  const bool userCode = code == 9 || code == 12 || code == 16;
  return userCode && consoleUid.has_value() && *consoleUid == peerUid;
}

std::optional<std::uint32_t> ConsoleUserUid() {
  std::string name;
  if (!sessions::ConsoleUserName(&name)) return std::nullopt;
  if (name == "SYSTEM" || name == "root") return 0u;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  return found->pw_uid;
}

std::vector<std::uint8_t> ReadBackupFileBytes(const std::u16string& path) {
  std::vector<std::uint8_t> bytes;
  // Drive paths from the tool name host files through the drive table.
  std::string host;
  if (path.empty() || !core::ToHostPath(path, &host)) return bytes;
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return bytes;
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 512) {
    bytes.resize(512);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != bytes.size()) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

std::string ConsolePipeServer::DefaultPath() {
  return (machine::Subfolder("run") / kConsolePipeName).string();
}

ConsolePipeServer::ConsolePipeServer(std::string socketPath, Deliver deliver)
    : m_path(std::move(socketPath)), m_deliver(std::move(deliver)) {}

ConsolePipeServer::~ConsolePipeServer() { Stop(); }

bool ConsolePipeServer::Start() {
  if (m_listenFd >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (m_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  for (;;) {
    // Non-blocking: both threads wake for one connection, and the one that
    // loses the race must not sit in accept where Stop cannot reach it.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
      ::unlink(m_path.c_str());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::chmod(m_path.c_str(), 0666) == 0 && ::listen(fd, 16) == 0) {
        m_listenFd = fd;
        break;
      }
      ::close(fd);
    }
    WriteUserLog(nullptr, u"LV3Console: Create the message pipe failed. (%d)", errno);
    return false;
  }
  if (::pipe2(m_wakeFd, O_CLOEXEC) != 0) {
    ::close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  m_stopping = false;
  m_running = 2;
  for (auto& thread : m_threads)
    thread = std::thread([this] {
      Serve();
      --m_running;
    });
  return true;
}

void ConsolePipeServer::RequestStop() {
  if (m_listenFd < 0 || m_stopping.exchange(true)) return;
  const char wake = 1;
  [[maybe_unused]] auto written = ::write(m_wakeFd[1], &wake, 1);
}

void ConsolePipeServer::Stop() {
  if (m_listenFd < 0) return;
  RequestStop();
  for (auto& thread : m_threads)
    if (thread.joinable()) thread.join();
  ::close(m_listenFd);
  ::close(m_wakeFd[0]);
  ::close(m_wakeFd[1]);
  m_listenFd = -1;
  m_wakeFd[0] = m_wakeFd[1] = -1;
  ::unlink(m_path.c_str());
}

void ConsolePipeServer::Serve() {
  while (!m_stopping) {
    pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      WriteUserLog(nullptr, u"LV3Console: Wait message failed. (%d)", errno);
      continue;
    }
    if (m_stopping || (waits[1].revents & POLLIN) != 0) break;
    // The other thread may have taken this connection.
    const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        WriteUserLog(nullptr, u"LV3Console: Wait message failed. (%d)", errno);
      continue;
    }
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    const bool havePeer = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0;

    std::uint8_t buffer[kPipeMessageMax];
    ssize_t length = -1;
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, kReceiveTimeoutMs) > 0)
      // MSG_TRUNC gives the message's real length, so a longer one is seen.
      length = ::recv(client, buffer, sizeof buffer, MSG_TRUNC);
    const int error = length < 0 ? errno : 0;
    ::close(client);

    if (length <= 0) {
      logReadFailure(length == 0 ? 0 : error);
      continue;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    auto message = size <= sizeof buffer ? ParseConsolePipeMessage({buffer, size}) : std::nullopt;
    if (!message) {
      logReadFailure(size > sizeof buffer ? 234 /* ERROR_MORE_DATA */ : 13 /* ERROR_INVALID_DATA */);
      continue;
    }
    TraceMessage("In bound message: dwProccessMode = %d, dwMessage = %08x",
                 static_cast<int>(message->header.dwProccessMode), message->header.dwMessage);
    if (!havePeer || !ConsolePeerAllowed(message->header.dwProccessMode, peer.uid, ConsoleUserUid())) {
      WriteUserLog(nullptr, u"LV3Console: Message %d from user %d refused.",
                   static_cast<int>(message->header.dwProccessMode), havePeer ? static_cast<int>(peer.uid) : -1);
      continue;
    }
    message->peerUid = peer.uid;
    if (message->header.dwProccessMode == 9) message->backupFile = ReadBackupFileBytes(message->path);
    if (m_deliver) m_deliver(*message);
  }
}

}  // namespace lockvane::shell
