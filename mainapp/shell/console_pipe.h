#pragma once
// The console pipe "Lockvane4ConsolePipe": a root-owned SOCK_SEQPACKET socket
// in the machine's "run" folder, one message per connection. Peers are
// checked with SO_PEERCRED as soon as they are accepted: anyone but root and
// the console user is dropped before a byte is read. One thread accepts and
// reads every connection without waiting on any of them (a silent client
// times out on its own); two threads hand the messages to the main thread
// whole (the code-9 path and file travel inside it, never through a shared
// global), each waiting until its message was handled. At most one message
// per code waits for them. A message taken for the main thread is answered
// with one byte (kConsolePipeTaken); a peer refused, or a message dropped,
// sees the connection close unanswered, so a sender can tell it apart.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr const char* kConsolePipeName = "Lockvane4ConsolePipe";
constexpr std::size_t kPipeMessageMax = 1024;
// The server's answer to a message it took.
constexpr std::uint8_t kConsolePipeTaken = 1;

// {u32 dwProccessMode, u32 dwMessage}, little-endian.
struct PipeMessageHeader {
  std::uint32_t dwProccessMode = 0;
  std::uint32_t dwMessage = 0;
};
constexpr std::size_t kPipeHeaderSize = 8;

struct ConsolePipeMessage {
  PipeMessageHeader header;
  std::u16string path;  // code 9: up to its first NUL, never beyond the message
  // Code 9: the backup file's 512 bytes, read by the server thread (no links
  // followed, a regular file of exactly 512 bytes); empty when unreadable.
  std::vector<std::uint8_t> backupFile;
  std::uint32_t peerUid = 0;
  // The peer's group and supplementary groups: code 9's file is opened with
  // the peer's rights, never root's.
  std::uint32_t peerGid = 0;
  std::vector<gid_t> peerGroups;
};

// Reads one received message; nullopt when it is shorter than the header,
// of odd length or longer than 1024 bytes.
std::optional<ConsolePipeMessage> ParseConsolePipeMessage(std::span<const std::uint8_t> bytes);
// The bytes of a message (the tool's side and tests).
std::vector<std::uint8_t> BuildPipeMessage(std::uint32_t code, std::uint32_t value, const std::u16string* text);

// Who may send what: 9, 12 and 16 root or the console user; every other code
// (10 lock and remove, 11 exit, and the launcher's and workers' codes) only
// root. uid of the peer, the console user's uid (nullopt: nobody).
bool ConsolePeerAllowed(std::uint32_t code, std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid);
// Whether a peer may send anything at all (root or the console user); the
// others are dropped before their message is read.
bool ConsolePeerMaySend(std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid);

class ConsolePipeServer {
 public:
  // `deliver` runs on a delivery thread for each accepted message and
  // returns once the main thread has handled it.
  using Deliver = std::function<void(const ConsolePipeMessage&)>;
  // `retryMs`: the pause between two tries to create the socket.
  ConsolePipeServer(std::string socketPath, Deliver deliver, unsigned retryMs = 3000);
  ~ConsolePipeServer();
  ConsolePipeServer(const ConsolePipeServer&) = delete;
  ConsolePipeServer& operator=(const ConsolePipeServer&) = delete;

  // Binds the socket (root-owned, mode 0666 so users may connect; the peer
  // checks decide) and starts the threads. When the socket cannot be made,
  // the failure is logged and false returned, and the server thread tries
  // again every `retryMs` until it serves or is stopped.
  bool Start();
  bool Listening() const { return m_listening.load(); }
  // Stops the threads and removes the socket.
  void Stop();
  // The first half of Stop, for a caller that must keep delivering the
  // threads' messages while they end: asks them to stop; Stopped() tells
  // when all have.
  void RequestStop();
  bool Stopped() const { return m_running.load() == 0; }

  static std::string DefaultPath();

  // Limits against local users: open connections waiting for their message,
  // in all and per user, and how long one may stay silent.
  static constexpr std::size_t kMaxClients = 64;
  static constexpr std::size_t kMaxClientsPerUser = 16;
  static constexpr int kReceiveTimeoutMs = 2000;

 private:
  struct Client;
  bool TryListen();
  void Serve();
  void Accept(std::vector<Client>& clients);
  void Receive(const Client& client);
  // false when the message's code means nothing (dropped).
  bool Queue(ConsolePipeMessage message);
  void DeliverQueued();
  std::string m_path;
  Deliver m_deliver;
  unsigned m_retryMs;
  int m_listenFd = -1;
  int m_wakeFd[2] = {-1, -1};
  std::atomic<bool> m_listening{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_running{0};
  std::thread m_server;
  std::thread m_deliverers[2];
  std::mutex m_queueLock;
  std::condition_variable m_queued;
  std::deque<ConsolePipeMessage> m_queue;
};

// Reads a code-9 backup file as the server does: without following links,
// non-blocking, only a regular file of 512 bytes. Empty otherwise.
std::vector<std::uint8_t> ReadBackupFileBytes(const std::u16string& path);
// The same with the file-system rights of a user (uid, gid and groups) on a
// thread of its own, given up after `timeoutMs` (a file on a hung file system
// must not hold the caller). Root's rights for uid 0.
std::vector<std::uint8_t> ReadBackupFileBytesAs(const std::u16string& path, std::uint32_t uid, std::uint32_t gid,
                                                const std::vector<gid_t>& groups, int timeoutMs = 2000);

// The console user's uid, nullopt when nobody is at the console.
std::optional<std::uint32_t> ConsoleUserUid();

}  // namespace lockvane::shell
