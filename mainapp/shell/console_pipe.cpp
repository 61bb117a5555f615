/*
 * Carries one framed message per connection over a local SOCK_SEQPACKET socket from root or the
 * console user to a delivery callback. Start creates a wake pipe, tries to bind the socket and
 * launches one server thread and two delivery threads. Serve polls the listening socket and every
 * open client, and Accept checks each peer's credentials before anything is read. Receive parses
 * the message, checks the code against the peer, and Queue stores it in a deque shared under
 * m_queueLock. DeliverQueued takes messages from that deque, reads a code-9 backup file with the
 * peer's rights and hands the message on; RequestStop and Stop end all threads through m_stopping
 * and the wake pipe.
 */
#include "mainapp/shell/console_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/system/trace_message.h"
#include "core/system/user_log.h"
#include "core/system/volume_services.h"
#include "platform/asuser/as_user.h"
#include "platform/machine/machine_folder.h"
#include "platform/sessions/sessions.h"

namespace lockvane::shell {
namespace {

// Little-endian: the bytes 0x10 0x00 0x00 0x00 give 16. The caller must provide at least four
// readable bytes.
std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends the low byte first, so 0x01020304 becomes 04 03 02 01, the order readU32 reads back.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void logReadFailure(int error) { WriteUserLogLimited(nullptr, u"LV3Console: Read message failed. (%d)", error); }

}  // namespace

// The size check runs before any read, so both header fields lie in bounds. Only code 9 gets a
// path: from byte 8, each pair of bytes is one little-endian UTF-16 unit, up to the first zero
// unit or the end of the message. For example, 12 bytes {09 00 00 00, 00 00 00 00, 41 00 00 00}
// give the path "A". The even-length rule keeps every unit whole.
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

// Code 9 with value 0 and text "AB" gives 8 + 2*2 + 2 = 14 bytes. The text ends with a zero unit,
// which is where ParseConsolePipeMessage stops. Without text, only the 8-byte header is sent.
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

// Root (uid 0) may always send. Anyone else may send only while a console user exists and has the
// same uid.
bool ConsolePeerMaySend(std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid) {
  return peerUid == 0 || (consoleUid.has_value() && *consoleUid == peerUid);
}

// For example, console uid 1000 and peer 1000: code 12 is allowed, code 10 is refused. With nobody
// at the console, only root gets through.
bool ConsolePeerAllowed(std::uint32_t code, std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid) {
  if (peerUid == 0) return true;
  const bool userCode = code == 9 || code == 12 || code == 16;
  return userCode && consoleUid.has_value() && *consoleUid == peerUid;
}

namespace {

// Uses the steady clock, so client deadlines do not move when the wall clock is changed.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

namespace {

// A backup file is exactly 512 bytes.
constexpr std::size_t kBackupFileSize = 512;

// The size must be exactly kBackupFileSize. A short or failed read, or a path that cannot be
// turned into a host path, yields an empty vector, and the caller treats that as unreadable.
std::vector<std::uint8_t> readBackupFileAs(const std::u16string& path, const asuser::Account& account, int timeoutMs) {
  // The drive table is root's: the path is resolved first, only the open
  // and the read run with the account's rights.
  std::string host;
  if (path.empty() || !core::ToHostPath(path, &host)) return {};
  std::vector<std::uint8_t> bytes;
  if (asuser::ReadFile(account, host, kBackupFileSize, &bytes, timeoutMs) != asuser::Result::kOk ||
      bytes.size() != kBackupFileSize)
    return {};
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadBackupFileBytes(const std::u16string& path) {
  // Reads with the program's own account rather than a peer's.
  return readBackupFileAs(path, asuser::ProgramAccount(), asuser::kDefaultTimeoutMs);
}

std::vector<std::uint8_t> ReadBackupFileBytesAs(const std::u16string& path, std::uint32_t uid, std::uint32_t gid,
                                                const std::vector<gid_t>& groups, int timeoutMs) {
  // Builds an account from the peer's credentials, so the read gets only that user's rights.
  asuser::Account account;
  account.uid = uid;
  account.gid = gid;
  account.groups = groups;
  return readBackupFileAs(path, account, timeoutMs);
}

std::string ConsolePipeServer::DefaultPath() {
  // The socket file lives in the machine's "run" folder under kConsolePipeName.
  return (machine::Subfolder("run") / kConsolePipeName).string();
}

// peer holds the SO_PEERCRED credentials taken at accept. groups is filled only for non-root
// peers. deadline is in nowMs time, after which a client that has sent nothing is closed.
struct ConsolePipeServer::Client {
  int fd = -1;
  ucred peer{};
  std::vector<gid_t> groups;
  std::uint64_t deadline = 0;
};

// Opens nothing: the socket, the pipe and the threads come only with Start.
ConsolePipeServer::ConsolePipeServer(std::string socketPath, Deliver deliver, unsigned retryMs)
    : m_path(std::move(socketPath)), m_deliver(std::move(deliver)), m_retryMs(retryMs) {}

ConsolePipeServer::~ConsolePipeServer() { Stop(); }

// The path and its terminating NUL must fit in sun_path, or the error stays ENAMETOOLONG. unlink
// removes a socket file left from an earlier run, so bind does not fail on an existing name. The
// listen backlog is kMaxClients, and new peers wait there while Serve is full.
bool ConsolePipeServer::TryListen() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int error = ENAMETOOLONG;
  if (m_path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
      ::unlink(m_path.c_str());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::chmod(m_path.c_str(), 0666) == 0 && ::listen(fd, static_cast<int>(kMaxClients)) == 0) {
        m_listenFd = fd;
        m_listening = true;
        return true;
      }
      error = errno;
      ::close(fd);
    } else {
      error = errno;
    }
  }
  // Every failure path ends here with the errno of the step that failed.
  WriteUserLogLimited(nullptr, u"LV3Console: Create the message pipe failed. (%d)", error);
  TraceMessage("LV3Console: Create the message pipe failed. (%d)", error);
  return false;
}

// A second Start while the threads run changes nothing and reports the current listening state.
// The threads start even when TryListen failed, because Serve keeps retrying. m_running counts the
// server and both deliverers, and each one decrements it as it ends.
bool ConsolePipeServer::Start() {
  if (m_server.joinable()) return m_listening;
  if (::pipe2(m_wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) {
    WriteUserLogLimited(nullptr, u"LV3Console: Create the message pipe failed. (%d)", errno);
    return false;
  }
  const bool listening = TryListen();
  m_stopping = false;
  m_running = 3;
  m_server = std::thread([this] {
    Serve();
    // The deliverers end once the server has queued its last message.
    {
      std::lock_guard<std::mutex> guard(m_queueLock);
      m_queued.notify_all();
    }
    --m_running;
  });
  for (auto& thread : m_deliverers)
    thread = std::thread([this] {
      DeliverQueued();
      --m_running;
    });
  return listening;
}

// exchange makes sure only the first call writes the wake byte. The notify happens under the queue
// lock so that a deliverer between its predicate check and its wait cannot miss it.
void ConsolePipeServer::RequestStop() {
  if (!m_server.joinable() || m_stopping.exchange(true)) return;
  const char wake = 1;
  [[maybe_unused]] auto written = ::write(m_wakeFd[1], &wake, 1);
  std::lock_guard<std::mutex> guard(m_queueLock);
  m_queued.notify_all();
}

// The threads are joined before any descriptor is closed, so none of them polls or reads a closed
// or reused descriptor. The socket file is removed only if the socket was actually created.
// Messages still queued are discarded.
void ConsolePipeServer::Stop() {
  if (!m_server.joinable()) return;
  RequestStop();
  m_server.join();
  for (auto& thread : m_deliverers)
    if (thread.joinable()) thread.join();
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
  }
  ::close(m_wakeFd[0]);
  ::close(m_wakeFd[1]);
  m_listenFd = -1;
  m_listening = false;
  m_wakeFd[0] = m_wakeFd[1] = -1;
  std::lock_guard<std::mutex> guard(m_queueLock);
  m_queue.clear();
}

// Polls the wake pipe plus m_retryMs, so a stop does not wait out the full pause.
void ConsolePipeServer::Serve() {
  // The socket could not be made: try again every few seconds, for ever.
  while (m_listenFd < 0 && !m_stopping) {
    pollfd wake{m_wakeFd[0], POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(m_retryMs));
    if (m_stopping) return;
    TryListen();
  }
  std::vector<Client> clients;
  while (!m_stopping) {
    std::vector<pollfd> waits;
    // Slot 0 is the wake pipe and slot 1 the listening socket, so client i sits at slot i + 2.
    waits.push_back({m_wakeFd[0], POLLIN, 0});
    // Full: new connections wait in the backlog until a slot frees.
    waits.push_back({clients.size() < kMaxClients ? m_listenFd : -1, POLLIN, 0});
    std::uint64_t next = UINT64_MAX;
    for (const auto& client : clients) {
      waits.push_back({client.fd, POLLIN, 0});
      next = std::min(next, client.deadline);
    }
    const std::uint64_t now = nowMs();
    // The wait ends at the nearest deadline. For example, at now = 1000 with a deadline of 2500
    // the timeout is 1500; a deadline already past gives 0, and no clients means an endless wait.
    const int timeout = next == UINT64_MAX ? -1 : static_cast<int>(next > now ? next - now : 0);
    if (::poll(waits.data(), waits.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      WriteUserLogLimited(nullptr, u"LV3Console: Wait message failed. (%d)", errno);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (m_stopping || (waits[0].revents & POLLIN) != 0) break;
    // Messages first, then the silent clients' time-outs, then new peers.
    const std::uint64_t after = nowMs();
    std::vector<Client> waiting;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const Client& client = clients[i];
      // Any event, including a hang-up, goes to Receive, which closes the client either way. Only
      // clients still waiting are kept for the next round.
      if (waits[i + 2].revents != 0) {
        Receive(client);
      } else if (after >= client.deadline) {
        ::close(client.fd);
        logReadFailure(121 /* ERROR_SEM_TIMEOUT */);
      } else {
        waiting.push_back(client);
      }
    }
    clients.swap(waiting);
    // A poll slot whose fd is -1 is ignored, so while full the listening socket reports nothing
    // here.
    if ((waits[1].revents & POLLIN) != 0) Accept(clients);
  }
  for (const auto& client : clients) ::close(client.fd);
}

// Accepts until the backlog is empty or the table is full. The console uid is looked up once for
// the whole batch.
void ConsolePipeServer::Accept(std::vector<Client>& clients) {
  const auto consoleUid = ConsoleUserUid();
  while (clients.size() < kMaxClients) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        WriteUserLogLimited(nullptr, u"LV3Console: Wait message failed. (%d)", errno);
      return;
    }
    Client client;
    client.fd = fd;
    socklen_t size = sizeof client.peer;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &client.peer, &size) == 0;
    // Nobody else may send anything: dropped unread.
    if (!known || !ConsolePeerMaySend(client.peer.uid, consoleUid)) {
      ::close(fd);
      WriteUserLogLimited(nullptr, u"LV3Console: Connection from user %d refused.",
                          known ? static_cast<int>(client.peer.uid) : -1);
      continue;
    }
    // Counts only connections already kept, so the new one makes the 17th when 16 from the same
    // uid are open.
    const auto mine = std::count_if(clients.begin(), clients.end(),
                                    [&](const Client& other) { return other.peer.uid == client.peer.uid; });
    if (static_cast<std::size_t>(mine) >= kMaxClientsPerUser) {
      ::close(fd);
      WriteUserLogLimited(nullptr, u"LV3Console: Too many connections from user %d.",
                          static_cast<int>(client.peer.uid));
      continue;
    }
    if (client.peer.uid != 0) {
      gid_t groups[256];
      socklen_t groupsSize = sizeof groups;
      // groupsSize comes back in bytes and is converted to a count of gid_t entries.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &groupsSize) == 0)
        client.groups.assign(groups, groups + groupsSize / sizeof(gid_t));
    }
    client.deadline = nowMs() + kReceiveTimeoutMs;
    clients.push_back(std::move(client));
  }
}

