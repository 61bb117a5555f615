#pragma once
// The console pipe "Lockvane4ConsolePipe": a root-owned SOCK_SEQPACKET socket
// in the machine's "pipes" folder, one message per connection, served by two
// threads. Peers are checked with SO_PEERCRED. Each accepted message is
// handed to the main thread whole (the code-9 path and file travel inside
// it, never through a shared global) and the thread waits until it was
// handled.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr const char* kConsolePipeName = "Lockvane4ConsolePipe";
constexpr std::size_t kPipeMessageMax = 1024;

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

class ConsolePipeServer {
 public:
  // `deliver` runs on a server thread for each accepted message and returns
  // once the main thread has handled it.
  using Deliver = std::function<void(const ConsolePipeMessage&)>;
  ConsolePipeServer(std::string socketPath, Deliver deliver);
  ~ConsolePipeServer();
  ConsolePipeServer(const ConsolePipeServer&) = delete;
  ConsolePipeServer& operator=(const ConsolePipeServer&) = delete;

  // Binds the socket (root-owned, mode 0666 so users may connect; the peer
  // checks decide) and starts the two threads. False when it cannot listen.
  bool Start();
  // Stops the threads and removes the socket.
  void Stop();
  // The first half of Stop, for a caller that must keep delivering the
  // threads' messages while they end: asks them to stop; Stopped() tells
  // when both have.
  void RequestStop();
  bool Stopped() const { return m_running.load() == 0; }

  static std::string DefaultPath();

 private:
  void Serve();
  std::string m_path;
  Deliver m_deliver;
  int m_listenFd = -1;
  int m_wakeFd[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_running{0};
  std::thread m_threads[2];
};

// Reads a code-9 backup file as the server does: without following links,
// non-blocking, only a regular file of 512 bytes. Empty otherwise.
std::vector<std::uint8_t> ReadBackupFileBytes(const std::u16string& path);

// The console user's uid, nullopt when nobody is at the console.
std::optional<std::uint32_t> ConsoleUserUid();

}  // namespace lockvane::shell