// The client's descriptor is always closed by Closer when this returns, whether or not the
// one-byte answer was sent.
void ConsolePipeServer::Receive(const Client& client) {
  std::uint8_t buffer[kPipeMessageMax];
  // MSG_TRUNC gives the message's real length, so a longer one is seen.
  const ssize_t length = ::recv(client.fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
  const int error = length < 0 ? errno : 0;
  // Closed unanswered on every path but a message taken.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{client.fd};
  // A length of 0 means the peer closed without sending, and it is logged with error 0.
  if (length <= 0) {
    logReadFailure(length == 0 ? 0 : error);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  // With MSG_TRUNC a 2000-byte message reports 2000, so any size above the buffer is rejected
  // rather than parsed cut off.
  auto message = size <= sizeof buffer ? ParseConsolePipeMessage({buffer, size}) : std::nullopt;
  if (!message) {
    logReadFailure(size > sizeof buffer ? 234 /* ERROR_MORE_DATA */ : 13 /* ERROR_INVALID_DATA */);
    return;
  }
  TraceMessage("In bound message: dwProccessMode = %d, dwMessage = %08x",
               static_cast<int>(message->header.dwProccessMode), message->header.dwMessage);
  // The console uid is looked up again here, because the console user may have changed since the
  // accept.
  if (!ConsolePeerAllowed(message->header.dwProccessMode, client.peer.uid, ConsoleUserUid())) {
    WriteUserLogLimited(nullptr, u"LV3Console: Message %d from user %d refused.",
                        static_cast<int>(message->header.dwProccessMode), static_cast<int>(client.peer.uid));
    return;
  }
  message->peerUid = client.peer.uid;
  message->peerGid = client.peer.gid;
  message->peerGroups = client.groups;
  // A code that Queue drops gets no answer byte, so the peer sees only the close.
  if (!Queue(std::move(*message))) return;
  // The sender may have gone already: nothing waits on the answer.
  const std::uint8_t taken = kConsolePipeTaken;
  [[maybe_unused]] auto sent = ::send(client.fd, &taken, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool ConsolePipeServer::Queue(ConsolePipeMessage message) {
  // A code that means nothing is not kept for the main thread: what waits
  // for it stays a message per code however many connections come.
  const std::uint32_t code = message.header.dwProccessMode;
  // Keeps codes 0 through 12 and 16.
  if ((code >= 13 && code <= 15) || code > 16) return false;
  std::lock_guard<std::mutex> guard(m_queueLock);
  // One waiting message per code: a newer one takes the older one's place.
  for (auto& waiting : m_queue)
    if (waiting.header.dwProccessMode == message.header.dwProccessMode) {
      // Replacing a waiting entry needs no notify: pushing that entry already woke a deliverer.
      waiting = std::move(message);
      return true;
    }
  m_queue.push_back(std::move(message));
  m_queued.notify_one();
  return true;
}

// Each deliverer handles one message at a time outside the lock, so two messages can be handled at
// once.
void ConsolePipeServer::DeliverQueued() {
  for (;;) {
    ConsolePipeMessage message;
    {
      std::unique_lock<std::mutex> guard(m_queueLock);
      m_queued.wait(guard, [this] { return m_stopping.load() || !m_queue.empty(); });
      // On stop it returns even if messages remain; Stop clears them.
      if (m_stopping) return;
      message = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // The possibly slow file read runs here on the delivery thread, not in the server's poll loop.
    if (message.header.dwProccessMode == 9)
      message.backupFile = ReadBackupFileBytesAs(message.path, message.peerUid, message.peerGid, message.peerGroups);
    if (m_deliver) m_deliver(message);
  }
}

// The names "SYSTEM" and "root" map to uid 0 without a lookup. For any other name, the uid comes
// from getpwnam_r, and an unknown user or a lookup error gives nullopt.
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

}  // namespace lockvane::shell
